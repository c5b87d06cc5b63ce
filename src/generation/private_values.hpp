#pragma once

// What of a job stays on the machine even when its failure is counted: its prompt texts and the
// paths of its inputs. A provider may quote the request back in its error (the prompt, a file's
// path), and that text is what a failed job reports to analytics; it is cleaned of these values the
// way a job's redactor cleans its credentials, by value.
//
//   platform::SecretRedactor kept;
//   learnPrivateValues(kept, items, workspace.folderURL);
//   analytics->ruckFailed(provider, kind, kept.redact(error));

#include <filesystem>
#include <vector>

#include "platform/secret_redactor.hpp"
#include "records/tolm.hpp"

namespace tamsel::generation {

// Teaches `redactor` the texts of the text items, every path an item names (where it was imported
// from, its file URL, a file URL it is read from) and the workspace folder, which holds the job's
// copies of its inputs: each as written, as it stands in a file URL, and as it stands quoted in JSON.
void learnPrivateValues(platform::SecretRedactor& redactor, const std::vector<records::Tolm>& items,
                        const std::filesystem::path& workspaceFolder);

}  // namespace tamsel::generation

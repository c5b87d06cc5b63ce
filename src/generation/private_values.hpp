#pragma once

// What of a job stays on the machine even when its failure is counted: its prompt texts and the
// paths of its inputs. A provider may quote the request back in its error (the prompt, a file's
// path), and that text is what a failed job reports to analytics; it is cleaned of these values by
// value, in whatever form the quote gives them: as sent, escaped as JSON writes a string (with or
// without "\/", with "\u" escapes, quoted twice) or percent-encoded. A provider may also name paths
// of its own (a home folder on its side) that no job knows: every absolute path and file URL goes,
// whoever wrote it, and what stands around them (the status, the provider's reason) stays. A run of
// base64 that encodes any of them goes whole. A prompt goes only where it stands as itself, never as
// a piece of another word.
//
//   PrivateValues kept;
//   kept.learn(items, workspace.folderURL);
//   analytics->ruckFailed(provider, kind, kept.redact(error));
//
// Not shared between threads: a job learns and redacts on its own.

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "records/tolm.hpp"

namespace tamsel::generation {

class PrivateValues {
public:
    // A provider that cuts a long prompt short in its quote still gives away its beginning: a run of
    // the text that begins as a prompt does for at least this many characters is redacted too.
    // Shorter runs stay, so that a reason that merely begins as a prompt does is kept.
    static constexpr std::size_t kPromptBeginning = 16;

    // Learns the texts of the text items (also trimmed, as a client may send them), every path an
    // item names (where it was imported from, its file URL, a file URL it is read from) and the
    // workspace folder, which holds the job's copies of its inputs.
    void learn(const std::vector<records::Tolm>& items, const std::filesystem::path& workspaceFolder);

    // The text with every learned value, in any of the forms above, every absolute path (POSIX,
    // Windows, a network share) and every file URL written as "<redacted>".
    std::string redact(std::string_view text) const;

private:
    struct Value {
        std::string text;
        bool prompt = false;
    };
    void add(std::string text, bool prompt);
    void addPath(const std::string& path);
    void addFileURL(const std::string& url);
    // [begin, end) of each value and path found in `text`, in any of its forms.
    std::vector<std::pair<std::size_t, std::size_t>> spansIn(std::string_view text) const;

    std::vector<Value> values_;
};

}  // namespace tamsel::generation

// The store of pending results, reading a "pending-results.json" with the input as its text from
// a scratch assets folder. Entries that decode can be looked up by their interaction id and
// completed from their asset file; a file whose entries do not all decode is copied aside, never
// lost. Nothing leaves the folder.

#include <filesystem>
#include <string>

#include "fuzz_support.hpp"
#include "platform/json.hpp"
#include "platform/json_fields.hpp"
#include "platform/json_record.hpp"
#include "platform/logger.hpp"
#include "platform/uuid.hpp"
#include "records/pending_results.hpp"

using namespace tamsel;
using records::PendingResultTracker;
namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const platform::LogCapture quiet;
    const auto text = fuzz::text(data, size);
    const fs::path root = fuzz::scratchFolder() / "pending";
    const fs::path folder = root / "assets";
    fuzz::resetFolder(folder);
    // An asset the entries may name, and one beside the folder that they must not reach.
    fuzz::writeFile(folder / "image.png", "PNG");
    fuzz::writeFile(root / "outside.png", "OUTSIDE");
    fuzz::writeFile(folder / PendingResultTracker::kPendingFileName, text);

    PendingResultTracker tracker(folder);
    const std::size_t count = tracker.pendingResultCount();

    const auto document = platform::parseJson(text);
    std::size_t found = 0;
    if (document && document->is_object()) {
        for (const auto& [key, value] : document->items()) {
            const auto id = platform::Uuid::parse(key);
            if (!id) continue;
            const auto entry = tracker.pendingResult(*id);
            if (!entry) continue;
            ++found;
            // "T1VUU0lERQ" is the base64 of the outside file's "OUTSIDE".
            if (const auto completed = tracker.inlineAssetData(*entry)) {
                fuzz::check(completed->dataRef.find("T1VUU0lERQ") == std::string::npos ||
                                entry->resultTolm.dataRef.find("T1VUU0lERQ") != std::string::npos,
                            "an entry was completed from a file outside the folder");
            }
            const auto encoded = platform::writeJson(platform::jsonOf(*entry));
            fuzz::check(encoded.has_value(), "a decoded entry does not encode");
        }
    }
    fuzz::check(found <= count, "more entries found than counted");

    // The file is left as it was: a second reading finds the same entries.
    tracker.clearCache();
    fuzz::check(tracker.pendingResultCount() == count, "reading the file again gives another count");
    return 0;
}

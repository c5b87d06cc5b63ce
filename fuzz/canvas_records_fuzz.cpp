// The page's document held between saves, taken from a snapshot text, against the whole-text road
// the save takes without it. Taken, the records write back the very text they came from; as the
// file writes them, they are that text with the loopback asset server's addresses made relative,
// as the whole text's rewrite makes them; and when they say the save can find no other work in
// them, the whole road through the snapshot processor writes the same bytes.

#include <filesystem>
#include <string>

#include "canvas/model/canvas_records.hpp"
#include "canvas/model/snapshot_processor.hpp"
#include "fuzz_support.hpp"
#include "platform/logger.hpp"
#include "records/asset_paths.hpp"
#include "workspace/local_asset_server.hpp"

using namespace tamsel;
using canvas::CanvasRecords;
using canvas::CanvasSnapshotProcessor;
using workspace::LocalAssetServer;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const platform::LogCapture quiet;
    const auto text = fuzz::text(data, size);
    // The addresses of the run that the server-address seed was written in.
    const records::ServedAssetAddresses own{LocalAssetServer::kHost, 52428, "0123abcd"};
    const auto records = CanvasRecords::fromText(text, own);
    if (!records) return 0;
    fuzz::check(records->text() == text, "the records write another text than the one they came from");

    const std::string rewritten = LocalAssetServer::makeAssetURLsRelative(text, own);
    const std::string fileText = records->fileText();
    // The schema is left as the page wrote it; one with such an address sends the save the whole road.
    if (records->schema().find(LocalAssetServer::kHost) == std::string::npos) {
        fuzz::check(fileText == rewritten, "the file's text is not the whole text's rewrite");
    } else {
        fuzz::check(records->mayBeRewritten(), "a schema with a server address, and no whole road for it");
    }
    if (records->mayBeRewritten()) return 0;

    // The whole road, with nothing stored: a data URL it would store means the records hid work.
    const CanvasSnapshotProcessor processor(
        fuzz::scratchFolder() / "records-workspace",
        [](std::string_view, std::string_view) -> std::expected<std::string, std::string> {
            fuzz::fail("the whole road stored an asset the records said was not there");
        });
    const auto processed = processor.process(rewritten);
    fuzz::check(processed.has_value(), "the whole road refuses what the records write as they stand");
    fuzz::check(processed->text == fileText, "the whole road writes other bytes than the records");
    return 0;
}

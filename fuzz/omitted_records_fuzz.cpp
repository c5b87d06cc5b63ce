// The records of a collection file that the page left out of its load, taken from the file and
// put back into the document each save writes. The input is the ids the load's answer names
// (separated by spaces) on its first line, then the file's text, which also stands for the page's
// document. Put back into a document that is JSON, they leave JSON whose store holds each of them
// as the file had it; a file that is no snapshot gives none.

#include <algorithm>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "canvas/model/omitted_records.hpp"
#include "fuzz_support.hpp"
#include "platform/json.hpp"
#include "platform/json_index.hpp"

using namespace tamsel;
using canvas::OmittedRecords;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto [idLine, fileText] = fuzz::splitAtLineFeed(fuzz::text(data, size));
    std::vector<std::string> ids;
    std::istringstream words{std::string(idLine)};
    for (std::string id; words >> id;) ids.push_back(id);

    const OmittedRecords omitted = OmittedRecords::collect(fileText, ids);
    const auto index = platform::JsonIndex::build(fileText);
    std::optional<platform::JsonIndex::Value> store;
    if (index) store = index->root().find("store");
    if (!store || !store->isObject()) {
        fuzz::check(omitted.empty(), "records taken from a text that is no snapshot");
        return 0;
    }
    for (const std::string& id : omitted.ids()) {
        fuzz::check(std::ranges::find(ids, id) != ids.end(), "a record taken that the load did not name");
    }
    const auto whole = omitted.addTo(fileText);
    fuzz::check(whole.has_value(), "the records do not go back into the snapshot they came from");
    if (omitted.empty()) {
        fuzz::check(*whole == fileText, "no records to put back, yet the document changed");
        return 0;
    }
    // Compared as JSON where a second reader takes the file too (of equal names, both take the last).
    if (const auto file = platform::parseJson(fileText)) {
        const auto written = platform::parseJson(*whole);
        fuzz::check(written.has_value(), "the records put back leave no JSON");
        const auto& writtenStore = (*written)["store"];
        for (const std::string& id : omitted.ids()) {
            fuzz::check(writtenStore.contains(id) && writtenStore[id] == (*file)["store"][id],
                        "a record put back is not as the file had it");
        }
    }
    // Put back into a document without them, they come after its members.
    const auto intoEmpty = omitted.addTo(R"({"store":{},"schema":{}})");
    fuzz::check(intoEmpty.has_value() && platform::JsonIndex::build(*intoEmpty).has_value(),
                "the records put into an empty store leave no JSON");
    return 0;
}

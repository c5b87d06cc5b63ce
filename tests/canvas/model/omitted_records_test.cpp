// What a load left out goes back into every saved document exactly as the file had it.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "canvas/model/omitted_records.hpp"

namespace tamsel::canvas {
namespace {

// Written by hand, with white space, an escaped name and characters of several bytes, as no
// writer of the application would: what comes back must still be these bytes.
constexpr std::string_view kFile = R"({"schema":{"schemaVersion":2},
  "store": {
    "page:p": {"typeName": "page"},
    "shape:\u0063ycle" :  { "typeName":"shape", "parentId":"shape:cycle", "props":{"text":"Ünï 😀 \"€\""} } ,
    "binding:b":{"typeName":"binding","fromId":"shape:arrow","toId":"shape:cycle"},
    "shape:arrow":{"typeName":"shape"}
  }
})";
constexpr std::string_view kCycle =
    R"("shape:\u0063ycle":{ "typeName":"shape", "parentId":"shape:cycle", "props":{"text":"Ünï 😀 \"€\""} })";
constexpr std::string_view kBinding =
    R"("binding:b":{"typeName":"binding","fromId":"shape:arrow","toId":"shape:cycle"})";

TEST(OmittedRecords, SavesGetTheRecordsTheLoadLeftOutAsTheFileHadThem) {
    const auto omitted = OmittedRecords::collect(kFile, {"binding:b", "shape:cycle", "shape:gone"});
    EXPECT_EQ(omitted.ids(), (std::vector<std::string>{"shape:cycle", "binding:b"})) << "in the file's order";

    // An empty written value means that addTo found no store object to add to, or no valid JSON.
    // In the other cases the records go in just before the store's closing brace, with a leading
    // comma only when the store already has an entry; in the pretty case that comma follows the
    // existing white space.
    struct Case {
        const char* name;
        std::string saved;
        std::optional<std::string> written;
    };
    const std::string cycle(kCycle);
    const std::string binding(kBinding);
    const Case cases[] = {
        {"compact", R"({"schema":{"schemaVersion":2},"store":{"page:p":{"typeName":"page"},"shape:arrow":{}}})",
         R"({"schema":{"schemaVersion":2},"store":{"page:p":{"typeName":"page"},"shape:arrow":{},)" + cycle + "," +
             binding + "}}"},
        {"an empty store first", R"({"store":{},"schema":{}})",
         R"({"store":{)" + cycle + "," + binding + R"(},"schema":{}})"},
        {"pretty", "{\n  \"store\": {\n    \"page:p\": {}\n  }\n}",
         "{\n  \"store\": {\n    \"page:p\": {}\n  ," + cycle + "," + binding + "}\n}"},
        {"the editor's own record under a left-out id gives way to the file's, where it stands",
         R"({"store":{"page:p":{},"binding:b" : {"new":true},"shape:a":{}}})",
         R"({"store":{"page:p":{},)" + binding + R"(,"shape:a":{},)" + cycle + "}}"},
        {"under an escaped name too", R"({"store":{"binding:\u0062":{"new":true}}})",
         R"({"store":{)" + binding + "," + cycle + "}}"},
        {"no store", R"({"schema":{}})", std::nullopt},
        {"a store that is no object", R"({"store":[]})", std::nullopt},
        {"no JSON", R"({"store":{})", std::nullopt},
    };
    // One collected set serves all the cases, so addTo must not use up its records.
    for (const auto& c : cases) EXPECT_EQ(omitted.addTo(c.saved), c.written) << c.name;
}

TEST(OmittedRecords, AFileThatIsNoDocumentGivesNothingToAdd) {
    // The first text lacks its closing braces, the second is an array, and in the third the store
    // is a string.
    for (const std::string_view file : {std::string_view(R"({"store":{"shape:a":{})"), std::string_view("[]"),
                                        std::string_view(R"({"store":"shape:a"})")}) {
        const auto omitted = OmittedRecords::collect(file, {"shape:a"});
        EXPECT_TRUE(omitted.empty()) << file;
        // With nothing collected, the saved text comes back unchanged, which is a different result
        // from the nullopt for an unusable save.
        EXPECT_EQ(omitted.addTo(R"({"store":{}})"), R"({"store":{}})") << file;
    }
}

}  // namespace
}  // namespace tamsel::canvas

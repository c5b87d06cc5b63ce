#pragma once

// Records of a collection file that the canvas page left out of its load: shapes it cannot hold,
// what they hold, the bindings that join them and assets it refuses (the load's answer names
// them). The page's document no longer has them, so each save puts them back into the document
// it writes as the file had them, byte for byte: what the canvas cannot show never leaves its
// file, and a later version that can show it finds it there.
//
//   auto omitted = OmittedRecords::collect(fileText, {"shape:a", "binding:b"});   // at the load
//   std::optional<std::string> text = omitted.addTo(pageText);                    // at each save
//
// Values; any thread.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tamsel::canvas {

class OmittedRecords {
public:
    OmittedRecords() = default;

    // The records named in `ids` as `fileText`'s "store" writes them. Ids the store lacks, and a
    // text that is no JSON object with a "store" object, give none.
    static OmittedRecords collect(std::string_view fileText, const std::vector<std::string>& ids);

    bool empty() const { return records_.empty(); }
    // In the order of the file.
    std::vector<std::string> ids() const;

    // `documentText`, a store snapshot, with each of these records as the file had it: in place
    // of a member of the same id (the page makes no record under a left-out id but those the
    // editor cannot do without, its document and user records, which stand in for the file's
    // and are not written), else after the store's last member. Nothing when the text is no JSON
    // object with a "store" object.
    std::optional<std::string> addTo(std::string_view documentText) const;

private:
    struct Record {
        std::string id;
        // The member as the file writes it: the name in its quotes, ':', the value.
        std::string member;
    };
    std::vector<Record> records_;
};

}  // namespace tamsel::canvas

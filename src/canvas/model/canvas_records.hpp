#pragma once

// The page's document as the save keeps it between saves: the members of the store snapshot's
// "store" (each record's id and record as JSON text, as the page's snapshot text writes them) in
// the snapshot's order, and the schema's text. A save then asks the page only for what changed and
// writes the same text the page's whole snapshot would be, so its cost follows the edit and not
// the document.
//
// Taken from a whole snapshot text only when the text is exactly what text() writes back (the
// compact form the page writes); changes that do not fit what is held (an unknown id, a record
// placed after one that is missing, a count that differs, a text that is no JSON member of that
// id or a schema that is no JSON value) leave the records unusable, and the caller reads the whole
// snapshot again. Each record is checked once, when it comes: the records held always make a
// valid snapshot. Not thread-safe; a value may move between threads.

#include <cstddef>
#include <functional>
#include <list>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "canvas/model/page_contract.hpp"
#include "platform/json_index.hpp"
#include "records/asset_paths.hpp"

namespace tamsel::canvas {

class CanvasRecords {
public:
    // Nothing when the text is no store snapshot in the page's compact form. `ownAssets`: the
    // addresses of this run's asset server, which the file holds relative; without them no address
    // is made relative here and each is left to the save's processing.
    static std::optional<CanvasRecords> fromText(std::string_view snapshotText,
                                                 std::optional<records::ServedAssetAddresses> ownAssets = std::nullopt);

    CanvasRecords(const CanvasRecords&) = delete;
    CanvasRecords& operator=(const CanvasRecords&) = delete;
    CanvasRecords(CanvasRecords&&) noexcept;
    CanvasRecords& operator=(CanvasRecords&&) noexcept;
    ~CanvasRecords();

    // Removals first, then the changed records in order. False when the changes do not fit the
    // records held; the records are then in no state to write.
    [[nodiscard]] bool apply(const page::CanvasChanges& changes);

    // The snapshot text: {"store":{members},"schema":schema}.
    std::string text() const { return joined(false); }
    // The snapshot text as the save writes it when it finds no other work: text() with the records'
    // addresses of this run's loopback asset server made relative, as
    // LocalAssetServer::makeAssetURLsRelative makes them. The schema is left as the page wrote it:
    // one holding such an address (no page writes one) makes mayBeRewritten() true, and the save
    // then goes over the whole text.
    std::string fileText() const { return joined(true); }
    std::size_t size() const { return members_.size(); }
    // The snapshot's "schema" as JSON text.
    const std::string& schema() const { return schema_; }

    // Takes out the shapes of `type` that `chosen` picks (it gets each one's record), of those
    // whose going changes no other record: a shape right on a page (a group above would go with its
    // last child), named by no other record (no child, binding or page state points at it). The
    // same as the editor deleting them, without the editor. The ids taken out, in the records'
    // order; nothing when a text could hide an id from that check (an escaped letter).
    std::vector<std::string> takeOutLoneShapes(
        std::string_view type, const std::function<bool(const platform::JsonIndex::Value& record)>& chosen);

    // Whether the save could find work in fileText() (CanvasSnapshotProcessor::mayChange, an address
    // of the loopback asset server left to make relative, inline media to log); when not,
    // fileText() is the file's text as it stands, and the save need not read it again.
    bool mayBeRewritten() const { return rewritable_ > 0 || schemaRewritable_; }

private:
    struct Member {
        std::string id;
        std::string text;
        // The member as the file holds it, when that differs from the page's text.
        std::string fileText;
        bool rewritable = false;
    };

    CanvasRecords() = default;
    // False on an id held already.
    bool append(std::string id, std::string text, std::string fileText, bool rewritable);
    std::string joined(bool asWritten) const;
    void erase(std::list<Member>::iterator member);

    std::list<Member> members_;
    std::unordered_map<std::string_view, std::list<Member>::iterator> byId_;
    std::string schema_;
    std::optional<records::ServedAssetAddresses> ownAssets_;
    // How many members may be rewritten by the save.
    std::size_t rewritable_ = 0;
    bool schemaRewritable_ = false;
};

}  // namespace tamsel::canvas

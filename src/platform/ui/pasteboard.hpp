#pragma once

// The application's items on the system clipboard. Writers describe what they can offer and produce
// the bytes of one type only when a reader asks: the clipboard is handed a content provider that
// calls back into them, so copying a large video costs nothing until somebody pastes it.
//
// GTK's clipboard holds one item, not a list: the items written together become one offer whose
// formats are the union of the items' types, in item order. A type offered by several items comes
// from the first of them that can produce it.

#include <gdk/gdk.h>

#include <concepts>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/pasteboard_writing_error.hpp"
#include "platform/ui/uniform_type.hpp"

namespace tamsel::platform::ui {

using PasteboardBytes = std::vector<std::uint8_t>;

using platform::PasteboardWritingError;

// What a writer kind offers: every type it can ever offer (type-level), the types one writer offers
// now with the preferred first, and the bytes for one of them.
template <typename W>
concept PasteboardWriting = requires(const W& writer, const UniformType& type) {
    { W::supportedTypes() } -> std::convertible_to<std::vector<UniformType>>;
    { writer.writableTypes() } -> std::convertible_to<std::vector<UniformType>>;
    { writer.data(type) } -> std::same_as<std::expected<PasteboardBytes, PasteboardWritingError>>;
};

// One writer as the clipboard sees it: its types, and a promise of the bytes of each.
class PasteboardEntry {
public:
    template <PasteboardWriting W>
    explicit PasteboardEntry(std::shared_ptr<const W> writer)
        : types_(writer->writableTypes()), produce_([writer](const UniformType& type) { return writer->data(type); }) {}

    const std::vector<UniformType>& writableTypes() const { return types_; }
    // The bytes for one type; nothing for a type the writer does not offer or cannot produce (its
    // error goes no further than the log).
    std::optional<PasteboardBytes> data(std::string_view mimeType) const;

private:
    std::vector<UniformType> types_;
    std::function<std::expected<PasteboardBytes, PasteboardWritingError>(const UniformType&)> produce_;
};

template <PasteboardWriting W>
class PasteboardItem {
public:
    explicit PasteboardItem(std::shared_ptr<const W> writer) : writer(std::move(writer)) {}
    std::shared_ptr<const W> writer;
    PasteboardEntry entry() const { return PasteboardEntry(writer); }
};

enum class PasteboardUtilityError { writeFailed };

// A content provider that offers the entries' types and asks the entries for bytes only on reading.
// The caller owns the returned reference.
GdkContentProvider* newLazyContentProvider(std::vector<PasteboardEntry> entries);

// Acts on the general clipboard of the default display; main thread only.
class PasteboardUtility {
public:
    using Result = std::expected<void, PasteboardUtilityError>;

    static Result write(const PasteboardBytes& data, const UniformType& type);
    static Result write(std::string_view string);

    template <PasteboardWriting W>
    static Result write(const std::vector<std::shared_ptr<const W>>& items) {
        return writeEntries(entries(items));
    }
    template <PasteboardWriting W, PasteboardWriting V>
    static Result write(const std::vector<std::shared_ptr<const W>>& items,
                        const std::vector<std::shared_ptr<const V>>& additionalItems) {
        std::vector<PasteboardEntry> all = entries(items);
        for (PasteboardEntry& entry : entries(additionalItems)) all.push_back(std::move(entry));
        return writeEntries(std::move(all));
    }

    // True when the clipboard holds data of `type` or of a type that conforms to it.
    static bool canRead(const UniformType& type);

    // GTK reads the clipboard asynchronously (it may belong to another program): `completion` gets the
    // bytes stored for exactly this type, or nothing, later on the main thread.
    static void data(const UniformType& type, std::function<void(std::optional<PasteboardBytes>)> completion);

private:
    template <PasteboardWriting W>
    static std::vector<PasteboardEntry> entries(const std::vector<std::shared_ptr<const W>>& items) {
        std::vector<PasteboardEntry> result;
        result.reserve(items.size());
        for (const auto& item : items) result.push_back(PasteboardItem<W>(item).entry());
        return result;
    }
    static Result writeEntries(std::vector<PasteboardEntry> entries);
};

}  // namespace tamsel::platform::ui

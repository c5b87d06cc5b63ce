#include "platform/unicode.hpp"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utext.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <cstdint>
#include <memory>

namespace tamsel::platform {
namespace {

const std::uint8_t* bytesOf(std::string_view text) {
    return reinterpret_cast<const std::uint8_t*>(text.data());
}

// The text without the code points whose general category is in `categories` (a mask of
// U_GC_*_MASK bits); ill-formed bytes are kept as they are.
std::string withoutCategories(std::string_view utf8, std::uint32_t categories) {
    std::string kept;
    kept.reserve(utf8.size());
    const auto length = static_cast<std::int64_t>(utf8.size());
    for (std::int64_t i = 0; i < length;) {
        const std::int64_t start = i;
        UChar32 c = 0;
        U8_NEXT(bytesOf(utf8), i, length, c);
        if (c >= 0 && (U_GET_GC_MASK(c) & categories) != 0) continue;
        kept.append(utf8.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(i - start)));
    }
    return kept;
}

bool isAscii(std::string_view text) {
    for (const char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80) {
            return false;
        }
    }
    return true;
}

std::size_t countCodePoints(std::string_view text) {
    std::size_t count = 0;
    const auto length = static_cast<std::int64_t>(text.size());
    for (std::int64_t i = 0; i < length;) {
        UChar32 c = 0;
        U8_NEXT(bytesOf(text), i, length, c);
        ++count;
    }
    return count;
}

// Opening a break iterator loads rule data; one per thread is kept and re-pointed at each text.
icu::BreakIterator* characterIterator() {
    thread_local const std::unique_ptr<icu::BreakIterator> iterator = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> created(
            icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        return U_SUCCESS(status) ? std::move(created) : nullptr;
    }();
    return iterator.get();
}

void appendUtf8(std::string& out, UChar32 c) {
    char encoded[U8_MAX_LENGTH];
    std::int32_t length = 0;
    U8_APPEND_UNSAFE(reinterpret_cast<std::uint8_t*>(encoded), length, c);  // c is a valid scalar
    out.append(encoded, static_cast<std::size_t>(length));
}

}  // namespace

std::size_t graphemeCount(std::string_view utf8) {
    if (isAscii(utf8)) {
        // In ASCII only CR LF joins two code points into one cluster. Large base64 texts take
        // this path, which is much faster than segmenting them.
        std::size_t crlf = 0;
        for (std::size_t i = 1; i < utf8.size(); ++i) {
            crlf += utf8[i - 1] == '\r' && utf8[i] == '\n';
        }
        return utf8.size() - crlf;
    }

    icu::BreakIterator* iterator = characterIterator();
    UErrorCode status = U_ZERO_ERROR;
    UText* text = utext_openUTF8(nullptr, utf8.data(), static_cast<std::int64_t>(utf8.size()), &status);
    if (iterator == nullptr || U_FAILURE(status)) {
        // Only a broken ICU installation gets here; code points are the closest safe answer.
        utext_close(text);
        return countCodePoints(utf8);
    }
    iterator->setText(text, status);  // keeps its own shallow clone of the UText
    utext_close(text);
    if (U_FAILURE(status)) {
        return countCodePoints(utf8);
    }

    std::size_t count = 0;
    iterator->first();
    while (iterator->next() != icu::BreakIterator::DONE) {
        ++count;
    }
    return count;
}

std::string lowercased(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    const auto length = static_cast<std::int64_t>(utf8.size());
    for (std::int64_t i = 0; i < length;) {
        const auto lead = static_cast<unsigned char>(utf8[static_cast<std::size_t>(i)]);
        if (lead < 0x80) {
            out.push_back(lead >= 'A' && lead <= 'Z' ? static_cast<char>(lead + 32) : static_cast<char>(lead));
            ++i;
            continue;
        }
        UChar32 c = 0;
        U8_NEXT_OR_FFFD(bytesOf(utf8), i, length, c);

        // One code point at a time, so that no context rule (final sigma) applies; the root
        // locale ("") keeps Turkish and Lithuanian tailoring out.
        UChar source[U16_MAX_LENGTH];
        std::int32_t sourceLength = 0;
        U16_APPEND_UNSAFE(source, sourceLength, c);  // U8_NEXT_OR_FFFD yields valid scalars only
        UChar lowered[8];
        UErrorCode status = U_ZERO_ERROR;
        const std::int32_t loweredLength = u_strToLower(lowered, 8, source, sourceLength, "", &status);
        if (U_FAILURE(status)) {
            appendUtf8(out, c);
            continue;
        }
        for (std::int32_t j = 0; j < loweredLength;) {
            UChar32 mapped = 0;
            U16_NEXT(lowered, j, loweredLength, mapped);
            appendUtf8(out, mapped);
        }
    }
    return out;
}

std::string_view leadingCodePoints(std::string_view utf8, std::size_t count) {
    const auto length = static_cast<std::int64_t>(utf8.size());
    std::int64_t end = 0;
    for (std::size_t taken = 0; end < length && taken < count; ++taken) {
        UChar32 c = 0;
        U8_NEXT(bytesOf(utf8), end, length, c);
    }
    return utf8.substr(0, static_cast<std::size_t>(end));
}

std::string withoutControlOrFormatCharacters(std::string_view utf8) {
    return withoutCategories(utf8, U_GC_CC_MASK | U_GC_CF_MASK);
}

std::string withoutInvisibleCharacters(std::string_view utf8) {
    return withoutCategories(utf8, U_GC_CC_MASK | U_GC_CF_MASK | U_GC_Z_MASK);
}

std::string_view withoutByteOrderMark(std::string_view utf8) {
    constexpr std::string_view kMark = "\xEF\xBB\xBF";
    if (utf8.starts_with(kMark)) utf8.remove_prefix(kMark.size());
    return utf8;
}

bool isValidUtf8(std::string_view bytes) {
    const auto length = static_cast<std::int64_t>(bytes.size());
    for (std::int64_t i = 0; i < length;) {
        UChar32 c = 0;
        U8_NEXT(bytesOf(bytes), i, length, c);
        if (c < 0) {
            return false;
        }
    }
    return true;
}

std::string_view trimmedWhitespace(std::string_view utf8) {
    const auto length = static_cast<std::int64_t>(utf8.size());
    std::int64_t start = 0;
    while (start < length) {
        std::int64_t next = start;
        UChar32 c = 0;
        U8_NEXT(bytesOf(utf8), next, length, c);
        if (c < 0 || !u_hasBinaryProperty(c, UCHAR_WHITE_SPACE)) {
            break;
        }
        start = next;
    }
    std::int64_t end = length;
    while (end > start) {
        // The last code point starts at most three continuation bytes back; it counts only when
        // it decodes cleanly right up to `end`.
        std::int64_t previous = end - 1;
        while (previous > start && end - previous < 4 && (utf8[previous] & 0xc0) == 0x80) {
            --previous;
        }
        std::int64_t next = previous;
        UChar32 c = 0;
        U8_NEXT(bytesOf(utf8), next, end, c);
        if (c < 0 || next != end || !u_hasBinaryProperty(c, UCHAR_WHITE_SPACE)) {
            break;
        }
        end = previous;
    }
    return utf8.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start));
}

}  // namespace tamsel::platform

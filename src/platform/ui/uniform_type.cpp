#include "platform/ui/uniform_type.hpp"

#include <gio/gio.h>

#include <array>
#include <functional>

#include "platform/unicode.hpp"

namespace tamsel::platform::ui {

const UniformType UniformType::plainText{"public.plain-text", "text/plain"};
const UniformType UniformType::utf8PlainText{"public.utf8-plain-text", "text/plain;charset=utf-8"};
const UniformType UniformType::json{"public.json", "application/json"};
const UniformType UniformType::data{"public.data", "application/octet-stream"};
const UniformType UniformType::image{"public.image", "image/*"};
const UniformType UniformType::png{"public.png", "image/png"};
const UniformType UniformType::jpeg{"public.jpeg", "image/jpeg"};
const UniformType UniformType::movie{"public.movie", "video/*"};
const UniformType UniformType::mpeg4Movie{"public.mpeg-4", "video/mp4"};
const UniformType UniformType::quickTimeMovie{"com.apple.quicktime-movie", "video/quicktime"};
const UniformType UniformType::audio{"public.audio", "audio/*"};
const UniformType UniformType::mp3{"public.mp3", "audio/mpeg"};
const UniformType UniformType::folder{"public.folder", "inode/directory"};
const UniformType UniformType::tamselClipboard{"com.tamsel.clipboard", "application/x-com.tamsel.clipboard"};

namespace {

const std::array<std::reference_wrapper<const UniformType>, 14>& knownTypes() {
    static const std::array<std::reference_wrapper<const UniformType>, 14> types{
        UniformType::plainText,      UniformType::utf8PlainText,  UniformType::json,
        UniformType::data,           UniformType::image,          UniformType::png,
        UniformType::jpeg,           UniformType::movie,          UniformType::mpeg4Movie,
        UniformType::quickTimeMovie, UniformType::audio,          UniformType::mp3,
        UniformType::folder,         UniformType::tamselClipboard};
    return types;
}

std::string normalizedMimeType(std::string_view mimeType) {
    std::string result;
    for (char c : lowercased(mimeType))
        if (c != ' ') result.push_back(c);
    return result;
}

std::string bareMimeType(std::string_view mimeType) {
    std::string_view bare = mimeType.substr(0, mimeType.find(';'));
    while (!bare.empty() && bare.back() == ' ') bare.remove_suffix(1);
    return lowercased(bare);
}

}  // namespace

std::optional<UniformType> UniformType::withIdentifier(std::string_view identifier) {
    for (const UniformType& type : knownTypes())
        if (type.identifier == identifier) return type;
    return std::nullopt;
}

std::optional<UniformType> UniformType::withMimeType(std::string_view mimeType) {
    // The exact form first, so that "text/plain;charset=utf-8" finds the UTF-8 type, not plain text.
    for (const UniformType& type : knownTypes())
        if (type.mimeType == normalizedMimeType(mimeType)) return type;
    const std::string bare = bareMimeType(mimeType);
    for (const UniformType& type : knownTypes())
        if (type.mimeType == bare) return type;
    return std::nullopt;
}

bool UniformType::mimeTypeConforms(std::string_view offered, std::string_view asked) {
    if (normalizedMimeType(offered) == normalizedMimeType(asked)) return true;
    const std::string offeredBare = bareMimeType(offered);
    const std::string askedBare = bareMimeType(asked);
    // Text in a declared charset is still the bare text type, but bare text does not promise UTF-8.
    if (offeredBare == askedBare) return asked.find(';') == std::string_view::npos;
    if (offeredBare.empty() || askedBare.empty()) return false;
    return g_content_type_is_a(offeredBare.c_str(), askedBare.c_str());
}

}  // namespace tamsel::platform::ui

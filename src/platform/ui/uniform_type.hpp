#pragma once

// Uniform types as the application names them ("public.png", "com.tamsel.clipboard"), each tied to the
// MIME type that GTK's clipboard and file choosers speak. Conformance ("is PNG an image?") is the
// shared MIME database's, through GIO.

#include <optional>
#include <string>
#include <string_view>

namespace tamsel::platform::ui {

struct UniformType {
    std::string identifier;
    std::string mimeType;

    // The known type with this identifier, or nothing.
    static std::optional<UniformType> withIdentifier(std::string_view identifier);
    // The known type for this MIME type (parameters and case ignored), or nothing.
    static std::optional<UniformType> withMimeType(std::string_view mimeType);

    // True when data of this type may stand where `other` is asked for: the same MIME type, or one
    // that the MIME database counts as a kind of it.
    bool conforms(const UniformType& other) const { return mimeTypeConforms(mimeType, other.mimeType); }

    bool operator==(const UniformType&) const = default;

    static const UniformType plainText;
    static const UniformType utf8PlainText;
    static const UniformType json;
    static const UniformType data;
    static const UniformType image;
    static const UniformType png;
    static const UniformType jpeg;
    static const UniformType movie;
    static const UniformType mpeg4Movie;
    static const UniformType quickTimeMovie;
    static const UniformType audio;
    static const UniformType mp3;
    static const UniformType folder;
    // The application's own clipboard record; a private MIME type keeps other programs from guessing at it.
    static const UniformType tamselClipboard;

    static bool mimeTypeConforms(std::string_view offered, std::string_view asked);
};

}  // namespace tamsel::platform::ui

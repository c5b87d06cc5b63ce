#pragma once
// The canvas hands media to the native side, and generated media goes back to it, as "data:" URLs.
// DataURLComponents splits one into its MIME type, its payload text and a file extension under which
// the payload can be stored. It neither decodes the payload nor touches the file system: callers
// base64-decode `base64Payload` themselves and report their own errors.
#include <optional>
#include <string>
#include <string_view>

namespace tamsel::platform {

struct DataURLComponents {
    // The first ";"-separated piece of the header as written, or "application/octet-stream".
    std::string mimeType;
    // Everything after the first comma, unchanged and unvalidated (may be empty).
    std::string base64Payload;
    // Preferred extension for `mimeType` without a dot; "jpg" for JPEG, "bin" when none is known.
    std::string fileExtension;

    // Nothing when the text is not a data URL (no exact "data:" prefix, or no comma). A payload
    // that is itself a complete data URL is unwrapped once, since some senders double the prefix.
    static std::optional<DataURLComponents> parse(std::string_view dataUrl);

    friend bool operator==(const DataURLComponents&, const DataURLComponents&) = default;
};

// The preferred file extension (no dot) of a MIME type, compared without regard to ASCII case;
// nothing for a type the application does not exchange. JPEG gives "jpeg" here, as a type registry
// would; DataURLComponents turns that into "jpg".
std::optional<std::string_view> preferredExtensionForMimeType(std::string_view mimeType);

}  // namespace tamsel::platform

#pragma once

// The identifier that names this machine's workspace preferences file. It is derived from the
// machine id (/etc/machine-id) for this application alone, so the machine id itself never lands
// in a workspace that may be shared: HMAC-SHA256 keyed with the machine id over the application's
// fixed id, first 16 bytes made a version-4 UUID (the derivation of sd_id128_get_machine_app_specific).

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tamsel::records {

// Upper-case UUID text, or nothing when the machine id cannot be read or is not valid. Read anew
// on every call.
std::optional<std::string> readPlatformUUID();

// The same from a given machine-id file: 32 hexadecimal digits, optionally followed by a line
// break; an all-zero id counts as missing.
std::optional<std::string> readPlatformUUID(const std::filesystem::path& machineIdFile);

}  // namespace tamsel::records

#pragma once

// The library's records and the providers' wire records read through the platform's one field
// reader (platform/json_fields.hpp), under the library's own namespace.

#include "platform/json_fields.hpp"

namespace tolms {

using tamsel::platform::JsonDecodable;
using tamsel::platform::JsonFields;
using tamsel::platform::readJson;
using tamsel::platform::readMember;

}  // namespace tolms

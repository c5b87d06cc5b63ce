#pragma once

// The generation records' names for the platform's JSON coding: enums written as their case texts
// (platform/enum_text.hpp), records read with the platform's field reader (platform/json_fields.hpp).
//
// Every record type T declares its JSON form as a table (platform/json_record.hpp): read with
// readJson<T>, written with jsonOf, or with platform::jsonValueOf where it stands in a list, a map
// or an optional (members in table order; a writer that sorts keys asks writeJson for it).
// Optional fields are left out when absent; a missing or null optional member reads as absent;
// unknown members are ignored; the first bad member fails the whole record.

#include <map>
#include <string>

#include "platform/enum_text.hpp"
#include "platform/json.hpp"
#include "platform/json_fields.hpp"
#include "platform/json_record.hpp"

namespace tamsel::records {

using platform::decodeJsonText;
using platform::JsonError;
using platform::JsonObject;
using platform::jsonOf;
using platform::JsonValue;
using platform::readJson;

using platform::allCases;
using platform::fromRawValue;
using platform::rawValue;

using StringMap = std::map<std::string, std::string>;

}  // namespace tamsel::records

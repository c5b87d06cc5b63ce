#pragma once

// Header values with parameters and multipart/form-data bodies, read the one way every common
// reader reads them. Where readers part ways (a repeated or extended parameter, a quoted pair, a
// folded header line, a bare line feed, a boundary inside a part, ...) the text is refused with the
// reason: a check that reads it one way cannot vouch for a server that reads it another.

#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolms::StrictForm {

// "multipart/form-data; boundary=x" or "form-data; name=\"a\"".
struct HeaderValue {
    std::string type;                               // lower-cased
    std::map<std::string, std::string> parameters;  // by lower-cased name, values unquoted
};

// Refused: a control character; a type that is no token (or two joined by "/"); a parameter other
// than `name=token` or `name="text"` (white space around "=", text after the closing quote, an
// empty parameter or none after a ";"); a quoted value holding a backslash, which some readers take
// as an escape and others keep; a name holding "*" (RFC 2231's extended and continued values, which
// only some readers join and decode); a name given twice in any letter case.
[[nodiscard]] std::expected<HeaderValue, std::string> parseHeaderValue(std::string_view value);

// A Content-Type value's type, before any parameter, lower-cased: "multipart/form-data" for a form.
std::string mediaType(std::string_view contentType);

struct Part {
    std::optional<std::string> name;  // Content-Disposition's "name"
    bool isFile = false;              // it gives a "filename"
    std::string_view content;         // within the body
};

// The parts of a multipart/form-data body, whose request's Content-Type value is `contentType`.
// Beside what parseHeaderValue refuses in the Content-Type and in each part's Content-Disposition
// and Content-Type: a boundary outside RFC 2046's form; the boundary's text anywhere but at the
// start of a line that holds it alone (inside a part, after a bare line feed, with padding) or
// after the closing boundary; a missing closing boundary; in a part's headers a line break other
// than CRLF, a control character, a folded line, a line that is no "Name: value", a repeated
// Content-Disposition or Content-Type, a disposition other than form-data, or no blank line
// before the content. A preamble and an epilogue are allowed: every reader skips them.
[[nodiscard]] std::expected<std::vector<Part>, std::string> parts(std::string_view contentType, std::string_view body);

}  // namespace tolms::StrictForm

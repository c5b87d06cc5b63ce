#include "tolms/providers/strict_form.hpp"

#include <algorithm>
#include <cstddef>
#include <utility>
#include <vector>

#include "platform/ascii_text.hpp"
#include "platform/try.hpp"

namespace tolms::StrictForm {

namespace {

constexpr std::string_view kCRLF = "\r\n";

constexpr bool isTokenCharacter(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
           std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

constexpr bool isControl(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return (byte < 0x20 && c != '\t') || byte == 0x7f;
}

bool isToken(std::string_view text) {
    return !text.empty() && std::ranges::all_of(text, isTokenCharacter);
}

std::size_t tokenLength(std::string_view text) {
    const auto end = std::ranges::find_if_not(text, isTokenCharacter);
    return static_cast<std::size_t>(end - text.begin());
}

std::string_view withoutLeadingSpace(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    return text;
}

std::string_view withoutSpace(std::string_view text) {
    text = withoutLeadingSpace(text);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

// RFC 2046: 1 to 70 of its characters, the last no space.
bool isBoundary(std::string_view boundary) {
    constexpr std::string_view others = "'()+_,-./:=? ";
    return !boundary.empty() && boundary.size() <= 70 && boundary.back() != ' ' &&
           std::ranges::all_of(boundary, [&](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                      others.find(c) != std::string_view::npos;
           });
}

std::unexpected<std::string> refused(std::string reason) {
    return std::unexpected(std::move(reason));
}

// What one part's header block (its lines, without the blank line that ends them) says of the part.
std::expected<Part, std::string> partHeaders(std::string_view headers) {
    // The lines first: where the block splits into lines decides what each header holds.
    std::vector<std::string_view> lines;
    while (!headers.empty()) {
        const std::size_t lineEnd = headers.find(kCRLF);
        const std::string_view line = headers.substr(0, lineEnd);
        headers = lineEnd == std::string_view::npos ? std::string_view() : headers.substr(lineEnd + kCRLF.size());
        if (line.find_first_of("\r\n") != std::string_view::npos) {
            return refused("a line break other than CRLF in a part's headers");
        }
        if (std::ranges::any_of(line, isControl)) {
            return refused("a control character in a part's headers");
        }
        if (line.starts_with(' ') || line.starts_with('\t')) {
            return refused("a folded header line");
        }
        lines.push_back(line);
    }
    Part part;
    bool hasDisposition = false;
    bool hasType = false;
    for (const std::string_view line : lines) {
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos || !isToken(line.substr(0, colon))) {
            return refused("a malformed header line");
        }
        const std::string_view name = line.substr(0, colon);
        const std::string_view value = line.substr(colon + 1);
        if (tamsel::platform::equalsIgnoringAsciiCase(name, "content-disposition")) {
            if (std::exchange(hasDisposition, true)) {
                return refused("a repeated Content-Disposition header");
            }
            HeaderValue disposition = TAMSEL_TRY(parseHeaderValue(value));
            if (disposition.type != "form-data") {
                return refused("a part that is not form-data");
            }
            if (const auto named = disposition.parameters.find("name"); named != disposition.parameters.end()) {
                part.name = std::move(named->second);
            }
            part.isFile = disposition.parameters.contains("filename");
        } else if (tamsel::platform::equalsIgnoringAsciiCase(name, "content-type")) {
            if (std::exchange(hasType, true)) {
                return refused("a repeated Content-Type header");
            }
            // Its parameters are read only so that one no reader agrees on is refused.
            if (auto contentType = parseHeaderValue(value); !contentType) {
                return refused(std::move(contentType).error());
            }
        }
    }
    return part;
}

}  // namespace

std::expected<HeaderValue, std::string> parseHeaderValue(std::string_view value) {
    if (std::ranges::any_of(value, isControl)) {
        return refused("a control character in a header");
    }
    value = withoutSpace(value);
    const std::size_t semicolon = value.find(';');
    const std::string_view type = withoutSpace(value.substr(0, semicolon));
    const std::size_t slash = type.find('/');
    if (!isToken(type.substr(0, slash)) || (slash != std::string_view::npos && !isToken(type.substr(slash + 1)))) {
        return refused("a malformed type");
    }
    HeaderValue result{tamsel::platform::asciiLowercased(type), {}};
    std::string_view rest = semicolon == std::string_view::npos ? std::string_view() : value.substr(semicolon);
    while (!rest.empty()) {
        // `rest` starts at a ";".
        rest = withoutLeadingSpace(rest.substr(1));
        const std::size_t nameLength = tokenLength(rest);
        if (nameLength == 0 || nameLength == rest.size() || rest[nameLength] != '=') {
            return refused("a malformed parameter");
        }
        std::string name = tamsel::platform::asciiLowercased(rest.substr(0, nameLength));
        if (name.find('*') != std::string::npos) {
            return refused("an extended " + name + " parameter");
        }
        rest.remove_prefix(nameLength + 1);
        std::string_view text;
        if (rest.starts_with('"')) {
            const std::size_t close = rest.find('"', 1);
            const std::string_view quoted = rest.substr(1, close == std::string_view::npos ? close : close - 1);
            if (quoted.find('\\') != std::string_view::npos) {
                return refused("a quoted value with a backslash");
            }
            if (close == std::string_view::npos) {
                return refused("a malformed parameter");
            }
            text = quoted;
            rest.remove_prefix(close + 1);
        } else {
            const std::size_t length = tokenLength(rest);
            if (length == 0) {
                return refused("a malformed parameter");
            }
            text = rest.substr(0, length);
            rest.remove_prefix(length);
        }
        rest = withoutLeadingSpace(rest);
        if (!rest.empty() && rest.front() != ';') {
            return refused("a malformed parameter");
        }
        if (!result.parameters.emplace(name, std::string(text)).second) {
            return refused("a repeated " + name + " parameter");
        }
    }
    return result;
}

std::string mediaType(std::string_view contentType) {
    return tamsel::platform::asciiLowercased(withoutSpace(contentType.substr(0, contentType.find(';'))));
}

std::expected<std::vector<Part>, std::string> parts(std::string_view contentType, std::string_view body) {
    const HeaderValue type = TAMSEL_TRY(parseHeaderValue(contentType));
    if (type.type != "multipart/form-data") {
        return refused("a type other than multipart/form-data");
    }
    const auto boundary = type.parameters.find("boundary");
    if (boundary == type.parameters.end() || !isBoundary(boundary->second)) {
        return refused("a boundary of the wrong form");
    }
    const std::string delimiter = "--" + boundary->second;

    // Every place the boundary's text stands must be a boundary line: readers that look for it
    // after a bare line feed, or anywhere at all, then find the same parts as those that do not.
    std::vector<std::size_t> lines;
    bool closed = false;
    for (std::size_t at = body.find(delimiter); at != std::string_view::npos; at = body.find(delimiter, at + 1)) {
        if (closed) {
            return refused("a boundary after the closing one");
        }
        if (at != 0 && (at < kCRLF.size() || body.substr(at - kCRLF.size(), kCRLF.size()) != kCRLF)) {
            return refused("a boundary inside a part");
        }
        const std::string_view after = body.substr(at + delimiter.size());
        if (after.starts_with("--")) {
            if (after.size() > 2 && !after.substr(2).starts_with(kCRLF)) {
                return refused("a malformed closing boundary");
            }
            closed = true;
        } else if (!after.starts_with(kCRLF)) {
            return refused("a boundary line that does not end in CRLF");
        }
        lines.push_back(at);
    }
    if (!closed) {
        return refused("no closing boundary");
    }

    std::vector<Part> found;
    for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
        const std::size_t start = lines[i] + delimiter.size() + kCRLF.size();
        // The line break before the next boundary belongs to it.
        if (lines[i + 1] < start + kCRLF.size()) {
            return refused("a part without a blank line after its headers");
        }
        const std::string_view text = body.substr(start, lines[i + 1] - kCRLF.size() - start);
        std::size_t headersEnd = 0;
        std::size_t contentStart = kCRLF.size();
        if (!text.starts_with(kCRLF)) {
            headersEnd = text.find("\r\n\r\n");
            if (headersEnd == std::string_view::npos) {
                return refused("a part without a blank line after its headers");
            }
            contentStart = headersEnd + 2 * kCRLF.size();
        }
        Part part = TAMSEL_TRY(partHeaders(text.substr(0, headersEnd)));
        part.content = text.substr(contentStart);
        found.push_back(std::move(part));
    }
    return found;
}

}  // namespace tolms::StrictForm

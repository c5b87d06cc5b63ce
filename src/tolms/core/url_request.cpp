#include "tolms/core/url_request.hpp"

#include <algorithm>

namespace tolms {

HeaderFields::HeaderFields(std::initializer_list<std::pair<std::string, std::string>> fields) {
    for (const auto& [name, value] : fields) {
        set(name, value);
    }
}

void HeaderFields::set(std::string_view name, std::string value) {
    for (auto& field : fields_) {
        if (equalsIgnoringAsciiCase(field.first, name)) {
            field.second = std::move(value);
            return;
        }
    }
    fields_.emplace_back(std::string(name), std::move(value));
}

void HeaderFields::append(std::string_view name, std::string_view value) {
    for (auto& field : fields_) {
        if (equalsIgnoringAsciiCase(field.first, name)) {
            field.second.append(", ").append(value);
            return;
        }
    }
    fields_.emplace_back(std::string(name), std::string(value));
}

void HeaderFields::remove(std::string_view name) {
    std::erase_if(fields_, [&](const auto& field) { return equalsIgnoringAsciiCase(field.first, name); });
}

std::optional<std::string> HeaderFields::value(std::string_view name) const {
    for (const auto& field : fields_) {
        if (equalsIgnoringAsciiCase(field.first, name)) {
            return field.second;
        }
    }
    return std::nullopt;
}

bool operator==(const HeaderFields& a, const HeaderFields& b) {
    if (a.fields_.size() != b.fields_.size()) {
        return false;
    }
    return std::all_of(a.fields_.begin(), a.fields_.end(),
                       [&](const auto& field) { return b.value(field.first) == field.second; });
}

bool operator==(const URLRequest& a, const URLRequest& b) {
    const bool sameBody = (a.body == b.body) || (a.body && b.body && *a.body == *b.body);
    return a.url == b.url && a.httpMethod == b.httpMethod && a.headers == b.headers && sameBody &&
           a.bodyStream == b.bodyStream && a.cachePolicy == b.cachePolicy && a.timeoutInterval == b.timeoutInterval &&
           a.bypassesProxy == b.bypassesProxy;
}

}  // namespace tolms

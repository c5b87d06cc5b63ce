#pragma once

#include <algorithm>
#include <filesystem>
#include <string>

namespace tolms::detail {

// `name` as one file inside `folder`: a "/" (or a NUL) in it would reach another folder, so it
// becomes "_". Callers always add an extension, so the name is never "." or "..".
inline std::filesystem::path fileInFolder(const std::filesystem::path& folder, std::string name) {
    std::replace_if(
        name.begin(), name.end(), [](char c) { return c == '/' || c == '\0'; }, '_');
    return folder / name;
}

}  // namespace tolms::detail

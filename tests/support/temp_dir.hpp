#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace tamsel::testing {

// A fresh directory under $TMPDIR (or /tmp), removed with everything in it on destruction.
class TempDir {
public:
    explicit TempDir(std::string_view prefix = "tamsel-test-");
    ~TempDir();
    TempDir(TempDir&& other) noexcept;
    TempDir& operator=(TempDir&& other) noexcept;
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::filesystem::path& relative) const { return path_ / relative; }

    // Creates missing parent folders; returns the full path.
    std::filesystem::path writeFile(const std::filesystem::path& relative, std::string_view content) const;
    std::string readFile(const std::filesystem::path& relative) const;

private:
    void remove() noexcept;

    std::filesystem::path path_;
};

}  // namespace tamsel::testing

#pragma once

// A 128-bit UUID whose text form is the canonical, upper-case 8-4-4-4-12 form that every file and
// message of the application uses. Reading accepts either letter case.

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tamsel::platform {

class Uuid {
public:
    using Bytes = std::array<std::uint8_t, 16>;

    // The nil UUID (all zero).
    constexpr Uuid() = default;
    constexpr explicit Uuid(const Bytes& bytes) : bytes_(bytes) {}

    // A random (version 4) UUID.
    static Uuid random();

    // Exactly 36 characters, hyphens at offsets 8, 13, 18 and 23, hexadecimal digits of either
    // case elsewhere; anything else gives nothing.
    static std::optional<Uuid> parse(std::string_view text);

    // "E621E1F8-C36C-495A-93FC-0C247A3E6E5F".
    std::string text() const;

    const Bytes& bytes() const { return bytes_; }

    // Byte order, which is also the order of the text forms.
    friend auto operator<=>(const Uuid&, const Uuid&) = default;

    // Written as its canonical text.
    friend std::string jsonForm(const Uuid& uuid) { return uuid.text(); }

private:
    Bytes bytes_{};
};

}  // namespace tamsel::platform

template <>
struct std::hash<tamsel::platform::Uuid> {
    std::size_t operator()(const tamsel::platform::Uuid& uuid) const noexcept {
        const auto& bytes = uuid.bytes();
        return std::hash<std::string_view>{}(
            std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    }
};

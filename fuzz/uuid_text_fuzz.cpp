// UUID text: any text is read or refused without harm, and a UUID that is read is written back as
// the same text in upper case.

#include <algorithm>
#include <cctype>

#include "fuzz_support.hpp"
#include "platform/uuid.hpp"

using namespace tamsel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto text = fuzz::text(data, size);
    const auto uuid = platform::Uuid::parse(text);
    if (!uuid) return 0;
    std::string upper(text);
    std::ranges::transform(upper, upper.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    fuzz::check(uuid->text() == upper, "a UUID does not write back as its text in upper case");
    fuzz::check(platform::Uuid::parse(uuid->text()) == uuid, "a written UUID reads as another");
    return 0;
}

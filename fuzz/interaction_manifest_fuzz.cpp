// The job manifest decoder, over the text of a manifest file. A manifest that decodes also
// encodes, and its encoding decodes to a manifest with the same encoding (in both member orders).

#include "fuzz_support.hpp"
#include "platform/json.hpp"
#include "platform/json_fields.hpp"
#include "records/interaction_manifest.hpp"

using namespace tamsel;
using records::InteractionManifest;
using records::ManifestMemberOrder;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto document = platform::parseJson(fuzz::text(data, size));
    if (!document) return 0;
    const auto manifest = platform::readJson<InteractionManifest>(platform::JsonValue(*document));
    if (!manifest) {
        fuzz::check(!manifest.error().message().empty(), "a refusal without a message");
        return 0;
    }
    for (const auto order : {ManifestMemberOrder::fieldOrder, ManifestMemberOrder::sortedKeys}) {
        const auto encoded = records::encodeManifest(*manifest, order);
        fuzz::check(encoded.has_value(), "a decoded manifest does not encode");
        const auto reread = platform::parseJson(*encoded);
        fuzz::check(reread.has_value(), "an encoded manifest is not JSON");
        const auto again = platform::readJson<InteractionManifest>(platform::JsonValue(*reread));
        fuzz::check(again.has_value(), "an encoded manifest does not decode");
        fuzz::check(records::encodeManifest(*again, order) == encoded, "an encoded manifest decodes to another");
    }
    return 0;
}

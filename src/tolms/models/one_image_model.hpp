#pragma once

// The shape of the image models that make one picture a run and charge one flat price for it on
// each provider (the Flux models and Seedream): their usage estimate, and provider
// representations that differ only in route, body and price.

#include "tolms/models/model.hpp"

namespace tolms {

// One price per output image. CatalogueModel gives the card its provider's currency.
inline PriceQuote::RateCard perOutputImageCard(double price) {
    return {.currency = "USD", .rates = {PriceQuote::Rate(PriceQuote::Unit::outputImages, price, 1)}};
}

// A Wavespeed or Freepik representation that charges Rep::kPricePerImage for each output image,
// whatever the options. Rep names its remote model id and builds its request (makeRequest).
template <class Rep, class Body>
struct FlatPricedRequestRepresentation : RequestRepresentationBase<Rep> {
    using RequestBody = Body;
    static PriceQuote::RateCard rateCard(const GenerationOptions&) { return perOutputImageCard(Rep::kPricePerImage); }
};

// A catalogue model whose every run makes one image, whatever the inputs and parameters.
template <class M>
class OneImageModel : public CatalogueModel<M> {
public:
    using CatalogueModel<M>::CatalogueModel;

    PriceUsage estimatedUsage(const InputBundle& input, const GenerationOptions&) const override {
        return PriceUsage::imageUsage(input, 1);
    }
};

}  // namespace tolms

#include "accounts/api_authenticator.hpp"

#include <array>
#include <memory>

#include "platform/base64.hpp"

namespace tamsel::accounts {

namespace {

std::string bearerToken(std::initializer_list<const platform::Uuid*> identifiers) {
    std::string bytes;
    for (const platform::Uuid* identifier : identifiers) {
        const auto& raw = identifier->bytes();
        bytes.append(reinterpret_cast<const char*>(raw.data()), raw.size());
    }
    return platform::base64Encode(std::string_view(bytes));
}

std::string bearerOf(std::initializer_list<const platform::Uuid*> identifiers) {
    return "Bearer " + bearerToken(identifiers);
}

std::optional<APIAuthenticator> keyOf(KeyService& service) {
    if (const auto& key = service.key().get()) {
        return APIAuthenticator::providerKey(*key);
    }
    return std::nullopt;
}

}  // namespace

std::string couponBearer(const platform::Uuid& deviceID) {
    return bearerOf({&deviceID});
}

std::string couponBearer(const platform::Uuid& deviceID, const platform::Uuid& couponID) {
    return bearerOf({&deviceID, &couponID});
}

std::vector<std::string> APIAuthenticator::secretValues() const {
    if (const auto* key = asProviderKey()) {
        return {key->key};
    }
    if (const auto* coupon = asTamselCoupon()) {
        return {bearerToken({&coupon->deviceID, &coupon->couponID})};
    }
    return {};
}

std::optional<APIAuthenticator> APIAuthenticator::forProvider(records::APIService service,
                                                              const AccountServices& services) {
    using records::APIService;
    std::optional<APIAuthenticator> coupon;
    if (const auto& pass = services.coupon.coupon().get()) {
        if (const auto& device = services.deviceIds.deviceId().get()) {
            coupon = tamselCoupon(pass->id, *device);
        }
    }
    const auto keyOrCoupon = [&](KeyService& keys) -> std::optional<APIAuthenticator> {
        if (auto key = keyOf(keys)) {
            return key;
        }
        return services.coupon.covers(service) ? coupon : std::nullopt;
    };
    switch (service) {
        case APIService::openAI:
            return keyOrCoupon(services.openAI);
        case APIService::gemini:
            return keyOrCoupon(services.gemini);
        case APIService::runway:
            return keyOf(services.runway);
        case APIService::waveSpeed:
            return keyOf(services.waveSpeed);
        case APIService::screenshot:
        case APIService::compose:
            return unnecessary();
    }
    return std::nullopt;
}

void loadAllServices(const AccountServices& services, std::function<void(bool)> done) {
    // Every answer arrives on the main thread, so the gathering needs no lock.
    struct Gathering {
        std::optional<bool> storedPass;
        std::array<bool, 4> keyLoaded{};
        int pending = 5;
        std::function<void(bool)> done;
    };
    auto gathering = std::make_shared<Gathering>();
    gathering->done = std::move(done);
    const auto finishOne = [gathering] {
        if (--gathering->pending > 0) {
            return;
        }
        bool any = gathering->storedPass.value_or(false);
        for (const bool loaded : gathering->keyLoaded) {
            any = any || loaded;
        }
        if (gathering->done) gathering->done(any);
    };

    services.coupon.hasCoupon([gathering, finishOne](bool stored) {
        gathering->storedPass = stored;
        finishOne();
    });
    KeyService* const keys[] = {&services.gemini, &services.openAI, &services.runway, &services.waveSpeed};
    for (std::size_t index = 0; index < std::size(keys); ++index) {
        keys[index]->loadKey([gathering, finishOne, index](const KeyService::KeyResult& result) {
            gathering->keyLoaded[index] = result.has_value();
            finishOne();
        });
    }
}

bool AccountCredentials::hasCredential(records::APIService service) const {
    return APIAuthenticator::forProvider(service, services_).has_value();
}

}  // namespace tamsel::accounts

#pragma once

// The credential one provider request carries: the user's own key for that provider, the user's
// Vantapass with this installation's identifier (the request then goes through the maker's metered
// proxy), or nothing at all for the services computed on the machine. The choice is read from the
// account services as they are at that moment and is copied into the client that uses it, so a key
// saved or removed later leaves a running job alone.
//
// Also here: the launch check that loads the stored pass and the four keys together and answers
// whether the user has any credential, and the answer to the Generate rule's credential question.
//
// Main thread: the choice and the launch check read and write the services' observable state.

#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "accounts/coupon_service.hpp"
#include "accounts/device_id_service.hpp"
#include "accounts/key_services.hpp"
#include "platform/uuid.hpp"
#include "records/api_service.hpp"
#include "records/credential_query.hpp"

namespace tamsel::accounts {

// The Authorization value of a Vantapass request: "Bearer " + the base64 text of the
// installation identifier's 16 bytes, followed by the coupon id's 16 bytes when there is one.
// Made for each request and dropped with it: the value is a credential and is never stored or
// logged.
std::string couponBearer(const platform::Uuid& deviceID);
std::string couponBearer(const platform::Uuid& deviceID, const platform::Uuid& couponID);

// The account services a credential is chosen from.
struct AccountServices {
    CouponService& coupon;
    DeviceIdService& deviceIds;
    KeyService& gemini;
    AccountKeyService& openAI;
    AccountKeyService& runway;
    KeyService& waveSpeed;
};

class APIAuthenticator {
public:
    // The user's own key; the client sends it to the provider's API base.
    struct ProviderKey {
        std::string key;
    };
    // The user's pass and this installation's identifier; the client sends the request to the
    // maker's proxy base with the bearer built from the two.
    struct TamselCoupon {
        platform::Uuid couponID;
        platform::Uuid deviceID;

        // couponBearer(deviceID, couponID), built anew on every call.
        std::string authorization() const { return couponBearer(deviceID, couponID); }
    };
    // A service computed on the machine.
    struct Unnecessary {};

    static APIAuthenticator providerKey(std::string key) { return APIAuthenticator(ProviderKey{std::move(key)}); }
    static APIAuthenticator tamselCoupon(platform::Uuid couponID, platform::Uuid deviceID) {
        return APIAuthenticator(TamselCoupon{couponID, deviceID});
    }
    static APIAuthenticator unnecessary() { return APIAuthenticator(Unnecessary{}); }

    // The credential for the service now, or nothing when it cannot be used:
    // - OpenAI and Gemini: the held key (whatever its text, the empty one too); else the pass when
    //   it lists the service by its exact name ("OpenAI", "Gemini") and the installation
    //   identifier is known; else nothing.
    // - Runway and WaveSpeed: the held key, else nothing; a pass never pays for them.
    // - Screenshot and compose: unnecessary.
    // Reads only; main thread.
    static std::optional<APIAuthenticator> forProvider(records::APIService service, const AccountServices& services);

    const ProviderKey* asProviderKey() const { return std::get_if<ProviderKey>(&value_); }
    const TamselCoupon* asTamselCoupon() const { return std::get_if<TamselCoupon>(&value_); }
    bool isUnnecessary() const { return std::holds_alternative<Unnecessary>(value_); }

    // The credential values a request carries with this credential, so that a job can clean them
    // out of whatever a provider quotes back: the key, or the pass's bearer token (the text after
    // "Bearer "); none when nothing is sent. Like the bearer, kept only as long as the job runs.
    std::vector<std::string> secretValues() const;

private:
    using Value = std::variant<ProviderKey, TamselCoupon, Unnecessary>;
    explicit APIAuthenticator(Value value) : value_(std::move(value)) {}

    Value value_;
};

// Loads, all at once, whether a pass is stored and the four keys (Gemini, OpenAI, Runway,
// WaveSpeed), and answers on the main thread, once all five have ended, whether any credential
// exists: a stored pass (also one not yet checked with the maker) or any key. Each key load
// records in its service why it has no key. Called once at launch; main thread.
void loadAllServices(const AccountServices& services, std::function<void(bool)> done);

// The Generate rule's question, answered by the credential choice above.
class AccountCredentials final : public records::CredentialQuery {
public:
    explicit AccountCredentials(const AccountServices& services) : services_(services) {}

    bool hasCredential(records::APIService service) const override;
    // The services the answer is read from.
    const AccountServices& services() const { return services_; }

private:
    AccountServices services_;
};

}  // namespace tamsel::accounts

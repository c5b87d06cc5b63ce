#pragma once

// The single owner of the current Vantapass. It resolves a typed code at the maker's API, keeps
// the coupon's id in the keychain ("couponId"), fetches the coupon again by id, answers which
// services the pass covers, and re-checks the pass once per run: at launch, on activation and when
// the network returns, until one check succeeds or finds no pass stored. Validity, value and
// services are whatever the maker's API says.
//
// Main thread. Operations that reach the keychain or the server answer through a callback on the
// main thread and leave the observable state alone; apply() and applyRemoval() write an answer
// into it. The requests carry the installation identifier (and the coupon id) as a bearer token;
// neither is ever logged.

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "accounts/coupon.hpp"
#include "accounts/device_id_service.hpp"
#include "accounts/keychain_provider.hpp"
#include "accounts/network_monitor.hpp"
#include "accounts/request_helpers.hpp"
#include "accounts/service_error.hpp"
#include "platform/observable.hpp"
#include "records/api_service.hpp"

namespace tamsel::accounts {

class CouponService : public std::enable_shared_from_this<CouponService> {
public:
    using CouponResult = std::expected<Coupon, ServiceError>;
    using RemovalResult = std::expected<void, ServiceError>;

    struct Dependencies {
        const KeychainProviding& keychain;
        DeviceIdService& deviceIds;
        const ServiceLoader& loader;
        // The maker's API base, ending in "/api".
        std::string apiBase;
        std::shared_ptr<PathMonitorSource> pathMonitors;
    };

    static std::shared_ptr<CouponService> make(Dependencies dependencies);

    // The loaded pass; absent at first.
    platform::Observable<std::optional<Coupon>>& coupon() { return coupon_; }
    // The last failure applied; notSet means that no pass is stored.
    platform::Observable<std::optional<ServiceError>>& error() { return error_; }
    // True until one revalidation succeeded or found that no pass is stored.
    platform::Observable<bool>& needsValidation() { return needsValidation_; }
    NetworkMonitor& networkMonitor() { return *networkMonitor_; }

    // A pass is loaded and the error is not notSet.
    bool isConfigured() const;

    // Looks the code up (as typed, after the caller's trimming) and stores the found coupon's id.
    // A code that is empty, holds "/", "\", "?", "#" or a control character, or is not UTF-8 is
    // refused with invalidUrl before anything is sent or stored; any other code travels as one
    // percent-encoded path segment.
    void findCoupon(std::string code, std::function<void(CouponResult)> done);
    // A found coupon becomes the loaded one and clears the error; a failure becomes the error and
    // leaves the loaded coupon. Answers its argument.
    CouponResult apply(CouponResult result);

    // The loaded coupon fetched again, or the stored one fetched for the first time; applied.
    // While the error is notSet it answers notSet without asking anything. When nothing is stored
    // (no item, or one that is no UUID) the error becomes notSet and the read failure is
    // answered; another keychain failure is applied as it is.
    void refresh(std::function<void(CouponResult)> done);
    void fetchCoupon(platform::Uuid id, std::function<void(CouponResult)> done);

    // Once validated, does nothing. A loaded coupon counts as valid without a request; otherwise
    // refresh() decides: a coupon or notSet validates and stops the network monitor, any other
    // failure starts it.
    void revalidate(std::function<void()> done = {});

    // A pass loaded: true; the error notSet: false; otherwise whether the keychain holds an id,
    // false when it does not answer within keychainAnswerLimit().
    void hasCoupon(std::function<void(bool)> done);

    // False only when the code equals the loaded pass's name and is 12 characters or longer.
    bool shouldLookUp(std::string_view code) const;

    void removeCoupon(std::function<void(RemovalResult)> done);
    // A removal clears coupon and error; a failure becomes the error. Answers its argument.
    RemovalResult applyRemoval(RemovalResult result);

    // Whether the loaded pass covers the service: openAI, runway and gemini by the exact names
    // "OpenAI", "Runway", "Gemini"; never waveSpeed, screenshot or compose.
    bool covers(records::APIService service) const;

    // The two requests: GET with exactly one header, Authorization "Bearer " + base64 of the
    // installation identifier's 16 bytes (find), or of those followed by the coupon id's (me).
    static ServiceRequest makeFindRequest(std::string_view apiBase, std::string_view code,
                                          const platform::Uuid& deviceID);
    static ServiceRequest makeMeRequest(std::string_view apiBase, const platform::Uuid& deviceID,
                                        const platform::Uuid& couponID);

private:
    explicit CouponService(Dependencies dependencies);

    // Blocking parts, run off the main thread.
    CouponResult fetchNow(const platform::Uuid& id, std::stop_token stop) const;
    [[nodiscard]] std::expected<void, ServiceError> storeCouponID(const platform::Uuid& id, bool couponLoaded) const;

    Dependencies dependencies_;
    platform::Observable<std::optional<Coupon>> coupon_;
    platform::Observable<std::optional<ServiceError>> error_;
    platform::Observable<bool> needsValidation_{true};
    std::unique_ptr<NetworkMonitor> networkMonitor_;
};

}  // namespace tamsel::accounts

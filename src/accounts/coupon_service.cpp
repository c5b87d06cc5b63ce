#include "accounts/coupon_service.hpp"

#include "accounts/api_authenticator.hpp"
#include "accounts/keychain_calls.hpp"
#include "platform/background.hpp"
#include "platform/main_thread.hpp"
#include "platform/try.hpp"
#include "platform/unicode.hpp"
#include "tolms/core/url.hpp"

namespace tamsel::accounts {

namespace {

constexpr std::size_t kShortestUnrepeatedCode = 12;

// Characters that would leave the path segment (or the URL) a code belongs in, whatever escaping:
// servers commonly decode "%2F" before routing.
bool isAcceptableCode(std::string_view code) {
    if (code.empty() || !platform::isValidUtf8(code)) {
        return false;
    }
    for (const char ch : code) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x20 || c == 0x7F || ch == '/' || ch == '\\' || ch == '?' || ch == '#') {
            return false;
        }
    }
    return true;
}

bool meansNothingStored(const KeychainError& error) {
    return error == KeychainError::error(keychain_status::itemNotFound) || error == KeychainError::notUUID() ||
           error == KeychainError::notString();
}

std::string_view passName(records::APIService service) {
    switch (service) {
        case records::APIService::openAI:
            return "OpenAI";
        case records::APIService::runway:
            return "Runway";
        case records::APIService::gemini:
            return "Gemini";
        case records::APIService::waveSpeed:
        case records::APIService::screenshot:
        case records::APIService::compose:
            return {};
    }
    return {};
}

}  // namespace

CouponService::CouponService(Dependencies dependencies)
    : dependencies_(std::move(dependencies)),
      networkMonitor_(std::make_unique<NetworkMonitor>(dependencies_.pathMonitors)) {}

std::shared_ptr<CouponService> CouponService::make(Dependencies dependencies) {
    return std::shared_ptr<CouponService>(new CouponService(std::move(dependencies)));
}

bool CouponService::isConfigured() const {
    return coupon_.get().has_value() && error_.get() != ServiceError::notSet();
}

ServiceRequest CouponService::makeFindRequest(std::string_view apiBase, std::string_view code,
                                              const platform::Uuid& deviceID) {
    if (!isAcceptableCode(code)) {
        return std::unexpected(ServiceError::invalidUrl());
    }
    // The code is one name below "find", "." and ".." included: no step out to the routes above.
    const auto base = tolms::URL::parse(apiBase);
    const auto url = base ? base->appendingPath("coupon/find").appendingIdentifier(code) : std::nullopt;
    if (!url) {
        return std::unexpected(ServiceError::invalidUrl());
    }
    auto request = makeRequest(url->absoluteString());
    if (!request) {
        return request;
    }
    return withHeader(std::move(*request), "Authorization", couponBearer(deviceID));
}

ServiceRequest CouponService::makeMeRequest(std::string_view apiBase, const platform::Uuid& deviceID,
                                            const platform::Uuid& couponID) {
    auto request = makeRequest(std::string(apiBase) + "/coupon/me");
    if (!request) {
        return request;
    }
    return withHeader(std::move(*request), "Authorization", couponBearer(deviceID, couponID));
}

std::expected<void, ServiceError> CouponService::storeCouponID(const platform::Uuid& id, bool couponLoaded) const {
    const KeychainProviding& keychain = dependencies_.keychain;
    // Replace when a pass is loaded, add otherwise; when the keychain disagrees (an id left from an
    // earlier pass, or one removed behind our back), the other operation keeps the new pass.
    auto written = couponLoaded ? keychain.updateUUID(keychain_account::couponId, id)
                                : keychain.storeUUID(keychain_account::couponId, id);
    if (!written && !couponLoaded && written.error() == KeychainError::duplicateItem()) {
        written = keychain.updateUUID(keychain_account::couponId, id);
    } else if (!written && couponLoaded && written.error() == KeychainError::notFound()) {
        written = keychain.storeUUID(keychain_account::couponId, id);
    }
    if (!written) {
        return std::unexpected(ServiceError::keychainError(written.error()));
    }
    return {};
}

CouponService::CouponResult CouponService::fetchNow(const platform::Uuid& id, std::stop_token stop) const {
    const auto device = TAMSEL_TRY(dependencies_.deviceIds.loadOrCreate());
    const auto request = TAMSEL_TRY(makeMeRequest(dependencies_.apiBase, device, id));
    return sendAndDecode<Coupon>(request, std::move(stop), dependencies_.loader);
}

void CouponService::findCoupon(std::string code, std::function<void(CouponResult)> done) {
    if (!isAcceptableCode(code)) {
        platform::MainThread::post(
            [done = std::move(done), answer = CouponResult(std::unexpected(ServiceError::invalidUrl()))] {
                if (done) done(answer);
            });
        return;
    }
    const bool couponLoaded = coupon_.get().has_value();
    auto self = shared_from_this();
    platform::runDetached<CouponResult>(
        self,
        [self, code = std::move(code), couponLoaded](std::stop_token stop) -> CouponResult {
            const auto device = TAMSEL_TRY(self->dependencies_.deviceIds.loadOrCreate());
            const auto request = TAMSEL_TRY(makeFindRequest(self->dependencies_.apiBase, code, device));
            auto coupon = sendAndDecode<Coupon>(request, std::move(stop), self->dependencies_.loader);
            if (!coupon) {
                return coupon;
            }
            TAMSEL_TRY(self->storeCouponID(coupon->id, couponLoaded));
            return coupon;
        },
        [done = std::move(done)](CouponResult result) {
            if (done) done(std::move(result));
        });
}

CouponService::CouponResult CouponService::apply(CouponResult result) {
    if (result) {
        coupon_.set(*result);
        error_.set(std::nullopt);
    } else {
        error_.set(result.error());
    }
    return result;
}

void CouponService::fetchCoupon(platform::Uuid id, std::function<void(CouponResult)> done) {
    auto self = shared_from_this();
    platform::runDetached<CouponResult>(
        self, [self, id](std::stop_token stop) { return self->fetchNow(id, std::move(stop)); },
        [done = std::move(done)](CouponResult result) {
            if (done) done(std::move(result));
        });
}

void CouponService::refresh(std::function<void(CouponResult)> done) {
    if (error_.get() == ServiceError::notSet()) {
        platform::MainThread::post(
            [done = std::move(done), answer = CouponResult(std::unexpected(ServiceError::notSet()))] {
                if (done) done(answer);
            });
        return;
    }
    auto self = shared_from_this();
    const auto applyAndAnswer = [self, done](CouponResult result) {
        auto applied = self->apply(std::move(result));
        if (done) done(std::move(applied));
    };
    if (const auto& loaded = coupon_.get()) {
        fetchCoupon(loaded->id, applyAndAnswer);
        return;
    }
    using Stored = KeychainResult<platform::Uuid>;
    platform::runDetached<Stored>(
        self, [self] { return self->dependencies_.keychain.readUUID(keychain_account::couponId); },
        [self, done, applyAndAnswer](Stored stored) {
            if (stored) {
                self->fetchCoupon(*stored, applyAndAnswer);
                return;
            }
            const ServiceError failure = ServiceError::keychainError(stored.error());
            if (meansNothingStored(stored.error())) {
                self->error_.set(ServiceError::notSet());
                if (done) done(std::unexpected(failure));
                return;
            }
            // A keychain that cannot answer now (locked, not running) says nothing about the pass.
            applyAndAnswer(std::unexpected(failure));
        });
}

void CouponService::revalidate(std::function<void()> done) {
    if (!needsValidation_.get()) {
        if (done) platform::MainThread::post(std::move(done));
        return;
    }
    auto self = shared_from_this();
    const auto conclude = [self, done](bool validated) {
        if (validated) {
            self->needsValidation_.set(false);
            self->networkMonitor_->stop();
        } else {
            self->networkMonitor_->start();
        }
        if (done) done();
    };
    if (coupon_.get()) {
        conclude(true);
        return;
    }
    refresh([conclude](CouponResult result) { conclude(result || result.error() == ServiceError::notSet()); });
}

void CouponService::hasCoupon(std::function<void(bool)> done) {
    if (coupon_.get()) {
        platform::MainThread::post([done = std::move(done), answer = true] {
            if (done) done(answer);
        });
        return;
    }
    if (error_.get() == ServiceError::notSet()) {
        platform::MainThread::post([done = std::move(done), answer = false] {
            if (done) done(answer);
        });
        return;
    }
    // A keyring that does not answer in time counts as holding no pass: the launch goes on.
    auto self = shared_from_this();
    callKeychain<bool>(
        self, [self] { return self->dependencies_.keychain.readUUID(keychain_account::couponId).has_value(); }, false,
        [done = std::move(done)](bool stored) {
            if (done) done(stored);
        },
        {});
}

bool CouponService::shouldLookUp(std::string_view code) const {
    const auto& loaded = coupon_.get();
    return !loaded || code != loaded->name || platform::graphemeCount(code) < kShortestUnrepeatedCode;
}

void CouponService::removeCoupon(std::function<void(RemovalResult)> done) {
    auto self = shared_from_this();
    platform::runDetached<RemovalResult>(
        self,
        [self]() -> RemovalResult {
            TAMSEL_TRY_OR(self->dependencies_.keychain.deleteItem(keychain_account::couponId),
                          ServiceError::keychainError);
            return {};
        },
        [done = std::move(done)](RemovalResult result) {
            if (done) done(std::move(result));
        });
}

CouponService::RemovalResult CouponService::applyRemoval(RemovalResult result) {
    if (result) {
        coupon_.set(std::nullopt);
        error_.set(std::nullopt);
    } else {
        error_.set(result.error());
    }
    return result;
}

bool CouponService::covers(records::APIService service) const {
    const auto& loaded = coupon_.get();
    const std::string_view name = passName(service);
    if (!loaded || name.empty()) {
        return false;
    }
    for (const std::string& available : loaded->availableServices) {
        if (available == name) return true;
    }
    return false;
}

}  // namespace tamsel::accounts

#include "accounts/key_services.hpp"

#include "accounts/keychain_calls.hpp"
#include "accounts/service_endpoints.hpp"
#include "platform/background.hpp"
#include "platform/main_thread.hpp"
#include "platform/try.hpp"
#include "tolms/facade/tolms.hpp"

namespace tamsel::accounts {

namespace {

// What the caller of a keychain call hears when the keyring has not answered in time.
ServiceError notAnswered() {
    return ServiceError::keychainError(KeychainError::error(keychain_status::notAnswered));
}

// A read that found no usable item: the user is asked for a key again.
bool meansNothingStored(const ServiceError& error) {
    const auto& keychain = error.keychain();
    return error.is(ServiceError::Kind::keychainError) && keychain &&
           (*keychain == KeychainError::error(keychain_status::itemNotFound) ||
            *keychain == KeychainError::notString());
}

}  // namespace

ServiceError serviceError(const tolms::PipelineError& error) {
    if (error.as<tolms::PipelineError::RateLimited>()) {
        return ServiceError::clientError(429);
    }
    if (error.as<tolms::PipelineError::NetworkUnavailable>() || error.as<tolms::PipelineError::RequestTimeout>()) {
        return ServiceError::networkError();
    }
    if (error.as<tolms::PipelineError::AuthenticationFailed>() || error.as<tolms::PipelineError::InvalidAPIKey>()) {
        return ServiceError::notFound();
    }
    // A refusal's body is the server's to word: a JSON dump, or a whole HTML page from a proxy in
    // between. Under a key field the status alone says enough.
    std::optional<std::int64_t> status;
    if (const auto* server = error.as<tolms::PipelineError::ServerError>()) {
        status = server->statusCode;
    } else if (const auto* decoded = error.as<tolms::PipelineError::DecodedServerError>()) {
        status = decoded->statusCode;
    }
    if (status) {
        // Not an HTTP answer at all.
        if (*status == 0) {
            return ServiceError::networkError();
        }
        return ServiceError::fromStatus(*status).value_or(ServiceError::unexpectedStatus(*status));
    }
    return ServiceError::pipelineError(error.message());
}

// --- KeyService ---------------------------------------------------------------------------------

KeyService::KeyService(const KeychainProviding& keychain, std::string_view account, std::optional<tolms::URL> baseURL)
    : keychain_(keychain), account_(account), baseURL_(std::move(baseURL)) {}

bool KeyService::isConfigured() const {
    return key_.get().has_value() && keyError_.get() != ServiceError::notSet();
}

std::expected<void, ServiceError> KeyService::storeKey(const std::string& key, bool keyHeld) const {
    // Replace when a key is held, add otherwise; when the keychain disagrees (a key left from
    // before, or one removed behind our back), the other operation keeps the accepted key.
    auto written = keyHeld ? keychain_.updateString(account_, key) : keychain_.storeString(account_, key);
    if (!written && !keyHeld && written.error() == KeychainError::duplicateItem()) {
        written = keychain_.updateString(account_, key);
    } else if (!written && keyHeld && written.error() == KeychainError::notFound()) {
        written = keychain_.storeString(account_, key);
    }
    if (!written) {
        return std::unexpected(ServiceError::keychainError(written.error()));
    }
    return {};
}

void KeyService::validate(std::string key, std::function<void(KeyResult)> done) {
    using Checked = std::expected<void, tolms::PipelineError>;
    using Stored = std::expected<void, ServiceError>;
    auto self = shared_from_this();
    platform::runDetached<Checked>(
        self, [self, key](std::stop_token stop) { return self->checkKey(key, std::move(stop)); },
        [self, key, done = std::move(done)](Checked checked) {
            if (!checked) {
                if (done) done(std::unexpected(serviceError(checked.error())));
                return;
            }
            const bool keyHeld = self->key_.get().has_value();
            const auto asKeyResult = [key](const Stored& stored) {
                return stored ? KeyResult(key) : KeyResult(std::unexpected(stored.error()));
            };
            callKeychain<Stored>(
                self, [self, key, keyHeld] { return self->storeKey(key, keyHeld); }, std::unexpected(notAnswered()),
                [asKeyResult, done](Stored stored) {
                    if (done) done(asKeyResult(stored));
                },
                [self, asKeyResult](Stored stored) { self->applyKeyResult(asKeyResult(stored)); });
        });
}

KeyService::KeyResult KeyService::applyKeyResult(KeyResult result) {
    if (result) {
        key_.set(*result);
        keyError_.set(std::nullopt);
    } else {
        // A refused key, or one the keychain did not take, left the stored key where it was: the
        // key held stays, so that what the application uses is what the keychain holds.
        keyError_.set(meansNothingStored(result.error()) ? ServiceError::notSet() : result.error());
    }
    return result;
}

void KeyService::loadKey(std::function<void(KeyResult)> done) {
    if (const auto& held = key_.get()) {
        platform::MainThread::post([done = std::move(done), answer = KeyResult(*held)] {
            if (done) done(answer);
        });
        return;
    }
    if (keyError_.get() == ServiceError::notSet()) {
        platform::MainThread::post(
            [done = std::move(done), answer = KeyResult(std::unexpected(ServiceError::notSet()))] {
                if (done) done(answer);
            });
        return;
    }
    auto self = shared_from_this();
    callKeychain<KeyResult>(
        self,
        [self]() -> KeyResult {
            return platform::transformError(self->keychain_.readString(self->account_), ServiceError::keychainError);
        },
        std::unexpected(notAnswered()),
        [self, done = std::move(done)](KeyResult result) {
            auto applied = self->applyKeyResult(std::move(result));
            if (done) done(std::move(applied));
        },
        [self](KeyResult result) { self->applyKeyResult(std::move(result)); });
}

void KeyService::deleteKey(std::function<void(DeletionResult)> done) {
    auto self = shared_from_this();
    callKeychain<DeletionResult>(
        self,
        [self]() -> DeletionResult {
            TAMSEL_TRY_OR(self->keychain_.deleteItem(self->account_), ServiceError::keychainError);
            return {};
        },
        std::unexpected(notAnswered()),
        [done = std::move(done)](DeletionResult result) {
            if (done) done(std::move(result));
        },
        [self](DeletionResult result) { self->applyDeletion(std::move(result)); });
}

KeyService::DeletionResult KeyService::applyDeletion(DeletionResult result) {
    if (result) {
        key_.set(std::nullopt);
        keyError_.set(std::nullopt);
    } else {
        keyError_.set(result.error());
    }
    return result;
}

// --- AccountKeyService --------------------------------------------------------------------------

void AccountKeyService::loadAccountInfo(std::function<void(AccountInfoResult)> done) {
    if (const auto& cached = accountInfo_.get()) {
        platform::MainThread::post([done = std::move(done), answer = AccountInfoResult(*cached)] {
            if (done) done(answer);
        });
        return;
    }
    auto self = std::static_pointer_cast<AccountKeyService>(shared_from_this());
    loadKey([self, done = std::move(done)](KeyResult key) {
        if (!key) {
            self->accountInfoError_.set(key.error());
            if (done) done(std::unexpected(key.error()));
            return;
        }
        platform::runDetached<AccountInfoResult>(
            self,
            [self, key = *key](std::stop_token stop) -> AccountInfoResult {
                return platform::transformError(self->fetchAccountInfo(key, std::move(stop)), serviceError);
            },
            [self, done](AccountInfoResult result) {
                if (result) {
                    self->accountInfo_.set(*result);
                    self->accountInfoError_.set(std::nullopt);
                } else {
                    self->accountInfoError_.set(result.error());
                }
                if (done) done(std::move(result));
            });
    });
}

KeyService::DeletionResult AccountKeyService::applyDeletion(DeletionResult result) {
    KeyService::applyDeletion(result);
    if (result) {
        accountInfo_.set(std::nullopt);
        accountInfoError_.set(std::nullopt);
    }
    return result;
}

// --- the four providers ------------------------------------------------------------------------

// Each provider's keychain account, base among the endpoints, and adapter for one key, made as the
// provider library makes it (its time limits, retries and API version).
struct GeminiKeys {
    static constexpr std::string_view account = keychain_account::geminiAPIKey;
    static constexpr auto endpoint = &ServiceEndpoints::gemini;
    static auto adapter(const std::string& key, const std::optional<tolms::URL>& baseURL) {
        return tolms::Tolms::gemini(key, baseURL);
    }
};

struct OpenAIKeys {
    static constexpr std::string_view account = keychain_account::openAIAPIKey;
    static constexpr auto endpoint = &ServiceEndpoints::openAI;
    static auto adapter(const std::string& key, const std::optional<tolms::URL>& baseURL) {
        return tolms::Tolms::openai(key, baseURL);
    }
    // An empty record, made without a request.
    static std::expected<tolms::AccountInfo, tolms::PipelineError> fetchAccountInfo(const tolms::OpenAIProvider&,
                                                                                    std::stop_token) {
        return tolms::AccountInfo{};
    }
};

struct RunwayKeys {
    static constexpr std::string_view account = keychain_account::runwayAPIKey;
    static constexpr auto endpoint = &ServiceEndpoints::runway;
    static auto adapter(const std::string& key, const std::optional<tolms::URL>& baseURL) {
        return tolms::Tolms::runway(key, baseURL);
    }
    // The organisation's credits.
    static std::expected<tolms::AccountInfo, tolms::PipelineError> fetchAccountInfo(
        const tolms::RunwayProvider& adapter, std::stop_token stop) {
        return adapter.getAccountInfo(std::move(stop));
    }
};

struct WaveSpeedKeys {
    static constexpr std::string_view account = keychain_account::wavespeedAPIKey;
    static constexpr auto endpoint = &ServiceEndpoints::waveSpeed;
    static auto adapter(const std::string& key, const std::optional<tolms::URL>& baseURL) {
        return tolms::Tolms::wavespeed(key, baseURL);
    }
};

template <class Provider>
std::expected<tolms::AccountInfo, tolms::PipelineError> ProviderAccountKeyService<Provider>::fetchAccountInfo(
    const std::string& key, std::stop_token stop) const {
    return Provider::fetchAccountInfo(Provider::adapter(key, this->baseURL()), std::move(stop));
}

template <class Base, class Provider>
std::shared_ptr<ProviderKeyService<Base, Provider>> ProviderKeyService<Base, Provider>::make(
    const KeychainProviding& keychain, std::optional<tolms::URL> baseURL) {
    return std::shared_ptr<ProviderKeyService>(new ProviderKeyService(keychain, Provider::account, std::move(baseURL)));
}

template <class Base, class Provider>
std::shared_ptr<ProviderKeyService<Base, Provider>> ProviderKeyService<Base, Provider>::make(
    const KeychainProviding& keychain, const ServiceEndpoints& endpoints) {
    return make(keychain, endpoints.*Provider::endpoint);
}

template <class Base, class Provider>
std::expected<void, tolms::PipelineError> ProviderKeyService<Base, Provider>::checkKey(const std::string& key,
                                                                                       std::stop_token stop) const {
    return Provider::adapter(key, this->baseURL()).validateAPIKey(std::move(stop));
}

template class ProviderAccountKeyService<OpenAIKeys>;
template class ProviderAccountKeyService<RunwayKeys>;
template class ProviderKeyService<KeyService, GeminiKeys>;
template class ProviderKeyService<ProviderAccountKeyService<OpenAIKeys>, OpenAIKeys>;
template class ProviderKeyService<ProviderAccountKeyService<RunwayKeys>, RunwayKeys>;
template class ProviderKeyService<KeyService, WaveSpeedKeys>;

}  // namespace tamsel::accounts

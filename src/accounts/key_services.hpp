#pragma once

// The user's own API keys for the four providers the application calls with a key of the user's:
// GoogleService (Gemini), OpenAIServiceNew, RunwayServiceNew and WaveSpeedService. Each keeps its
// key as a text item in the keychain under a fixed account, tests a newly entered key against the
// provider before storing it, hands the stored key out, deletes it, and publishes the key it holds
// and the last key problem. OpenAI and Runway also publish the provider account's figures.
//
// Main thread. Operations that reach the keychain or a provider answer through a callback on the
// main thread and leave the observable state alone; applyKeyResult() and applyDeletion() write an
// answer into it. Keys never reach a log or a file outside the keychain.
//
// The key held is the one the keychain holds, as far as the service has heard: a refused key or
// one the keychain did not take changes the error, never the key, so that the toolbar offers what
// the keychain would give. The keychain's calls answer within keychainAnswerLimit(); past it they
// answer keychainError(error(notAnswered)), and what the keyring does later (a read, a store, a
// deletion) is applied to the state by the service itself when it comes.

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "accounts/keychain_provider.hpp"
#include "accounts/service_error.hpp"
#include "platform/observable.hpp"
#include "tolms/core/account_info.hpp"
#include "tolms/core/pipeline_error.hpp"
#include "tolms/core/url.hpp"

namespace tamsel::accounts {

// The one mapping of the provider library's failures for key checks and account figures: rate
// limiting is clientError 429, no network or a time-out networkError, a refused key notFound, any
// other refusal by the server its status alone (clientError, serverError or unexpectedStatus; what
// the server wrote is never shown), and anything else pipelineError with the library's own text.
ServiceError serviceError(const tolms::PipelineError& error);

struct ServiceEndpoints;

class KeyService : public std::enable_shared_from_this<KeyService> {
public:
    using KeyResult = std::expected<std::string, ServiceError>;
    using DeletionResult = std::expected<void, ServiceError>;

    virtual ~KeyService() = default;
    KeyService(const KeyService&) = delete;
    KeyService& operator=(const KeyService&) = delete;

    // The key held in memory; absent until a load or a validation is applied.
    platform::Observable<std::optional<std::string>>& key() { return key_; }
    // The last key problem; notSet when the keychain holds no key.
    platform::Observable<std::optional<ServiceError>>& keyError() { return keyError_; }

    // A key is held and the error is not notSet.
    bool isConfigured() const;

    // Tests the key with one authenticated request to the provider; only a key the provider
    // accepts goes to the keychain (replacing the stored one, or added when there is none). Answers
    // the key, the mapped provider failure, or the keychain failure.
    void validate(std::string key, std::function<void(KeyResult)> done);
    // A key becomes the held one and clears the error. A failure becomes the error and keeps the
    // held key; a keychain failure that means "nothing stored" shows as notSet, any other failure
    // as itself. Answers its argument.
    KeyResult applyKeyResult(KeyResult result);

    // The held key; notSet while the error is notSet; otherwise the keychain's, applied.
    void loadKey(std::function<void(KeyResult)> done);

    // Deletes the stored key; a missing item counts as deleted.
    void deleteKey(std::function<void(DeletionResult)> done);
    // A deletion clears every property; a failure becomes the key error and keeps the rest.
    virtual DeletionResult applyDeletion(DeletionResult result);

    const std::string& account() const { return account_; }

protected:
    KeyService(const KeychainProviding& keychain, std::string_view account, std::optional<tolms::URL> baseURL);

    // One authenticated provider request with the key (blocking, off the main thread).
    [[nodiscard]] virtual std::expected<void, tolms::PipelineError> checkKey(const std::string& key,
                                                                             std::stop_token stop) const = 0;

    const std::optional<tolms::URL>& baseURL() const { return baseURL_; }

private:
    [[nodiscard]] std::expected<void, ServiceError> storeKey(const std::string& key, bool keyHeld) const;

    const KeychainProviding& keychain_;
    std::string account_;
    std::optional<tolms::URL> baseURL_;
    platform::Observable<std::optional<std::string>> key_;
    platform::Observable<std::optional<ServiceError>> keyError_;
};

// A key service that also shows the provider account's figures.
class AccountKeyService : public KeyService {
public:
    using AccountInfoResult = std::expected<tolms::AccountInfo, ServiceError>;

    // Cached after the first successful fetch.
    platform::Observable<std::optional<tolms::AccountInfo>>& accountInfo() { return accountInfo_; }
    platform::Observable<std::optional<ServiceError>>& accountInfoError() { return accountInfoError_; }

    // The cached figures, or the key (loadKey) and then the provider's figures, written into
    // accountInfo / accountInfoError.
    void loadAccountInfo(std::function<void(AccountInfoResult)> done);

    DeletionResult applyDeletion(DeletionResult result) override;

protected:
    using KeyService::KeyService;

    // Blocking, off the main thread.
    [[nodiscard]] virtual std::expected<tolms::AccountInfo, tolms::PipelineError> fetchAccountInfo(
        const std::string& key, std::stop_token stop) const = 0;

private:
    platform::Observable<std::optional<tolms::AccountInfo>> accountInfo_;
    platform::Observable<std::optional<ServiceError>> accountInfoError_;
};

// What tells one provider's key service from another's, defined with the services: the keychain
// account, the service's base among the endpoints, and the provider request that checks a key (and
// for an account service the one that fetches the figures).
//   GeminiKeys: account "geminiAPIKey"; the key check lists the models.
//   OpenAIKeys: account "openAIAPIKey"; its account figures are an empty record, made without a
//     request.
//   RunwayKeys: account "runwayAPIKey"; the figures are the
//     organisation's credits.
//   WaveSpeedKeys: account "wavespeedAPIKey"; the key check lists the models.
struct GeminiKeys;
struct OpenAIKeys;
struct RunwayKeys;
struct WaveSpeedKeys;

// An account service's figures, fetched as its provider's description says.
template <class Provider>
class ProviderAccountKeyService : public AccountKeyService {
protected:
    using AccountKeyService::AccountKeyService;
    [[nodiscard]] std::expected<tolms::AccountInfo, tolms::PipelineError> fetchAccountInfo(
        const std::string& key, std::stop_token stop) const override;
};

// One provider's key service: `Base` is KeyService, or ProviderAccountKeyService for a provider
// with account figures.
template <class Base, class Provider>
class ProviderKeyService final : public Base {
public:
    static std::shared_ptr<ProviderKeyService> make(const KeychainProviding& keychain,
                                                    std::optional<tolms::URL> baseURL);
    // At the provider's base among the endpoints.
    static std::shared_ptr<ProviderKeyService> make(const KeychainProviding& keychain,
                                                    const ServiceEndpoints& endpoints);

private:
    using Base::Base;
    [[nodiscard]] std::expected<void, tolms::PipelineError> checkKey(const std::string& key,
                                                                     std::stop_token stop) const override;
};

using GoogleService = ProviderKeyService<KeyService, GeminiKeys>;
using OpenAIServiceNew = ProviderKeyService<ProviderAccountKeyService<OpenAIKeys>, OpenAIKeys>;
using RunwayServiceNew = ProviderKeyService<ProviderAccountKeyService<RunwayKeys>, RunwayKeys>;
using WaveSpeedService = ProviderKeyService<KeyService, WaveSpeedKeys>;

extern template class ProviderAccountKeyService<OpenAIKeys>;
extern template class ProviderAccountKeyService<RunwayKeys>;
extern template class ProviderKeyService<KeyService, GeminiKeys>;
extern template class ProviderKeyService<ProviderAccountKeyService<OpenAIKeys>, OpenAIKeys>;
extern template class ProviderKeyService<ProviderAccountKeyService<RunwayKeys>, RunwayKeys>;
extern template class ProviderKeyService<KeyService, WaveSpeedKeys>;

}  // namespace tamsel::accounts

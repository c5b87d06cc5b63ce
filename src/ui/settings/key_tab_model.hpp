#pragma once

// The behaviour every provider key tab shares (Google, WaveSpeed, OpenAI, Runway), without widgets.
// A tab holds the text of its key field and whether a load or a check runs; the key itself, its
// error and the account figures live in the key service, one for the whole application.
//
//   - Each showing of the tab loads the stored key (and, for a service with account figures, the
//     figures) and puts the key into the field.
//   - The person's edits are watched; there is no save button. An emptied field deletes the stored
//     key at once; a text that passes the tab's shape check and differs from the held key is
//     checked with the provider and, when accepted, stored; anything else is left alone.
//   - Every check is reported (key type, success).
//   - One piece of work runs at a time. Text typed or cleared while a load, check or deletion
//     runs is taken up when it ends: the latest text wins, and text the person typed during a load
//     is never overwritten by the loaded key.
//   - A new key drops the figures of the key before it, so the tab shows the new account's.
//   - A refused key leaves the key held before (the keychain keeps it) and shows why under the
//     field; the next showing puts the held key back into the field and drops that reason.
//
// Work that runs when the tab goes away still ends and updates the service. Main thread only.

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <sigc++/signal.h>

#include "accounts/analytics/analytics.hpp"
#include "accounts/analytics/analytics_client.hpp"
#include "accounts/key_services.hpp"
#include "accounts/service_error.hpp"
#include "platform/observable.hpp"
#include "tolms/core/account_info.hpp"

namespace tamsel::ui {

// What a key tab asks of its key service. keyTabService() adapts the application's services; tests
// give a fake whose answers they release.
class KeyTabService {
public:
    using KeyResult = accounts::KeyService::KeyResult;
    using DeletionResult = accounts::KeyService::DeletionResult;
    using AccountInfoResult = accounts::AccountKeyService::AccountInfoResult;

    virtual ~KeyTabService() = default;

    virtual platform::Observable<std::optional<std::string>>& key() = 0;
    virtual platform::Observable<std::optional<accounts::ServiceError>>& keyError() = 0;
    // A key is held and the error is not notSet.
    bool isConfigured();

    // The held key, or the stored one, applied to key() and keyError().
    virtual void loadKey(std::function<void(KeyResult)> done) = 0;
    // Checks with the provider and stores an accepted key; changes no observable.
    virtual void validate(std::string key, std::function<void(KeyResult)> done) = 0;
    virtual KeyResult applyKeyResult(KeyResult result) = 0;
    virtual void deleteKey(std::function<void(DeletionResult)> done) = 0;
    virtual DeletionResult applyDeletion(DeletionResult result) = 0;

    // The account figures, for the services whose tab shows them: null otherwise.
    virtual platform::Observable<std::optional<tolms::AccountInfo>>* accountInfo() { return nullptr; }
    virtual platform::Observable<std::optional<accounts::ServiceError>>* accountInfoError() { return nullptr; }
    // The held figures, or the key and then the provider's figures. Only with accountInfo().
    virtual void loadAccountInfo(std::function<void(AccountInfoResult)> done);

    bool hasAccount() { return accountInfo() != nullptr; }
};

std::shared_ptr<KeyTabService> keyTabService(accounts::KeyService& service);
std::shared_ptr<KeyTabService> keyTabService(accounts::AccountKeyService& service);

// Hears the outcome of a checked key.
using KeyInputReporter = std::function<void(accounts::Analytics::KeyType type, bool success)>;
// Sends the "keyInput" event of each checked key through `client`, which must outlive the reporter.
KeyInputReporter keyInputReporter(accounts::AnalyticsClient& client);

struct KeyTabConfiguration {
    accounts::Analytics::KeyType keyType;
    // The shape a key must have before it is worth a check.
    std::function<bool(std::string_view text)> isPlausible;
    // Nothing hears the checks when empty.
    KeyInputReporter report;
};

// The number of characters as a person counts them (grapheme clusters), not bytes.
std::size_t perceivedLength(std::string_view text);

class KeyTabModel {
public:
    KeyTabModel(std::shared_ptr<KeyTabService> service, KeyTabConfiguration configuration);
    ~KeyTabModel();
    KeyTabModel(const KeyTabModel&) = delete;
    KeyTabModel& operator=(const KeyTabModel&) = delete;

    // The key field's text as the tab holds it; the model writes it after a load or a deletion.
    const platform::Observable<std::string>& apiKey() const;
    // A load or a check runs.
    const platform::Observable<bool>& isLoading() const;

    // The tab is shown (again).
    void appear();
    // The person changed the field's text.
    void edit(std::string text);

    // The field's verdict: the service is configured and no error stands under the field (a key
    // refused while another stays held is no good key).
    bool isValid();
    // Whether the field shows the busy glow: while a load or check runs, and, for a service with
    // account figures, only while it holds no key (a replaced key keeps its colour).
    bool fieldIsLoading();
    // The error under the field: the key error, unless absent or notSet.
    std::optional<accounts::ServiceError> keyErrorLine();

    KeyTabService& service();
    const KeyTabConfiguration& configuration() const;

    // Anything the tab shows may have changed: the text, the loading flag or the service's state.
    sigc::signal<void()>& changed();

private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace tamsel::ui

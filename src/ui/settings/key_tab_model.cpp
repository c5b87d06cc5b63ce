/*
 * Runs a key tab as a small state machine around KeyTabService, with adapters that fit the
 * application's services to that interface. appear() and edit() start work when none runs;
 * otherwise they leave a flag and the latest text for later. Work starts with begin() and has to
 * finish with one end(), which clears busy and takes up what waited; a path without end() would
 * block the tab for good. Callbacks hold the State by shared pointer, so it lives until they are
 * done, even after KeyTabModel is destroyed. KeyTabModel merges the observables into the one
 * changed() signal.
 */
#include "ui/settings/key_tab_model.hpp"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <utility>
#include <vector>

#include "accounts/analytics/analytics_client.hpp"
#include "ui/settings/key_input_event.hpp"

namespace tamsel::ui {
namespace {

// Forwards to a service it does not own, which must therefore outlive the adapter and the calls
// made through it.
class KeyServiceAdapter : public KeyTabService {
public:
    explicit KeyServiceAdapter(accounts::KeyService& service) : service_(service) {}

    platform::Observable<std::optional<std::string>>& key() override { return service_.key(); }
    platform::Observable<std::optional<accounts::ServiceError>>& keyError() override { return service_.keyError(); }
    void loadKey(std::function<void(KeyResult)> done) override { service_.loadKey(std::move(done)); }
    void validate(std::string key, std::function<void(KeyResult)> done) override {
        service_.validate(std::move(key), std::move(done));
    }
    KeyResult applyKeyResult(KeyResult result) override { return service_.applyKeyResult(std::move(result)); }
    void deleteKey(std::function<void(DeletionResult)> done) override { service_.deleteKey(std::move(done)); }
    DeletionResult applyDeletion(DeletionResult result) override { return service_.applyDeletion(std::move(result)); }

private:
    accounts::KeyService& service_;
};

// Returning non-null observables makes hasAccount() true, and that alone sends the model down the
// paths that load account figures.
class AccountKeyServiceAdapter final : public KeyServiceAdapter {
public:
    explicit AccountKeyServiceAdapter(accounts::AccountKeyService& service)
        : KeyServiceAdapter(service), service_(service) {}

    platform::Observable<std::optional<tolms::AccountInfo>>* accountInfo() override { return &service_.accountInfo(); }
    platform::Observable<std::optional<accounts::ServiceError>>* accountInfoError() override {
        return &service_.accountInfoError();
    }
    void loadAccountInfo(std::function<void(AccountInfoResult)> done) override {
        service_.loadAccountInfo(std::move(done));
    }

private:
    accounts::AccountKeyService& service_;
};

}  // namespace

// An error of another kind still counts as configured while a key is held; KeyTabModel::isValid()
// is the stricter test.
bool KeyTabService::isConfigured() {
    if (!key().get()) return false;
    const auto& error = keyError().get();
    return !(error && error->is(accounts::ServiceError::Kind::notSet));
}

void KeyTabService::loadAccountInfo(std::function<void(AccountInfoResult)> done) {
    if (done) done(std::unexpected(accounts::ServiceError::notSet()));
}

std::shared_ptr<KeyTabService> keyTabService(accounts::KeyService& service) {
    return std::make_shared<KeyServiceAdapter>(service);
}

std::shared_ptr<KeyTabService> keyTabService(accounts::AccountKeyService& service) {
    return std::make_shared<AccountKeyServiceAdapter>(service);
}

KeyInputReporter keyInputReporter(accounts::AnalyticsClient& client) {
    return [&client](accounts::Analytics::KeyType type, bool success) { captureKeyInput(type, success, client); };
}

// Walks the grapheme boundaries of the text: an e followed by a combining accent is two code
// points but counts as one, and an empty text gives 0.
std::size_t perceivedLength(std::string_view text) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> characters(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    const icu::UnicodeString unicode =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    // Without a break iterator the count falls back to code points, where that accented e counts
    // as two.
    if (U_FAILURE(status) || !characters) return static_cast<std::size_t>(unicode.countChar32());
    characters->setText(unicode);
    std::size_t count = 0;
    characters->first();
    while (characters->next() != icu::BreakIterator::DONE) ++count;
    return count;
}

struct KeyTabModel::State : std::enable_shared_from_this<KeyTabModel::State> {
    State(std::shared_ptr<KeyTabService> service, KeyTabConfiguration configuration)
        : service(std::move(service)), configuration(std::move(configuration)) {}

    std::shared_ptr<KeyTabService> service;
    KeyTabConfiguration configuration;
    platform::Observable<std::string> apiKey{std::string()};
    platform::Observable<bool> isLoading{false};
    sigc::signal<void()> changed;
    std::vector<sigc::connection> connections;
    // One piece of work at a time; what arrives meanwhile waits for its end.
    bool busy = false;
    bool editedDuringWork = false;
    bool appearWaiting = false;

    void appear() {
        if (busy) {
            appearWaiting = true;
            return;
        }
        begin(true);
        // The result is ignored because the load applies the key to key(), which is read here; the
        // auto parameter lets one lambda serve both kinds of load.
        auto loaded = [self = shared_from_this()](auto) {
            const std::string stored = self->service->key().get().value_or("");
            if (!self->editedDuringWork) {
                self->apiKey.set(stored);
                self->forgetRefusalOfAnotherText();
            }
            self->end(stored, true);
        };
        if (service->hasAccount())
            service->loadAccountInfo(loaded);
        else
            service->loadKey(loaded);
    }

    void edit(std::string text) {
        // Stored even while work runs, since end() compares this latest text with the one the work
        // handled.
        apiKey.set(text);
        if (busy) {
            editedDuringWork = true;
            return;
        }
        react(text);
    }

    void react(const std::string& text) {
        if (text.empty()) {
            remove();
            return;
        }
        // A configuration without a shape check never has a key checked.
        if (!configuration.isPlausible || !configuration.isPlausible(text)) return;
        if (service->key().get() == text) return;
        check(text);
    }

    void check(const std::string& text) {
        begin(true);
        // The text is captured by value because the answer may come after the caller's string is
        // gone.
        service->validate(text, [self = shared_from_this(), text](KeyTabService::KeyResult result) {
            const bool accepted = self->service->applyKeyResult(std::move(result)).has_value();
            if (self->configuration.report) self->configuration.report(self->configuration.keyType, accepted);
            if (!accepted || !self->service->hasAccount()) {
                self->end(text, true);
                return;
            }
            // The figures held belong to the key before.
            self->service->accountInfo()->set(std::nullopt);
            self->service->accountInfoError()->set(std::nullopt);
            // The busy state lasts until the figures arrive or fail; a failure only sets
            // accountInfoError() and leaves the accepted key alone.
            self->service->loadAccountInfo([self, text](KeyTabService::AccountInfoResult figures) {
                if (figures) {
                    self->service->accountInfo()->set(*figures);
                    self->service->accountInfoError()->set(std::nullopt);
                } else {
                    self->service->accountInfoError()->set(figures.error());
                }
                self->end(text, true);
            });
        });
    }

    // A refused check leaves the held key in place and says why under the text it checked; once the
    // field shows the held key again, that reason is about nothing shown.
    void forgetRefusalOfAnotherText() {
        const auto& error = service->keyError().get();
        // An error stays when no key is held to show in its place, and the two kinds below stay in
        // any case.
        if (!service->key().get() || !error) return;
        if (error->is(accounts::ServiceError::Kind::keychainError) || error->is(accounts::ServiceError::Kind::notSet))
            return;
        service->keyError().set(std::nullopt);
    }

    // Deletion leaves the busy glow alone.
    void remove() {
        begin(false);
        service->deleteKey([self = shared_from_this()](KeyTabService::DeletionResult result) {
            self->service->applyDeletion(std::move(result));
            if (!self->editedDuringWork) self->apiKey.set(std::string());
            // The handled text is the empty one: a key typed during the deletion differs from it
            // and is taken up by end(), while a field that is empty again starts nothing.
            self->end(std::string(), false);
        });
    }

    void begin(bool loading) {
        busy = true;
        editedDuringWork = false;
        if (loading) isLoading.set(true);
    }

    // `handled`: the text the work took care of; a different text the person left meanwhile is
    // taken up now.
    void end(const std::string& handled, bool loading) {
        // Has to be reset before appear() or react() below: appear() would otherwise only queue
        // itself again, and work started by either sets busy anew.
        busy = false;
        if (loading) isLoading.set(false);
        const bool edited = std::exchange(editedDuringWork, false);
        if (std::exchange(appearWaiting, false)) {
            appear();
            // begin() inside appear() cleared the flag; setting it again makes the running load
            // keep the typed text and leave it for its own end() to take up.
            if (edited) editedDuringWork = true;
            return;
        }
        // If A was checked and the field now holds B, B goes to react(); if the person typed B and
        // went back to A, nothing is left to do.
        if (edited && apiKey.get() != handled) react(apiKey.get());
        changed.emit();
    }
};

KeyTabModel::KeyTabModel(std::shared_ptr<KeyTabService> service, KeyTabConfiguration configuration)
    : state_(std::make_shared<State>(std::move(service), std::move(configuration))) {
    State& state = *state_;
    // Captures a plain reference: a shared pointer stored in the State's own signals would keep
    // the State alive for ever.
    auto notify = [&state] { state.changed.emit(); };
    state.connections.push_back(state.apiKey.changed().connect([notify](const std::string&) { notify(); }));
    state.connections.push_back(state.isLoading.changed().connect([notify](bool) { notify(); }));
    state.connections.push_back(
        state.service->key().changed().connect([notify](const std::optional<std::string>&) { notify(); }));
    state.connections.push_back(state.service->keyError().changed().connect(
        [notify](const std::optional<accounts::ServiceError>&) { notify(); }));
    if (state.service->hasAccount()) {
        state.connections.push_back(state.service->accountInfo()->changed().connect(
            [notify](const std::optional<tolms::AccountInfo>&) { notify(); }));
        state.connections.push_back(state.service->accountInfoError()->changed().connect(
            [notify](const std::optional<accounts::ServiceError>&) { notify(); }));
    }
}

// The service's observables and the State may both outlive the tab, so both directions are cut:
// the incoming connections, then the listeners on changed.
KeyTabModel::~KeyTabModel() {
    // Work still running ends on its own and updates the service; nobody hears of it here.
    for (auto& connection : state_->connections) connection.disconnect();
    state_->changed.clear();
}

const platform::Observable<std::string>& KeyTabModel::apiKey() const {
    return state_->apiKey;
}

const platform::Observable<bool>& KeyTabModel::isLoading() const {
    return state_->isLoading;
}

void KeyTabModel::appear() {
    state_->appear();
}

void KeyTabModel::edit(std::string text) {
    state_->edit(std::move(text));
}

// With a key held and a new one refused, isConfigured() is true but keyErrorLine() holds the
// refusal, so the verdict is false.
bool KeyTabModel::isValid() {
    return state_->service->isConfigured() && !keyErrorLine();
}

// With account figures and a held key this is false even during a check; without figures it
// follows isLoading.
bool KeyTabModel::fieldIsLoading() {
    if (!state_->isLoading.get()) return false;
    return !state_->service->hasAccount() || !state_->service->key().get();
}

std::optional<accounts::ServiceError> KeyTabModel::keyErrorLine() {
    const auto& error = state_->service->keyError().get();
    if (!error || error->is(accounts::ServiceError::Kind::notSet)) return std::nullopt;
    return error;
}

KeyTabService& KeyTabModel::service() {
    return *state_->service;
}

const KeyTabConfiguration& KeyTabModel::configuration() const {
    return state_->configuration;
}

sigc::signal<void()>& KeyTabModel::changed() {
    return state_->changed;
}

}  // namespace tamsel::ui

/*
 * Stores, replaces, reads and deletes secrets through libsecret, keyed by attributes taken from a
 * query map. A public operation encodes its value as bytes, adds the account to the caller's query
 * and hands it to one of the internal add, update, copy or delete routines. These turn the query
 * into an attribute table, then run their libsecret calls through duringTurn, which grants one
 * turn at a time across the process. Inside a turn the order matters: connect, search, unlock the
 * default collection if needed, then write or read. Failures travel back as KeychainError values,
 * with GError codes translated on the way.
 */
#include "accounts/keychain/keychain.hpp"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>
#include <utility>

// The unlocking by object path (secret-paths.h) is part of libsecret's unstable API.
#define SECRET_API_SUBJECT_TO_CHANGE
#include <libsecret/secret.h>

#include "build_config.hpp"
#include "platform/base64.hpp"
#include "platform/current_stop_token.hpp"
#include "platform/enum_text.hpp"
#include "platform/try.hpp"
#include "platform/unicode.hpp"

namespace tamsel::accounts {

namespace {

// --- modifiers -------------------------------------------------------------------------------

KeychainQueryModifier merging(KeychainQuery entries) {
    // The modifier owns its entries and copies them into the query on each call, so one modifier
    // can be applied to many queries. On a shared key the modifier's value wins over the one in
    // the input.
    return [entries = std::move(entries)](std::optional<KeychainQuery> input) {
        KeychainQuery query = input ? std::move(*input) : KeychainQuery{};
        for (const auto& [key, value] : entries) {
            query.insert_or_assign(key, value);
        }
        return query;
    };
}

// Takes the query by value, so a caller that passes an lvalue keeps its own map unchanged, while
// std::move chains several entries without copying the map.
KeychainQuery withEntry(KeychainQuery query, std::string_view key, KeychainValue value) {
    query.insert_or_assign(std::string(key), std::move(value));
    return query;
}

// --- the Secret Service ----------------------------------------------------------------------

// One call to the service at a time in the whole process. A thread waiting for its turn gives up when
// its work is asked to stop, and so does the call itself (through its cancellable): a call that
// waits for good (on a password prompt no one can see) must not keep the application from quitting.
class KeychainCall {
public:
    // Construct this on the thread whose work may be stopped, because the stop token is read here.
    // The cancellable must exist before the callback is registered: when stop was already
    // requested, std::stop_callback runs Cancel inside its own constructor.
    KeychainCall() : stop_(platform::currentStopToken()), cancellable_(g_cancellable_new()) {
        if (stop_.stop_possible()) cancelOnStop_.emplace(stop_, Cancel{cancellable_});
        std::unique_lock lock(turns().mutex);
        // The wait returns the state of the predicate, also after a stop. A stopped caller that
        // finds the turn free therefore still gets it, but with its cancellable already cancelled.
        // Without a stop state this is a plain wait until busy is false.
        held_ = turns().free.wait(lock, stop_, [] { return !turns().busy; });
        if (held_) turns().busy = true;
    }
    ~KeychainCall() {
        // Only the holder clears busy. A caller that gave up waiting must leave it alone, or it
        // would end the turn of the call that is still running.
        if (held_) {
            {
                const std::lock_guard lock(turns().mutex);
                turns().busy = false;
            }
            // Each woken waiter tests busy again under the mutex, so one of them takes the turn
            // and the others go back to sleep.
            turns().free.notify_all();
        }
        // Must come before the unref. Destroying a stop_callback waits for a callback running on
        // another thread, so Cancel can no longer touch the cancellable once it is released. Left
        // to the member's own destruction, this would happen after the unref.
        cancelOnStop_.reset();
        g_object_unref(cancellable_);
    }
    // A copy would give back the same turn twice and drop the cancellable's one reference twice.
    KeychainCall(const KeychainCall&) = delete;
    KeychainCall& operator=(const KeychainCall&) = delete;

    // False when the work was asked to stop before the turn came.
    explicit operator bool() const { return held_; }
    // Borrowed: the pointer is good only while this object lives, so a libsecret call that uses it
    // has to run while the KeychainCall is held.
    GCancellable* cancellable() const { return cancellable_; }

private:
    struct Turns {
        std::mutex mutex;
        // The _any variant is needed because std::condition_variable has no wait that takes a stop
        // token.
        std::condition_variable_any free;
        bool busy = false;
    };
    static Turns& turns() {
        // Never destroyed: a call left behind at exit may still hold it.
        static auto* shared = new Turns;
        return *shared;
    }
    // Holds the raw pointer without a reference of its own; the destructor's order of steps keeps
    // it valid for as long as the callback can run.
    struct Cancel {
        GCancellable* cancellable;
        void operator()() const noexcept { g_cancellable_cancel(cancellable); }
    };

    std::stop_token stop_;
    GCancellable* cancellable_;
    std::optional<std::stop_callback<Cancel>> cancelOnStop_;
    bool held_ = false;
};

// One answer for both ways of being stopped: before the turn came, and while waiting for a call
// that is already running.
const KeychainError kStopped = KeychainError::error(keychain_status::userCancelled);

// Runs the service's part of an operation during its turn. Under a ThreadOwner's work it runs on a
// thread of its own, which the work waits for until it is asked to stop: a call stopped then ends at
// once with userCancelled, whatever libsecret does with its cancellable (cancelled at the same
// moment). When libsecret does not end (gnome-keyring's first password prompt, cancelled while the
// prompter starts, leaves its task without an answer), that thread is left to end with the process
// and keeps the turn, so no later call of the process overlaps it.
template <class T>
KeychainResult<T> duringTurn(std::function<KeychainResult<T>(const KeychainCall&)> body) {
    const std::stop_token stop = platform::currentStopToken();
    // Shared because the worker thread may outlive this function. The turn ends when the last
    // owner lets go, so after a stop it stays taken until the body returns.
    auto call = std::make_shared<KeychainCall>();
    if (!*call) return std::unexpected(kStopped);
    // Work that can't be stopped has no reason to leave the call early, so the body runs right
    // here and no thread is started.
    if (!stop.stop_possible()) return body(*call);
    // The meeting point of the two threads. Both hold it through a shared_ptr, so a worker that
    // finishes after the caller has left still writes into live memory.
    struct Outcome {
        std::mutex mutex;
        std::condition_variable_any ended;
        std::optional<KeychainResult<T>> result;
    };
    auto outcome = std::make_shared<Outcome>();
    // The thread takes everything by value, and body must own what it uses too: after a stop the
    // caller's stack frame is gone while the body may still be running. This is why the bodies
    // passed in below capture with [=].
    std::thread([call, outcome, body = std::move(body)] {
        // Runs outside the outcome's mutex, so a stopped caller can take that mutex and leave
        // while libsecret is still blocked.
        auto result = body(*call);
        {
            const std::lock_guard lock(outcome->mutex);
            outcome->result.emplace(std::move(result));
        }
        outcome->ended.notify_all();
    }).detach();
    std::unique_lock lock(outcome->mutex);
    // The predicate is tested once more after a stop, so a result that arrived at the same moment
    // is returned and not thrown away.
    if (!outcome->ended.wait(lock, stop, [&] { return outcome->result.has_value(); })) {
        return std::unexpected(kStopped);
    }
    return std::move(*outcome->result);
}

// std::unique_ptr doesn't call its deleter for a null pointer, so this deleter and the ones below
// need no check of their own.
struct GErrorFree {
    void operator()(GError* error) const { g_error_free(error); }
};
using ErrorPtr = std::unique_ptr<GError, GErrorFree>;

struct ObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
using ServicePtr = std::unique_ptr<SecretService, ObjectUnref>;

struct HashTableUnref {
    void operator()(GHashTable* table) const { g_hash_table_unref(table); }
};
using AttributesPtr = std::unique_ptr<GHashTable, HashTableUnref>;

struct ValueUnref {
    void operator()(SecretValue* value) const { secret_value_unref(value); }
};
using ValuePtr = std::unique_ptr<SecretValue, ValueUnref>;

// A list of SecretItem references, released with the list.
class ItemList {
public:
    // Takes over the list and one reference to each item in it. GLib represents an empty list as a
    // null pointer, so null is a valid argument here.
    explicit ItemList(GList* items) : items_(items) {}
    ~ItemList() { g_list_free_full(items_, g_object_unref); }
    ItemList(const ItemList&) = delete;
    ItemList& operator=(const ItemList&) = delete;

    bool empty() const { return items_ == nullptr; }
    bool anyLocked() const {
        for (GList* at = items_; at != nullptr; at = at->next) {
            if (secret_item_get_locked(SECRET_ITEM(at->data))) return true;
        }
        return false;
    }
    // Hands out borrowed pointers; a callback that wants to keep an item beyond the list's life
    // must take its own reference.
    template <class F>
    void forEach(F&& f) const {
        for (GList* at = items_; at != nullptr; at = at->next) {
            f(SECRET_ITEM(at->data));
        }
    }

private:
    GList* items_;
};

// Needs a non-null error; failure() covers the null case. GLib error codes are unique only within
// their domain, so the domain is tested before the code.
std::int32_t statusOf(const GError* error) {
    if (error->domain == SECRET_ERROR) {
        switch (error->code) {
            case SECRET_ERROR_IS_LOCKED:
                return keychain_status::locked;
            case SECRET_ERROR_NO_SUCH_OBJECT:
                return keychain_status::itemNotFound;
            case SECRET_ERROR_ALREADY_EXISTS:
                return keychain_status::duplicateItem;
            case SECRET_ERROR_PROTOCOL:
                return keychain_status::internal;
            default:
                return keychain_status::invalidParameter;
        }
    }
    // Has to precede the test below, which covers the whole G_IO_ERROR domain and would report a
    // cancelled call as notAvailable.
    if (error->domain == G_IO_ERROR && error->code == G_IO_ERROR_CANCELLED) {
        return keychain_status::userCancelled;
    }
    if (error->domain == G_DBUS_ERROR || error->domain == G_IO_ERROR || error->domain == G_SPAWN_ERROR) {
        return keychain_status::notAvailable;
    }
    return keychain_status::internal;
}

// Takes ownership of the error and frees it on return, so callers must not use or free it
// afterwards. A call that failed without setting an error comes out as internal.
KeychainError failure(GError* raw) {
    const ErrorPtr error(raw);
    return KeychainError::error(error ? statusOf(error.get()) : keychain_status::internal);
}

// Tells which keys stay out of the item's attributes. A key missing here would be stored and
// matched: were the match limit not listed, keychainGetData would search for an attribute that
// keychainSet never stored, and find nothing.
bool isControlKey(std::string_view key) {
    static constexpr std::string_view kControl[] = {
        KeychainSearchKeys::MatchPolicy,
        KeychainSearchKeys::MatchItemList,
        KeychainSearchKeys::MatchSearchList,
        KeychainSearchKeys::MatchIssuers,
        KeychainSearchKeys::MatchEmailAddressIfPresent,
        KeychainSearchKeys::MatchSubjectContains,
        KeychainSearchKeys::MatchCaseInsensitive,
        KeychainSearchKeys::MatchTrustedOnly,
        KeychainSearchKeys::MatchValidOnDate,
        KeychainSearchKeys::MatchLimit,
        KeychainSearchKeys::UseAuthenticationUI,
        KeychainSearchKeys::UseAuthenticationContext,
        KeychainSearchKeys::MatchSubjectStartsWith,
        KeychainSearchKeys::MatchSubjectEndsWith,
        KeychainSearchKeys::MatchSubjectWholeString,
        KeychainSearchKeys::MatchDiacriticInsensitive,
        KeychainSearchKeys::MatchWidthInsensitive,
        KeychainSearchKeys::UseKeychain,
        KeychainSearchKeys::UseDataProtectionKeychain,
        KeychainValueTypeKeys::Data,
        KeychainValueTypeKeys::Ref,
        KeychainValueTypeKeys::PersistentRef,
        KeychainItemAttributeKeys::Label,
    };
    for (const std::string_view control : kControl) {
        if (key == control) return true;
    }
    // The result keys are taken from the enum itself, so a new case is left out of the attributes
    // without a change here.
    for (const KeychainValueResultReturn result : platform::allCases<KeychainValueResultReturn>()) {
        if (key == platform::rawValue(result)) return true;
    }
    return false;
}

// Flattens the three kinds of value to text, since a Secret Service attribute is a string. The
// bytes {1, 2}, for example, become "AQI=". The std::get at the end relies on bytes being the one
// alternative left; a new alternative in KeychainValue needs a branch before it.
std::string attributeText(const KeychainValue& value) {
    if (const auto* text = std::get_if<std::string>(&value)) {
        return *text;
    }
    if (const auto* flag = std::get_if<bool>(&value)) {
        return *flag ? "true" : "false";
    }
    const auto& bytes = std::get<KeychainBytes>(value);
    return platform::base64Encode(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// Attributes travel as C strings in D-Bus messages, which carry UTF-8 only: a NUL would cut the
// text short ("nul\0tail" would name the item of "nul"), and bytes that are not UTF-8 cannot be
// sent as they are, so two different accounts could meet in one item.
bool isSendableText(std::string_view text) {
    return platform::isValidUtf8(text) && text.find('\0') == std::string_view::npos;
}

// The query's item attributes, as the Secret Service matches and stores them; a name or text that
// cannot be sent as it is (see isSendableText) fails with invalidParameter before the service is
// asked.
KeychainResult<AttributesPtr> attributesOf(const KeychainQuery& query) {
    // The table owns its keys and values and frees them with g_free, which is why both go in as
    // g_strdup copies. An early return below releases whatever was added so far.
    AttributesPtr table(g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free));
    for (const auto& [key, value] : query) {
        if (!isControlKey(key)) {
            const std::string text = attributeText(value);
            if (!isSendableText(key) || !isSendableText(text)) {
                return std::unexpected(KeychainError::error(keychain_status::invalidParameter));
            }
            g_hash_table_replace(table.get(), g_strdup(key.c_str()), g_strdup(text.c_str()));
        }
    }
    return table;
}

// A missing entry and one that isn't text both give an empty string, so callers can't tell the two
// apart.
std::string textEntry(const KeychainQuery& query, std::string_view key) {
    const auto found = query.find(key);
    if (found == query.end()) return {};
    const auto* text = std::get_if<std::string>(&found->second);
    return text ? *text : std::string();
}

// An explicit label wins. Otherwise the label is built from service and account: "mail" and "ada"
// give "mail ada", and when one is absent the other stands alone without a stray space.
std::string labelOf(const KeychainQuery& query) {
    if (std::string label = textEntry(query, KeychainItemAttributeKeys::Label); !label.empty()) {
        return label;
    }
    std::string label = textEntry(query, KeychainPasswordAttributeKeys::Service);
    const std::string account = textEntry(query, KeychainPasswordAttributeKeys::Account);
    if (!label.empty() && !account.empty()) label += " ";
    return label + account;
}

ValuePtr secretValue(const KeychainBytes& bytes) {
    const std::string_view view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    // The content type only describes the secret to the service: bytes {0xFF} are not UTF-8 and go
    // as application/octet-stream. Reading back ignores it, as secretOf takes the bytes whatever
    // their type.
    const char* type = platform::isValidUtf8(view) ? "text/plain" : "application/octet-stream";
    // The explicit length lets a secret hold NUL bytes; with a negative length libsecret would
    // measure only up to the first NUL.
    return ValuePtr(secret_value_new(view.data(), static_cast<gssize>(view.size()), type));
}

KeychainResult<ServicePtr> connect(const KeychainCall& call) {
    if (!call) return std::unexpected(kStopped);
    GError* error = nullptr;
    // The session is opened together with the connection because secrets are transferred through
    // one.
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, call.cancellable(), &error);
    if (service == nullptr) {
        return std::unexpected(failure(error));
    }
    return ServicePtr(service);
}

KeychainResult<std::unique_ptr<ItemList>> search(const KeychainCall& call, SecretService* service,
                                                 GHashTable* attributes, int flags) {
    GError* error = nullptr;
    GList* items = secret_service_search_sync(service, nullptr, attributes, static_cast<SecretSearchFlags>(flags),
                                              call.cancellable(), &error);
    // Success is judged by the error and not by the list, because a null list is also the normal
    // answer when nothing matches.
    if (error != nullptr) {
        return std::unexpected(failure(error));
    }
    return std::make_unique<ItemList>(items);
}

// An empty secret is still a value and gives an empty vector; nullopt means that no secret is
// loaded for the item, as for one that was locked during the search.
std::optional<KeychainBytes> secretOf(SecretItem* item) {
    const ValuePtr value(secret_item_get_secret(item));
    if (!value) {
        return std::nullopt;
    }
    gsize length = 0;
    const gchar* data = secret_value_get(value.get(), &length);
    const auto* begin = reinterpret_cast<const std::uint8_t*>(data);
    // Copies before value goes out of scope, since data points into memory the SecretValue owns.
    return KeychainBytes(begin, begin + length);
}

// A locked collection asks for its password through a prompt. libsecret's own unlocking (a search
// that unlocks, a store into a locked collection) never returns when its cancellable is cancelled
// while that prompt is up (it ends its task without an error), so a call that waits for a password
// no one types could never be stopped; unlocking by path ends as it should. The calls below
// therefore unlock the default collection, where the items live, that way first and never ask
// libsecret to unlock. A prompt dismissed leaves the collection locked.
KeychainResult<void> unlockDefaultCollection(const KeychainCall& call, SecretService* service) {
    GError* error = nullptr;
    gchar* path = secret_service_read_alias_dbus_path_sync(service, "default", call.cancellable(), &error);
    if (error != nullptr) {
        return std::unexpected(failure(error));
    }
    // No default collection yet: a store makes one.
    if (path == nullptr) return {};
    // libsecret finds the end of the array by its null entry.
    const gchar* paths[] = {path, nullptr};
    // The error variable can be reused because it is still null here; GLib requires that of an
    // error passed in.
    const gint unlocked = secret_service_unlock_dbus_paths_sync(service, paths, call.cancellable(), nullptr, &error);
    // Freed before the results are looked at, so that each return below leaves nothing behind.
    g_free(path);
    if (error != nullptr) {
        return std::unexpected(failure(error));
    }
    // One path went in, so a count of 0 means the collection is still locked.
    if (unlocked < 1) {
        return std::unexpected(KeychainError::error(keychain_status::locked));
    }
    return {};
}

// --- the five calls, each under the lock -------------------------------------------------------

KeychainResult<void> addItem(const KeychainQuery& query) {
    auto owned = TAMSEL_TRY(attributesOf(query));
    // A std::function needs a copyable closure, which a unique_ptr capture would prevent, so the
    // table moves into a shared_ptr. It then lives as long as any copy of the closure. The query,
    // although a reference parameter, is copied by [=] as well.
    const std::shared_ptr<GHashTable> attributes(owned.release(), HashTableUnref{});
    return duringTurn<void>([=](const KeychainCall& call) -> KeychainResult<void> {
        auto service = TAMSEL_TRY(connect(call));
        // The check and the store share one turn, so no other keychain call of this process can
        // add the item in between. A match needs only the given attributes: an item stored with
        // service, account and group also counts as a duplicate for an add that names just service
        // and account.
        auto existing = TAMSEL_TRY(search(call, service.get(), attributes.get(), SECRET_SEARCH_ALL));
        if (!existing->empty()) {
            return std::unexpected(KeychainError::duplicateItem());
        }
        // Follows the duplicate check, so an add that is going to fail anyway doesn't ask for a
        // password.
        TAMSEL_TRY(unlockDefaultCollection(call, service.get()));
        const auto found = query.find(KeychainValueTypeKeys::Data);
        const KeychainBytes empty;
        // A query without value data stores an empty secret. An entry that doesn't hold bytes
        // makes get_if return null and ends up the same way.
        const KeychainBytes* bytes = found == query.end() ? &empty : std::get_if<KeychainBytes>(&found->second);
        const ValuePtr value = secretValue(bytes ? *bytes : empty);
        GError* error = nullptr;
        if (!secret_service_store_sync(service.get(), nullptr, attributes.get(), SECRET_COLLECTION_DEFAULT,
                                       labelOf(query).c_str(), value.get(), call.cancellable(), &error)) {
            return std::unexpected(failure(error));
        }
        return {};
    });
}

KeychainResult<void> updateItems(const KeychainQuery& query, const KeychainBytes& bytes) {
    auto owned = TAMSEL_TRY(attributesOf(query));
    const std::shared_ptr<GHashTable> attributes(owned.release(), HashTableUnref{});
    return duringTurn<void>([=](const KeychainCall& call) -> KeychainResult<void> {
        auto service = TAMSEL_TRY(connect(call));
        auto items = TAMSEL_TRY(search(call, service.get(), attributes.get(), SECRET_SEARCH_ALL));
        if (items->empty()) {
            return std::unexpected(KeychainError::notFound());
        }
        // Unlocks only if a match is locked, so an update of readable items raises no prompt.
        if (items->anyLocked()) TAMSEL_TRY(unlockDefaultCollection(call, service.get()));
        const ValuePtr value = secretValue(bytes);
        KeychainResult<void> result;
        // Writes the same secret to every match. After the first failure the remaining items are
        // skipped and that error is returned, while items written before it keep the new value;
        // there is no rollback.
        items->forEach([&](SecretItem* item) {
            GError* error = nullptr;
            if (result && !secret_item_set_secret_sync(item, value.get(), call.cancellable(), &error)) {
                result = std::unexpected(failure(error));
            }
        });
        return result;
    });
}

KeychainResult<std::vector<KeychainBytes>> copyMatching(const KeychainQuery& query, bool all) {
    auto owned = TAMSEL_TRY(attributesOf(query));
    const std::shared_ptr<GHashTable> attributes(owned.release(), HashTableUnref{});
    return duringTurn<std::vector<KeychainBytes>>(
        [=](const KeychainCall& call) -> KeychainResult<std::vector<KeychainBytes>> {
            auto service = TAMSEL_TRY(connect(call));
            int flags = SECRET_SEARCH_LOAD_SECRETS;
            // Without this flag libsecret returns at most one match.
            if (all) flags |= SECRET_SEARCH_ALL;
            auto items = TAMSEL_TRY(search(call, service.get(), attributes.get(), flags));
            if (items->empty()) {
                return std::unexpected(KeychainError::error(keychain_status::itemNotFound));
            }
            if (items->anyLocked()) {
                TAMSEL_TRY(unlockDefaultCollection(call, service.get()));
                // Searching again is necessary because the first search loaded no secrets for
                // locked items. The assignment also releases the old list.
                items = TAMSEL_TRY(search(call, service.get(), attributes.get(), flags));
                // Still locked: an item of another collection, which is never unlocked here.
                if (items->anyLocked()) return std::unexpected(KeychainError::error(keychain_status::locked));
            }
            std::vector<KeychainBytes> values;
            bool complete = true;
            items->forEach([&](SecretItem* item) {
                if (auto secret = secretOf(item)) {
                    values.push_back(std::move(*secret));
                } else {
                    complete = false;
                }
            });
            // One item without a loaded secret fails the whole read, so a caller never takes a
            // partial list for a full one. The empty case arises when the matches vanish between
            // the two searches.
            if (!complete || values.empty()) {
                return std::unexpected(KeychainError::notFound());
            }
            // Can only shrink the list, since an empty one was turned away above.
            if (!all) values.resize(1);
            return values;
        });
}

KeychainResult<void> deleteItems(const KeychainQuery& query) {
    auto owned = TAMSEL_TRY(attributesOf(query));
    const std::shared_ptr<GHashTable> attributes(owned.release(), HashTableUnref{});
    return duringTurn<void>([=](const KeychainCall& call) -> KeychainResult<void> {
        auto service = TAMSEL_TRY(connect(call));
        auto items = TAMSEL_TRY(search(call, service.get(), attributes.get(), SECRET_SEARCH_ALL));
        if (items->empty()) return {};
        // Must precede the clear, which removes unlocked items only.
        if (items->anyLocked()) TAMSEL_TRY(unlockDefaultCollection(call, service.get()));
        GError* error = nullptr;
        // False without an error: there was nothing to delete.
        if (!secret_service_clear_sync(service.get(), nullptr, attributes.get(), call.cancellable(), &error) &&
            error != nullptr) {
            return std::unexpected(failure(error));
        }
        return {};
    });
}

// --- encodings --------------------------------------------------------------------------------

KeychainResult<KeychainBytes> textBytes(std::string_view text) {
    if (!platform::isValidUtf8(text)) {
        return std::unexpected(KeychainError::unexpectedValueData());
    }
    return KeychainBytes(text.begin(), text.end());
}

KeychainBytes boolBytes(bool value) {
    return KeychainBytes{static_cast<std::uint8_t>(value ? 1 : 0)};
}

template <class Write>
KeychainResult<void> writeText(std::string_view text, Write write) {
    // The callback runs at most once and only with valid UTF-8. The bytes live on this stack
    // frame, so it must not keep a reference to them.
    auto bytes = TAMSEL_TRY(textBytes(text));
    return write(bytes);
}

}  // namespace

// --- modifiers --------------------------------------------------------------------------------

KeychainQueryModifier withAccessibility(KeychainAccessibilityValues value) {
    return merging({{std::string(KeychainItemAttributeKeys::Accessible), std::string(platform::rawValue(value))}});
}

KeychainQueryModifier withKeychainItemAttributes(KeychainQuery attributes) {
    return merging(std::move(attributes));
}

KeychainQueryModifier withAccessGroup(std::string group) {
    return merging({{std::string(KeychainItemAttributeKeys::AccessGroup), std::move(group)}});
}

KeychainQueryModifier withClass(KeychainClassValues value) {
    return merging({{std::string(KeychainItemAttributeKeys::Class), std::string(platform::rawValue(value))}});
}

AccessGroupModifier withCurrentAccessGroup() {
    return withCurrentAccessGroup(&getKeychainAccessGroups);
}

AccessGroupModifier withCurrentAccessGroup(std::function<KeychainResult<std::vector<std::string>>()> accessGroups) {
    struct Cache {
        std::mutex mutex;
        std::optional<std::string> group;
    };
    // Copying a std::function copies its captures, so the shared_ptr makes all copies of this
    // modifier use one cached group.
    auto cache = std::make_shared<Cache>();
    return [cache, accessGroups = std::move(accessGroups)](KeychainQuery query) -> KeychainResult<KeychainQuery> {
        std::unique_lock lock(cache->mutex);
        if (!cache->group) {
            // The mutex is not held while the source is asked, so a slow source doesn't block
            // other threads on it. In return, several threads may ask at the same time.
            lock.unlock();
            auto groups = TAMSEL_TRY(accessGroups());
            if (groups.empty()) return std::unexpected(KeychainError::noAccessGroups());
            lock.lock();
            // Checked again because another thread may have stored its group in the meantime. The
            // first one stored stays, so every later query gets the same group.
            if (!cache->group) cache->group = groups.front();
        }
        // The group is copied while the lock is still held.
        return withEntry(std::move(query), KeychainItemAttributeKeys::AccessGroup, *cache->group);
    };
}

KeychainResult<std::vector<std::string>> getKeychainAccessGroups() {
    const std::string_view appId = build::kAppId;
    if (appId.empty()) {
        return std::unexpected(KeychainError::noAccessGroups());
    }
    return std::vector<std::string>{std::string(appId)};
}

// --- operations -------------------------------------------------------------------------------

KeychainResult<void> keychainSet(std::string_view account, const KeychainBytes& value,
                                 const KeychainQuery& attributes) {
    // The account goes in after the caller's attributes and so replaces any account they carry;
    // the value data does the same.
    KeychainQuery query = withEntry(attributes, KeychainPasswordAttributeKeys::Account, std::string(account));
    query = withEntry(std::move(query), KeychainValueTypeKeys::Data, value);
    return addItem(query);
}

KeychainResult<void> keychainSet(std::string_view account, std::string_view value, const KeychainQuery& attributes) {
    return writeText(value, [&](const KeychainBytes& bytes) { return keychainSet(account, bytes, attributes); });
}

// Without this overload a string literal would pick the bool one, because pointer to bool is a
// standard conversion and beats the user-defined one to string_view. The pointer must not be null
// and must end in a NUL.
KeychainResult<void> keychainSet(std::string_view account, const char* value, const KeychainQuery& attributes) {
    return keychainSet(account, std::string_view(value), attributes);
}

KeychainResult<void> keychainSet(std::string_view account, const platform::Uuid& value,
                                 const KeychainQuery& attributes) {
    return keychainSet(account, std::string_view(value.text()), attributes);
}

KeychainResult<void> keychainSet(std::string_view account, bool value, const KeychainQuery& attributes) {
    return keychainSet(account, boolBytes(value), attributes);
}

KeychainResult<void> keychainUpdateValue(std::string_view account, const KeychainBytes& value,
                                         const KeychainQuery& attributes) {
    // The new value travels beside the query, not in it. Only the secret of the matching items
    // changes; their attributes and label stay as they were stored.
    return updateItems(withEntry(attributes, KeychainPasswordAttributeKeys::Account, std::string(account)), value);
}

KeychainResult<void> keychainUpdateValue(std::string_view account, std::string_view value,
                                         const KeychainQuery& attributes) {
    return writeText(value,
                     [&](const KeychainBytes& bytes) { return keychainUpdateValue(account, bytes, attributes); });
}

KeychainResult<void> keychainUpdateValue(std::string_view account, const char* value, const KeychainQuery& attributes) {
    return keychainUpdateValue(account, std::string_view(value), attributes);
}

KeychainResult<void> keychainUpdateValue(std::string_view account, const platform::Uuid& value,
                                         const KeychainQuery& attributes) {
    return keychainUpdateValue(account, std::string_view(value.text()), attributes);
}

KeychainResult<void> keychainUpdateValue(std::string_view account, bool value, const KeychainQuery& attributes) {
    return keychainUpdateValue(account, boolBytes(value), attributes);
}

KeychainResult<void> keychainSetOrUpdate(std::string_view account, const KeychainBytes& value,
                                         const KeychainQuery& attributes) {
    auto added = keychainSet(account, value, attributes);
    // Any other failure, such as a locked keyring or a stop, is passed on without trying the
    // update. If the item is removed between the two calls, the update answers notFound and the
    // add is not repeated.
    if (!added && added.error() == KeychainError::duplicateItem()) {
        return keychainUpdateValue(account, value, attributes);
    }
    return added;
}

KeychainResult<void> keychainSetOrUpdate(std::string_view account, std::string_view value,
                                         const KeychainQuery& attributes) {
    // The text is checked and encoded once, and the add and the update then share the same bytes.
    return writeText(value,
                     [&](const KeychainBytes& bytes) { return keychainSetOrUpdate(account, bytes, attributes); });
}

KeychainResult<void> keychainSetOrUpdate(std::string_view account, const char* value, const KeychainQuery& attributes) {
    return keychainSetOrUpdate(account, std::string_view(value), attributes);
}

KeychainResult<void> keychainSetOrUpdate(std::string_view account, const platform::Uuid& value,
                                         const KeychainQuery& attributes) {
    return keychainSetOrUpdate(account, std::string_view(value.text()), attributes);
}

KeychainResult<void> keychainSetOrUpdate(std::string_view account, bool value, const KeychainQuery& attributes) {
    return keychainSetOrUpdate(account, boolBytes(value), attributes);
}

KeychainResult<KeychainBytes> keychainGetData(std::string_view account, const KeychainQuery& attributes) {
    KeychainQuery query = withEntry(attributes, KeychainPasswordAttributeKeys::Account, std::string(account));
    // The limit and the return-data entry describe the request only: attributesOf drops both. What
    // really limits the search to one item is the false passed to copyMatching.
    query = withEntry(std::move(query), KeychainSearchKeys::MatchLimit,
                      std::string(platform::rawValue(KeychainMatchLimitValues::one)));
    query = withEntry(std::move(query), platform::rawValue(KeychainValueResultReturn::data), true);
    auto values = TAMSEL_TRY(copyMatching(query, false));
    // front() is valid because copyMatching answers an error rather than an empty list.
    return std::move(values.front());
}

KeychainResult<std::string> keychainGetString(std::string_view account, const KeychainQuery& attributes) {
    auto bytes = TAMSEL_TRY(keychainGetData(account, attributes));
    // Built from the byte range, so a NUL inside the value is kept.
    std::string text(bytes.begin(), bytes.end());
    if (!platform::isValidUtf8(text)) {
        return std::unexpected(KeychainError::notString());
    }
    return text;
}

KeychainResult<platform::Uuid> keychainGetUUID(std::string_view account, const KeychainQuery& attributes) {
    // Errors of the inner getters pass through unchanged, so bytes that aren't text fail before
    // any parsing.
    auto text = TAMSEL_TRY(keychainGetString(account, attributes));
    const auto uuid = platform::Uuid::parse(text);
    if (!uuid) {
        return std::unexpected(KeychainError::notUUID());
    }
    return *uuid;
}

KeychainResult<bool> keychainGetBool(std::string_view account, const KeychainQuery& attributes) {
    auto bytes = TAMSEL_TRY(keychainGetData(account, attributes));
    // The empty test must come first, as front() needs an element. A value saved as the text "1"
    // is the byte 49 and is refused, since only 0 and 1 pass.
    if (bytes.empty() || bytes.front() > 1) {
        return std::unexpected(KeychainError::notBoolean());
    }
    return bytes.front() == 1;
}

KeychainResult<std::vector<KeychainBytes>> keychainGetDataAll(std::string_view account,
                                                              const KeychainQuery& attributes) {
    KeychainQuery query = withEntry(attributes, KeychainPasswordAttributeKeys::Account, std::string(account));
    query = withEntry(std::move(query), KeychainSearchKeys::MatchLimit,
                      std::string(platform::rawValue(KeychainMatchLimitValues::all)));
    query = withEntry(std::move(query), platform::rawValue(KeychainValueResultReturn::data), true);
    // All items here share the account, so several results mean items that differ in attributes
    // the query leaves out. The order is the one the search returned.
    return copyMatching(query, true);
}

KeychainResult<void> keychainDelete(std::string_view account, const KeychainQuery& attributes) {
    // The match is on the given attributes alone, so a sparse base query can remove several items
    // of the account at once.
    return deleteItems(withEntry(attributes, KeychainPasswordAttributeKeys::Account, std::string(account)));
}

}  // namespace tamsel::accounts

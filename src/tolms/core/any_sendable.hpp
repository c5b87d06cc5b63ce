#pragma once

// A box for a value of any type that travels between threads: a generation run's intermediate
// results and a model's parameter record. The value is immutable once boxed and shared by every
// copy of the box, so copies are cheap and reading from several threads at once is safe.

#include <memory>
#include <optional>
#include <type_traits>
#include <typeinfo>
#include <utility>

namespace tolms {

class AnySendable {
public:
    template <class T>
    requires(!std::is_same_v<std::remove_cvref_t<T>, AnySendable>)
        AnySendable(T&& value)  // NOLINT: boxing is implicit, as in `options.modelParameters = params`
        : value_(std::make_shared<const std::remove_cvref_t<T>>(std::forward<T>(value))),
          type_(&typeid(std::remove_cvref_t<T>)),
          throwHeld_([](const void* held) { throw static_cast<const std::remove_cvref_t<T>*>(held); }) {}

    // The held value when it has exactly the type T; nothing for any other type.
    template <class T>
    const T* get() const {
        return *type_ == typeid(T) ? static_cast<const T*>(value_.get()) : nullptr;
    }

    template <class T>
    std::optional<T> as() const {
        const T* value = get<T>();
        return value != nullptr ? std::optional<T>(*value) : std::nullopt;
    }

    template <class T>
    bool holds() const {
        return get<T>() != nullptr;
    }

    // The held value seen through an interface it implements (a public base class I, or I
    // itself); null when it does not. Meant for capability queries on a parameter record, not for
    // hot paths.
    template <class I>
    const I* asBase() const {
        // The type is known only to the boxing code; matching a thrown pointer against a handler
        // is the one standard way to convert it to a base class named at run time.
        try {
            throwHeld_(value_.get());
        } catch (const I* base) {
            return base;
        } catch (...) {
        }
        return nullptr;
    }

private:
    std::shared_ptr<const void> value_;
    const std::type_info* type_;
    void (*throwHeld_)(const void*);
};

}  // namespace tolms

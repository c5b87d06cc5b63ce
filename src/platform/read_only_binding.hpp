#pragma once

// A view of an observable value owned elsewhere: readers see its value and hear its real changes,
// and can never write it; whoever owns the value decides how it changes.

#include <utility>

#include <sigc++/connection.h>

#include "platform/observable.hpp"

namespace tamsel::platform {

template <class T>
class ReadOnlyBinding {
public:
    // `source` must outlive the binding.
    explicit ReadOnlyBinding(const Observable<T>& source) noexcept : source_(&source) {}

    const T& get() const noexcept { return source_->get(); }

    // Called with the new value on the main thread, only when it really changed.
    template <class Slot>
    sigc::connection connectChanged(Slot&& slot) const {
        // Listening changes nothing about the value, so a holder of a const source may listen.
        return const_cast<Observable<T>*>(source_)->changed().connect(std::forward<Slot>(slot));
    }

private:
    const Observable<T>* source_;
};

}  // namespace tamsel::platform

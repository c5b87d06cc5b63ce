#pragma once

// Long work runs as blocking functions on worker threads, each taking a std::stop_token. These helpers give that model a shared error value
// and a way to stop one piece of work when any of several owners asks for it.

#include <expected>
#include <initializer_list>
#include <memory>
#include <stop_token>
#include <string>
#include <vector>

namespace tamsel::platform {

// The error value of an operation that ended because its stop token asked it to. It carries nothing:
// who cancelled already knows why.
struct Cancelled {
    std::string message() const { return "Cancelled"; }
    friend bool operator==(const Cancelled&, const Cancelled&) = default;
};

// For a worker loop's check point: `TAMSEL_TRY(checkCancellation(token));` (platform/try.hpp).
[[nodiscard]] inline std::expected<void, Cancelled> checkCancellation(const std::stop_token& token) {
    if (token.stop_requested()) {
        return std::unexpected(Cancelled{});
    }
    return {};
}

// A stop source that is also stopped as soon as any of the linked tokens is. A child operation gets
// its own source so it can be stopped alone, while a stop of its parent (or of an event it waits
// for) still reaches it. Links hold callbacks on the linked tokens: keep this object alive for as
// long as its token is in use.
class LinkedStopSource {
public:
    LinkedStopSource() = default;
    explicit LinkedStopSource(std::initializer_list<std::stop_token> linked);

    LinkedStopSource(LinkedStopSource&&) noexcept = default;
    LinkedStopSource& operator=(LinkedStopSource&&) noexcept = default;
    LinkedStopSource(const LinkedStopSource&) = delete;
    LinkedStopSource& operator=(const LinkedStopSource&) = delete;

    // Links one more token; stops at once when that token already has been.
    void link(const std::stop_token& token);

    std::stop_token token() const noexcept { return source_.get_token(); }
    bool requestStop() noexcept { return source_.request_stop(); }
    bool stopRequested() const noexcept { return source_.stop_requested(); }

private:
    struct Forward {
        std::stop_source target;
        void operator()() noexcept { target.request_stop(); }
    };
    using Callback = std::stop_callback<Forward>;

    std::stop_source source_;
    std::vector<std::unique_ptr<Callback>> callbacks_;
};

}  // namespace tamsel::platform

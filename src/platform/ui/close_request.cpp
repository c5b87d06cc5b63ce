#include "platform/ui/close_request.hpp"

#include <utility>

namespace tamsel::platform::ui {

void answerCloseRequest(GtkWindow* window, std::function<void()> answer) {
    using Answer = std::function<void()>;
    // Connected before the window's own handler, and stopping the request: a dialog's own handler
    // would answer with a response of its own, any other window's would destroy it.
    g_signal_connect_data(
        window, "close-request", G_CALLBACK(+[](GtkWindow*, gpointer data) -> gboolean {
            // A copy: the answer may destroy the window, and with it what the handler holds.
            const Answer run = *static_cast<Answer*>(data);
            if (run) run();
            return TRUE;
        }),
        new Answer(std::move(answer)), +[](gpointer data, GClosure*) { delete static_cast<Answer*>(data); },
        GConnectFlags{});
}

}  // namespace tamsel::platform::ui

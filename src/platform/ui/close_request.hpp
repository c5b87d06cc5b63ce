#pragma once

// A modal window always has an answer to being closed from outside: by the window manager's close
// button, Alt+F4, or its delete message. Left to GTK, such a close destroys the window, and
// whatever waited for the person's answer waits for good.

#include <gtk/gtk.h>

#include <functional>

namespace tamsel::platform::ui {

// `answer` runs in place of the close, which is then the answer's to make (an answer that ends
// what the window asks closes it as its buttons do); without an answer the close is refused.
// Main thread; the answer goes with the window.
void answerCloseRequest(GtkWindow* window, std::function<void()> answer);

}  // namespace tamsel::platform::ui

/*
 * Bridges WebKit's GLib callbacks and the typed templates of the header. A script message enters
 * through a signal handler, passes the check on the view's address, and goes through `receive` to
 * the general signal and then to the subscribers of its name. A call goes the other way: name and
 * arguments are packed into a GVariant dictionary, WebKit runs the function body, and `onCalled`
 * turns the result into an answer or an error for the completion. Both directions carry a heap
 * closure with a weak reference to the channel, so a late callback finds no channel and stops
 * there.
 */
#include "canvas/bridge/page_channel.hpp"

#include <glib.h>
#include <jsc/jsc.h>
#include <webkit/webkit.h>

#include "platform/logger.hpp"

namespace tamsel::canvas {
namespace {

const platform::Logger& logger() {
    static const platform::Logger instance{platform::Logger::defaultSubsystem(), "CanvasWebView.Coordinator"};
    return instance;
}

// The null check comes first because a view that has loaded nothing has a null URI, and a
// string_view must not be built from null.
bool hasPrefix(const char* text, std::string_view prefix) {
    return text != nullptr && std::string_view(text).starts_with(prefix);
}

// Messages count only while the view shows the application's own page: a page reached some other
// way must not drive native code.
bool showsOwnPage(WebKitWebView* view) {
    return hasPrefix(webkit_web_view_get_uri(view), "app-bundle://app/");
}

// One per message name and view, owned by the signal connection, which deletes it through the
// destroy callback given in `registerMessages`. `onScriptMessage` therefore only borrows it.
struct MessageClosure {
    platform::WeakRef<PageChannel> channel;
    WebKitWebView* view;
    std::string name;
};

void onScriptMessage(WebKitUserContentManager*, JSCValue* value, gpointer data) {
    auto* closure = static_cast<MessageClosure*>(data);
    PageChannel* channel = closure->channel.get();
    if (channel == nullptr) return;
    if (!showsOwnPage(closure->view)) {
        logger().error("Ignoring script message '" + closure->name + "' from a page that is not the canvas");
        return;
    }
    // A value without a JSON form (a function, a cycle) counts as no body.
    channel->receive(closure->name, jsonTextOf(value).value_or("null"));
}

// One per call that reaches WebKit; `onCalled` takes ownership and frees it.
struct CallClosure {
    platform::WeakRef<PageChannel> channel;
    bool textAnswer = false;
    std::function<void(JavaScriptResult)> completion;
};

// Sorts a finished call into failure or answer. With `textAnswer`, the string abc comes back as
// abc, and the number 42 fails with "42" as its JSON text; without it, the same string comes back
// quoted as JSON. A string starting with "Error:" is a failure in both modes.
JavaScriptResult readAnswer(WebKitWebView* view, GAsyncResult* result, bool textAnswer) {
    GError* error = nullptr;
    JSCValue* value = webkit_web_view_call_async_javascript_function_finish(view, result, &error);
    if (value == nullptr) {
        const std::string message = error != nullptr ? error->message : "unknown error";
        g_clear_error(&error);
        return std::unexpected(WebKitBridgeError::failedToExecuteJavaScript(message));
    }
    std::optional<std::string> answer;
    std::optional<std::string> errorText;
    bool isText = false;
    if (jsc_value_is_string(value)) {
        char* text = jsc_value_to_string(value);
        if (text != nullptr && std::string_view(text).starts_with("Error:")) {
            errorText = text;
        } else if (text != nullptr && textAnswer) {
            answer = text;
            isText = true;
        }
        // The text is a copy owned by this function; `answer` and `errorText` have already copied
        // what they need.
        g_free(text);
    }
    // A value without a JSON form (a function, a cycle) counts as no answer.
    if (!errorText && !isText) answer = jsonTextOf(value);
    g_object_unref(value);
    if (errorText) return std::unexpected(WebKitBridgeError::errorFromJavaScript(*errorText));
    if (textAnswer && !isText) return std::unexpected(WebKitBridgeError::failedToParseJavaScriptResult(answer));
    return answer;
}

// The result is finished even when the channel is gone, so that WebKit's value or error is
// collected and released; only the completion is skipped.
void onCalled(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<CallClosure> closure(static_cast<CallClosure*>(data));
    JavaScriptResult outcome = readAnswer(WEBKIT_WEB_VIEW(source), result, closure->textAnswer);
    if (closure->channel.get() != nullptr && closure->completion) closure->completion(std::move(outcome));
}

}  // namespace

// The body is left out of the text; a `refused` handler can still read it from `body`.
std::string MessageBodyError::message() const {
    return "Could not read the body of the page message '" + name + "': " + error.message();
}

PageChannel::PageChannel() : self_(this) {}

PageChannel::~PageChannel() {
    self_.end();
}

// Call this once per view until `unregisterMessages`: a second call would connect a second handler
// for each name, and subscribers would get each message twice.
void PageChannel::registerMessages(WebKitWebView* view) {
    WebKitUserContentManager* manager = webkit_web_view_get_user_content_manager(view);
    for (std::string_view name : page::kMessageNames) {
        const std::string nameText(name);
        webkit_user_content_manager_register_script_message_handler(manager, nameText.c_str(), nullptr);
        // The part after "::" is the signal detail, which limits this handler to the one message
        // name.
        g_signal_connect_data(
            manager, ("script-message-received::" + nameText).c_str(), G_CALLBACK(onScriptMessage),
            new MessageClosure{self_.weak(), view, nameText},
            [](gpointer data, GClosure*) { delete static_cast<MessageClosure*>(data); }, GConnectFlags{});
    }
}

void PageChannel::unregisterMessages(WebKitWebView* view) {
    WebKitUserContentManager* manager = webkit_web_view_get_user_content_manager(view);
    // The closures' addresses are not kept, so the handlers are found by their function alone.
    // This removes every `onScriptMessage` connection on the manager, and each disconnect frees
    // its closure.
    g_signal_handlers_disconnect_matched(manager, G_SIGNAL_MATCH_FUNC, 0, 0, nullptr,
                                         reinterpret_cast<gpointer>(onScriptMessage), nullptr);
    for (std::string_view name : page::kMessageNames) {
        webkit_user_content_manager_unregister_script_message_handler(manager, std::string(name).c_str(), nullptr);
    }
}

// The page's address is not checked here but in `onScriptMessage`; a direct caller vouches for the
// message itself.
void PageChannel::receive(std::string_view name, const std::string& bodyJson) {
    logger().debug("⬇️ Received message: " + std::string(name));
    bool handled = false;
    // `handled` stays false when the name matches no descriptor, so an unknown name and an
    // unhandled one end in the same error below.
    page::withDescriptor<page::Messages>(name, [&]<class M>(std::type_identity<M>) { handled = M::kHandled; });
    if (!handled) {
        logger().error("CanvasWebView.Coordinator: Received unexpected JS message name '" + std::string(name) + "'");
        return;
    }
    messageReceived.emit(std::string(name), bodyJson);
    // Looked up after the general signal has run, so a subscription that an observer has just
    // added for this name still gets this message.
    if (const auto subscribers = subscribers_.find(name); subscribers != subscribers_.end()) {
        subscribers->second.emit(bodyJson);
    }
}

void PageChannel::evaluateFunction(std::string_view function, const nlohmann::ordered_json& arguments,
                                   std::function<void(JavaScriptResult)> completion) {
    evaluateFunction(function, arguments, false, std::move(completion));
}

void PageChannel::evaluateFunction(std::string_view function, const nlohmann::ordered_json& arguments, bool textAnswer,
                                   std::function<void(JavaScriptResult)> completion) {
    if (webView_ == nullptr) {
        // Runs before `evaluateFunction` returns, so a caller must be ready for its completion
        // during the call itself.
        if (completion) completion(std::unexpected(WebKitBridgeError::noWebView()));
        return;
    }
    // GVariant strings must be valid UTF-8. With an explicit length the check also refuses an
    // embedded NUL, at which `c_str()` below would cut the name short.
    if (function.empty() || !g_utf8_validate(function.data(), static_cast<gssize>(function.size()), nullptr)) {
        if (completion) completion(std::unexpected(WebKitBridgeError::failedToCreateJavaScript()));
        return;
    }
    const std::string name(function);
    const PageCallArguments call = PageCallArguments::of(arguments);
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&builder, "{sv}", "functionName", g_variant_new_string(name.c_str()));
    g_variant_builder_add(&builder, "{sv}", "argumentsJson",
                          g_variant_new_take_string(g_strndup(call.json.data(), call.json.size())));
    // Each separate text travels under its own variable name, which must agree with the names that
    // `functionBody` uses.
    for (std::size_t i = 0; i < call.texts.size(); ++i) {
        const std::string_view text = call.texts[i].text;
        g_variant_builder_add(&builder, "{sv}", call.variable(i).c_str(),
                              g_variant_new_take_string(g_strndup(text.data(), text.size())));
    }
    // The builder returns a floating reference. Sinking it gives this function a reference of its
    // own, which the unref after the call releases.
    GVariant* variables = g_variant_ref_sink(g_variant_builder_end(&builder));
    // The arguments reach the page as variables of the called function, never as script text: the
    // page parses the JSON itself, so no value, however large or odd, is ever read as code.
    const std::string body = call.functionBody();
    webkit_web_view_call_async_javascript_function(webView_, body.data(), static_cast<gssize>(body.size()), variables,
                                                   nullptr, nullptr, nullptr, onCalled,
                                                   new CallClosure{self_.weak(), textAnswer, std::move(completion)});
    g_variant_unref(variables);
}

void PageChannel::callByName(std::string_view function, std::string_view argumentsText,
                             std::function<void(std::expected<std::string, std::string>)> completion) {
    // `completion` must not be empty, as it is called here without a check. Text that is not JSON
    // and JSON that does not fit the function's arguments end in the same error branch.
    const bool known = page::withDescriptor<page::Functions>(function, [&]<class F>(std::type_identity<F>) {
        auto parsed = page::decode<nlohmann::json>(argumentsText);
        auto arguments =
            parsed
                ? F::Arguments::fromJson(platform::JsonValue(*parsed))
                : std::expected<typename F::Arguments, platform::JsonError>(std::unexpected(std::move(parsed.error())));
        if (!arguments) {
            completion(std::unexpected("arguments of " + std::string(function) + ": " + arguments.error().message()));
            return;
        }
        // Captures a copy of `completion` and nothing by reference, since the answer can arrive
        // after `callByName` has returned.
        evaluate<F>(*arguments, [completion](std::expected<typename F::Answer, WebKitBridgeError> answer) {
            if (!answer) {
                completion(std::unexpected(answer.error().message()));
                return;
            }
            completion(lenientJsonText(platform::jsonValueOf(*answer)));
        });
    });
    // The lambda above did not run in this case, so `completion` has not been called yet.
    if (!known) completion(std::unexpected("no page function " + std::string(function) + " in the contract"));
}

void PageChannel::logFailedCall(std::string_view function, const nlohmann::ordered_json& arguments,
                                const WebKitBridgeError& error) {
    logger().error("Failed to call " + std::string(function) + " with '" + argumentText(arguments) +
                   "': " + error.message());
}

void PageChannel::logRefusedBody(const MessageBodyError& error) {
    logger().error(error.message());
}

}  // namespace tamsel::canvas

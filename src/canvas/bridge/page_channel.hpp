#pragma once

// The one road between native code and the canvas page, in both directions, built on the page
// contract (canvas/model/page_contract.hpp):
//
// - Messages: the channel registers every message of the contract on each web view, accepts a
//   message only while that view shows the application's own page, and hands its body to the
//   message's subscribers as a typed value. A feature subscribes to the messages it handles:
//
//     channel.subscribe<page::messages::ZoomChanged>([&](std::int64_t zoom) { … });
//
// - Calls: a page function is called with its typed arguments, which travel as one JSON value
//   (never as script text), and its answer comes back read as its type, on the main thread:
//
//     channel.call<page::functions::KivoSetProvenanceMode>({.mode = page::ProvenanceMode::source});
//
// A failed call is logged once, "Failed to call %s with '%s': %s", and the caller gets nothing.
// Main thread only. Handlers and answers are dropped once the channel is gone.

#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include <sigc++/connection.h>
#include <sigc++/signal.h>
#include <nlohmann/json.hpp>

#include "canvas/bridge/javascript_call.hpp"
#include "canvas/model/page_contract.hpp"
#include "platform/json.hpp"
#include "platform/try.hpp"
#include "platform/weak_self.hpp"

typedef struct _WebKitWebView WebKitWebView;

namespace tamsel::canvas {

// A message whose body does not read as the contract's type for it.
struct MessageBodyError {
    std::string name;
    // The body as JSON text, as it came.
    std::string body;
    platform::JsonError error;

    // "Could not read the body of the page message 'zoomChanged': Expected integer at the top level,
    // found string".
    std::string message() const;
};

class PageChannel {
public:
    PageChannel();
    ~PageChannel();
    PageChannel(const PageChannel&) = delete;
    PageChannel& operator=(const PageChannel&) = delete;

    // The web view that calls go to; none until one is set.
    WebKitWebView* webView() const { return webView_; }
    void setWebView(WebKitWebView* webView) { webView_ = webView; }

    // Registers a handler for each message of the contract on the view's content manager, and
    // removes them again. One view's registration leaves other views alone.
    void registerMessages(WebKitWebView* view);
    void unregisterMessages(WebKitWebView* view);

    // A message from the application's own page; the body as JSON text ("null" when absent). A name
    // the contract does not have, or one that native code does not handle, is logged and dropped.
    void receive(std::string_view name, const std::string& bodyJson);

    // Every accepted message, before its subscribers, for observers that mirror page state (and
    // automation).
    sigc::signal<void(const std::string& name, const std::string& bodyJson)> messageReceived;

    // Calls `handler` with the body of each message M. A body that does not read as M's type goes
    // to `refused`, or when there is none is logged as MessageBodyError::message().
    template <class M>
    sigc::connection subscribe(std::function<void(const typename M::Body&)> handler,
                               std::function<void(const MessageBodyError&)> refused = {});

    // Calls the page function F with `arguments`. `completion` gets the answer read as F's answer,
    // or why there is none, on the main thread (at once when there is no web view); nothing is
    // logged.
    template <class F>
    void evaluate(const typename F::Arguments& arguments,
                  std::function<void(std::expected<typename F::Answer, WebKitBridgeError>)> completion);

    // The same, with a failure logged as "Failed to call %s with '%s': %s" and no answer given;
    // `onAnswer`, when given, gets the answer of a call that succeeded, and `onFailure` is told,
    // after the log line, of one that failed.
    template <class F>
    void call(const typename F::Arguments& arguments, std::function<void(typename F::Answer)> onAnswer = {},
              std::function<void()> onFailure = {});

    // A function of the contract by its name, with its arguments as a JSON array: the answer as JSON
    // text, or a failure's text (also for a name the contract has not, or arguments that do not read
    // as the function's). For automation, which speaks text.
    void callByName(std::string_view function, std::string_view argumentsText,
                    std::function<void(std::expected<std::string, std::string>)> completion);

    // What the calls above stand on: calls `function` with the elements of the JSON array
    // `arguments` and hands over the answer as JSON text. Failures: noWebView, failedToCreateJavaScript
    // (no name), failedToExecuteJavaScript (the page threw, or has no such function),
    // errorFromJavaScript (an answer beginning "Error:").
    void evaluateFunction(std::string_view function, const nlohmann::ordered_json& arguments,
                          std::function<void(JavaScriptResult)> completion);

private:
    // A function whose answer is text gets the page's string itself instead of its JSON form: a
    // snapshot of the page is megabytes, which the main thread would otherwise write out as JSON and
    // read back.
    template <class F>
    static constexpr bool kTextAnswer = std::is_same_v<typename F::Answer, std::string>;

    // As the public form; with `textAnswer`, a string answer comes as the string itself, and an
    // answer of another kind fails as failedToParseJavaScriptResult with its JSON text.
    void evaluateFunction(std::string_view function, const nlohmann::ordered_json& arguments, bool textAnswer,
                          std::function<void(JavaScriptResult)> completion);
    template <class F>
    static std::expected<typename F::Answer, WebKitBridgeError> readAnswer(JavaScriptResult result);
    static void logFailedCall(std::string_view function, const nlohmann::ordered_json& arguments,
                              const WebKitBridgeError& error);
    static void logRefusedBody(const MessageBodyError& error);

    WebKitWebView* webView_ = nullptr;
    std::map<std::string, sigc::signal<void(const std::string& bodyJson)>, std::less<>> subscribers_;
    // Handlers and calls in flight hold this weakly, so that what arrives after the channel is gone
    // is dropped.
    platform::WeakSelf<PageChannel> self_;
};

template <class M>
sigc::connection PageChannel::subscribe(std::function<void(const typename M::Body&)> handler,
                                        std::function<void(const MessageBodyError&)> refused) {
    return subscribers_[std::string(M::kName)].connect(
        [handler = std::move(handler), refused = std::move(refused)](const std::string& bodyJson) {
            auto body = page::decode<typename M::Body>(bodyJson);
            if (body) {
                handler(*body);
                return;
            }
            const MessageBodyError error{std::string(M::kName), bodyJson, std::move(body.error())};
            if (refused) {
                refused(error);
            } else {
                logRefusedBody(error);
            }
        });
}

template <class F>
std::expected<typename F::Answer, WebKitBridgeError> PageChannel::readAnswer(JavaScriptResult result) {
    std::optional<std::string> text = TAMSEL_TRY(std::move(result));
    if constexpr (kTextAnswer<F>) {
        return text.has_value() ? std::expected<typename F::Answer, WebKitBridgeError>(std::move(*text))
                                : std::unexpected(WebKitBridgeError::failedToParseJavaScriptResult(std::nullopt));
    } else {
        // No answer at all reads as null, which only an answer that may be absent takes.
        auto answer = page::decode<typename F::Answer>(text.value_or("null"));
        if (!answer) {
            return std::unexpected(WebKitBridgeError::failedToParseJavaScriptResult(std::move(text)));
        }
        return std::move(*answer);
    }
}

template <class F>
void PageChannel::evaluate(const typename F::Arguments& arguments,
                           std::function<void(std::expected<typename F::Answer, WebKitBridgeError>)> completion) {
    evaluateFunction(F::kName, platform::jsonValueOf(arguments), kTextAnswer<F>,
                     [completion = std::move(completion)](JavaScriptResult result) {
                         if (completion) completion(readAnswer<F>(std::move(result)));
                     });
}

template <class F>
void PageChannel::call(const typename F::Arguments& arguments, std::function<void(typename F::Answer)> onAnswer,
                       std::function<void()> onFailure) {
    // Kept for the failure's log line; shared, since a snapshot's text can be megabytes.
    auto json = std::make_shared<const nlohmann::ordered_json>(platform::jsonValueOf(arguments));
    evaluateFunction(F::kName, *json, kTextAnswer<F>,
                     [json, onAnswer = std::move(onAnswer), onFailure = std::move(onFailure)](JavaScriptResult result) {
                         auto answer = readAnswer<F>(std::move(result));
                         if (!answer) {
                             logFailedCall(F::kName, *json, answer.error());
                             if (onFailure) onFailure();
                         } else if (onAnswer) {
                             onAnswer(std::move(*answer));
                         }
                     });
}

}  // namespace tamsel::canvas

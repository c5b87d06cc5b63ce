// Calls from native code into the canvas page through a real web view: the script text, the page's
// answers and failures, and the provenance the coordinator keeps and hands to the page.

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <fmt/format.h>

#include "canvas/bridge/canvas_web_view.hpp"
#include "canvas/bridge/web_app_scheme_handler.hpp"
#include "platform/logger.hpp"
#include "platform/main_thread.hpp"
#include "records/interaction_manifest.hpp"
#include "support/temp_dir.hpp"

namespace tamsel::canvas {
namespace {

using nlohmann::json;
using platform::LogCapture;
using platform::LogLevel;
using platform::MainThread;
using namespace std::chrono_literals;

TEST(JavaScriptCall, ScriptTextAndFailureTexts) {
    EXPECT_EQ(callScript("kivoGetCanvasState", {}), "window?.kivoGetCanvasState();");
    EXPECT_EQ(callScript("kivoSetProvenanceData", {"{'shape:a':{}}", R"({"inputs":[],"outputs":[]})"}),
              R"(window?.kivoSetProvenanceData({'shape:a':{}},{"inputs":[],"outputs":[]});)");
    EXPECT_EQ(WebKitBridgeError::noWebView().description(), "No WebView available");
    EXPECT_EQ(WebKitBridgeError::failedToCreateJavaScript().description(), "Failed to create JavaScript");
    EXPECT_EQ(WebKitBridgeError::errorFromJavaScript("Error: x").description(), "JavaScript Error: Error: x");
    EXPECT_EQ(WebKitBridgeError::failedToExecuteJavaScript("TypeError").description(),
              "Failed to execute JavaScript: TypeError");
}

TEST(JavaScriptCall, WithoutAWebViewNothingIsCalledAndTheFailureIsLogged) {
    LogCapture logs;
    CanvasWebView::Coordinator coordinator;
    coordinator.controlKeyIsDown = true;
    coordinator.sendProvenanceMode();
    EXPECT_TRUE(logs.contains(LogLevel::error,
                              "Failed to call kivoSetProvenanceMode with '\"provenance\"': No WebView available"));
    coordinator.sendProvenanceData();
    EXPECT_TRUE(logs.contains(
        LogLevel::error,
        R"(Failed to call kivoSetProvenanceData with '{},{"inputs":[],"outputs":[]}': No WebView available)"));
}

// The page records what it receives and hands it back on request.
constexpr const char* kPage = R"(<!DOCTYPE html>
<html><body><script>
  let calls = [];
  window.kivoSetProvenanceData = (records, graph) => { calls.push(['data', records, graph]); };
  window.kivoSetProvenanceMode = (mode) => { calls.push(['mode', mode]); };
  window.takeCalls = () => calls.splice(0);
  window.forget = (name) => { delete window[name]; };
  window.echo = (...args) => args;
  window.nothing = () => {};
  window.failing = () => 'Error: no editor';
  window.lowercase = () => 'error: fine';
  window.throwing = () => { throw new Error('boom'); };
</script></body></html>)";

Uuid uuid(int n) {
    return Uuid::parse(fmt::format("00000000-0000-4000-8000-{:012d}", n)).value();
}

class PageCallTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        gtk_init();
        MainThread::initialize();
    }

    void SetUp() override {
        resources.writeFile("web/index.html", kPage);
        context = webkit_web_context_new();
        handler.install(context);
        canvas.emplace(context, coordinator);
        view = g_object_ref_sink(canvas->makeView());
        canvas->updateView(view);
        ASSERT_TRUE(MainThread::runUntil(
            [&] {
                return g_strcmp0(webkit_web_view_get_uri(view), "app-bundle://app/index.html") == 0 &&
                       !webkit_web_view_is_loading(view);
            },
            30s));
    }

    void TearDown() override {
        canvas->dismantleView(view);
        g_object_unref(view);
        g_object_unref(context);
    }

    JavaScriptResult call(std::string function, std::vector<std::string> arguments = {}) {
        std::optional<JavaScriptResult> outcome;
        coordinator.evaluate(std::move(function), std::move(arguments),
                             [&](JavaScriptResult result) { outcome = std::move(result); });
        EXPECT_TRUE(MainThread::runUntil([&] { return outcome.has_value(); }, 30s));
        return outcome.value_or(std::unexpected(WebKitBridgeError::failedToCreateJavaScript()));
    }

    // The answer of a call that must succeed.
    std::optional<std::string> answer(std::string function, std::vector<std::string> arguments = {}) {
        auto result = call(function, std::move(arguments));
        EXPECT_TRUE(result) << function << ": " << result.error().description();
        return result ? *result : std::nullopt;
    }

    // What the page's provenance functions received since the last look. Page calls run in the
    // order they were started, so this sees every call started before it.
    json takeCalls() {
        const auto calls = answer("takeCalls");
        EXPECT_TRUE(calls);
        return calls ? json::parse(*calls) : json();
    }

    void rebuild(std::string snapshot) {
        bool done = false;
        coordinator.rebuildProvenance(std::move(snapshot), [&] { done = true; });
        ASSERT_TRUE(MainThread::runUntil([&] { return done; }, 30s));
    }

    testing::TempDir resources;
    WebAppSchemeHandler handler{resources.path(), "web"};
    WebKitWebContext* context = nullptr;
    CanvasWebView::Coordinator coordinator;
    std::optional<CanvasWebView> canvas;
    WebKitWebView* view = nullptr;
};

TEST_F(PageCallTest, PassesArgumentsAndReadsAnswersAndFailures) {
    EXPECT_EQ(answer("echo", {"'it\\'s'", "1.5", "null", R"({"k":[1]})"}), R"(["it's",1.5,null,{"k":[1]}])");
    EXPECT_EQ(answer("nothing"), std::nullopt);
    EXPECT_EQ(answer("lowercase"), "\"error: fine\"");

    const auto refused = call("failing");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().description(), "JavaScript Error: Error: no editor");
    for (const char* failing : {"throwing", "undefinedFunction"}) {
        const auto failed = call(failing);
        ASSERT_FALSE(failed) << failing;
        EXPECT_EQ(failed.error().kind(), WebKitBridgeError::Kind::failedToExecuteJavaScript) << failing;
        EXPECT_TRUE(failed.error().description().starts_with("Failed to execute JavaScript: ")) << failing;
    }

    LogCapture logs;
    coordinator.callJavaScript("undefinedFunction", {"1", "'x'"});
    EXPECT_TRUE(MainThread::runUntil(
        [&] {
            return logs.contains(LogLevel::error,
                                 "Failed to call undefinedFunction with '1,'x'': Failed to execute JavaScript: ");
        },
        30s));
    std::optional<std::string> echoed;
    coordinator.callJavaScript("echo", {"true"}, [&](std::optional<std::string> value) { echoed = std::move(value); });
    EXPECT_TRUE(MainThread::runUntil([&] { return echoed.has_value(); }, 30s));
    EXPECT_EQ(echoed, "[true]");
}

TEST_F(PageCallTest, ProvenanceReachesThePage) {
    LogCapture logs;
    testing::TempDir workspaceFolder;
    const Uuid job = uuid(100);
    records::InteractionManifest manifest;
    manifest.interactionId = job;
    manifest.status = "success";
    manifest.provider = "gemini";
    manifest.model = "gemini-2.5-flash-image";
    for (int i : {1, 2}) {
        records::InteractionManifest::Input input;
        input.tolmId = uuid(i);
        input.kind = "image";
        input.file = fmt::format("inputs/{}.png", i);
        input.sha256 = "?";
        manifest.inputs.push_back(input);
    }
    records::InteractionManifest::Output output;
    output.tolmId = uuid(11);
    output.kind = "image";
    output.file = "outputs/11.png";
    output.sha256 = "?";
    manifest.outputs.push_back(output);
    const auto folder = workspaceFolder / "interactions" / records::packFolderName(job);
    std::filesystem::create_directories(folder);
    ASSERT_TRUE(records::writeManifest(manifest, folder / records::manifestFileName(job),
                                       records::ManifestMemberOrder::fieldOrder));
    coordinator.setWorkspace(workspace::Workspace{workspaceFolder.path()});

    const json generated = {{"typeName", "shape"},
                            {"id", "shape:it's"},
                            {"type", "image"},
                            {"meta", {{"kivoDenInteractionId", job.text()}}},
                            {"props", json::object()}};
    rebuild(json{{"schema", json::object()}, {"store", {{"shape:it's", generated}, {"page:p", {{"typeName", "page"}}}}}}
                .dump());
    ASSERT_EQ(coordinator.tolms().size(), 1u);
    const json received = takeCalls();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0][0], "data");
    EXPECT_EQ(received[0][1], json::parse(R"({"shape:it's":{"id":"00000000-0000-4000-8000-000000000011","type":"image",
      "shapeId":"shape:it's","shapeType":"image","provider":"gemini","providerLabel":"gemini-2.5-flash-image",
      "providerModel":"gemini-2.5-flash-image"}})"));
    EXPECT_EQ(received[0][2], json::parse(R"({"inputs":["00000000-0000-4000-8000-000000000011",
      ["00000000-0000-4000-8000-000000000001","00000000-0000-4000-8000-000000000002"]],
      "outputs":["00000000-0000-4000-8000-000000000001",["00000000-0000-4000-8000-000000000011"],
      "00000000-0000-4000-8000-000000000002",["00000000-0000-4000-8000-000000000011"]]})"));

    // A placed result adds its record and edges; the page gets everything again.
    records::Tolm result;
    result.id = uuid(12);
    result.kind = records::Tolm::Kind::video;
    records::GenerationContext context;
    context.provider = records::Ruck::Provider::runway;
    context.inputTolmIDs = {uuid(11)};
    coordinator.recordProvenance("shape:new", result, context);
    const json afterResult = takeCalls();
    ASSERT_EQ(afterResult.size(), 1u);
    EXPECT_EQ(afterResult[0][1].size(), 2u);
    EXPECT_EQ(afterResult[0][1]["shape:new"]["providerModel"], "Unknown");
    EXPECT_EQ(afterResult[0][2]["outputs"].back(), json::array({uuid(12).text()}));

    // Control, then Option with it, then Control released, then Option released.
    for (const auto& [control, option] :
         std::initializer_list<std::pair<bool, bool>>{{true, false}, {true, true}, {false, true}, {false, false}}) {
        coordinator.controlKeyIsDown = control;
        coordinator.optionKeyIsDown = option;
        coordinator.sendProvenanceMode();
    }
    EXPECT_EQ(takeCalls(), json::parse(R"([["mode","provenance"],["mode","source"],["mode",null],["mode",null]])"));

    // A text that is no snapshot leaves everything as it was and sends nothing.
    rebuild("not json");
    EXPECT_TRUE(logs.contains(LogLevel::error, "Failed to decode snapshot "));
    EXPECT_EQ(coordinator.tolms().size(), 2u);
    EXPECT_EQ(takeCalls(), json::array());

    // A snapshot without generated shapes empties the state, and the page hears of it.
    rebuild(R"({"schema":{},"store":{}})");
    EXPECT_TRUE(coordinator.tolms().empty());
    EXPECT_EQ(takeCalls(), json::parse(R"([["data",{},{"inputs":[],"outputs":[]}]])"));
}

TEST_F(PageCallTest, APageWithoutTheProvenanceFunctionsIsLoggedAndChangesNothing) {
    answer("forget", {"'kivoSetProvenanceData'"});
    LogCapture logs;
    records::Tolm result;
    result.id = uuid(1);
    coordinator.recordProvenance("shape:a", result, {});
    EXPECT_TRUE(MainThread::runUntil(
        [&] {
            return logs.contains(LogLevel::error, "Failed to call kivoSetProvenanceData with '{'shape:a':{") &&
                   logs.contains(LogLevel::error, "}': Failed to execute JavaScript: ");
        },
        30s));
    EXPECT_EQ(coordinator.tolms().size(), 1u);
}

}  // namespace
}  // namespace tamsel::canvas

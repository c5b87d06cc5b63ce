// Calls from native code into the canvas page through a real web view: how arguments travel, the
// page's answers and failures, typed answers, and the provenance the coordinator keeps and hands
// to the page.

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <fmt/format.h>

#include "canvas/bridge/canvas_web_view.hpp"
#include "canvas/bridge/own_coordinator.hpp"
#include "canvas/bridge/web_app_scheme_handler.hpp"
#include "canvas/bridge/web_view_test_support.hpp"
#include "platform/logger.hpp"
#include "platform/main_thread.hpp"
#include "records/interaction_manifest.hpp"
#include "support/temp_dir.hpp"

namespace tamsel::canvas {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;
using platform::LogCapture;
using platform::LogLevel;
using platform::MainThread;
using namespace std::chrono_literals;
namespace functions = page::functions;

TEST(JavaScriptCall, FailureTextsAndTheArgumentsAsLogged) {
    EXPECT_EQ(WebKitBridgeError::noWebView().message(), "No WebView available");
    EXPECT_EQ(WebKitBridgeError::failedToCreateJavaScript().message(), "Failed to create JavaScript");
    EXPECT_EQ(WebKitBridgeError::errorFromJavaScript("Error: x").message(), "JavaScript Error: Error: x");
    EXPECT_EQ(WebKitBridgeError::failedToExecuteJavaScript("TypeError").message(),
              "Failed to execute JavaScript: TypeError");
    EXPECT_EQ(WebKitBridgeError::failedToParseJavaScriptResult(R"({"x":1})").message(),
              R"(Failed to parse JavaScript result {"x":1})");
    EXPECT_EQ(WebKitBridgeError::failedToParseJavaScriptResult(std::nullopt).message(),
              "Failed to parse JavaScript result nil");

    EXPECT_EQ(argumentText(ordered_json::array()), "");
    EXPECT_EQ(argumentText(ordered_json::array({"it's", 1.5, nullptr, {{"k", {1}}}})), R"("it's",1.5,null,{"k":[1]})");
    // Bytes that are no UTF-8 (as a page's data may hold) are replaced rather than stopping the call.
    EXPECT_EQ(lenientJsonText(ordered_json::array({"a\xff"})), "[\"a\xEF\xBF\xBD\"]");
}

TEST(JavaScriptCall, LongTextsTravelOnTheirOwnAndEverythingElseInTheArray) {
    constexpr std::size_t kLong = 8;
    const std::string snapshot = R"({"a":"it's \"x\" "})";
    const std::string withNul("0123456\0abc", 11);
    struct Case {
        const char* name;
        ordered_json arguments;
        std::string json;
        std::vector<std::pair<std::size_t, std::string>> texts;
    };
    const std::vector<Case> cases = {
        {"short texts and other values stay",
         ordered_json::array({"short", 1.5, nullptr, {{"k", "0123456789"}}}),
         R"(["short",1.5,null,{"k":"0123456789"}])",
         {}},
        {"a long text leaves null in its place",
         ordered_json::array({"id", snapshot, true}),
         R"(["id",null,true])",
         {{1, snapshot}}},
        {"every long text goes",
         ordered_json::array({snapshot, "0123456789"}),
         "[null,null]",
         {{0, snapshot}, {1, "0123456789"}}},
        {"a long text that is no UTF-8 stays, its bad byte replaced",
         ordered_json::array({"01234567\xff"}),
         "[\"01234567\xEF\xBF\xBD\"]",
         {}},
        {"a long text with a NUL byte stays", ordered_json::array({withNul}), R"(["0123456\u0000abc"])", {}},
        {"no arguments", ordered_json::array(), "[]", {}},
    };
    for (const Case& c : cases) {
        const auto call = PageCallArguments::of(c.arguments, kLong);
        EXPECT_EQ(call.json, c.json) << c.name;
        std::vector<std::pair<std::size_t, std::string>> texts;
        for (const auto& text : call.texts) texts.emplace_back(text.index, std::string(text.text));
        EXPECT_EQ(texts, c.texts) << c.name;
    }

    // The texts are put back where they stood; their values are never part of the script.
    const auto call = PageCallArguments::of(ordered_json::array({"id", snapshot, snapshot}), kLong);
    EXPECT_EQ(call.functionBody(),
              "const args = JSON.parse(argumentsJson); args[1] = text0; args[2] = text1; "
              "return window[functionName](...args);");
    EXPECT_EQ(PageCallArguments::of(ordered_json::array({"x"})).functionBody(),
              "const args = JSON.parse(argumentsJson); return window[functionName](...args);");
}

TEST(JavaScriptCall, WithoutAWebViewNothingIsCalledAndTheFailureIsLogged) {
    LogCapture logs;
    tamsel::testing::OwnCoordinator coordinator;
    coordinator.controlKeyIsDown = true;
    coordinator.sendProvenanceMode();
    EXPECT_TRUE(
        logs.contains(LogLevel::error, fmt::format("Failed to call {} with '\"provenance\"': No WebView available",
                                                   functions::KivoSetProvenanceMode::kName)));
    coordinator.sendProvenanceData();
    EXPECT_TRUE(
        logs.contains(LogLevel::error,
                      fmt::format(R"(Failed to call {} with '{{}},{{"inputs":[],"outputs":[]}}': No WebView available)",
                                  functions::KivoSetProvenanceData::kName)));

    std::optional<std::string> answer;
    coordinator.channel().callByName(functions::KivoGetCanvasState::kName, "[]",
                                     [&](auto result) { answer = result ? *result : "failed: " + result.error(); });
    EXPECT_EQ(answer, "failed: No WebView available");
}

// Every function of the contract is a stub that records its arguments and answers what the test
// set for it (nothing at first); a few more functions show how answers and failures come back.
std::string page() {
    std::string names;
    for (std::string_view name : page::kFunctionNames) names += fmt::format("'{}',", name);
    return fmt::format(R"(<!DOCTYPE html>
<html><body><script>
  let calls = [];
  const answers = {{}};
  for (const name of [{}]) {{
    window[name] = (...args) => {{ calls.push([name, ...args]); return answers[name]; }};
  }}
  window.answerWith = (name, value) => {{ answers[name] = value; }};
  window.takeCalls = () => calls.splice(0);
  window.forget = (name) => {{ delete window[name]; }};
  window.echo = (...args) => args;
  window.lengths = (...args) => args.map((a) => a.length);
  window.nothing = () => {{}};
  window.failing = () => 'Error: no editor';
  window.lowercase = () => 'error: fine';
  window.throwing = () => {{ throw new Error('boom'); }};
  window.later = async (value) => value;
</script></body></html>)",
                       names);
}

Uuid uuid(int n) {
    return Uuid::parse(fmt::format("00000000-0000-4000-8000-{:012d}", n)).value();
}

class PageCallTest : public testing::StubPageCanvasTest {
protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(showPage(page())); }

    JavaScriptResult call(std::string_view function, ordered_json arguments = ordered_json::array()) {
        std::optional<JavaScriptResult> outcome;
        coordinator.channel().evaluateFunction(function, arguments,
                                               [&](JavaScriptResult result) { outcome = std::move(result); });
        EXPECT_TRUE(MainThread::runUntil([&] { return outcome.has_value(); }, 30s));
        return outcome.value_or(std::unexpected(WebKitBridgeError::failedToCreateJavaScript()));
    }

    // The answer of a call that must succeed.
    std::optional<std::string> answer(std::string_view function, ordered_json arguments = ordered_json::array()) {
        auto result = call(function, std::move(arguments));
        EXPECT_TRUE(result) << function << ": " << result.error().message();
        return result ? *result : std::nullopt;
    }

    template <class F>
    std::expected<typename F::Answer, WebKitBridgeError> typed(const typename F::Arguments& arguments) {
        std::optional<std::expected<typename F::Answer, WebKitBridgeError>> outcome;
        coordinator.channel().evaluate<F>(arguments, [&](auto result) { outcome = std::move(result); });
        EXPECT_TRUE(MainThread::runUntil([&] { return outcome.has_value(); }, 30s));
        return outcome.value_or(std::unexpected(WebKitBridgeError::failedToCreateJavaScript()));
    }

    void answerWith(std::string_view function, const json& value) {
        answer("answerWith", ordered_json::array({function, value}));
    }

    // What the page's stubs received since the last look. Page calls run in the order they were
    // started, so this sees every call started before it.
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
};

TEST_F(PageCallTest, ArgumentsArriveAsTheValuesTheyAreNeverAsScript) {
    // Texts that would end or escape a script literal arrive as they are.
    const ordered_json values = ordered_json::array({"it's \"quoted\"",
                                                     "back\\nslash",
                                                     "line\nbreak and \u2028 and \u0085",
                                                     "</script><script>alert(1)",
                                                     std::string("nul\0byte", 8),
                                                     "${template}",
                                                     1.5,
                                                     -3,
                                                     true,
                                                     nullptr,
                                                     {{"k", {1, "two"}}},
                                                     "ünïcødé 🎨"});
    EXPECT_EQ(json::parse(answer("echo", values).value_or("null")), json(values));
    EXPECT_EQ(answer("echo"), "[]");

    // A text the size of a large document travels whole.
    const std::string large(12 * 1024 * 1024, 'x');
    EXPECT_EQ(answer("lengths", ordered_json::array({large})), "[12582912]");

    // Long texts travel on their own, and arrive as they are, in their places among the others.
    std::string document = R"({"store":{"shape:a":{"text":"it's \"quoted\" \\ </script> ${x}   ünïcødé 🎨"}}})";
    while (document.size() < PageCallArguments::kLongText) document += document;
    const ordered_json mixed = ordered_json::array({"id", document, 2, document + "\n", nullptr});
    ASSERT_EQ(PageCallArguments::of(mixed).texts.size(), 2u);
    EXPECT_EQ(json::parse(answer("echo", mixed).value_or("null")), json(mixed));
    // One that is no UTF-8 still has its bad bytes replaced.
    const std::string bad = document + "\xff";
    EXPECT_EQ(json::parse(answer("echo", ordered_json::array({bad})).value_or("null")),
              json::array({document + "\xEF\xBF\xBD"}));

    // Bytes that are no UTF-8 become U+FFFD.
    EXPECT_EQ(answer("echo", ordered_json::array({"a\xff"})), "[\"a\xEF\xBF\xBD\"]");
}

TEST_F(PageCallTest, AnswersAndFailuresComeBackAsThePageGaveThem) {
    EXPECT_EQ(answer("nothing"), std::nullopt);
    EXPECT_EQ(answer("lowercase"), "\"error: fine\"");
    EXPECT_EQ(answer("later", ordered_json::array({{{"a", 1}}})), R"({"a":1})");

    const auto refused = call("failing");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "JavaScript Error: Error: no editor");
    for (const char* failing : {"throwing", "undefinedFunction"}) {
        const auto failed = call(failing);
        ASSERT_FALSE(failed) << failing;
        EXPECT_EQ(failed.error().kind(), WebKitBridgeError::Kind::failedToExecuteJavaScript) << failing;
        EXPECT_TRUE(failed.error().message().starts_with("Failed to execute JavaScript: ")) << failing;
    }
    EXPECT_EQ(call("").error().kind(), WebKitBridgeError::Kind::failedToCreateJavaScript);
}

TEST_F(PageCallTest, TypedCallsSendTheArgumentsInOrderAndReadTheAnswerAsItsType) {
    using Load = functions::KivoLoadSnapshot;
    const json state = json::parse(R"({"success":true,"tool":"select","geoShape":"rectangle","color":"black",
      "zoom":100,"pages":{"currentPageId":"page:a","pages":[{"id":"page:a","name":"Page 1","index":0,
      "indexKey":"a1"}],"totalPages":1,"canCreateMore":true},"extra":"ignored"})");
    answerWith(Load::kName, state);
    const auto loaded = typed<Load>({.text = "{\"store\":{}}"});
    ASSERT_TRUE(loaded) << loaded.error().message();
    EXPECT_EQ(loaded->zoom, 100);
    EXPECT_EQ(loaded->pages.pages.at(0).indexKey, "a1");
    EXPECT_EQ(takeCalls(), json::array({json::array({Load::kName, "{\"store\":{}}"})}));

    // An answer that does not read as the type, or none at all, is a failure that carries it.
    const std::string unparsed = "Failed to parse JavaScript result ";
    for (const json& wrong : {json{{"success", true}}, json::array({state}), json(state.dump()), json()}) {
        answerWith(Load::kName, wrong);
        const auto failed = typed<Load>({.text = "{}"});
        ASSERT_FALSE(failed) << wrong;
        const std::string description = failed.error().message();
        ASSERT_TRUE(description.starts_with(unparsed)) << description;
        EXPECT_EQ(json::parse(description.substr(unparsed.size())), wrong);
    }
    answerWith(Load::kName, "Error: not a snapshot");
    EXPECT_EQ(typed<Load>({.text = "{}"}).error().message(), "JavaScript Error: Error: not a snapshot");
    answer("answerWith", ordered_json::array({Load::kName}));  // answers undefined
    const auto none = typed<Load>({.text = "{}"});
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().message(), "Failed to parse JavaScript result nil");

    // Eleven arguments, in the contract's order, the absent ones as null.
    using Image = functions::KivoCreateTldrawImageShape;
    answerWith(Image::kName, "shape:new");
    takeCalls();
    const auto created =
        typed<Image>({.source = {page::AssetSourceType::assetUrl, "http://127.0.0.1:9/assets/a.png", "image/png"},
                      .name = "a.png",
                      .x = 1.5,
                      .y = -2,
                      .width = 30,
                      .height = 40,
                      .interactionId = uuid(7),
                      .isPlaceholder = false,
                      .placeholderSized = true,
                      .parentId = "shape:frame",
                      .pageId = std::nullopt});
    EXPECT_EQ(created, "shape:new");
    const json sent = takeCalls();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0][0], Image::kName);
    EXPECT_EQ(sent[0].size(), 12u);
    EXPECT_EQ(json(sent[0].begin() + 1, sent[0].end()), json::parse(R"([
      {"type":"assetUrl","src":"http://127.0.0.1:9/assets/a.png","mimeType":"image/png"},"a.png",1.5,-2,30,40,
      "00000000-0000-4000-8000-000000000007",false,true,"shape:frame",null])"));
}

TEST_F(PageCallTest, ACallOfAFailingFunctionIsLoggedOnceAndAnswersNothing) {
    using Get = functions::KivoGetCanvasState;
    LogCapture logs;
    answerWith(Get::kName, "Error: Editor not ready");
    bool answered = false;
    coordinator.channel().call<Get>({}, [&](const std::string&) { answered = true; });
    const std::string logged =
        fmt::format("Failed to call {} with '': JavaScript Error: Error: Editor not ready", Get::kName);
    EXPECT_TRUE(MainThread::runUntil([&] { return logs.contains(LogLevel::error, logged); }, 30s));

    answerWith(Get::kName, "{}");
    std::optional<std::string> text;
    coordinator.channel().call<Get>({}, [&](std::string state) { text = std::move(state); });
    EXPECT_TRUE(MainThread::runUntil([&] { return text.has_value(); }, 30s));
    EXPECT_EQ(text, "{}");
    EXPECT_FALSE(answered);
}

TEST_F(PageCallTest, ByNameOnlyTheContractsFunctionsWithTheirArguments) {
    const auto byName = [&](std::string_view function, std::string_view arguments) {
        std::optional<std::expected<std::string, std::string>> outcome;
        coordinator.channel().callByName(function, arguments, [&](auto result) { outcome = std::move(result); });
        EXPECT_TRUE(MainThread::runUntil([&] { return outcome.has_value(); }, 30s));
        return outcome.value_or(std::unexpected("no answer"));
    };
    answerWith(functions::KivoGetCanvasState::kName, "{\"store\":{}}");
    EXPECT_EQ(byName(functions::KivoGetCanvasState::kName, "[]"), json("{\"store\":{}}").dump());
    EXPECT_EQ(byName(functions::KivoSetProvenanceMode::kName, "[\"source\"]"), "null");
    EXPECT_EQ(byName(functions::KivoSetProvenanceMode::kName, "[]"), "null");

    struct Case {
        std::string_view function;
        std::string_view arguments;
        std::string failure;
    };
    const std::vector<Case> cases = {
        {"echo", "[]", "no page function echo in the contract"},
        {functions::KivoSetProvenanceMode::kName, "[\"everything\"]",
         fmt::format("arguments of {}: Invalid value at \"[0]\": unknown case \"everything\"",
                     functions::KivoSetProvenanceMode::kName)},
        {functions::KivoLoadSnapshot::kName, "{}",
         fmt::format("arguments of {}: Expected array at the top level, found object",
                     functions::KivoLoadSnapshot::kName)},
        {functions::KivoLoadSnapshot::kName, "[[[",
         fmt::format("arguments of {}: Invalid JSON: ", functions::KivoLoadSnapshot::kName)},
    };
    takeCalls();
    for (const Case& c : cases) {
        const auto result = byName(c.function, c.arguments);
        ASSERT_FALSE(result) << c.function << c.arguments;
        EXPECT_TRUE(result.error().starts_with(c.failure)) << result.error();
    }
    EXPECT_EQ(takeCalls(), json::array()) << "nothing refused reaches the page";
}

TEST_F(PageCallTest, PageCommandsSendTheirArgumentsAndApplyThePagesTheEditorAnswers) {
    PageCommands& commands = coordinator.pageCommands();
    CanvasStateModel& state = coordinator.canvasState();
    const json pages = json::parse(R"({"currentPageId":"page:b","pages":[
      {"id":"page:b","name":"Board 2","index":1,"indexKey":"a2"},
      {"id":"page:a","name":"Page 1","index":0,"indexKey":"a1"}],"totalPages":2,"canCreateMore":true})");
    for (std::string_view name :
         {functions::TldrawSelectPage::kName, functions::TldrawCreatePage::kName, functions::TldrawDuplicatePage::kName,
          functions::TldrawDeletePage::kName, functions::TldrawRenamePage::kName, functions::TldrawMovePage::kName}) {
        answerWith(name, pages);
    }
    int selected = 0;
    commands.canvasSelected = [&] { ++selected; };

    commands.createCanvasPage(std::nullopt);
    commands.createCanvasPage("   ");
    commands.createCanvasPage(" Board 2\n");
    commands.renameCanvasPage("page:b", "  Sketches ");
    commands.duplicateCanvasPage("page:b");
    commands.moveCanvasPage("page:b", 3);
    commands.deleteCanvasPage("page:a");
    commands.selectCanvasPage("page:a");
    commands.setZoom(150);
    const records::ServedAssetAddresses addresses("http://localhost", 52428, std::string(32, 'e'));
    commands.updateAssetUrls({}, addresses);
    commands.updateAssetUrls(
        {{.assetId = "asset:a", .oldSrc = "data:,", .newSrc = "/assets/a.png", .filename = "a.png"}}, addresses);
    EXPECT_EQ(takeCalls(), json::parse(R"([
      ["tldrawCreatePage", null], ["tldrawCreatePage", ""], ["tldrawCreatePage", "Board 2"],
      ["tldrawRenamePage", "page:b", "  Sketches "], ["tldrawDuplicatePage", "page:b"], ["tldrawMovePage", "page:b", 3],
      ["tldrawDeletePage", "page:a"], ["tldrawSelectPage", "page:a"], ["tldrawSetZoom", 150],
      ["kivoUpdateAssetUrls", []],
      ["kivoUpdateAssetUrls", [{"assetId": "asset:a", "dataUrl": "http://localhost:52428/eeeeeeeeeeeeeeeeeeeeeeeeeeeeeeee/assets/a.png"}]]])"));
    ASSERT_TRUE(MainThread::runUntil([&] { return selected == 1; }, 30s));
    EXPECT_EQ(state.canvasPages.get(),
              (std::vector<Page>{{"page:a", "Page 1", 0, "a1"}, {"page:b", "Board 2", 1, "a2"}}));
    EXPECT_EQ(state.currentCanvasPageId.get(), "page:b");

    // Without a readable answer nothing changes, and a selection is neither counted nor logged.
    LogCapture logs;
    answerWith(functions::TldrawSelectPage::kName, "Error: no editor");
    answerWith(functions::TldrawCreatePage::kName, json{{"pages", json::array()}});
    commands.selectCanvasPage("page:gone");
    commands.createCanvasPage("Third");
    takeCalls();
    ASSERT_TRUE(MainThread::runUntil(
        [&] { return logs.contains(LogLevel::error, "Failed to call tldrawCreatePage with '\"Third\"'"); }, 30s));
    EXPECT_TRUE(logs.contains(
        LogLevel::error, "Failed to call tldrawSelectPage with '\"page:gone\"': JavaScript Error: Error: no editor"));
    EXPECT_TRUE(logs.contains(LogLevel::debug, "selectPage page:gone"));
    EXPECT_FALSE(logs.contains(LogLevel::debug, "selectPage Result"));
    EXPECT_EQ(selected, 1);
    EXPECT_EQ(state.canvasPages.get().size(), 2u);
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
    const std::string data(functions::KivoSetProvenanceData::kName);
    const std::string mode(functions::KivoSetProvenanceMode::kName);
    const json received = takeCalls();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0][0], data);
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
    EXPECT_EQ(takeCalls(), json::array({json::array({mode, "provenance"}), json::array({mode, "source"}),
                                        json::array({mode, nullptr}), json::array({mode, nullptr})}));

    // A text that is no snapshot leaves everything as it was and sends nothing.
    rebuild("not json");
    EXPECT_TRUE(logs.contains(LogLevel::error, "Failed to decode snapshot "));
    EXPECT_EQ(coordinator.tolms().size(), 2u);
    EXPECT_EQ(takeCalls(), json::array());

    // A snapshot without generated shapes empties the state, and the page hears of it.
    rebuild(R"({"schema":{},"store":{}})");
    EXPECT_TRUE(coordinator.tolms().empty());
    EXPECT_EQ(
        takeCalls(),
        json::array({json::array({data, json::object(), {{"inputs", json::array()}, {"outputs", json::array()}}})}));
}

TEST_F(PageCallTest, APageWithoutTheProvenanceFunctionsIsLoggedAndChangesNothing) {
    answer("forget", ordered_json::array({functions::KivoSetProvenanceData::kName}));
    LogCapture logs;
    records::Tolm result;
    result.id = uuid(1);
    coordinator.recordProvenance("shape:a", result, {});
    const std::string logged =
        fmt::format("Failed to call {} with '{{\"shape:a\":{{", functions::KivoSetProvenanceData::kName);
    EXPECT_TRUE(MainThread::runUntil(
        [&] {
            return logs.contains(LogLevel::error, logged) &&
                   logs.contains(LogLevel::error, "}': Failed to execute JavaScript: ");
        },
        30s));
    EXPECT_EQ(coordinator.tolms().size(), 1u);
}

}  // namespace
}  // namespace tamsel::canvas

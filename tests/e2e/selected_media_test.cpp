// Jobs that start from pictures selected on the canvas of the real window. A picture the person
// brought onto the canvas lives in the workspace's assets and the page shows it from the asset
// server; every kind of job that takes a picture must find it there, copy it into its folder, send
// it to its provider and place the result.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <vips/vips8>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "accounts/keychain_provider.hpp"
#include "canvas/model/page_contract.hpp"
#include "e2e/app_driver.hpp"
#include "e2e/app_session.hpp"
#include "platform/atomic_file.hpp"
#include "platform/base64.hpp"
#include "platform/media/image_utility.hpp"
#include "platform/sha256.hpp"
#include "platform/uuid.hpp"
#include "support/fake_http_server.hpp"
#include "support/temp_dir.hpp"
#include "support/test_image.hpp"
#include "support/test_video.hpp"

// Last: Xlib defines macros (None, Bool, Status) that other headers use as names.
#include "e2e/x_input.hpp"

namespace tamsel::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;
namespace functions = canvas::page::functions;

constexpr Rgba kRed{220, 30, 30};
constexpr Rgba kBlue{30, 60, 220};

// A picture's colour as a person names it; the providers may get it re-encoded or resized.
std::string colourName(const std::vector<double>& pixel) {
    if (pixel.size() < 3) return "unknown";
    if (pixel[0] > 150 && pixel[1] < 100 && pixel[2] < 100) return "red";
    if (pixel[2] > 150 && pixel[0] < 100 && pixel[1] < 120) return "blue";
    return "other";
}

// The colour at the middle of the picture the bytes hold; nothing when they hold none.
std::optional<std::string> pictureColour(const std::string& bytes) {
    if (bytes.size() < 8 || vips_foreign_find_load_buffer(bytes.data(), bytes.size()) == nullptr) return std::nullopt;
    try {
        vips::VImage picture = vips::VImage::new_from_buffer(bytes.data(), bytes.size(), "");
        return colourName(picture.getpoint(picture.width() / 2, picture.height() / 2));
    } catch (const vips::VError&) {
        return std::nullopt;
    }
}

// The pictures a request carries, by colour, sorted: files of a form, and data URLs or bare base64
// text anywhere in a JSON body.
std::vector<std::string> picturesIn(const RecordedRequest& request) {
    platform::ensureVipsStarted();
    std::vector<std::string> found;
    for (const FormPart& part : request.parts) {
        if (auto colour = pictureColour(part.content)) found.push_back(*colour);
    }
    const json body = json::parse(request.body, nullptr, false);
    std::vector<const json*> pending{&body};
    while (!pending.empty()) {
        const json* value = pending.back();
        pending.pop_back();
        if (value->is_structured()) {
            for (const json& child : *value) pending.push_back(&child);
        } else if (value->is_string() && value->get_ref<const std::string&>().size() > 64) {
            std::string_view text = value->get_ref<const std::string&>();
            if (const auto marker = text.find("base64,"); text.starts_with("data:") && marker != text.npos)
                text.remove_prefix(marker + 7);
            if (const auto bytes = platform::base64DecodeToString(text)) {
                if (auto colour = pictureColour(*bytes)) found.push_back(*colour);
            }
        }
    }
    std::ranges::sort(found);
    return found;
}

// The folder of each job the workspace holds.
std::set<fs::path> jobFolders(const fs::path& home) {
    std::set<fs::path> folders;
    const fs::path interactions = workspaceFolder(home) / "interactions";
    if (!fs::exists(interactions)) return folders;
    for (const auto& entry : fs::directory_iterator(interactions)) {
        if (entry.is_directory() && entry.path().filename().string().starts_with("RUCK_")) folders.insert(entry.path());
    }
    return folders;
}

// The final manifest of the one job started since `before`, with its folder under "folder"; the
// last one read when the job does not end within `limit`.
std::optional<json> finishedJobManifest(const fs::path& home, const std::set<fs::path>& before,
                                        std::chrono::seconds limit) {
    std::optional<json> last;
    for (const auto until = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < until;) {
        for (const fs::path& folder : jobFolders(home)) {
            if (before.contains(folder)) continue;
            const std::string id = folder.filename().string().substr(5);
            const auto text = platform::readFile(folder / ("RuckManifest_" + id + ".json"));
            if (!text) continue;
            last = json::parse(*text, nullptr, false);
            (*last)["folder"] = folder.string();
        }
        if (last && last->is_object() && last->value("status", "running") != "running") return last;
        std::this_thread::sleep_for(100ms);
    }
    return last;
}

// The digest of the job's input as the manifest gives it ("SHA256 digest: <hex>"), bare.
std::string inputDigest(const json& input) {
    std::string digest = input.value("sha256", "");
    return digest.erase(0, digest.rfind(' ') + 1);
}

std::vector<std::string> idsOfType(const json& store, std::string_view type) {
    std::vector<std::string> ids;
    for (const json& shape : shapesOfType(store, type)) ids.push_back(shape["id"]);
    return ids;
}

// Selects the shapes on the canvas; returns once the native side holds that selection.
void select(AppDriver& app, const std::vector<std::string>& ids) {
    std::string error;
    ASSERT_TRUE(app.call(std::string(functions::KivoRestoreSelection::kName), json::array({ids}).dump(),
                         kPageAnswerLimit, &error))
        << error;
    for (;;) {
        const auto reported = app.waitForMessage("selectionHandler", kPageAnswerLimit);
        ASSERT_TRUE(reported) << "the selection was not reported";
        const json shapes = json::parse(*reported);
        std::set<std::string> selected;
        for (const json& shape : shapes) selected.insert(shape.value("id", ""));
        if (selected == std::set<std::string>(ids.begin(), ids.end())) return;
    }
}

// Writes the prompt on the canvas; its shape's id.
std::string writePrompt(AppDriver& app, const std::string& prompt, double y) {
    const functions::KivoCreateTldrawTextShape::Arguments arguments{
        .text = prompt, .x = -400, .y = y, .width = 280, .interactionId = platform::Uuid::random()};
    std::string error;
    const auto answer = app.call(std::string(functions::KivoCreateTldrawTextShape::kName),
                                 platform::jsonValueOf(arguments).dump(), kPageAnswerLimit, &error);
    EXPECT_TRUE(answer) << error;
    return answer ? json::parse(*answer).get<std::string>() : std::string();
}

// Places the files on the canvas as a drop does; the new shapes' ids, in the files' order.
std::vector<std::string> drop(AppDriver& app, const std::vector<fs::path>& files) {
    std::string error;
    const auto placed = app.insertFiles(files, kPageAnswerLimit, &error);
    EXPECT_TRUE(placed) << error;
    const auto completed = app.waitForMessage("dropComplete", kPageAnswerLimit);
    EXPECT_TRUE(completed) << "the drop did not complete";
    if (!completed) return {};
    std::vector<std::string> ids;
    const json body = json::parse(*completed);
    for (const json& id : body["shapeIds"]) ids.push_back(id);
    EXPECT_EQ(ids.size(), files.size()) << "placed: " << placed.value_or("nothing") << "; " << *completed;
    return ids;
}

// The three providers on the loopback interface, each under the user's key, scripted to make what
// a job that takes a picture asks for.
struct Providers {
    FakeHttpServer gemini;
    FakeHttpServer openAI;
    FakeHttpServer runway;
    TempDir files;

    Providers() {
        const fs::path clip = files / "clip.mp4";
        writeTestVideo(clip, {.width = 64, .height = 48});
        const std::string video = platform::readFile(clip).value();
        const std::string picture = pngBytes(64, 48, {.red = 40, .green = 200, .blue = 60});

        gemini.answer(Route::exact("POST", std::string(kGeminiImageRoute)), geminiPicture(0ms));
        gemini.answer(Route::exact("POST", "/v1beta/models/gemini-2.5-flash:generateContent"),
                      Answer::json(200, {{"candidates",
                                          {{{"content", {{"parts", {{{"text", "Two pictures of the walkthrough."}}}}}},
                                            {"finishReason", "STOP"}}}}}));
        answerVeoWith(gemini, video);

        openAI.answer(
            Route::exact("POST", "/v1/images/edits"),
            Answer::json(
                200, {{"created", 1}, {"data", {{{"b64_json", platform::base64Encode(std::string_view(picture))}}}}}));
        openAI.answer(
            Route::exact("POST", "/v1/chat/completions"),
            Answer::json(200, {{"id", "chatcmpl-1"},
                               {"choices", {{{"message", {{"role", "assistant"}, {"content", "A walkthrough."}}}}}},
                               {"usage", {{"prompt_tokens", 3}, {"completion_tokens", 2}}}}));

        // A video task and a picture task, each done at its first check.
        for (const auto& [path, task, output, bytes, type] :
             {std::tuple{"/v1/image_to_video", "video-task", "clip.mp4", video, "video/mp4"},
              std::tuple{"/v1/text_to_image", "image-task", "picture.png", picture, "image/png"}}) {
            runway.answer(Route::exact("POST", path), Answer::json(200, {{"id", task}}));
            runway.answer(Route::exact("GET", std::string("/v1/tasks/") + task),
                          Answer::json(200, {{"id", task},
                                             {"status", "SUCCEEDED"},
                                             {"output", {runway.baseUrl() + "/outputs/" + output}}}));
            runway.answer(Route::exact("GET", std::string("/outputs/") + output), Answer::text(200, bytes, type));
        }
        storeKey(accounts::keychain_account::geminiAPIKey, "AIza-e2e-key");
        storeKey(accounts::keychain_account::openAIAPIKey, "sk-e2e-key");
        storeKey(accounts::keychain_account::runwayAPIKey, "rw-e2e-key");
    }

    AppDriver::Options application(const TempDir& home) const {
        return {home.path(),
                {{"TAMSEL_GEMINI_BASE_URL", gemini.baseUrl() + "/v1beta/"},
                 {"TAMSEL_OPENAI_BASE_URL", openAI.baseUrl() + "/v1"},
                 {"TAMSEL_RUNWAY_BASE_URL", runway.baseUrl() + "/v1"}}};
    }

    void clearRequests() {
        gemini.clearRequests();
        openAI.clearRequests();
        runway.clearRequests();
    }
};

TEST(SelectedMedia, EachJobThatTakesAPictureSendsTheSelectedOneAndPlacesItsResult) {
    Providers providers;
    struct Case {
        std::string name;
        json request;
        // The selected pictures, by colour; the prompt is selected with them when there is one.
        std::vector<std::string> pictures;
        std::optional<std::string> prompt;
        bool hiFi = false;
        // Where the provider gets the pictures, if a provider makes the result.
        FakeHttpServer* provider = nullptr;
        std::string route;
        std::string resultType;
        // Whether the pictures are first fitted to the size the provider's video takes.
        bool normalised = false;
    };
    const std::vector<Case> cases = {
        {"Gemini image edit",
         {{"operation", "generateImage"}, {"service", "gemini"}},
         {"red"},
         "the same picture at night",
         false,
         &providers.gemini,
         std::string(kGeminiImageRoute),
         "image"},
        {"Veo image to video",
         {{"operation", "generateVideo"}, {"service", "gemini"}},
         {"red"},
         "the picture comes alive",
         true,
         &providers.gemini,
         "/v1beta/models/veo-3.1-generate-preview:predictLongRunning",
         "video"},
        {"Runway image to video",
         {{"operation", "generateVideo"}, {"service", "runway"}},
         {"red"},
         "a slow pan",
         false,
         &providers.runway,
         "/v1/image_to_video",
         "video",
         true},
        {"OpenAI image edit",
         {{"operation", "generateImage"}, {"service", "openAI"}},
         {"red"},
         "add a hat",
         false,
         &providers.openAI,
         "/v1/images/edits",
         "image"},
        {"two-frame transition",
         {{"operation", "generateTransition"}, {"service", "gemini"}, {"imageCount", 2}},
         {"blue", "red"},
         "from red to blue",
         false,
         &providers.gemini,
         "/v1beta/models/veo-3.1-fast-generate-preview:predictLongRunning",
         "video",
         true},
        {"screenshot",
         {{"operation", "screenshot"}, {"service", "screenshot"}},
         {"red"},
         std::nullopt,
         false,
         nullptr,
         "",
         "image"},
    };

    TempDir home;
    const fs::path red = home / "outside" / "red.png";
    const fs::path blue = home / "outside" / "blue.png";
    fs::create_directories(red.parent_path());
    const std::string redBytes = pngBytes(160, 120, kRed);
    const std::string blueBytes = pngBytes(160, 120, kBlue);
    ASSERT_TRUE(platform::writeFileAtomically(red, redBytes));
    ASSERT_TRUE(platform::writeFileAtomically(blue, blueBytes));
    const std::map<std::string, std::string> colourOfDigest = {{platform::sha256Hex(redBytes), "red"},
                                                               {platform::sha256Hex(blueBytes), "blue"}};
    AppDriver app(providers.application(home));
    ASSERT_NO_FATAL_FAILURE(startWithKeys(app));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A page of its own, so that the results of the other jobs lie over nothing it selects.
        std::string error;
        ASSERT_TRUE(app.call(std::string(functions::TldrawCreatePage::kName), json::array({c.name}).dump(),
                             kPageAnswerLimit, &error))
            << error;
        const auto dropped = drop(app, {red, blue});
        ASSERT_EQ(dropped.size(), 2u);
        const std::map<std::string, std::string> pictureIds = {{"red", dropped[0]}, {"blue", dropped[1]}};
        // The canvas shows the pictures from the asset server, as it shows every stored picture.
        const json start = canvasStore(app);
        for (const std::string& id : dropped) {
            const std::string src = start[start[id]["props"]["assetId"].get<std::string>()]["props"]["src"];
            ASSERT_TRUE(src.starts_with("http://localhost:")) << src;
        }
        ASSERT_NO_FATAL_FAILURE(setHiFi(app, c.hiFi));
        std::vector<std::string> selection;
        if (c.prompt) {
            selection.push_back(writePrompt(app, *c.prompt, 0));
            ASSERT_FALSE(selection.back().empty());
        }
        for (const std::string& colour : c.pictures) selection.push_back(pictureIds.at(colour));
        ASSERT_NO_FATAL_FAILURE(select(app, selection));
        const auto beforeJobs = jobFolders(home.path());
        const auto beforeResults = idsOfType(canvasStore(app), c.resultType);
        providers.clearRequests();

        ASSERT_TRUE(app.generate(json(c.request).dump(), kPageAnswerLimit, &error)) << error;

        const auto manifest = finishedJobManifest(home.path(), beforeJobs, 60s);
        ASSERT_TRUE(manifest) << "the job kept no manifest";
        ASSERT_EQ(manifest->value("status", ""), "success") << manifest->dump();
        const auto placed = waitForStore(app, 60s, [&](const json& store) {
            return shapesOfType(store, kPlaceholderType).empty() &&
                   idsOfType(store, c.resultType).size() == beforeResults.size() + 1;
        });
        ASSERT_TRUE(placed) << "no " << c.resultType << " was placed";

        // The job's folder kept a copy of each picture (the digest the manifest gives its input), or of
        // the picture fitted to the provider's frame from the picture itself.
        std::map<std::string, std::string> fittedFrom;
        for (const json& step : manifest->value("preprocessingSteps", json::array())) {
            if (!step["stage"].contains("imageNormalize")) continue;
            const json& metadata = step["metadata"];
            EXPECT_FALSE(metadata.contains("error")) << "a picture was not fitted: " << step.dump();
            fittedFrom[metadata.value("preprocessing:normalized:sha256", "")] =
                metadata.value("preprocessing:normalized:sourceSHA", "");
        }
        EXPECT_EQ(fittedFrom.size(), c.normalised ? c.pictures.size() : 0u) << manifest->dump();
        std::vector<std::string> copied;
        for (const json& input : (*manifest)["inputs"]) {
            if (input["kind"] != "image") continue;
            std::string digest = inputDigest(input);
            if (const auto fitted = fittedFrom.find(digest); fitted != fittedFrom.end()) digest = fitted->second;
            const auto picture = colourOfDigest.find(digest);
            copied.push_back(picture != colourOfDigest.end() ? picture->second : "another file");
        }
        std::ranges::sort(copied);
        EXPECT_EQ(copied, c.pictures) << manifest->dump();
        if (c.provider != nullptr) {
            const auto asked = c.provider->requestsTo("POST", c.route);
            ASSERT_EQ(asked.size(), 1u) << "the job did not ask " << c.route;
            EXPECT_EQ(picturesIn(asked[0]), c.pictures);
            if (c.prompt) {
                EXPECT_NE(asked[0].body.find(*c.prompt), std::string::npos) << "the prompt was not sent";
            }
        }
        ASSERT_TRUE(app.call(std::string(functions::TldrawZoomToFit::kName), "[]", kPageAnswerLimit, &error)) << error;
        std::string shot = "selected-media-" + c.name;
        std::ranges::replace(shot, ' ', '-');
        // A picture is waited for until it is drawn; a video shows what the web view can decode of it.
        if (c.resultType == "image") {
            EXPECT_TRUE(snapshotShowing(app, screenshotPath(home.path(), shot), 0.05, kPageAnswerLimit));
        } else {
            EXPECT_TRUE(app.snapshot(screenshotPath(home.path(), shot), kPageAnswerLimit));
        }
    }
    EXPECT_EQ(app.quit(20s), 0);
}

// With a prompt and a picture selected, a Gemini video needs High resolution: the button follows
// the person's click on the toggle at once, with the selection untouched.
TEST(SelectedMedia, TheGeminiVideoButtonFollowsTheResolutionToggleAtOnce) {
    Providers providers;
    TempDir home;
    const fs::path red = home / "outside" / "red.png";
    fs::create_directories(red.parent_path());
    ASSERT_TRUE(platform::writeFileAtomically(red, pngBytes(160, 120, kRed)));
    AppDriver app(providers.application(home));
    ASSERT_NO_FATAL_FAILURE(startWithKeys(app));
    std::string error;
    ASSERT_TRUE(app.call(std::string(functions::TldrawCreatePage::kName), json::array({"Toggle"}).dump(),
                         kPageAnswerLimit, &error))
        << error;
    const auto dropped = drop(app, {red});
    ASSERT_EQ(dropped.size(), 1u);
    ASSERT_NO_FATAL_FAILURE(setHiFi(app, false));
    const std::string prompt = writePrompt(app, "the picture comes alive", 0);
    ASSERT_FALSE(prompt.empty());
    ASSERT_NO_FATAL_FAILURE(select(app, {prompt, dropped[0]}));

    constexpr std::string_view kVideo = "toolbar.generate.gemini.video";
    const auto sensitive = [](const std::optional<json>& read) { return read && read->value("sensitive", false); };
    const auto insensitive = [](const std::optional<json>& read) { return read && !read->value("sensitive", true); };
    waitForWidget(app, kVideo, insensitive);
    EXPECT_TRUE(app.windowSnapshot(screenshotPath(home.path(), "gemini-video-low-resolution"), kPageAnswerLimit));

    for (const bool high : {true, false}) {
        SCOPED_TRACE(high ? "High" : "Low");
        ASSERT_TRUE(xClick(app, high ? "toolbar.resolutionToggle/High resolution output"
                                     : "toolbar.resolutionToggle/Low resolution output (faster)"));
        // Well before anything else could make the toolbar read the rule again.
        const auto read = waitForWidget(app, kVideo, high ? sensitive : insensitive, 5s);
        EXPECT_EQ(read && read->value("sensitive", false), high) << (read ? read->dump() : "absent");
        if (high) {
            EXPECT_TRUE(
                app.windowSnapshot(screenshotPath(home.path(), "gemini-video-high-resolution"), kPageAnswerLimit));
        }
    }
    EXPECT_EQ(app.quit(20s), 0);
}

// Whether a job's placeholder shows `text`, within `limit`.
bool placeholderShows(AppDriver& app, const std::string& text, std::chrono::seconds limit) {
    const std::string script =
        "(() => [...document.querySelectorAll('.tl-shape[data-shape-type=rovaz-placeholder]')]"
        ".some((element) => element.textContent.includes(" +
        json(text).dump() + ")))()";
    for (const auto until = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < until;) {
        if (app.evaluate(script, kPageAnswerLimit) == "true") return true;
        std::this_thread::sleep_for(100ms);
    }
    return false;
}

// The walkthrough page holds texts, notes and two pictures: with everything selected, each job
// copies the pictures into its folder; the text jobs send them along and place their answers, while
// Runway's picture job refuses the walkthrough's long text as its prompt, as it refuses any.
TEST(SelectedMedia, EverythingOnTheWalkthroughPageReachesTheJobs) {
    Providers providers;
    struct Case {
        std::string name;
        json request;
        FakeHttpServer* provider;
        std::string route;
        std::string resultType;
        // What the job's placeholder shows instead of a result, when it ends without one.
        std::optional<std::string> failure;
    };
    const std::vector<Case> cases = {
        {"Gemini text",
         {{"operation", "generateText"}, {"service", "gemini"}},
         &providers.gemini,
         "/v1beta/models/gemini-2.5-flash:generateContent",
         "text",
         std::nullopt},
        {"OpenAI text",
         {{"operation", "generateText"}, {"service", "openAI"}},
         &providers.openAI,
         "/v1/chat/completions",
         "text",
         std::nullopt},
        {"Runway image",
         {{"operation", "generateImage"}, {"service", "runway"}},
         &providers.runway,
         "/v1/text_to_image",
         "image",
         "Prompt exceeds Runway's 1000 character limit"},
    };
    TempDir home;
    AppDriver app(providers.application(home));
    ASSERT_NO_FATAL_FAILURE(startWithKeys(app));
    const json store = canvasStore(app);
    ASSERT_EQ(shapesOfType(store, "image").size(), 2u) << "the walkthrough is not open";
    std::vector<std::string> pictureDigests;
    for (const auto& entry : fs::directory_iterator(workspaceFolder(home.path()) / "assets")) {
        if (entry.path().filename().string().starts_with("asset_walkthrough_"))
            pictureDigests.push_back(platform::sha256Hex(platform::readFile(entry.path()).value()));
    }
    std::ranges::sort(pictureDigests);
    ASSERT_EQ(pictureDigests.size(), 2u);

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string error;
        ASSERT_TRUE(app.activateAction("app.select-all", 10s, &error)) << error;
        std::vector<std::string> everything;
        const json now = canvasStore(app);
        for (const auto& [id, record] : now.items()) {
            if (record.value("typeName", "") == "shape" && record.value("parentId", "").starts_with("page:"))
                everything.push_back(id);
        }
        for (;;) {
            const auto reported = app.waitForMessage("selectionHandler", kPageAnswerLimit);
            ASSERT_TRUE(reported) << "select all selected nothing";
            if (json::parse(*reported).size() == everything.size()) break;
        }
        const auto beforeJobs = jobFolders(home.path());
        const auto beforeResults = idsOfType(canvasStore(app), c.resultType);
        providers.clearRequests();

        ASSERT_TRUE(app.generate(json(c.request).dump(), kPageAnswerLimit, &error)) << error;

        const auto manifest = finishedJobManifest(home.path(), beforeJobs, 60s);
        ASSERT_TRUE(manifest) << "the job kept no manifest";
        std::vector<std::string> copied;
        for (const json& input : (*manifest)["inputs"]) {
            if (input["kind"] == "image") copied.push_back(inputDigest(input));
        }
        std::ranges::sort(copied);
        EXPECT_EQ(copied, pictureDigests) << manifest->dump();
        const auto asked = c.provider->requestsTo("POST", c.route);
        if (c.failure) {
            EXPECT_EQ(manifest->value("status", ""), "error") << manifest->dump();
            EXPECT_TRUE(placeholderShows(app, *c.failure, 30s)) << "the placeholder does not show the failure";
            EXPECT_TRUE(asked.empty()) << "the job asked " << c.route;
            continue;
        }
        ASSERT_EQ(manifest->value("status", ""), "success") << manifest->dump();
        const auto placed = waitForStore(app, 60s, [&](const json& store) {
            return shapesOfType(store, kPlaceholderType).empty() &&
                   idsOfType(store, c.resultType).size() == beforeResults.size() + 1;
        });
        ASSERT_TRUE(placed) << "no " << c.resultType << " was placed";
        ASSERT_EQ(asked.size(), 1u) << "the job did not ask " << c.route;
        EXPECT_EQ(picturesIn(asked[0]).size(), 2u) << "the walkthrough's two pictures were not sent";
    }
    std::string error;
    ASSERT_TRUE(app.call(std::string(functions::TldrawZoomToFit::kName), "[]", kPageAnswerLimit, &error)) << error;
    EXPECT_TRUE(
        snapshotShowing(app, screenshotPath(home.path(), "selected-media-walkthrough"), 0.05, kPageAnswerLimit));
    EXPECT_EQ(app.quit(20s), 0);
}

}  // namespace
}  // namespace tamsel::testing

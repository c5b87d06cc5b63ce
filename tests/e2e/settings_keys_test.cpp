/*
 * Drives the application's Google settings page against a fake Gemini server and the desktop
 * keyring, and checks that the page, the keyring and the toolbar agree about the key. Each test
 * points the application at the fake server, opens the page by a link, gives the consent and types
 * keys. The server answers from a prepared list, so the order in which keys are typed decides
 * which reply each one gets. The keyring item outlives both an application run and a test, so the
 * tests that rely on its content first delete or store it. Page changes arrive with a delay and
 * are waited for before the keyring is looked at, because that look is made once.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "accounts/keychain_provider.hpp"
#include "e2e/app_driver.hpp"
#include "e2e/app_session.hpp"
#include "platform/atomic_file.hpp"
#include "platform/test_run.hpp"
#include "support/fake_http_server.hpp"
#include "support/temp_dir.hpp"

namespace tamsel::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;

constexpr const char* kKeyField = "settings.google.keyInput";
constexpr const char* kErrorLine = "settings.google.error";
// The tests hand the application a base address that ends in /v1beta/, so the route here carries
// the same prefix. The two have to change together.
const std::string kModelsRoute = "/v1beta/models";

// The test run's own keychain items, apart from the user's.
const accounts::KeychainProvider& keychain() {
    // Set before the provider is built: the static below asks for its attributes once, on the
    // first call, and keeps them for the rest of the process.
    setenv(platform::kTestRunVariable.data(), "", 1);
    static const accounts::KeychainProvider provider(accounts::KeychainProvider::defaultAttributes());
    return provider;
}

// What the desktop's own keyring tool finds under the Gemini key's account.
std::optional<std::string> secretToolLookup() {
    // A separate program does the reading, so a mistake shared by the application's own storing
    // and loading code cannot hide here. Its error text is dropped because finding nothing is an
    // expected outcome.
    const std::string command = "secret-tool lookup service " + std::string(accounts::kKeychainTestServiceName) +
                                " account " + std::string(accounts::keychain_account::geminiAPIKey) + " 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return std::nullopt;
    std::string out;
    // Output longer than the buffer comes in pieces, which the loop joins.
    std::array<char, 256> buffer{};
    while (std::fgets(buffer.data(), buffer.size(), pipe) != nullptr) out += buffer.data();
    // The tool ends with a non-zero status when it finds no item, which gives no value instead of
    // an empty key. Closing the pipe also waits for the tool to end.
    if (pclose(pipe) != 0) return std::nullopt;
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

// The glow is a style class on the widget's parent, not on the field itself. A widget that was not
// found counts as not glowing, so the result of a wait can be passed in directly.
bool glows(const std::optional<json>& read, const std::string& glow) {
    if (!read) return false;
    for (const auto& name : read->at("parentClasses"))
        if (name == glow) return true;
    return false;
}

// Gemini's model list answers the first key check with a refusal and the next with the list.
void refuseThenAccept(FakeHttpServer& gemini) {
    // The replies go by order and not by the key sent: the first check is refused whatever was
    // typed. A test using this has to type its wrong key first.
    gemini.answerSequence(
        Route::exact("GET", kModelsRoute),
        {Answer::json(403,
                      {{"error", {{"code", 403}, {"message", "API key not valid"}, {"status", "PERMISSION_DENIED"}}}}),
         Answer::json(200, {{"models", json::array({{{"name", "models/gemini-2.5-flash"}}})}})});
}

void startAndOpenGoogle(AppDriver& app) {
    // The page is opened only after the keys were read, so what it shows does not depend on which
    // of the two is quicker.
    ASSERT_TRUE(app.waitForEvent("credentialsLoaded", kPageAnswerLimit)) << "the keys were not read";
    std::string error;
    ASSERT_TRUE(app.openLink("tamsel://settings/google", 10s, &error)) << error;
    const auto onGoogle = [](const json& state) { return state.value("tab", "") == "google"; };
    // The wait hands back the last state it saw, also when time ran out, so the condition is
    // applied once more to tell the two apart.
    ASSERT_TRUE(onGoogle(settingsOnceItIs(app, onGoogle, 20s)))
        << "the settings window did not open on the Google page";
}

TEST(SettingsKeysEndToEnd, AKeyTypedOnTheGooglePageIsCheckedStoredInTheKeyringAndThereAfterARestart) {
    (void)keychain().deleteItem(accounts::keychain_account::geminiAPIKey);
    FakeHttpServer gemini;
    refuseThenAccept(gemini);
    gemini.answer(Route::exact("POST", std::string(kGeminiImageRoute)), geminiPicture(0ms));
    TempDir home;
    // Both runs below use the same home and the same server, so the second one finds what the
    // first one left and the request count goes on.
    const AppDriver::Options options{home.path(), {{"TAMSEL_GEMINI_BASE_URL", gemini.baseUrl() + "/v1beta/"}}};
    const std::string wrongKey = "AIza" + std::string(36, 'w');
    const std::string goodKey = "AIzaSyE2eGoodKey-" + std::string(24, 'g');
    std::string error;
    {
        // The block ends the first application before the second starts. What the second run knows
        // can then come only from what was stored, not from a process still running.
        AppDriver app(options);
        startAndOpenGoogle(app);
        // Until the consent is given the page shows it instead of the field.
        waitForWidget(app, "settings.aiConsent.checkbox", shown);
        // The condition accepts any reading, so this takes the field as it is now instead of
        // waiting for it to appear.
        EXPECT_FALSE(shown(waitForWidget(
            app, kKeyField, [](const auto&) { return true; }, 1s)));
        ASSERT_TRUE(app.click("settings.aiConsent.checkbox", 10s, &error)) << error;
        ASSERT_TRUE(app.click("settings.aiConsent.acknowledgeButton", 10s, &error)) << error;
        waitForWidget(app, kKeyField, shown);
        EXPECT_TRUE(app.settingsSnapshot(screenshotPath(home.path(), "settings-google-empty"), 10s));

        // A key the provider refuses: the service's text under the field, which turns red, and
        // nothing in the keyring.
        ASSERT_TRUE(app.type(kKeyField, wrongKey, 10s, &error)) << error;
        const auto refused = waitForWidget(app, kErrorLine, shown);
        ASSERT_TRUE(refused);
        EXPECT_EQ(refused->at("text"), "Key not found by the service");
        // The line's warning sign is one the icon theme draws.
        EXPECT_EQ(refused->at("icons"), json::array({"dialog-warning-symbolic"}));
        EXPECT_EQ(refused->at("missingIcons"), json::array());
        // The inner condition waits for the red class and the outer call tests the reading that
        // came back, which may lack it if time ran out.
        EXPECT_TRUE(
            glows(waitForWidget(app, kKeyField, [](const auto& read) { return glows(read, "glow-red"); }), "glow-red"));
        // Looked up after the refusal is on the page, when the check has ended; a lookup right
        // after typing would prove nothing.
        EXPECT_FALSE(secretToolLookup());
        EXPECT_TRUE(app.settingsSnapshot(screenshotPath(home.path(), "settings-google-refused"), 10s));

        // The right key: checked, stored, green, and the error gone.
        ASSERT_TRUE(app.type(kKeyField, goodKey, 10s, &error)) << error;
        waitForWidget(app, kKeyField, [](const auto& read) { return glows(read, "glow-green"); });
        // No reading at all is wanted here: the line has to be gone from the page, not just empty.
        waitForWidget(app, kErrorLine, [](const auto& read) { return !read.has_value(); });
        EXPECT_EQ(secretToolLookup(), goodKey);
        EXPECT_TRUE(app.settingsSnapshot(screenshotPath(home.path(), "settings-google-stored"), 10s));
        const auto requests = gemini.requests();
        // The refused key and the accepted key make two. A check for every letter typed, or a
        // repeated one, would raise the number.
        ASSERT_EQ(requests.size(), 2U) << "one check per key typed";
        EXPECT_EQ(app.quit(30s), 0);
    }
    {
        // Started again: the stored key is in the field, green, and the consent is not asked again.
        AppDriver app(options);
        ASSERT_NO_FATAL_FAILURE(startAndLoad(app));
        startAndOpenGoogle(app);
        const auto field = waitForWidget(app, kKeyField, [&](const auto& read) {
            return shown(read) && read->at("text") == goodKey && glows(read, "glow-green");
        });
        // The server is the one from the first run, so its two checks are still counted; a third
        // request would come from this start.
        EXPECT_EQ(gemini.requests().size(), 2U) << "a loaded key is not checked again";

        // A generation from the toolbar runs with that key, and asks for no consent.
        ASSERT_NO_FATAL_FAILURE(openEmptyPage(app));
        const auto before = imageIds(app);
        ASSERT_FALSE(selectPrompt(app, "a kite over the dunes", 80).empty());
        ASSERT_TRUE(clickWhenReady(app, kGeminiImageButton));
        // The count runs over the whole test: two key checks and then this generation make three.
        ASSERT_TRUE(gemini.waitForRequests(3, 30s)) << "the Generate asked the provider nothing";
        const auto asked = gemini.requestsTo("POST", kGeminiImageRoute);
        ASSERT_EQ(asked.size(), 1U);
        // Shows that the key loaded from the keyring is the one sent, and not merely the one
        // displayed.
        EXPECT_EQ(asked[0].header("x-goog-api-key"), goodKey);
        EXPECT_FALSE(isShown(app, "settings.aiConsent.checkbox"));
        EXPECT_TRUE(waitForResult(app, before)) << "the result was not placed";
        EXPECT_EQ(app.quit(30s), 0);
    }
    (void)keychain().deleteItem(accounts::keychain_account::geminiAPIKey);
}

// How the service refuses a key decides the line under the field: Google's own answer to a key it
// does not know is a refused key, and any other refusal shows its status, never what the server
// wrote (a JSON dump, or a whole HTML page from a proxy in between).
TEST(SettingsKeysEndToEnd, ARefusedKeyShowsAShortLineNeverTheServersReply) {
    (void)keychain().deleteItem(accounts::keychain_account::geminiAPIKey);
    // The status is 400, the same as for the plain bad request in the table below, yet the
    // expected lines differ. The status alone therefore cannot decide the line; the content of the
    // reply has to.
    const json googleRefusal{
        {"error",
         {{"code", 400},
          {"message", "API key not valid. Please pass a valid API key."},
          {"status", "INVALID_ARGUMENT"},
          {"details", json::array({{{"@type", "type.googleapis.com/google.rpc.ErrorInfo"},
                                    {"reason", "API_KEY_INVALID"},
                                    {"domain", "googleapis.com"},
                                    {"metadata", {{"service", "generativelanguage.googleapis.com"}}}},
                                   {{"@type", "type.googleapis.com/google.rpc.LocalizedMessage"},
                                    {"locale", "en-US"},
                                    {"message", "API key not valid. Please pass a valid API key."}}})}}}};
    // The name marks the failure trace and the screenshot's file name, so it has to be unique and
    // fit for a file name. The line is compared as a whole.
    struct Refusal {
        std::string name;
        Answer answer;
        std::string line;
    };
    const std::vector<Refusal> refusals{
        {"unknown-key", Answer::json(400, googleRefusal), "Key not found by the service"},
        {"header-too-large",
         Answer::text(431,
                      "<!DOCTYPE html><html><head><title>Error 431</title></head><body><p>Request header fields "
                      "too large.</p></body></html>",
                      "text/html; charset=UTF-8"),
         "Client error with status 431"},
        {"other-refusal", Answer::json(400, {{"error", {{"code", 400}, {"message", "Bad request"}}}}),
         "Client error with status 400"},
        {"server-failure", Answer::text(503, "upstream connect error or disconnect/reset before headers"),
         "Server error with status 503"},
    };
    FakeHttpServer gemini;
    std::vector<Answer> answers;
    // The replies keep the table's order, so key number i gets refusal number i. The loop below
    // relies on this.
    for (const Refusal& refusal : refusals) answers.push_back(refusal.answer);
    gemini.answerSequence(Route::exact("GET", kModelsRoute), answers);
    TempDir home;
    AppDriver app({home.path(), {{"TAMSEL_GEMINI_BASE_URL", gemini.baseUrl() + "/v1beta/"}}});
    startAndOpenGoogle(app);
    std::string error;
    ASSERT_TRUE(app.click("settings.aiConsent.checkbox", 10s, &error)) << error;
    ASSERT_TRUE(app.click("settings.aiConsent.acknowledgeButton", 10s, &error)) << error;
    waitForWidget(app, kKeyField, shown);
    for (std::size_t i = 0; i < refusals.size(); ++i) {
        const Refusal& refusal = refusals[i];
        SCOPED_TRACE(refusal.name);
        // Each key its own, so that each is checked; the last one's answer may still be shown.
        ASSERT_TRUE(app.type(kKeyField, "AIza" + std::string(35, 'r') + std::to_string(i), 10s, &error)) << error;
        // Requests add up over the loop: with i = 2 the third one is awaited. Only then can the
        // line belong to this key.
        ASSERT_TRUE(gemini.waitForRequests(i + 1, 30s)) << "the key was not checked";
        const auto line = waitForWidget(app, kErrorLine, [&](const std::optional<json>& read) {
            return shown(read) && read->at("text") == refusal.line;
        });
        ASSERT_TRUE(line);
        // On a timeout the wait may return a line with another text. Comparing again fails in that
        // case and prints both texts.
        EXPECT_EQ(line->at("text"), refusal.line);
        EXPECT_TRUE(app.settingsSnapshot(screenshotPath(home.path(), "settings-google-" + refusal.name), 10s));
    }
    // One lookup after the loop covers all the refusals, since a key stored by any of them would
    // still be there.
    EXPECT_FALSE(secretToolLookup()) << "a refused key was stored";
    EXPECT_EQ(app.quit(30s), 0);
}

// The toolbar offers what the keyring holds: a refused key leaves the stored one in use (the
// Gemini buttons stay, and a job would still run with it), an accepted one replaces it, and an
// emptied field takes both away.
TEST(SettingsKeysEndToEnd, TheToolbarOffersWhatTheKeyringHoldsWhateverTheKeyPageDid) {
    const std::string storedKey = "AIzaSyE2eStoredKey-" + std::string(22, 's');
    const std::string wrongKey = "AIza" + std::string(36, 'w');
    const std::string goodKey = "AIzaSyE2eGoodKey-" + std::string(24, 'g');
    // Stored before the application starts, so that the launch itself finds it.
    ASSERT_NO_FATAL_FAILURE(storeKey(accounts::keychain_account::geminiAPIKey, storedKey));
    FakeHttpServer gemini;
    refuseThenAccept(gemini);
    TempDir home;
    AppDriver app({home.path(), {{"TAMSEL_GEMINI_BASE_URL", gemini.baseUrl() + "/v1beta/"}}});
    ASSERT_NO_FATAL_FAILURE(startAndLoad(app));
    ASSERT_NO_FATAL_FAILURE(startAndOpenGoogle(app));
    // Waits until the button's visibility is the wanted one and returns what it really is, not
    // whether the wait succeeded. Success is therefore true for offered(true) and false for
    // offered(false), which is why the check after emptying the field expects false.
    const auto offered = [&](bool wanted) {
        return shown(waitForWidget(app, kGeminiImageButton, [&](const auto& read) { return shown(read) == wanted; }));
    };
    ASSERT_TRUE(offered(true)) << "the stored key is not offered";
    std::string error;
    ASSERT_TRUE(app.click("settings.aiConsent.checkbox", 10s, &error)) << error;
    ASSERT_TRUE(app.click("settings.aiConsent.acknowledgeButton", 10s, &error)) << error;
    // The stored key has to be in the field before anything is typed, so that its loading cannot
    // come in between.
    waitForWidget(app, kKeyField, [&](const auto& read) { return shown(read) && read->at("text") == storedKey; });

    ASSERT_TRUE(app.type(kKeyField, wrongKey, 10s, &error)) << error;
    ASSERT_TRUE(shown(waitForWidget(app, kErrorLine, shown)));
    EXPECT_TRUE(
        glows(waitForWidget(app, kKeyField, [](const auto& read) { return glows(read, "glow-red"); }), "glow-red"));
    // The keyring is compared with the stored key itself: finding just some key would not show
    // that the refused one stayed out.
    EXPECT_EQ(secretToolLookup(), storedKey);
    EXPECT_TRUE(offered(true)) << "a refused key took the stored one out of the toolbar";
    EXPECT_TRUE(app.windowSnapshot(screenshotPath(home.path(), "toolbar-after-refused-key"), 10s));
    EXPECT_TRUE(app.settingsSnapshot(screenshotPath(home.path(), "settings-google-refused-over-stored"), 10s));

    ASSERT_TRUE(app.type(kKeyField, goodKey, 10s, &error)) << error;
    waitForWidget(app, kKeyField, [](const auto& read) { return glows(read, "glow-green"); });
    EXPECT_EQ(secretToolLookup(), goodKey);
    EXPECT_TRUE(offered(true));

    // Typing an empty text stands for the person clearing the field. The toolbar is awaited first,
    // and then the keyring has to be empty as well.
    ASSERT_TRUE(app.type(kKeyField, "", 10s, &error)) << error;
    EXPECT_FALSE(offered(false)) << "an emptied field left the key in the toolbar";
    EXPECT_FALSE(secretToolLookup());
    EXPECT_TRUE(app.windowSnapshot(screenshotPath(home.path(), "toolbar-after-emptied-key"), 10s));
    EXPECT_EQ(app.quit(30s), 0);
    (void)keychain().deleteItem(accounts::keychain_account::geminiAPIKey);
}

// Whether any file under `folder` holds `text`.
bool anyFileHolds(const fs::path& folder, const std::string& text) {
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        // Folders and special files such as sockets have no content to search.
        if (!entry.is_regular_file()) continue;
        const auto content = platform::readFile(entry.path());
        // The raw bytes are searched, so the key is found in any kind of file, a log or a database
        // too, as long as it is written there as plain text.
        if (content && content->find(text) != std::string::npos) return true;
    }
    return false;
}

TEST(SettingsKeysEndToEnd, WithoutAKeyringThePageSaysSoAndNoFileKeepsTheKey) {
    FakeHttpServer gemini;
    // The provider accepts the key here, so an error line can only come from the storing that
    // follows and not from a refusal.
    gemini.answer(Route::exact("GET", kModelsRoute),
                  Answer::json(200, {{"models", json::array({{{"name", "models/gemini-2.5-flash"}}})}}));
    TempDir home;
    // A session bus that is not there: no Secret Service answers.
    AppDriver app({home.path(),
                   {{"TAMSEL_GEMINI_BASE_URL", gemini.baseUrl() + "/v1beta/"},
                    {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (home / "no-bus").string()}}});
    // This also waits for the keys to be reported as read, so a start without a keyring has to get
    // past that step and still open the page.
    startAndOpenGoogle(app);
    std::string error;
    ASSERT_TRUE(app.click("settings.aiConsent.checkbox", 10s, &error)) << error;
    ASSERT_TRUE(app.click("settings.aiConsent.acknowledgeButton", 10s, &error)) << error;
    waitForWidget(app, kKeyField, shown);
    const std::string key = "AIzaSyE2eNoKeyring-" + std::string(22, 'k');
    ASSERT_TRUE(app.type(kKeyField, key, 10s, &error)) << error;
    const auto said = waitForWidget(app, kErrorLine, shown);
    ASSERT_TRUE(said);
    // Only the one word is required, so the rest of the sentence may change without breaking the
    // test.
    EXPECT_NE(said->at("text").get<std::string>().find("keyring"), std::string::npos) << said->dump();
    EXPECT_EQ(app.quit(30s), 0);
    // Searched after the application has quit, so that files written on the way out are covered as
    // well.
    EXPECT_FALSE(anyFileHolds(home.path(), key)) << "the key was kept in a file";
}

}  // namespace
}  // namespace tamsel::testing

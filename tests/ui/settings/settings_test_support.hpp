#pragma once

// What the settings pages' tests share: an analytics client that sends to a fake endpoint and hands
// back what it captured, a consent that is confirmed or not, and what a settings window is made over.

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtkmm.h>

#include <nlohmann/json.hpp>

#include "accounts/analytics/analytics_client.hpp"
#include "accounts/update_wrapper/updater_wrapper.hpp"
#include "clients/executor_services_test_support.hpp"
#include "platform/main_thread.hpp"
#include "platform/settings_store.hpp"
#include "support/fake_http_server.hpp"
#include "support/temp_dir.hpp"
#include "tolms/core/transport.hpp"
#include "ui/settings/ai_consent.hpp"
#include "ui/settings/settings_pages.hpp"

namespace tamsel::ui::testing {

class CapturedAnalytics {
public:
    CapturedAnalytics() {
        server_.answer("POST", "/batch/", tamsel::testing::Answer::rawJson(200, "{}"));
        client.setup({.projectKey = "phc_test",
                      .endpoint = server_.baseUrl() + "/batch/",
                      .queueFile = folder_ / "queue.jsonl",
                      .transport = std::make_shared<tolms::DefaultTransport>(),
                      .sendInterval = std::chrono::hours(1)});
    }

    // Every event captured so far, as [name, properties] pairs in the order of capture.
    nlohmann::json events() {
        if (!client.flush()) return nlohmann::json("flush failed");
        nlohmann::json seen = nlohmann::json::array();
        for (const auto& request : server_.requestsTo("POST", "/batch/")) {
            const nlohmann::json body = request.json();
            for (const auto& event : body.at("batch")) {
                seen.push_back(nlohmann::json::array({event["event"], event["properties"]}));
            }
        }
        return seen;
    }

    accounts::AnalyticsClient client;

private:
    tamsel::testing::FakeHttpServer server_;
    tamsel::testing::TempDir folder_;
};

inline nlohmann::json keyInputEvent(std::string_view type, bool success) {
    return nlohmann::json::array({"keyInput", {{"type", type}, {"success", success}}});
}

// User defaults in a folder of their own, with the consent confirmed or not.
class ConsentFixture {
public:
    explicit ConsentFixture(bool confirmed) {
        if (confirmed) consent.acknowledge();
    }

    tamsel::testing::TempDir folder;
    platform::SettingsStore store{folder / "defaults.json"};
    AIFeaturesConsentState consent{store};
};

// What a settings window is made over, each of its own: user defaults without the consent, an
// updater that never checks, account services and an analytics client that sends nowhere.
class SettingsWindowServices : public ConsentFixture {
public:
    SettingsWindowServices() : ConsentFixture(false) {}

    SettingsPageContext context() { return {consent, updater, own.accounts, analytics}; }

    accounts::UpdaterWrapper updater{[] { return std::unique_ptr<accounts::SoftwareUpdater>(); }};
    clients::testing::OwnExecutorServices own;
    accounts::AnalyticsClient analytics;
};

// The widgets of one type at or under `root` that are on screen, in the order they are laid out.
template <class Widget>
std::vector<Widget*> shownWidgets(Gtk::Widget& root) {
    std::vector<Widget*> found;
    if (!root.get_mapped()) return found;
    if (auto* widget = dynamic_cast<Widget*>(&root)) found.push_back(widget);
    for (Gtk::Widget* child = root.get_first_child(); child != nullptr; child = child->get_next_sibling()) {
        for (Widget* inner : shownWidgets<Widget>(*child)) found.push_back(inner);
    }
    return found;
}

}  // namespace tamsel::ui::testing

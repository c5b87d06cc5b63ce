// Export of the selected items: the page's request and the command take the exportable selection
// to the export choosers; the outcome reaches the log and the analytics hook.

#include "canvas/bridge/selection_export.hpp"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <filesystem>
#include <set>

#include <nlohmann/json.hpp>

#include "canvas/bridge/canvas_web_view.hpp"
#include "canvas/bridge/own_coordinator.hpp"
#include "platform/data_url.hpp"
#include "platform/logger.hpp"
#include "platform/main_thread.hpp"
#include "platform/ui/fake_chooser.hpp"
#include "support/temp_dir.hpp"
#include "support/test_image.hpp"

namespace tamsel::canvas {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using platform::LogCapture;
using platform::LogLevel;
using platform::MainThread;
using namespace std::chrono_literals;

json imageShape(const std::string& id, const std::string& name) {
    return {{"id", id},
            {"type", "image"},
            {"x", 0},
            {"y", 0},
            {"rotation", 0},
            {"props",
             {{"w", 10},
              {"h", 10},
              {"name", name},
              {"resolvedSrc", platform::makeDataURL("image/png", testing::pngBytes(2, 2))}}}};
}

class SelectionExportTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        gtk_init();
        MainThread::initialize();
    }
    void SetUp() override {
        exporter().chooser = chooser.runner();
        exporter().tolmExported = [this](std::size_t count, const std::string& method) {
            exported.push_back(json::array({count, method}));
        };
    }

    SelectionExport& exporter() { return coordinator.selectionExport(); }
    void select(const json& shapes) {
        coordinator.channel().receive(page::messages::SelectionHandler::kName, shapes.dump());
    }
    std::set<std::string> written() const {
        std::set<std::string> names;
        for (const auto& entry : fs::recursive_directory_iterator(destination.path())) {
            names.insert(entry.path().lexically_relative(destination.path()).string());
        }
        return names;
    }

    tamsel::testing::OwnCoordinator coordinator;
    platform::ui::FakeChooser chooser;
    json exported = json::array();
    testing::TempDir destination;
};

TEST_F(SelectionExportTest, NothingExportableSelectedOpensNoChooser) {
    LogCapture logs;
    exporter().exportSelectedTolms();
    select(json::array(
        {{{"id", "shape:d"}, {"type", "draw"}, {"x", 0}, {"y", 0}, {"rotation", 0}, {"props", json::object()}}}));
    exporter().exportSelectedTolms();
    EXPECT_TRUE(logs.contains(LogLevel::error, "Failed to export tolms: document picker not available"));
    EXPECT_TRUE(chooser.shown.empty());
    EXPECT_EQ(exported, json::array());
}

TEST_F(SelectionExportTest, ThePagesRequestExportsTheSelectionIntoTheChosenFolder) {
    // The shape's name comes from the page: only its last component names the file.
    select(json::array({imageShape("shape:a", "../../escaped.png"), imageShape("shape:b", "second.png")}));
    coordinator.channel().receive(page::messages::ExportSelectedAsset::kName, "null");
    ASSERT_EQ(chooser.shown.size(), 1u);
    EXPECT_EQ(chooser.shown[0].action, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER);
    chooser.answer(platform::ui::ChooserAnswer{.files = {destination.path()}, .choices = {}});
    ASSERT_TRUE(MainThread::runUntil([&] { return !exported.empty(); }, 10s));
    EXPECT_EQ(exported, json::array({json::array({2, "menu"})}));
    EXPECT_EQ(written(), (std::set<std::string>{"1_escaped.png", "2_second.png"}));
    EXPECT_FALSE(fs::exists(destination.path().parent_path().parent_path() / "escaped.png"));
}

TEST_F(SelectionExportTest, ACancelledExportIsSilentAndAFailedOneIsLogged) {
    select(json::array({imageShape("shape:a", "one.png")}));
    LogCapture logs;
    exporter().exportSelectedTolms();
    // One item's data is read before its save chooser shows.
    ASSERT_TRUE(MainThread::runUntil([&] { return chooser.shown.size() == 1; }, 10s));
    EXPECT_EQ(chooser.shown[0].action, GTK_FILE_CHOOSER_ACTION_SAVE);
    EXPECT_EQ(chooser.shown[0].currentName, "one.png");
    chooser.answer(std::nullopt);
    MainThread::runUntil([] { return false; }, 200ms);
    EXPECT_TRUE(logs.records().empty());
    EXPECT_EQ(exported, json::array());

    // A file that cannot be written: the chosen place is a folder that does not exist.
    exporter().exportSelectedTolms();
    ASSERT_TRUE(MainThread::runUntil([&] { return chooser.shown.size() == 2; }, 10s));
    chooser.answer(platform::ui::ChooserAnswer{.files = {destination.path() / "missing" / "one.png"}, .choices = {}});
    ASSERT_TRUE(MainThread::runUntil([&] { return logs.contains(LogLevel::error, "Export failed: "); }, 10s));
    EXPECT_EQ(exported, json::array());
}

}  // namespace
}  // namespace tamsel::canvas

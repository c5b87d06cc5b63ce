// Collection names are told apart without regard to case, as the menu shows them: a new collection
// named like an existing one in other letters takes the next number, so that no two rows of the
// collection menu read alike.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <string>

#include "e2e/app_driver.hpp"
#include "e2e/app_session.hpp"
#include "support/temp_dir.hpp"

namespace tamsel::testing {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

TEST(CollectionNames, ANewCollectionNamedLikeAnotherInOtherLettersTakesTheNextNumber) {
    TempDir home;
    AppDriver app({home.path(), {}});
    ASSERT_NO_FATAL_FAILURE(startAndLoad(app));
    const fs::path workspace = workspaceFolder(home.path());
    ASSERT_TRUE(fs::exists(workspace / "canvas-main.tldr.json"));

    ASSERT_NO_FATAL_FAILURE(createCollectionFromMenu(app, "MAIN"));

    EXPECT_FALSE(fs::exists(workspace / "canvas-MAIN.tldr.json")) << "a second Main beside the first";
    EXPECT_TRUE(fs::exists(workspace / "canvas-MAIN-2.tldr.json"));
    const auto label = widgetState(app, "toolbar.collectionMenu");
    ASSERT_TRUE(label);
    EXPECT_EQ((*label)["text"], "MAIN 2");

    // Both rows in the menu, each its own.
    ASSERT_TRUE(clickWhenReady(app, "toolbar.collectionMenu"));
    waitForWidget(app, "toolbar.collectionMenu.collection.MAIN-2", shown, 10s);
    const auto first = widgetState(app, "toolbar.collectionMenu.collection.main");
    const auto second = widgetState(app, "toolbar.collectionMenu.collection.MAIN-2");
    ASSERT_TRUE(first && second);
    EXPECT_NE((*first)["text"], (*second)["text"]);
    std::string shot;
    EXPECT_TRUE(app.windowOfWidgetSnapshot("toolbar.collectionMenu.collection.main",
                                           screenshotPath(home.path(), "collection-menu-case"), 10s, &shot))
        << shot;
    EXPECT_EQ(app.quit(30s), 0);
}

}  // namespace
}  // namespace tamsel::testing

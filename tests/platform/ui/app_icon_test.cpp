#include "platform/ui/app_icon.hpp"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <set>
#include <thread>
#include <vector>

#include "platform/ui/symbol_catalogue.hpp"

namespace tamsel::platform::ui {
namespace {

using Case = AppIcon::Case;
using Kind = AppIconSource::Kind;

AppIconSource resolve(Case kind) {
    return AppIcon{kind, IconAccessibility::decorative()}.imageSource();
}

TEST(AppIconTest, EveryCaseResolvesToSomethingTheIconSetDraws) {
    gtk_init();
    ASSERT_EQ(AppIcon::allCases().size(), 102u);
    std::set<std::string_view> caseNames;
    int symbols = 0, assets = 0;
    for (Case kind : AppIcon::allCases()) {
        SCOPED_TRACE(AppIcon::caseName(kind));
        EXPECT_TRUE(caseNames.insert(AppIcon::caseName(kind)).second);
        const AppIcon icon{kind, IconAccessibility::label("Label")};
        const AppIconSource source = icon.imageSource();
        ASSERT_FALSE(source.name.empty());
        EXPECT_EQ(source.accessibility, icon.accessibility);
        if (source.kind == Kind::symbol) {
            ++symbols;
            EXPECT_EQ(SymbolCatalogue::hasSymbol(source.name), true) << SymbolCatalogue::themeIconName(source.name);
        } else {
            ++assets;
            EXPECT_TRUE(std::filesystem::is_regular_file(SymbolCatalogue::assetFile(source.name)));
        }
    }
    EXPECT_EQ(symbols, 85);
    EXPECT_EQ(assets, 17);
    // The icon set draws the preferred background-fill symbol, and its fallback as well.
    EXPECT_EQ(resolve(Case::backgroundFill).name, "paint.bucket.classic");
    EXPECT_EQ(SymbolCatalogue::hasSymbol("drop.fill"), true);
    EXPECT_EQ(SymbolCatalogue::hasSymbol("no.such.symbol"), false);
}

TEST(AppIconTest, CasesResolveToTheirSymbolOrAsset) {
    struct Expected {
        Case kind;
        Kind sourceKind;
        std::string_view name;
    };
    const Expected cases[] = {
        {Case::menu, Kind::symbol, "hamburger"},
        {Case::export_, Kind::symbol, "arrow.up.to.line.compact"},
        {Case::pencil_and_outline, Kind::symbol, "pencil.and.outline"},
        {Case::curved_path, Kind::symbol, "point.topright.arrow.triangle.backward.to.point.bottomleft.scurvepath"},
        {Case::black_background, Kind::symbol, "drop.fill"},
        {Case::ellipse, Kind::symbol, "oval"},
        {Case::waveSpeed, Kind::symbol, "water.waves"},
        // Pairs that share one symbol.
        {Case::one_to_one, Kind::symbol, "square"},
        {Case::square, Kind::symbol, "square"},
        {Case::checkbox_selected, Kind::symbol, "checkmark"},
        {Case::check_box, Kind::symbol, "checkmark"},
        {Case::transparent_background, Kind::asset, "ToolbarButtonIcons/Background/droplet-transparent"},
        {Case::twentyone_to_nine, Kind::asset, "PopoverIcons/AspectRatio/rectangle-21-to-9"},
        {Case::sparkles, Kind::asset, "sparkles"},
        {Case::openAI, Kind::asset, "ServiceIcons/OpenAI"},
        {Case::twentyone_to_nine_text, Kind::asset, "ToolbarButtonIcons/AspectRatio/21-to-9"},
    };
    for (const Expected& c : cases) {
        SCOPED_TRACE(AppIcon::caseName(c.kind));
        const AppIconSource source = resolve(c.kind);
        EXPECT_EQ(source.kind, c.sourceKind);
        EXPECT_EQ(source.name, c.name);
    }
    EXPECT_EQ(AppIcon::caseName(Case::export_), "export");
    EXPECT_EQ(AppIcon::allCases().front(), Case::menu);
    EXPECT_EQ(AppIcon::allCases().back(), Case::twentyone_to_nine_text);
}

// A system whose answers are scripted and whose questions are counted.
struct ScriptedSystem {
    std::map<std::string, std::optional<bool>, std::less<>> answers;
    std::map<std::string, int, std::less<>> asked;
    std::mutex mutex;

    SymbolAvailability::Probe probe() {
        return [this](std::string_view name) -> std::optional<bool> {
            std::lock_guard lock(mutex);
            ++asked[std::string(name)];
            const auto found = answers.find(name);
            return found == answers.end() ? std::optional<bool>(false) : found->second;
        };
    }
};

TEST(AppIconTest, BackgroundFillAsksTheSystemOnceAndFallsBack) {
    struct Scenario {
        std::optional<bool> answer;
        std::string_view symbol;
        int asked;  // after resolving twice
    };
    for (const Scenario& s : {Scenario{true, "paint.bucket.classic", 1}, Scenario{false, "drop.fill", 1},
                              // Without a display nothing is learnt: the next resolution asks again.
                              Scenario{std::nullopt, "drop.fill", 2}}) {
        ScriptedSystem system;
        system.answers["paint.bucket.classic"] = s.answer;
        SymbolAvailability availability(system.probe());
        const AppIcon icon{Case::backgroundFill, IconAccessibility::label("Fill")};
        for (int i = 0; i < 2; ++i) {
            const AppIconSource source = icon.imageSource(availability);
            EXPECT_EQ(source.kind, Kind::symbol);
            EXPECT_EQ(source.name, s.symbol);
            EXPECT_EQ(source.accessibility, IconAccessibility::label("Fill"));
        }
        EXPECT_EQ(system.asked["paint.bucket.classic"], s.asked);
        EXPECT_EQ(system.asked.size(), 1u);  // the fallback itself is never asked about
    }
}

TEST(AppIconTest, EachSymbolIsAskedAboutOnceUnderConcurrentUse) {
    ScriptedSystem system;
    system.answers["a"] = true;
    system.answers["b"] = false;
    SymbolAvailability availability(system.probe());
    std::atomic<int> wrong = 0;
    std::vector<std::jthread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 200; ++i) {
                if (availability.availableSymbolName("a", "x") != "a") ++wrong;
                if (availability.availableSymbolName("b", "y") != "y") ++wrong;
            }
        });
    }
    threads.clear();
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(system.asked["a"], 1);
    EXPECT_EQ(system.asked["b"], 1);
}

}  // namespace
}  // namespace tamsel::platform::ui

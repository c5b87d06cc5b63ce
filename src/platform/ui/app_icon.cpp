#include "platform/ui/app_icon.hpp"

#include <array>

#include "platform/ui/symbol_catalogue.hpp"

namespace tamsel::platform::ui {

namespace {

using Case = AppIcon::Case;

enum class Drawn { symbol, asset, preferredSymbol };

struct Entry {
    Case kind;
    std::string_view caseName;
    Drawn drawn;
    std::string_view name;
};

constexpr std::string_view kBackgroundFillSymbol = "paint.bucket.classic";
constexpr std::string_view kBackgroundFillFallback = "drop.fill";

#define TAMSEL_ICON(name) Case::name, #name
// A case whose enumerator had to differ from its name (a keyword) keeps its name here.
#define TAMSEL_ICON_AS(name, spelled) Case::name, spelled

constexpr std::array<Entry, AppIcon::caseCount> kEntries{{
    {TAMSEL_ICON(menu), Drawn::symbol, "hamburger"},
    {TAMSEL_ICON(sidebar), Drawn::symbol, "sidebar.right"},
    {TAMSEL_ICON(info), Drawn::symbol, "info"},
    {TAMSEL_ICON(trash), Drawn::symbol, "trash"},
    {TAMSEL_ICON(lock), Drawn::symbol, "lock.fill"},
    {TAMSEL_ICON(warning), Drawn::symbol, "exclamationmark.triangle.fill"},
    {TAMSEL_ICON(more), Drawn::symbol, "ellipsis"},
    {TAMSEL_ICON(search), Drawn::symbol, "magnifyingglass"},
    {TAMSEL_ICON(share), Drawn::symbol, "square.and.arrow.up"},
    {TAMSEL_ICON_AS(export_, "export"), Drawn::symbol, "arrow.up.to.line.compact"},
    {TAMSEL_ICON(settings), Drawn::symbol, "gearshape"},
    {TAMSEL_ICON(gear), Drawn::symbol, "gear"},
    {TAMSEL_ICON(pencil_and_outline), Drawn::symbol, "pencil.and.outline"},
    {TAMSEL_ICON(magic_wand), Drawn::symbol, "wand.and.sparkles.inverse"},
    {TAMSEL_ICON(curved_path), Drawn::symbol, "point.topright.arrow.triangle.backward.to.point.bottomleft.scurvepath"},
    {TAMSEL_ICON(backgroundFill), Drawn::preferredSymbol, kBackgroundFillSymbol},
    {TAMSEL_ICON(black_background), Drawn::symbol, "drop.fill"},
    {TAMSEL_ICON(white_background), Drawn::symbol, "drop"},
    {TAMSEL_ICON(transparent_background), Drawn::asset, "ToolbarButtonIcons/Background/droplet-transparent"},
    {TAMSEL_ICON(aspectRatio), Drawn::symbol, "aspectratio"},
    {TAMSEL_ICON(one_to_one), Drawn::symbol, "square"},
    {TAMSEL_ICON(three_to_four), Drawn::symbol, "rectangle.ratio.3.to.4"},
    {TAMSEL_ICON(four_to_three), Drawn::symbol, "rectangle.ratio.4.to.3"},
    {TAMSEL_ICON(four_to_five), Drawn::symbol, "rectangle.portrait"},
    {TAMSEL_ICON(nine_to_sixteen), Drawn::symbol, "rectangle.ratio.9.to.16"},
    {TAMSEL_ICON(sixteen_to_nine), Drawn::symbol, "rectangle.ratio.16.to.9"},
    {TAMSEL_ICON(twentyone_to_nine), Drawn::asset, "PopoverIcons/AspectRatio/rectangle-21-to-9"},
    {TAMSEL_ICON(workspace), Drawn::symbol, "folder"},
    {TAMSEL_ICON(collection), Drawn::symbol, "square.grid.2x2"},
    {TAMSEL_ICON(canvas), Drawn::asset, "NavigationIcons/Canvas"},
    {TAMSEL_ICON(fit), Drawn::symbol, "arrow.down.right.and.arrow.up.left.rectangle"},
    {TAMSEL_ICON(fill), Drawn::symbol, "arrow.down.backward.and.arrow.up.forward.rectangle"},
    {TAMSEL_ICON(eyedropper), Drawn::symbol, "eyedropper"},
    {TAMSEL_ICON(text_align_left), Drawn::symbol, "text.alignleft"},
    {TAMSEL_ICON(text_align_right), Drawn::symbol, "text.alignright"},
    {TAMSEL_ICON(text_align_center), Drawn::symbol, "text.aligncenter"},
    {TAMSEL_ICON(align_top), Drawn::symbol, "text.justify.top"},
    {TAMSEL_ICON(align_middle), Drawn::symbol, "text.justify.center"},
    {TAMSEL_ICON(align_bottom), Drawn::symbol, "text.justify.bottom"},
    {TAMSEL_ICON(text), Drawn::symbol, "character"},
    {TAMSEL_ICON(image), Drawn::symbol, "photo"},
    {TAMSEL_ICON(video), Drawn::symbol, "film"},
    {TAMSEL_ICON(videos), Drawn::symbol, "film.stack"},
    {TAMSEL_ICON(videoWithReferences), Drawn::asset, "ToolbarButtonIcons/video-with-references"},
    {TAMSEL_ICON(checkbox_selected), Drawn::symbol, "checkmark"},
    {TAMSEL_ICON(chevron_up), Drawn::symbol, "chevron.up"},
    {TAMSEL_ICON(chevron_down), Drawn::symbol, "chevron.down"},
    {TAMSEL_ICON(chevron_left), Drawn::symbol, "chevron.left"},
    {TAMSEL_ICON(chevron_right), Drawn::symbol, "chevron.right"},
    {TAMSEL_ICON(pointer), Drawn::symbol, "cursorarrow"},
    {TAMSEL_ICON(textfield), Drawn::symbol, "t.square"},
    {TAMSEL_ICON(marker), Drawn::symbol, "pencil.tip"},
    {TAMSEL_ICON(shapes), Drawn::symbol, "square.on.circle"},
    {TAMSEL_ICON(line), Drawn::symbol, "line.diagonal"},
    {TAMSEL_ICON(add_media), Drawn::symbol, "photo.badge.plus"},
    {TAMSEL_ICON(screen_capture), Drawn::symbol, "camera"},
    {TAMSEL_ICON(pause_all_videos), Drawn::symbol, "pause.rectangle"},
    {TAMSEL_ICON(play_all_videos), Drawn::symbol, "play.rectangle"},
    {TAMSEL_ICON(scale), Drawn::symbol, "arrow.up.and.down.and.arrow.left.and.right"},
    {TAMSEL_ICON(measurement), Drawn::symbol, "ruler"},
    {TAMSEL_ICON(rotate_left), Drawn::symbol, "arrow.counterclockwise"},
    {TAMSEL_ICON(rotate_right), Drawn::symbol, "arrow.clockwise"},
    {TAMSEL_ICON(undo), Drawn::symbol, "arrow.uturn.backward"},
    {TAMSEL_ICON(redo), Drawn::symbol, "arrow.uturn.forward"},
    {TAMSEL_ICON(zoom_in), Drawn::symbol, "plus.magnifyingglass"},
    {TAMSEL_ICON(zoom_out), Drawn::symbol, "minus.magnifyingglass"},
    {TAMSEL_ICON(zoom_fit), Drawn::symbol, "arrow.up.left.and.arrow.down.right"},
    {TAMSEL_ICON(square), Drawn::symbol, "square"},
    {TAMSEL_ICON(square_fill), Drawn::symbol, "square.fill"},
    {TAMSEL_ICON(circle), Drawn::symbol, "circle"},
    {TAMSEL_ICON(rectangle), Drawn::symbol, "rectangle"},
    {TAMSEL_ICON(ellipse), Drawn::symbol, "oval"},
    {TAMSEL_ICON(triangle), Drawn::symbol, "triangle"},
    {TAMSEL_ICON(diamond), Drawn::symbol, "diamond"},
    {TAMSEL_ICON(pentagon), Drawn::symbol, "pentagon"},
    {TAMSEL_ICON(hexagon), Drawn::symbol, "hexagon"},
    {TAMSEL_ICON(octagon), Drawn::symbol, "octagon"},
    {TAMSEL_ICON(star), Drawn::symbol, "star"},
    {TAMSEL_ICON(rhombus), Drawn::symbol, "rhombus"},
    {TAMSEL_ICON(cloud), Drawn::symbol, "cloud"},
    {TAMSEL_ICON(trapezoid), Drawn::symbol, "trapezoid"},
    {TAMSEL_ICON(heart), Drawn::symbol, "heart"},
    {TAMSEL_ICON(arrow_right), Drawn::symbol, "arrow.right"},
    {TAMSEL_ICON(arrow_left), Drawn::symbol, "arrow.left"},
    {TAMSEL_ICON(arrow_up), Drawn::symbol, "arrow.up"},
    {TAMSEL_ICON(arrow_down), Drawn::symbol, "arrow.down"},
    {TAMSEL_ICON(x_box), Drawn::symbol, "xmark.square"},
    {TAMSEL_ICON(check_box), Drawn::symbol, "checkmark"},
    {TAMSEL_ICON(sparkles), Drawn::asset, "sparkles"},
    {TAMSEL_ICON(openAI), Drawn::asset, "ServiceIcons/OpenAI"},
    {TAMSEL_ICON(runway), Drawn::asset, "ServiceIcons/Runway"},
    {TAMSEL_ICON(gemini), Drawn::asset, "ServiceIcons/Gemini"},
    {TAMSEL_ICON(waveSpeed), Drawn::symbol, "water.waves"},
    {TAMSEL_ICON(hifi), Drawn::asset, "ToolbarButtonIcons/ToggleIcons/HiFi"},
    {TAMSEL_ICON(lofi), Drawn::asset, "ToolbarButtonIcons/ToggleIcons/LoFi"},
    {TAMSEL_ICON(one_to_one_text), Drawn::asset, "ToolbarButtonIcons/AspectRatio/1-to-1"},
    {TAMSEL_ICON(three_to_four_text), Drawn::asset, "ToolbarButtonIcons/AspectRatio/3-to-4"},
    {TAMSEL_ICON(four_to_three_text), Drawn::asset, "ToolbarButtonIcons/AspectRatio/4-to-3"},
    {TAMSEL_ICON(four_to_five_text), Drawn::asset, "ToolbarButtonIcons/AspectRatio/4-to-5"},
    {TAMSEL_ICON(nine_to_sixteen_text), Drawn::asset, "ToolbarButtonIcons/AspectRatio/9-to-16"},
    {TAMSEL_ICON(sixteen_to_nine_text), Drawn::asset, "ToolbarButtonIcons/AspectRatio/16-to-9"},
    {TAMSEL_ICON(twentyone_to_nine_text), Drawn::asset, "ToolbarButtonIcons/AspectRatio/21-to-9"},
}};

#undef TAMSEL_ICON
#undef TAMSEL_ICON_AS

constexpr bool entriesFollowTheCases() {
    for (std::size_t i = 0; i < kEntries.size(); ++i)
        if (static_cast<std::size_t>(kEntries[i].kind) != i) return false;
    return static_cast<std::size_t>(Case::twentyone_to_nine_text) + 1 == AppIcon::caseCount;
}
static_assert(entriesFollowTheCases(), "one entry per case, in the order of the cases");

constexpr std::array<Case, AppIcon::caseCount> makeAllCases() {
    std::array<Case, AppIcon::caseCount> cases{};
    for (std::size_t i = 0; i < cases.size(); ++i) cases[i] = kEntries[i].kind;
    return cases;
}
constexpr std::array<Case, AppIcon::caseCount> kAllCases = makeAllCases();

const Entry& entryOf(Case kind) {
    return kEntries[static_cast<std::size_t>(kind)];
}

}  // namespace

SymbolAvailability::SymbolAvailability(Probe probe) : probe_(std::move(probe)) {}

std::string SymbolAvailability::availableSymbolName(std::string_view preferred, std::string_view fallback) {
    // The lock is held across the question so that no name is ever asked twice.
    std::lock_guard lock(mutex_);
    const std::string key(preferred);
    if (const auto known = known_.find(key); known != known_.end())
        return std::string(known->second ? preferred : fallback);
    const std::optional<bool> exists = probe_(preferred);
    if (!exists) return std::string(fallback);
    known_.emplace(key, *exists);
    return std::string(*exists ? preferred : fallback);
}

SymbolAvailability& SymbolAvailability::shared() {
    static SymbolAvailability availability(
        [](std::string_view symbolName) { return SymbolCatalogue::hasSymbol(symbolName); });
    return availability;
}

std::span<const Case> AppIcon::allCases() {
    return kAllCases;
}

std::string_view AppIcon::caseName(Case kind) {
    return entryOf(kind).caseName;
}

AppIconSource AppIcon::imageSource() const {
    return imageSource(SymbolAvailability::shared());
}

AppIconSource AppIcon::imageSource(SymbolAvailability& availability) const {
    const Entry& entry = entryOf(kind);
    switch (entry.drawn) {
        case Drawn::symbol:
            return {AppIconSource::Kind::symbol, std::string(entry.name), accessibility};
        case Drawn::asset:
            return {AppIconSource::Kind::asset, std::string(entry.name), accessibility};
        case Drawn::preferredSymbol:
            return {AppIconSource::Kind::symbol, availability.availableSymbolName(entry.name, kBackgroundFillFallback),
                    accessibility};
    }
    return {};
}

}  // namespace tamsel::platform::ui

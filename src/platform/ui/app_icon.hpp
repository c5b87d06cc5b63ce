#pragma once

// Every icon the native interface shows, by name, and how each is drawn: a symbol of the icon set
// (the icon theme, or the application's own drawing under the symbol's name) or an image asset of
// the application's resources. Resolution may run on any thread.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

namespace tamsel::platform::ui {

// How assistive technology sees an icon: under a label, or not at all.
struct IconAccessibility {
    enum class Kind { label, decorative };
    Kind kind = Kind::decorative;
    std::string text;  // the label; empty when decorative

    static IconAccessibility label(std::string text) { return {Kind::label, std::move(text)}; }
    static IconAccessibility decorative() { return {Kind::decorative, {}}; }
    bool operator==(const IconAccessibility&) const = default;
};

// A resolved icon: a symbol name or an asset name, with the icon's accessibility.
struct AppIconSource {
    enum class Kind { symbol, asset };
    Kind kind = Kind::symbol;
    std::string name;
    IconAccessibility accessibility;
    bool operator==(const AppIconSource&) const = default;
};

// Which symbols the icon set can draw, each asked of the system at most once per process.
class SymbolAvailability {
public:
    // Answers whether the system draws the symbol, or nothing when it cannot be asked yet (no
    // display): such an answer is not remembered.
    using Probe = std::function<std::optional<bool>(std::string_view symbolName)>;

    explicit SymbolAvailability(Probe probe);

    // The preferred symbol when the system has it, else the fallback.
    std::string availableSymbolName(std::string_view preferred, std::string_view fallback);

    // The process-wide table, asking the default display's icon theme. What that theme draws is a
    // fact of the display, which GTK itself keeps by display rather than hands to each widget; the
    // icon views resolve their icon as they are made, from the icon alone.
    static SymbolAvailability& shared();

private:
    Probe probe_;
    std::mutex mutex_;
    std::unordered_map<std::string, bool> known_;
};

struct AppIcon {
    // In this order; `export_` because `export` is a keyword.
    enum class Case : std::uint8_t {
        menu,
        sidebar,
        info,
        trash,
        lock,
        warning,
        more,
        search,
        share,
        export_,
        settings,
        gear,
        pencil_and_outline,
        magic_wand,
        curved_path,
        backgroundFill,
        black_background,
        white_background,
        transparent_background,
        aspectRatio,
        one_to_one,
        three_to_four,
        four_to_three,
        four_to_five,
        nine_to_sixteen,
        sixteen_to_nine,
        twentyone_to_nine,
        workspace,
        collection,
        canvas,
        fit,
        fill,
        eyedropper,
        text_align_left,
        text_align_right,
        text_align_center,
        align_top,
        align_middle,
        align_bottom,
        text,
        image,
        video,
        videos,
        videoWithReferences,
        checkbox_selected,
        chevron_up,
        chevron_down,
        chevron_left,
        chevron_right,
        pointer,
        textfield,
        marker,
        shapes,
        line,
        add_media,
        screen_capture,
        pause_all_videos,
        play_all_videos,
        scale,
        measurement,
        rotate_left,
        rotate_right,
        undo,
        redo,
        zoom_in,
        zoom_out,
        zoom_fit,
        square,
        square_fill,
        circle,
        rectangle,
        ellipse,
        triangle,
        diamond,
        pentagon,
        hexagon,
        octagon,
        star,
        rhombus,
        cloud,
        trapezoid,
        heart,
        arrow_right,
        arrow_left,
        arrow_up,
        arrow_down,
        x_box,
        check_box,
        sparkles,
        openAI,
        runway,
        gemini,
        waveSpeed,
        hifi,
        lofi,
        one_to_one_text,
        three_to_four_text,
        four_to_three_text,
        four_to_five_text,
        nine_to_sixteen_text,
        sixteen_to_nine_text,
        twentyone_to_nine_text,
    };
    static constexpr std::size_t caseCount = 102;

    Case kind;
    IconAccessibility accessibility;

    bool operator==(const AppIcon&) const = default;

    static std::span<const Case> allCases();
    static std::string_view caseName(Case kind);

    // The symbol or asset that draws this icon. backgroundFill prefers "paint.bucket.classic" and
    // falls back to "drop.fill" where the system lacks it.
    AppIconSource imageSource() const;
    AppIconSource imageSource(SymbolAvailability& availability) const;
};

}  // namespace tamsel::platform::ui

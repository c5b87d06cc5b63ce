#pragma once

// Three small views that the settings pages and the onboarding's pass entry share: a message line
// with its icon, the card around a page's content, and one large figure under its caption.

#include <gtkmm.h>

#include <optional>
#include <string>

namespace tamsel::ui {

// An error or an information line: the icon and the text in one colour, the text wrapping to as
// many lines as it needs. The pages give each message its own widget name.
class SettingsMessage : public Gtk::Box {
public:
    enum class MessageType { error, information };

    // Any value with a textual description: a page passes its service's error.
    template <class Message>
    requires requires(const Message& message) { message.message(); }
    SettingsMessage(const Message& message, MessageType type) : SettingsMessage(std::string(message.message()), type) {}
    SettingsMessage(std::string message, MessageType type);

    const std::string& message() const { return message_; }
    MessageType type() const { return type_; }

    static const char* symbolName(MessageType type);

private:
    std::string message_;
    MessageType type_;
    Gtk::Image icon_;
    Gtk::Label text_;
};

// A card with rounded corners, padded by 20 points, filling the width with its content at the
// leading edge.
class SettingsSection : public Gtk::Box {
public:
    // `content` must be managed or outlive the section.
    explicit SettingsSection(Gtk::Widget& content);
    static constexpr const char* kCssClass = "tamsel-settings-section";
};

// A caption above one large figure: an amount of money in `currencyCode`, or a plain number with
// at most two fraction digits, written in the user's locale.
class SettingsUsage : public Gtk::Box {
public:
    SettingsUsage(std::string title, double value, std::optional<std::string> currencyCode);

    // The figure as the view writes it, in the given locale ("" is the user's).
    static std::string formattedValue(double value, const std::optional<std::string>& currencyCode,
                                      const std::string& locale = "");

    const std::string& title() const { return title_; }
    Gtk::Label& figure() { return figure_; }

private:
    std::string title_;
    Gtk::Label caption_;
    Gtk::Label figure_;
};

}  // namespace tamsel::ui

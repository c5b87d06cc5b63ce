#include "ui/settings/key_input_event.hpp"

#include <string>

namespace tamsel::ui {

void captureKeyInput(KeyType type, bool success, accounts::AnalyticsClient& client) {
    // The client carries texts, integers and Booleans: the key type travels as its raw value.
    client.capture(kKeyInputEvent, {{"type", std::string(accounts::Analytics::rawValue(type))}, {"success", success}});
}

}  // namespace tamsel::ui

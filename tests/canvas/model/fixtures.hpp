#pragma once

#include <fstream>
#include <sstream>
#include <string>

// Snapshots written by a real tldraw editor (web/scripts/make-fixtures.test.ts).
inline std::string readCanvasFixture(const std::string& name) {
    std::ifstream in(std::string(TAMSEL_SOURCE_DIR) + "/tests/fixtures/canvas/" + name, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

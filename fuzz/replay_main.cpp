// The fuzz targets' main() without libFuzzer: runs every file named on the command line, and every
// file in every folder named there, once through LLVMFuzzerTestOneInput, in name order. CTest runs
// each target over its seeds this way with the normal compiler, so the targets keep building and
// keep passing their seeds between fuzzing runs. A failed check aborts, as under the fuzzer.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

int main(int argc, char* argv[]) {
    namespace fs = std::filesystem;
    std::vector<fs::path> inputs;
    for (int i = 1; i < argc; ++i) {
        const fs::path given = argv[i];
        std::error_code error;
        if (!fs::is_directory(given, error)) {
            inputs.push_back(given);
            continue;
        }
        for (const auto& entry : fs::directory_iterator(given, error)) {
            if (entry.is_regular_file()) inputs.push_back(entry.path());
        }
        if (error) {
            std::fprintf(stderr, "cannot list %s: %s\n", given.c_str(), error.message().c_str());
            return 1;
        }
    }
    if (inputs.empty()) {
        std::fprintf(stderr, "usage: %s FILE-OR-FOLDER... (no input found)\n", argc > 0 ? argv[0] : "replay");
        return 2;
    }
    std::ranges::sort(inputs);
    for (const fs::path& input : inputs) {
        std::ifstream in(input, std::ios::binary);
        if (!in) {
            std::fprintf(stderr, "cannot read %s\n", input.c_str());
            return 1;
        }
        // Exactly the input's bytes, as the fuzzer hands them over: no terminator behind them that
        // could hide a read past the end.
        const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        std::fprintf(stderr, "replaying %s\n", input.c_str());
        LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
    }
    std::printf("%zu inputs replayed\n", inputs.size());
    return 0;
}

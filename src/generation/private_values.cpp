#include "generation/private_values.hpp"

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/percent_encoding.hpp"
#include "records/tolm_meta.hpp"

namespace tamsel::generation {

namespace {

bool isBlank(std::string_view text) {
    return text.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

// The value, and its form inside a JSON string where that differs (a provider quoting its request
// body writes a line break as "\n", a quote as "\"").
void learn(platform::SecretRedactor& redactor, const std::string& value) {
    if (isBlank(value)) {
        return;
    }
    redactor.add(value);
    const std::string quoted = nlohmann::json(value).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    redactor.add(std::string_view(quoted).substr(1, quoted.size() - 2));
}

void learnPath(platform::SecretRedactor& redactor, const std::string& path) {
    learn(redactor, path);
    learn(redactor, platform::percentEncodePath(path));
}

// A file URL's path, both as the URL writes it and decoded.
void learnFileURL(platform::SecretRedactor& redactor, const std::string& url) {
    constexpr std::string_view scheme = "file://";
    if (!url.starts_with(scheme)) {
        return;
    }
    learn(redactor, url);
    const std::string_view rest = std::string_view(url).substr(scheme.size());
    const std::size_t slash = rest.find('/');
    if (slash == std::string_view::npos) {
        return;
    }
    const std::string_view encoded = rest.substr(slash);
    learn(redactor, std::string(encoded));
    if (const std::optional<std::string> path = platform::percentDecode(encoded)) {
        learn(redactor, *path);
    }
}

}  // namespace

void learnPrivateValues(platform::SecretRedactor& redactor, const std::vector<records::Tolm>& items,
                        const std::filesystem::path& workspaceFolder) {
    for (const records::Tolm& item : items) {
        if (item.kind == records::Tolm::Kind::text) {
            learn(redactor, item.dataRef);
        } else {
            learnFileURL(redactor, item.dataRef);
        }
        if (const auto original = item.meta.find(records::metaKey::kOriginalLocationPath);
            original != item.meta.end()) {
            learnPath(redactor, original->second);
        }
        if (const auto file = item.meta.find(records::metaKey::kFileURL); file != item.meta.end()) {
            learnFileURL(redactor, file->second);
        }
    }
    for (std::string folder : {workspaceFolder.string(), workspaceFolder.lexically_normal().string()}) {
        while (folder.size() > 1 && folder.back() == '/') {
            folder.pop_back();
        }
        // The root, or no folder at all, would stand in every path.
        if (folder.size() > 1) {
            learnPath(redactor, folder);
        }
    }
}

}  // namespace tamsel::generation

#pragma once

// The credential values one job sends (the user's key, the pass's bearer token), kept so that
// every text the job writes, logs or shows can be cleaned of them by value. Redacting headers by
// name is not enough: a provider may echo the credential back in its answer ("Incorrect API key
// provided: sk-…", an error page repeating the request's headers), and from there it would reach
// the job folder, the log and the canvas.
//
//   auto secrets = std::make_shared<SecretRedactor>();
//   secrets->add(key);                                // once the job's credential is chosen
//   writeFile(path, secrets->redact(reply));          // "Incorrect API key provided: <redacted>"
//
// Safe to use from several threads.

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace tamsel::platform {

class SecretRedactor {
public:
    SecretRedactor() = default;
    explicit SecretRedactor(const std::vector<std::string>& secrets);
    SecretRedactor(const SecretRedactor&) = delete;
    SecretRedactor& operator=(const SecretRedactor&) = delete;

    // Learns one more value; an empty one, which would stand everywhere, is ignored.
    void add(std::string_view secret);
    void add(const std::vector<std::string>& secrets);

    // The text with every occurrence of a learned value written as "<redacted>" (the longest
    // values first, so that no part of a longer one is left showing).
    std::string redact(std::string_view text) const;
    // Every text in the value redacted: its strings and its member names, at every depth.
    nlohmann::json redactJson(const nlohmann::json& value) const;
    nlohmann::ordered_json redactJson(const nlohmann::ordered_json& value) const;

private:
    std::vector<std::string> snapshot() const;

    mutable std::mutex mutex_;
    // Longest first.
    std::vector<std::string> secrets_;
};

}  // namespace tamsel::platform

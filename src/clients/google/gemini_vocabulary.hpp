#pragma once

// The words the application's Google client shares with its callers: the two bases it sends to,
// the aspect ratios and person setting the Gemini and Veo models take, and the client's errors.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "records/job_errors.hpp"

namespace tamsel::clients {

// The provider's API base, for requests made with the user's own key. Ends with "/".
std::string_view geminiAPIBaseURL();
// The maker's metered proxy, for requests paid with the Vantapass. Ends with "/".
std::string_view geminiProxyBaseURL();

// The aspect ratios the Gemini image models accept; allCases<GeminiImageRatio>() lists them in
// this order, which the ratio pickers' tie rule depends on.
enum class GeminiImageRatio { r1x1, r2x3, r3x2, r3x4, r4x3, r4x5, r5x4, r9x16, r16x9, r21x9 };

constexpr auto enumCases(GeminiImageRatio) {
    using R = GeminiImageRatio;
    return std::array{
        std::pair{R::r1x1, std::string_view("1:1")},   std::pair{R::r2x3, std::string_view("2:3")},
        std::pair{R::r3x2, std::string_view("3:2")},   std::pair{R::r3x4, std::string_view("3:4")},
        std::pair{R::r4x3, std::string_view("4:3")},   std::pair{R::r4x5, std::string_view("4:5")},
        std::pair{R::r5x4, std::string_view("5:4")},   std::pair{R::r9x16, std::string_view("9:16")},
        std::pair{R::r16x9, std::string_view("16:9")}, std::pair{R::r21x9, std::string_view("21:9")},
    };
}

// The two shapes a Veo video may have.
enum class GeminiVideoRatio { r16x9, r9x16 };

constexpr auto enumCases(GeminiVideoRatio) {
    return std::array{
        std::pair{GeminiVideoRatio::r16x9, std::string_view("16:9")},
        std::pair{GeminiVideoRatio::r9x16, std::string_view("9:16")},
    };
}

enum class GeminiPersonGeneration { allowAll, allowAdult };

constexpr auto enumCases(GeminiPersonGeneration) {
    return std::array{
        std::pair{GeminiPersonGeneration::allowAll, std::string_view("allow_all")},
        std::pair{GeminiPersonGeneration::allowAdult, std::string_view("allow_adult")},
    };
}

// The client's own failures, beside the job errors it also raises.
class GeminiError {
public:
    enum class Case { invalidResponse, apiError, taskFailed, timeout, textOnly, couponTooLow, cancelled };

    static GeminiError invalidResponse(std::string message);
    // `message` is the service's own text where its answer had one, else "HTTP " and the status.
    static GeminiError apiError(std::string message, std::int64_t statusCode, std::string responseData);
    static GeminiError taskFailed(std::string message);
    static GeminiError timeout(std::string message);
    static GeminiError textOnly(std::string message, std::string responseData = {});
    static GeminiError couponTooLow();
    static GeminiError cancelled();

    Case errorCase() const { return case_; }
    const std::string& detail() const { return message_; }
    std::int64_t statusCode() const { return statusCode_; }
    const std::string& responseData() const { return responseData_; }

    // "Gemini API error (401): API key not valid.", "Vantapass balance is too low. Call us!".
    std::string message() const;

    friend bool operator==(const GeminiError&, const GeminiError&) = default;

private:
    GeminiError(Case c, std::string message) : case_(c), message_(std::move(message)) {}

    Case case_;
    std::string message_;
    std::int64_t statusCode_ = 0;
    std::string responseData_;
};

// What a Gemini exchange fails with.
using GeminiFailure = std::variant<records::LLMError, GeminiError>;

std::string failureDescription(const GeminiFailure& failure);

}  // namespace tamsel::clients

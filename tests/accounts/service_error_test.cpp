#include "accounts/service_error.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "platform/enum_text.hpp"
#include "platform/json_record.hpp"

namespace tamsel::accounts {
namespace {

std::expected<ServiceError, platform::JsonError> decode(std::string_view text) {
    const auto document = platform::parseJson(text);
    EXPECT_TRUE(document.has_value()) << text;
    return ServiceError::fromJson(platform::JsonValue(*document));
}

std::expected<KeychainError, platform::JsonError> decodeKeychain(std::string_view text) {
    const auto document = platform::parseJson(text);
    EXPECT_TRUE(document.has_value()) << text;
    return KeychainError::fromJson(platform::JsonValue(*document));
}

TEST(ServiceErrorTest, DescriptionsInCaseOrder) {
    const std::pair<ServiceError, std::string_view> rows[] = {
        {ServiceError::notSet(), "Key is not set"},
        {ServiceError::expired(), "Key has expired"},
        {ServiceError::insufficientFunds(), "Insufficient funds"},
        {ServiceError::encodingError("bad value"), "Error encoding request body: bad value"},
        {ServiceError::notFound(), "Key not found by the service"},
        {ServiceError::networkError(), "Network error occurred"},
        {ServiceError::decodeError("{}", "missing id"), "Failed to decode response"},
        {ServiceError::invalidUrl(), "Invalid URL"},
        {ServiceError::unexpectedStatus(-7), "Unexpected server response status: -7"},
        {ServiceError::clientError(404), "Client error with status 404"},
        {ServiceError::serverError(503), "Server error with status 503"},
        {ServiceError::pipelineError("Authentication failed"), "Authentication failed"},
        {ServiceError::keychainError(KeychainError::notFound()), "Keychain error - Keychain item not found"},
    };
    const auto kinds = platform::allCases<ServiceError::Kind>();
    ASSERT_EQ(kinds.size(), std::size(rows));
    for (std::size_t i = 0; i < kinds.size(); ++i) {
        SCOPED_TRACE(platform::rawValue(kinds[i]));
        EXPECT_EQ(rows[i].first.kind(), kinds[i]);
        EXPECT_EQ(rows[i].first.message(), rows[i].second);
    }
}

TEST(ServiceErrorTest, StatusRanges) {
    const std::pair<std::int64_t, std::optional<ServiceError>> rows[] = {
        {100, std::nullopt},
        {200, std::nullopt},
        {299, std::nullopt},
        {99, ServiceError::unexpectedStatus(99)},
        {0, ServiceError::unexpectedStatus(0)},
        {-1, ServiceError::unexpectedStatus(-1)},
        {300, ServiceError::unexpectedStatus(300)},
        {399, ServiceError::unexpectedStatus(399)},
        {400, ServiceError::clientError(400)},
        {499, ServiceError::clientError(499)},
        {500, ServiceError::serverError(500)},
        {599, ServiceError::serverError(599)},
        {600, ServiceError::unexpectedStatus(600)},
        {std::numeric_limits<std::int64_t>::max(),
         ServiceError::unexpectedStatus(std::numeric_limits<std::int64_t>::max())},
    };
    for (const auto& [status, expected] : rows) {
        EXPECT_EQ(ServiceError::fromStatus(status), expected) << status;
    }
}

TEST(ServiceErrorTest, EqualityComparesCaseAndPayload) {
    EXPECT_NE(ServiceError::decodeError(std::nullopt, "x"), ServiceError::decodeError("", "x"));
    EXPECT_EQ(ServiceError::decodeError(std::nullopt, "x"), ServiceError::decodeError(std::nullopt, "x"));
    EXPECT_NE(ServiceError::clientError(404), ServiceError::serverError(404));
    EXPECT_NE(ServiceError::clientError(404), ServiceError::clientError(403));
    EXPECT_EQ(ServiceError::keychainError(KeychainError::error(-25300)),
              ServiceError::keychainError(KeychainError::error(-25300)));
    EXPECT_NE(ServiceError::keychainError(KeychainError::error(-25300)),
              ServiceError::keychainError(KeychainError::error(-25299)));
    EXPECT_NE(ServiceError::pipelineError("a"), ServiceError::encodingError("a"));
}

TEST(ServiceErrorTest, DecodesOneCaseMember) {
    const std::pair<std::string_view, ServiceError> rows[] = {
        {R"({"clientError":{"status":404}})", ServiceError::clientError(404)},
        {R"({"serverError":{"status":500,"extra":true}})", ServiceError::serverError(500)},
        {R"({"unexpectedStatus":{"status":-3}})", ServiceError::unexpectedStatus(-3)},
        {R"({"decodeError":{"error":"x"}})", ServiceError::decodeError(std::nullopt, "x")},
        {R"({"decodeError":{"responseBody":null,"error":"x"}})", ServiceError::decodeError(std::nullopt, "x")},
        {R"({"decodeError":{"responseBody":"","error":"x"}})", ServiceError::decodeError("", "x")},
        {R"({"encodingError":{"error":"nan"}})", ServiceError::encodingError("nan")},
        {R"({"pipelineError":{"_0":"Rate limited"}})", ServiceError::pipelineError("Rate limited")},
        {R"({"keychainError":{"_0":{"error":{"_0":-25300}}}})",
         ServiceError::keychainError(KeychainError::error(-25300))},
        {R"({"keychainError":{"_0":{"notUUID":{}}}})", ServiceError::keychainError(KeychainError::notUUID())},
        {R"({"notSet":{}})", ServiceError::notSet()},
        {R"({"note":"x","expired":{}})", ServiceError::expired()},
        {R"({"invalidUrl":{"ignored":1}})", ServiceError::invalidUrl()},
    };
    for (const auto& [text, expected] : rows) {
        const auto decoded = decode(text);
        ASSERT_TRUE(decoded.has_value()) << text << ": " << decoded.error().message();
        EXPECT_EQ(*decoded, expected) << text;
    }
}

TEST(ServiceErrorTest, RefusesMalformedForms) {
    for (const std::string_view text : {"{}", R"({"notSet":{},"expired":{}})", R"({"note":{}})"}) {
        const auto decoded = decode(text);
        ASSERT_FALSE(decoded.has_value()) << text;
        EXPECT_NE(decoded.error().message().find("Invalid number of keys found, expected one."), std::string::npos)
            << decoded.error().message();
    }
    for (const std::string_view text : {
             R"({"notSet":true})",
             R"({"clientError":{}})",
             R"({"clientError":{"status":"404"}})",
             R"({"clientError":{"status":1.5}})",
             R"({"decodeError":{"responseBody":"x"}})",
             R"({"pipelineError":{"_0":3}})",
             R"({"keychainError":{"_0":{}}})",
             R"({"keychainError":{"_0":{"error":{"_0":2147483648}}}})",
             R"([])",
         }) {
        EXPECT_FALSE(decode(text).has_value()) << text;
    }
}

TEST(KeychainErrorTest, DescriptionsAndJsonForm) {
    const std::pair<KeychainError, std::string_view> rows[] = {
        {KeychainError::duplicateItem(), "Keychain item already exists"},
        {KeychainError::notFound(), "Keychain item not found"},
        {KeychainError::notString(), "Keychain item is not a string"},
        {KeychainError::notUUID(), "Keychain item is not a UUID"},
        {KeychainError::notBoolean(), "Keychain item is not a boolean"},
        {KeychainError::unexpectedValueData(), "Unexpected value data"},
        {KeychainError::noSecCode(), "No SecCode"},
        {KeychainError::noAccessGroups(), "No access groups found"},
        {KeychainError::error(keychain_status::itemNotFound), "The item could not be found in the keyring."},
    };
    const auto kinds = platform::allCases<KeychainError::Kind>();
    ASSERT_EQ(kinds.size(), std::size(rows));
    for (std::size_t i = 0; i < kinds.size(); ++i) {
        const auto& [error, text] = rows[i];
        SCOPED_TRACE(platform::rawValue(kinds[i]));
        EXPECT_EQ(error.kind(), kinds[i]);
        EXPECT_EQ(error.message(), text);
        const auto written = platform::writeJson(platform::jsonValueOf(error));
        ASSERT_TRUE(written.has_value());
        EXPECT_EQ(decodeKeychain(*written), error) << *written;
    }
    EXPECT_EQ(platform::writeJson(platform::jsonValueOf(KeychainError::error(-25300))), R"({"error":{"_0":-25300}})");
    EXPECT_EQ(platform::writeJson(platform::jsonValueOf(KeychainError::notUUID())), R"({"notUUID":{}})");
    EXPECT_EQ(KeychainError::error(12345).message(), "Unknown error");
}

TEST(KeychainErrorTest, DecodingNeedsExactlyOneCase) {
    for (const std::string_view text : {"{}", R"({"notFound":{},"notString":{}})"}) {
        const auto decoded = decodeKeychain(text);
        ASSERT_FALSE(decoded.has_value());
        EXPECT_EQ(decoded.error().detail, "Invalid number of keys found, expected one.");
    }
    EXPECT_EQ(decodeKeychain(R"({"other":1,"notFound":{}})"), KeychainError::notFound());
    EXPECT_FALSE(decodeKeychain(R"({"error":{}})").has_value());
    EXPECT_FALSE(decodeKeychain(R"({"error":{"_0":-2147483649}})").has_value());
    EXPECT_FALSE(decodeKeychain(R"({"notFound":[]})").has_value());
}

}  // namespace
}  // namespace tamsel::accounts

#include "accounts/coupon.hpp"

#include <map>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "platform/try.hpp"
#include "platform/unicode.hpp"
#include "tolms/core/json_fields.hpp"

namespace tamsel::accounts {

namespace {

using platform::JsonError;

// Reads the text of every number that is a direct member of the top-level object, as written,
// because the document form keeps numbers only as binary floating point.
class TopLevelNumbers final : public nlohmann::json_sax<nlohmann::json> {
public:
    std::map<std::string, std::string> texts;
    // Why the reading stopped, when it did.
    std::string failure;

    bool null() override { return value(); }
    bool boolean(bool) override { return value(); }
    bool number_integer(number_integer_t number) override { return number_text(fmt::to_string(number)); }
    bool number_unsigned(number_unsigned_t number) override { return number_text(fmt::to_string(number)); }
    bool number_float(number_float_t, const string_t& text) override { return number_text(text); }
    bool string(string_t&) override { return value(); }
    bool binary(binary_t&) override { return value(); }
    bool start_object(std::size_t) override { return enter(); }
    bool key(string_t& name) override {
        if (depth_ == 1) key_ = name;
        return true;
    }
    bool end_object() override { return leave(); }
    bool start_array(std::size_t) override { return enter(); }
    bool end_array() override { return leave(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& error) override {
        // The parser's own words, without its "[json.exception.parse_error.101] " tag.
        std::string_view what = error.what();
        if (const auto tagEnd = what.find("] "); what.starts_with("[json.exception") && tagEnd != what.npos) {
            what.remove_prefix(tagEnd + 2);
        }
        failure = what;
        return false;
    }

private:
    // The same nesting limit as the JSON writer's.
    static constexpr int kMaximumDepth = 512;

    bool value() {
        if (depth_ == 1) texts.erase(key_);
        return true;
    }
    bool number_text(std::string text) {
        if (depth_ == 1) texts.insert_or_assign(key_, std::move(text));
        return true;
    }
    bool enter() {
        value();
        if (++depth_ > kMaximumDepth) {
            failure = "nesting too deep";
            return false;
        }
        return true;
    }
    bool leave() {
        --depth_;
        return true;
    }

    int depth_ = 0;
    std::string key_;
};

[[nodiscard]] std::expected<Decimal, JsonError> readDecimal(const platform::JsonObject& object,
                                                            const std::map<std::string, std::string>& texts,
                                                            std::string_view key) {
    auto member = TAMSEL_TRY(object.member(key));
    if (!member.json().is_number()) {
        return std::unexpected(
            JsonError{JsonError::Kind::wrongType, member.path(), "number", std::string(member.json().type_name())});
    }
    const auto text = texts.find(std::string(key));
    const auto decimal = text == texts.end() ? std::nullopt : Decimal::parse(text->second);
    if (!decimal) {
        return std::unexpected(member.invalid("a decimal number of at most 38 digits"));
    }
    return *decimal;
}

}  // namespace

std::expected<Coupon, JsonError> Coupon::fromJsonText(std::string_view text) {
    auto document = TAMSEL_TRY(platform::parseJson(text));
    const platform::JsonValue root(document);
    auto object = TAMSEL_TRY(root.object());
    TopLevelNumbers numbers;
    // This reader, unlike the document's, refuses a lone surrogate escape; it says so.
    if (!nlohmann::json::sax_parse(text.begin(), text.end(), &numbers)) {
        return std::unexpected(JsonError{JsonError::Kind::syntax, {}, {}, std::move(numbers.failure)});
    }
    Coupon coupon;
    tolms::JsonFields fields(object);
    fields.required("id", coupon.id)
        .required("name", coupon.name)
        .optional("description", coupon.description)
        .take(readDecimal(object, numbers.texts, "value"), coupon.value)
        .take(readDecimal(object, numbers.texts, "valueChange"), coupon.valueChange)
        .optional("createdSubjectType", coupon.createdSubjectType)
        .optional("createdSubjectId", coupon.createdSubjectId)
        .optional("createdAt", coupon.createdAt)
        .optional("lastUpdatedSubjectType", coupon.lastUpdatedSubjectType)
        .optional("lastUpdatedSubjectId", coupon.lastUpdatedSubjectId)
        .optional("lastUpdatedAt", coupon.lastUpdatedAt)
        .optional("lastUsedSubjectType", coupon.lastUsedSubjectType)
        .optional("lastUsedSubjectId", coupon.lastUsedSubjectId)
        .optional("lastUsedAt", coupon.lastUsedAt)
        .required("availableServices", coupon.availableServices);
    return fields.result(std::move(coupon));
}

std::string couponCodeOf(std::string_view text) {
    return platform::withoutInvisibleCharacters(text);
}

}  // namespace tamsel::accounts

#include "ui/settings/onboarding/onboarding_document.hpp"

#include <system_error>

#include "platform/atomic_file.hpp"
#include "platform/resources.hpp"
#include "platform/try.hpp"
#include "platform/unicode.hpp"

namespace tamsel::ui {

std::string_view resourceFileName(OnboardingDocument document) {
    switch (document) {
        case OnboardingDocument::terms:
            return "terms_of_service.md";
        case OnboardingDocument::privacy:
            return "privacy_policy.md";
        case OnboardingDocument::eula:
            return "eula.md";
        case OnboardingDocument::credits:
            return "credit_policy.md";
        case OnboardingDocument::aiProcessing:
            return "ai_processing_notice.md";
    }
    return {};
}

std::string_view emailSubject(OnboardingDocument document) {
    switch (document) {
        case OnboardingDocument::terms:
            return "Re: Tamsel Terms of Service";
        case OnboardingDocument::privacy:
            return "Re: Tamsel Privacy Policy";
        case OnboardingDocument::eula:
            return "Re: Tamsel EULA";
        case OnboardingDocument::credits:
            return "Re: Tamsel Credits";
        case OnboardingDocument::aiProcessing:
            return "Re: Tamsel Data Practices";
    }
    return {};
}

std::filesystem::path documentFolder() {
    return platform::resourceRoot() / "documents";
}

std::expected<std::filesystem::path, std::string> resourcePath(OnboardingDocument document,
                                                               const std::filesystem::path& folder) {
    const std::string file(resourceFileName(document));
    std::error_code error;
    std::filesystem::path path = folder / file;
    if (!std::filesystem::is_regular_file(path, error))
        return std::unexpected("Unable to locate " + file + " in bundle");
    return path;
}

StyledText styleDocument(OnboardingDocument document, std::string_view markdown) {
    StyledText text = parseMarkdownDocument(markdown);
    linkEmailAddresses(text, emailSubject(document));
    return text;
}

std::expected<StyledText, std::string> loadDocument(OnboardingDocument document, const std::filesystem::path& folder) {
    const auto path = TAMSEL_TRY(resourcePath(document, folder));
    const std::string file(resourceFileName(document));
    // One byte past the limit tells a file that is too large from one that just fits, also when
    // the file grew after it was measured.
    const auto markdown = TAMSEL_TRY_OR(platform::readFile(path, kMaximumDocumentBytes + 1), [&](auto&& error) {
        return "The file " + file + " could not be read: " + error.errorCode().message();
    });
    if (markdown.size() > kMaximumDocumentBytes) return std::unexpected("The file " + file + " is too large to show.");
    if (!platform::isValidUtf8(markdown))
        return std::unexpected("The file " + file +
                               " couldn't be opened because the text encoding of its contents "
                               "can't be determined.");
    return styleDocument(document, markdown);
}

}  // namespace tamsel::ui

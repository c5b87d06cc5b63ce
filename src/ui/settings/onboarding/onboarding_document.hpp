#pragma once

// The five policy documents that the onboarding's legal screen links to ("doc://" + identifier).
// Each is a Markdown file in the resource folder's "documents" folder, shown as styled text: its
// headings in their sizes, and e-mail addresses written in capitals made into mail links whose
// subject names the document.

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>

#include "platform/enum_text.hpp"
#include "ui/settings/onboarding/onboarding_markdown.hpp"

namespace tamsel::ui {

enum class OnboardingDocument { terms, privacy, eula, credits, aiProcessing };

constexpr auto enumCases(OnboardingDocument) {
    using D = OnboardingDocument;
    using S = std::string_view;
    return std::array{std::pair{D::terms, S("terms")}, std::pair{D::privacy, S("privacy")},
                      std::pair{D::eula, S("eula")}, std::pair{D::credits, S("credits")},
                      std::pair{D::aiProcessing, S("ai-processing")}};
}

std::string_view resourceFileName(OnboardingDocument document);
std::string_view emailSubject(OnboardingDocument document);

// The documents' folder: "documents" in the application's resource folder.
std::filesystem::path documentFolder();

// Documents larger than this are refused rather than laid out.
inline constexpr std::uintmax_t kMaximumDocumentBytes = 4 * 1024 * 1024;

// The document's file in `folder`, or the failure "Unable to locate <file> in bundle".
std::expected<std::filesystem::path, std::string> resourcePath(OnboardingDocument document,
                                                               const std::filesystem::path& folder = documentFolder());

// Reads the file whole, parses it line by line and adds the mail links. Fails with a description
// when the file is missing, unreadable, too large or not UTF-8 text.
std::expected<StyledText, std::string> loadDocument(OnboardingDocument document,
                                                    const std::filesystem::path& folder = documentFolder());

// The styling of a loaded document's text, in the order loading applies it.
StyledText styleDocument(OnboardingDocument document, std::string_view markdown);

}  // namespace tamsel::ui

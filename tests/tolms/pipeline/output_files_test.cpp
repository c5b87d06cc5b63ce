#include <gtest/gtest.h>

#include <regex>

#include "pipeline_fixtures.hpp"
#include "support/fake_http_server.hpp"
#include "support/temp_dir.hpp"

using namespace tolms;
using namespace tolms::testing;
using tamsel::testing::Answer;
using tamsel::testing::FakeHttpServer;
using tamsel::testing::TempDir;

namespace {

const OutputConstraints kVideoAndImage{{OutputElement::video(), OutputElement::image()}};
const OutputConstraints kImage{{OutputElement::image()}};
const OutputConstraints kAudio{{OutputElement::audio()}};
const OutputConstraints kText{{OutputElement::text()}};

GenerationOptions into(const std::filesystem::path& folder, std::string prefix = "output") {
    GenerationOptions options;
    options.outputDirectory = folder;
    options.outputFilePrefix = std::move(prefix);
    return options;
}

std::vector<std::filesystem::path> filesIn(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        files.push_back(entry.path());
    }
    return files;
}

std::filesystem::path fileOf(const PipelineOutput& output) {
    if (const auto* image = output.as<PipelineOutput::ImageFile>()) {
        return image->file;
    }
    if (const auto* video = output.as<PipelineOutput::VideoFile>()) {
        return video->file;
    }
    if (const auto* audio = output.as<PipelineOutput::AudioFile>()) {
        return audio->file;
    }
    return {};
}

URLRequest get(const std::string& url) {
    return HTTP::forURL(*URL::parse(url));
}

}  // namespace

TEST(OutputFilesTest, WithoutAFolderMediaStaysInMemoryWithTheKindsDefaultFormat) {
    const GenerationOptions none;
    EXPECT_EQ(PipelineOutput::saveOrReturn("\xff\xd8jpeg", kImage, none),
              PipelineOutput::imageData("\xff\xd8jpeg", ImageFormat::png));
    EXPECT_EQ(PipelineOutput::saveOrReturn("v", kVideoAndImage, none),
              PipelineOutput::videoData("v", VideoFormat::mp4));
    EXPECT_EQ(PipelineOutput::saveOrReturn("a", kAudio, none), PipelineOutput::audioData("a", AudioFormat::mp3));
    EXPECT_EQ(PipelineOutput::saveOrReturn("hello", kText, none), PipelineOutput::text("hello"));
    EXPECT_EQ(PipelineOutput::saveOrReturn(std::string("\xc3\x28", 2), kText, none), PipelineOutput::text(""));
    EXPECT_EQ(PipelineOutput::saveOrReturnBase64("aGVsbG8=", kText, none), PipelineOutput::text("hello"));
}

TEST(OutputFilesTest, WithAFolderMediaIsWrittenUnderAFreshName) {
    TempDir dir;
    const auto first = PipelineOutput::saveOrReturn("vid", kVideoAndImage, into(dir.path()));
    const auto second = PipelineOutput::saveOrReturn("vid", kVideoAndImage, into(dir.path()));
    ASSERT_TRUE(first && second);
    ASSERT_NE(first->as<PipelineOutput::VideoFile>(), nullptr);
    const std::string name = fileOf(*first).filename().string();
    EXPECT_TRUE(
        std::regex_match(name, std::regex("output-[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\.mp4")))
        << name;
    EXPECT_NE(fileOf(*first), fileOf(*second));
    EXPECT_EQ(dir.readFile(fileOf(*first).filename()), "vid");
    EXPECT_EQ(filesIn(dir.path()).size(), 2u);

    // Text is never written.
    EXPECT_EQ(PipelineOutput::saveOrReturn("t", kText, into(dir.path())), PipelineOutput::text("t"));
    const auto jpeg = PipelineOutput::saveOrReturn("j", ImageFormat::jpeg, into(dir.path()));
    ASSERT_TRUE(jpeg);
    EXPECT_EQ(fileOf(*jpeg).extension(), ".jpeg");
    const auto empty = PipelineOutput::saveOrReturnBase64("YQ==", AudioFormat::wav, into(dir.path(), ""));
    ASSERT_TRUE(empty);
    EXPECT_EQ(fileOf(*empty).filename().string().front(), '-');
    EXPECT_EQ(fileOf(*empty).extension(), ".wav");
}

TEST(OutputFilesTest, APrefixCannotLeaveTheOutputFolder) {
    TempDir dir;
    std::filesystem::create_directories(dir / "out");
    const auto written = PipelineOutput::saveOrReturn("x", kImage, into(dir / "out", "../../escape/"));
    ASSERT_TRUE(written) << written.error().message();
    EXPECT_EQ(fileOf(*written).parent_path(), dir / "out");
    EXPECT_EQ(filesIn(dir.path()).size(), 1u);  // only "out"
}

TEST(OutputFilesTest, FailuresNameWhatWentWrong) {
    TempDir dir;
    const auto missing = into(dir / "missing");
    const auto bytes = PipelineOutput::saveOrReturn("x", kImage, missing);
    ASSERT_FALSE(bytes);
    const auto* write = bytes.error().as<PipelineError::FileWriteFailed>();
    ASSERT_NE(write, nullptr);
    EXPECT_EQ(std::filesystem::path(write->path).parent_path(), dir / "missing");
    EXPECT_EQ(std::filesystem::path(write->path).extension(), ".png");
    EXPECT_EQ(write->reason, "No such file or directory");
    EXPECT_EQ(PipelineOutput::saveOrReturnBase64("aGVs\nbG8=", kImage, {}).error(),
              PipelineError(PipelineError::Base64DecodingFailed{}));
    EXPECT_FALSE(PipelineOutput::saveOrReturnBase64("YQ==", kImage, missing));
}

TEST(OutputFilesTest, UrlResultsAreStreamedIntoTheFolderOrFetchedIntoMemory) {
    FakeHttpServer server;
    server.answer("GET", "/result.mp4", Answer::text(200, kMp4Bytes, "video/mp4"));
    server.answer("GET", "/result.png", Answer::text(200, kPngBytes, "image/png"));
    server.answer("GET", "/answer.txt", Answer::text(200, "the answer"));
    server.answer("GET", "/gone", Answer::text(404, "not here"));
    TempDir dir;

    const auto streamed =
        PipelineOutput::saveOrReturn(get(server.baseUrl() + "/result.mp4"), kVideoAndImage, into(dir.path()), {});
    ASSERT_TRUE(streamed) << streamed.error().message();
    EXPECT_EQ(fileOf(*streamed).extension(), ".mp4");
    EXPECT_EQ(dir.readFile(fileOf(*streamed).filename()), kMp4Bytes);

    EXPECT_EQ(PipelineOutput::saveOrReturn(get(server.baseUrl() + "/result.png"), kImage, {}, {}),
              PipelineOutput::imageData(kPngBytes, ImageFormat::png));
    // A text model's result is text even with a folder, and nothing is written.
    EXPECT_EQ(PipelineOutput::saveOrReturn(get(server.baseUrl() + "/answer.txt"), kText, into(dir.path()), {}),
              PipelineOutput::text("the answer"));

    const auto gone = PipelineOutput::saveOrReturn(get(server.baseUrl() + "/gone"), kImage, into(dir.path()), {});
    ASSERT_FALSE(gone);
    EXPECT_EQ(gone.error(), PipelineError(PipelineError::ServerError{404, ""}));
    const auto intoMissing =
        PipelineOutput::saveOrReturn(get(server.baseUrl() + "/result.png"), kImage, into(dir / "missing"), {});
    ASSERT_FALSE(intoMissing);
    ASSERT_NE(intoMissing.error().as<PipelineError::DownloadFailed>(), nullptr);
    EXPECT_EQ(intoMissing.error().as<PipelineError::DownloadFailed>()->url, "unknown");
    EXPECT_EQ(filesIn(dir.path()).size(), 1u);
}

TEST(OutputFilesTest, ADownloadThatHoldsNoMediaOfTheKindAskedForIsNoOutput) {
    FakeHttpServer server;
    const std::string portal = "<!DOCTYPE html><html><body>Sign in to the network</body></html>";
    server.answer("GET", "/clip.mp4", Answer::text(200, portal, "video/mp4"));
    server.answer("GET", "/still.png", Answer::text(200, kMp4Bytes, "image/png"));
    server.answer("GET", "/song.mp3", Answer::text(200, kMp3Bytes, "audio/mpeg"));
    TempDir dir;
    const auto failure = [](const PipelineOutput::Result& result) {
        return result ? std::string("an output") : result.error().message();
    };

    // The address is named without its query, which may hold a signature.
    const std::string clip = server.baseUrl() + "/clip.mp4";
    EXPECT_EQ(failure(PipelineOutput::saveOrReturn(get(clip + "?sig=s3cret"), kVideoAndImage, into(dir.path()), {})),
              "Download failed from " + clip + ": the answer is not a video");
    EXPECT_EQ(failure(PipelineOutput::saveOrReturn(get(clip), VideoFormat::mp4, {}, {})),
              "Download failed from " + clip + ": the answer is not a video");
    EXPECT_EQ(failure(PipelineOutput::saveOrReturn(get(server.baseUrl() + "/still.png"), kImage, into(dir.path()), {})),
              "Download failed from " + server.baseUrl() + "/still.png: the answer is not an image");
    EXPECT_TRUE(filesIn(dir.path()).empty()) << "nothing of a refused download stays";

    EXPECT_EQ(failure(PipelineOutput::saveOrReturn(get(server.baseUrl() + "/song.mp3"), kAudio, into(dir.path()), {})),
              "an output");
    EXPECT_EQ(PipelineOutput::saveOrReturn(get(server.baseUrl() + "/still.png"), kVideoAndImage, {}, {}),
              PipelineOutput::videoData(kMp4Bytes, VideoFormat::mp4));
}

TEST(ResolveOutputTest, CredentialsGoOnlyToTheProvidersOwnOrigin) {
    FakeHttpServer server;
    server.answer("GET", "/file", Answer::text(200, kPngBytes));
    TestProvider provider;
    provider.apiBase = URL::parse(server.baseUrl() + "/v1");
    const RequestModifier auth = HTTP::header("Authorization", "Bearer secret");
    const auto resolve = [&](const std::string& url, const RequestModifier& withAuth) {
        server.clearRequests();
        auto output = provider.resolveOutput(ProviderResponse::url(*URL::parse(url)), kImage, {}, withAuth, {});
        EXPECT_EQ(output, PipelineOutput::imageData(kPngBytes, ImageFormat::png));
        const auto requests = server.requestsTo("GET", "/file");
        return requests.empty() ? std::optional<std::string>("no request") : requests.front().header("Authorization");
    };
    const std::string otherHost = "http://localhost:" + std::to_string(server.port()) + "/file";

    EXPECT_EQ(resolve(server.baseUrl() + "/file", auth), "Bearer secret");
    EXPECT_EQ(resolve(otherHost, auth), std::nullopt);
    EXPECT_EQ(resolve(server.baseUrl() + "/file", nullptr), std::nullopt);
    provider.apiBase.reset();
    EXPECT_EQ(resolve(server.baseUrl() + "/file", auth), std::nullopt);
}

TEST(ResolveOutputTest, ResponsesAreResolvedInOrderUntilTheFirstFailure) {
    FakeHttpServer server;
    server.answer("GET", "/one", Answer::text(200, kPngBytes));
    server.answer("GET", "/two", Answer::text(500, "down"));
    server.answer("GET", "/three", Answer::text(200, kPngBytes));
    TempDir dir;
    const TestProvider provider;
    const auto url = [&](const char* path) { return ProviderResponse::url(*URL::parse(server.baseUrl() + path)); };

    EXPECT_EQ(provider.resolveOutputs({}, kImage, {}, nullptr, {}), std::vector<PipelineOutput>{});
    const auto failed =
        provider.resolveOutputs({url("/one"), url("/two"), url("/three")}, kImage, into(dir.path()), nullptr, {});
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), PipelineError(PipelineError::ServerError{500, ""}));
    EXPECT_EQ(filesIn(dir.path()).size(), 1u);
    EXPECT_TRUE(server.requestsTo("GET", "/three").empty());

    const auto mixed = provider.resolveOutputs(
        {ProviderResponse::immediate("raw"), ProviderResponse::base64("YjY0"), url("/one")}, kImage, {}, nullptr, {});
    ASSERT_TRUE(mixed);
    EXPECT_EQ(*mixed, (std::vector<PipelineOutput>{PipelineOutput::imageData("raw", ImageFormat::png),
                                                   PipelineOutput::imageData("b64", ImageFormat::png),
                                                   PipelineOutput::imageData(kPngBytes, ImageFormat::png)}));
}

#include "records/ruck_pack_finalizer.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/json.hpp"
#include "platform/logger.hpp"
#include "platform/sha256.hpp"
#include "support/temp_dir.hpp"

using tamsel::platform::LogCapture;
using tamsel::platform::Uuid;
using tamsel::records::Ruck;
using tamsel::records::RuckPack;
using tamsel::records::Tolm;
using namespace tamsel::records::RuckPackFinalizer;
using nlohmann::json;
using tamsel::testing::TempDir;
namespace fs = std::filesystem;

namespace {

const char* kId = "E621E1F8-C36C-495A-93FC-0C247A3E6E5F";

Ruck screenshotRuck() {
    Ruck ruck;
    ruck.id = Uuid::random();
    ruck.interactionId = Uuid::parse(kId);
    ruck.provider = Ruck::Provider::screenshot;
    return ruck;
}

Tolm text(std::string value) {
    return Tolm{Uuid::random(), Tolm::Kind::text, std::move(value), std::nullopt, std::chrono::system_clock::now(), {}};
}

json readJson(const TempDir& folder, const fs::path& relative) {
    return *tamsel::platform::parseJson(folder.readFile(relative));
}

class FinalizerTest : public ::testing::Test {
protected:
    TempDir workspace;
    LogCapture logs;
    Ruck ruck = screenshotRuck();
    fs::path dir = workspace / "interactions" / (std::string("RUCK_") + kId);
    std::string manifestName = std::string("interactions/RUCK_") + kId + "/RuckManifest_" + kId + ".json";

    RuckPack build(std::vector<Tolm> items) {
        auto pack = RuckPack::build(ruck, items, workspace.path(), {});
        EXPECT_TRUE(pack.has_value());
        return *pack;
    }
};

}  // namespace

TEST_F(FinalizerTest, InitialManifestRecordsTheRunningJob) {
    const RuckPack pack = build({text("first"), text("second")});
    ASSERT_TRUE(writeInitialManifest(pack, ruck).has_value());

    const std::string raw = workspace.readFile(manifestName);
    const json manifest = *tamsel::platform::parseJson(raw);
    EXPECT_EQ(manifest["status"], "running");
    EXPECT_EQ(manifest["provider"], "screenshot");
    EXPECT_EQ(manifest["endpoint"], "pending");
    EXPECT_EQ(manifest["method"], "pending");
    EXPECT_EQ(manifest["httpStatus"], 0);
    EXPECT_EQ(manifest["request"], json::object());
    EXPECT_EQ(manifest["response"], json::object());
    EXPECT_EQ(manifest["promptText"], "first\nsecond");
    EXPECT_EQ(manifest["inputs"][0]["file"], "inputs/" + pack.inputs[0].file.filename().string());
    EXPECT_EQ(manifest["inputs"][0]["sha256"], pack.inputs[0].sha256);
    EXPECT_FALSE(manifest.contains("preprocessingSteps"));
    EXPECT_FALSE(manifest.contains("model"));
    // Field order, not sorted: the id comes first.
    EXPECT_LT(raw.find("\"interactionId\""), raw.find("\"appVersion\""));
}

TEST_F(FinalizerTest, ATextInputThatIsNotUtf8IsLeftOutOfThePromptAndTheJobGoesOn) {
    // A stray continuation byte, a cut-off sequence, an encoded surrogate, an overlong slash.
    for (const std::string bad : {"\x80", "caf\xc3", "\xed\xa0\x80", "\xc0\xaf"}) {
        SCOPED_TRACE(::testing::PrintToString(bad));
        const RuckPack pack = build({text("first"), text(bad), text("second")});
        ASSERT_TRUE(writeInitialManifest(pack, ruck).has_value());
        const json manifest = readJson(workspace, manifestName);
        EXPECT_EQ(manifest["promptText"], "first\nsecond");
        EXPECT_EQ(manifest["inputs"].size(), 3u);
    }
}

TEST_F(FinalizerTest, FinalManifestCapturesAndTidiesTheFolder) {
    const RuckPack pack = build({text("prompt")});
    ASSERT_TRUE(writeInitialManifest(pack, ruck).has_value());
    workspace.writeFile(fs::path("interactions") / (std::string("RUCK_") + kId) / "request_raw.txt", "raw");
    workspace.writeFile(fs::path("interactions") / (std::string("RUCK_") + kId) / "keep.txt", "executor's");
    const std::string image = "data:image/jpeg;base64,/9j/AAAA";
    const json request{{"model", "gpt-image-1"},
                       {"prompt", "a cat"},
                       {"image", image},
                       {"messages", json::array({{{"content", json::array({{{"image_url", {{"url", image}}}}})}}})}};
    const fs::path outputFile = dir / "outputs" / "out.png";
    fs::create_directories(dir / "outputs");
    workspace.writeFile(outputFile.lexically_relative(workspace.path()), "png");
    const std::vector<OutputEntry> outputs{{text("x"), outputFile, "SHA256 digest: ab", "RUCK-1", "a.png",
                                            "data[0].b64_json", "the prompt", std::nullopt}};

    ASSERT_TRUE(finalize(pack, ruck, "https://api/images", "POST", request, std::nullopt, "success", 200, outputs, 1234,
                         std::nullopt, false)
                    .has_value());

    const std::string raw = workspace.readFile(manifestName);
    const json manifest = *tamsel::platform::parseJson(raw);
    EXPECT_EQ(manifest["status"], "success");
    EXPECT_EQ(manifest["model"], "gpt-image-1");
    EXPECT_EQ(manifest["promptText"], "the prompt");
    EXPECT_FALSE(manifest.contains("responseText"));
    EXPECT_EQ(manifest["outputs"][0]["file"], "outputs/out.png");
    EXPECT_EQ(manifest["outputs"][0]["kind"], "text");
    const std::string hash = tamsel::platform::sha256Hex(image);
    EXPECT_EQ(manifest["metrics"]["origB64Bytes"], 2 * image.size());
    EXPECT_LT(raw.find("\"appVersion\""), raw.find("\"interactionId\""));  // sorted
    EXPECT_EQ(raw.find("\\/"), std::string::npos);

    const json capture = readJson(workspace, fs::path("interactions") / (std::string("RUCK_") + kId) / "request.json");
    EXPECT_EQ(capture["prompt"], "a cat");
    EXPECT_EQ(capture["image"],
              (json{{"blobFile", "outputs/req_image_" + hash.substr(0, 8) + ".png"}, {"sha256", hash}}));
    EXPECT_EQ(capture["messages"][0]["content"][0]["image_url"]["url"]["blobFile"],
              "outputs/req_messages_content_image_url_url_" + hash.substr(0, 8) + ".png");
    EXPECT_EQ(manifest["request"]["sha256"],
              tamsel::platform::sha256Hex(
                  workspace.readFile(fs::path("interactions") / (std::string("RUCK_") + kId) / "request.json")));
    EXPECT_EQ(readJson(workspace, fs::path("interactions") / (std::string("RUCK_") + kId) / "response.json"),
              json::object());

    EXPECT_FALSE(fs::exists(dir / "inputs"));
    EXPECT_FALSE(fs::exists(dir / "outputs"));
    EXPECT_FALSE(fs::exists(dir / "request_raw.txt"));
    EXPECT_TRUE(fs::exists(dir / "keep.txt"));
    EXPECT_TRUE(logs.contains(tamsel::platform::LogLevel::info, std::string("✅ Ruck RUCK_") + kId + " finished"));
}

TEST_F(FinalizerTest, ExecutorCapturesAreKeptAndErrorsRecorded) {
    const RuckPack pack = build({});
    workspace.writeFile(fs::path("interactions") / (std::string("RUCK_") + kId) / "request.json", "{\"own\" : 1}");
    workspace.writeFile(fs::path("interactions") / (std::string("RUCK_") + kId) / "response_raw.json", "{}");
    ASSERT_TRUE(finalize(pack, ruck, "unknown", "POST", std::nullopt, json{{"model", 5}}, "error", -1, {}, 10,
                         "Something broke", true)
                    .has_value());
    const json manifest = readJson(workspace, manifestName);
    EXPECT_EQ(manifest["error"], "Something broke");
    EXPECT_EQ(manifest["status"], "error");
    EXPECT_FALSE(manifest.contains("model"));       // not text
    EXPECT_FALSE(manifest.contains("promptText"));  // no outputs to take it from
    EXPECT_FALSE(manifest.contains("responseText"));
    EXPECT_EQ(manifest["request"]["sha256"],
              tamsel::platform::sha256Hex(std::string("{\"own\" : 1}")));  // the executor's capture, hashed
    EXPECT_FALSE(fs::exists(dir / "response_raw.json"));
    EXPECT_TRUE(logs.contains(tamsel::platform::LogLevel::info, std::string("❌ Ruck RUCK_") + kId + " finished"));
    EXPECT_EQ(workspace.readFile(fs::path("interactions") / (std::string("RUCK_") + kId) / "request.json"),
              "{\"own\" : 1}");
    EXPECT_TRUE(fs::exists(dir / "inputs"));  // kept on request
}

TEST_F(FinalizerTest, AnUnwritableManifestLeavesAPlaceholderAndTheRawCaptures) {
    const RuckPack pack = build({});
    workspace.writeFile(fs::path("interactions") / (std::string("RUCK_") + kId) / "request_raw.txt", "raw");
    // Something that cannot be replaced by a file stands where the manifest belongs.
    fs::create_directory(dir / ("RuckManifest_" + std::string(kId) + ".json"));
    const auto failed =
        finalize(pack, ruck, "e", "POST", std::nullopt, std::nullopt, "success", 200, {}, 0, std::nullopt, false);
    ASSERT_FALSE(failed.has_value());
    const json placeholder = readJson(workspace, fs::path("interactions") / (std::string("RUCK_") + kId) /
                                                     ("RuckManifest_" + std::string(kId) + "_error.json"));
    EXPECT_EQ(placeholder["status"], "manifest-encode-error");
    EXPECT_EQ(placeholder["packVersion"], 2);
    EXPECT_EQ(placeholder["interactionId"], kId);
    EXPECT_FALSE(placeholder["error"].get<std::string>().empty());
    EXPECT_TRUE(fs::exists(dir / "request_raw.txt"));
    EXPECT_TRUE(fs::exists(dir / "inputs"));
}

TEST(ExtractBlobs, MovesLongTextsAndDataUrls) {
    TempDir outputs;
    const std::string exact(kBlobThresholdCharacters, 'a');
    const std::string longer(kBlobThresholdCharacters + 1, 'b');
    const json value{{"short", "text"},
                     {"exact", exact},
                     {"longer", longer},
                     {"audio", "data:audio/mpeg;base64,AA"},
                     {"video", "data:video/mp4;base64,AA"},
                     {"n", 3},
                     {"list", json::array({"data:image/png;base64,A", "data:image/png;base64,B"})}};
    const auto extracted = extractBlobs(value, outputs.path(), "req");
    EXPECT_EQ(extracted.value["short"], "text");
    EXPECT_EQ(extracted.value["exact"], exact);
    EXPECT_EQ(extracted.value["n"], 3);
    const auto name = [](const json& blob) { return blob["blobFile"].get<std::string>(); };
    EXPECT_THAT(name(extracted.value["longer"]), ::testing::MatchesRegex("outputs/req_longer_[0-9a-f]{8}\\.bin"));
    EXPECT_THAT(name(extracted.value["audio"]), ::testing::EndsWith(".bin"));
    EXPECT_THAT(name(extracted.value["video"]), ::testing::EndsWith(".mp4"));
    EXPECT_NE(name(extracted.value["list"][0]), name(extracted.value["list"][1]));
    EXPECT_THAT(name(extracted.value["list"][0]), ::testing::StartsWith("outputs/req_list_"));
    EXPECT_EQ(outputs.readFile(name(extracted.value["longer"]).substr(8)), longer);
    EXPECT_EQ(extracted.characters, longer.size() + 25 + 24 + 2 * 23);
}

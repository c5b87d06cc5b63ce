#include "platform/sha256.hpp"

#include <gtest/gtest.h>

#include <unistd.h>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>

namespace tamsel::platform {
namespace {

constexpr const char* kEmptyDigest = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

TEST(Sha256Test, MatchesTheStandardVectors) {
    struct Case {
        std::string input;
        const char* digest;
    };
    const Case cases[] = {
        {"", kEmptyDigest},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(sha256Hex(c.input), c.digest);
        EXPECT_EQ(sha256Hex(std::as_bytes(std::span(c.input.data(), c.input.size()))), c.digest);
    }
}

TEST(Sha256Test, IncrementalHashingEqualsOneShotAndStartsOverAfterFinish) {
    const std::string text = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
    Sha256 hasher;
    hasher.update(std::string_view(text).substr(0, 1));
    hasher.update(std::string_view(text).substr(1, 30));
    hasher.update(std::as_bytes(std::span(text.data() + 31, text.size() - 31)));
    EXPECT_EQ(hexString(hasher.finish()), sha256Hex(text));
    EXPECT_EQ(hexString(hasher.finish()), kEmptyDigest);
}

class Sha256FileTest : public testing::Test {
protected:
    void SetUp() override {
        directory_ =
            std::filesystem::temp_directory_path() / ("tamsel-sha256-" + std::to_string(::getpid()) + "-" +
                                                      testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(directory_);
    }
    void TearDown() override { std::filesystem::remove_all(directory_); }

    std::filesystem::path write(const std::string& name, const std::string& content) {
        const auto path = directory_ / name;
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }

    std::filesystem::path directory_;
};

TEST_F(Sha256FileTest, HashesFilesLargerThanTheBuffer) {
    std::string content(200001, '\0');
    for (std::size_t i = 0; i < content.size(); ++i) {
        content[i] = static_cast<char>(i * 31 % 251);
    }
    EXPECT_EQ(sha256FileHex(write("large.bin", content)), sha256Hex(content));
    EXPECT_EQ(sha256FileHex(write("empty.bin", "")), kEmptyDigest);
}

TEST_F(Sha256FileTest, UnreadableFilesAreErrorsWithTheReason) {
    const auto missing = sha256FileHex(directory_ / "missing.png");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().errorNumber, ENOENT);
    EXPECT_EQ(missing.error().message(),
              "Cannot read " + (directory_ / "missing.png").string() + ": No such file or directory");

    const auto folder = sha256FileHex(directory_);
    ASSERT_FALSE(folder);
    EXPECT_EQ(folder.error().errorNumber, EISDIR);
}

}  // namespace
}  // namespace tamsel::platform

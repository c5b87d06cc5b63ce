/*
 * Checks downloads end to end: a local fake server gives an answer, HTTP::download writes it to a
 * path in a temporary folder, and the test inspects both the returned result and what is left on
 * disk. The fixture's server and folder belong to one test alone, so folder listings are exact. A
 * success must leave just the finished file, and a failure or cancellation must leave the earlier
 * content with no temporary beside it.
 */
#include "tolms/core/http.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <thread>

#include "support/fake_http_server.hpp"
#include "support/temp_dir.hpp"

namespace tolms {
namespace {

using namespace std::chrono_literals;
using tamsel::testing::Answer;
using tamsel::testing::Drop;
using tamsel::testing::FakeHttpServer;
using tamsel::testing::StreamedBody;
using tamsel::testing::TempDir;

class HTTPDownloadTest : public ::testing::Test {
protected:
    URLRequest request(std::string_view path) { return *HTTP::forURL(server.baseUrl() + std::string(path)); }

    // Everything in the folder except the files the test put there itself.
    std::vector<std::string> entries() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
            names.push_back(entry.path().filename().string());
        }
        // Directory iteration has no defined order, so the names are sorted before they are
        // compared. The listing does not descend: target/inside.txt shows up only as "target".
        std::sort(names.begin(), names.end());
        return names;
    }

    FakeHttpServer server;
    TempDir dir;
};

TEST_F(HTTPDownloadTest, StreamsIntoPlaceReplacingAnOldFile) {
    StreamedBody body;
    // That is 5,242,897 bytes; the odd 17 keep the length from being a multiple of a round buffer
    // size, so a lost tail would show.
    body.size = 5 * 1024 * 1024 + 17;
    server.answer("GET", "/video.mp4", Answer::streamed(body));
    const auto destination = dir.writeFile("video.mp4", "old content");

    const auto result = HTTP::download(request("/video.mp4"), destination);
    ASSERT_TRUE(result.has_value()) << result.error().message();
    EXPECT_EQ(*result, destination);
    EXPECT_EQ(dir.readFile("video.mp4"), tamsel::testing::generatedBytes(0, body.size));
    EXPECT_EQ(entries(), std::vector<std::string>{"video.mp4"});
}

TEST_F(HTTPDownloadTest, FailuresLeaveTheOldFileAndNoTemporary) {
    StreamedBody truncated;
    truncated.size = 4 * 1024 * 1024;
    truncated.chunked = false;
    // The connection ends after 1 MiB of the 4 MiB body, so bytes have already arrived when the
    // download fails.
    truncated.dropAfter = 1024 * 1024;
    struct Case {
        Answer answer;
        HTTPError expected;
    };
    // The server errors are expected with an empty body here, while the send tests expect the
    // reply's text in them.
    const std::vector<Case> cases = {
        {Answer::text(404, "missing"), HTTPError::serverError(404, "")},
        {Answer::text(500, "boom"), HTTPError::serverError(500, "")},
        {Answer::text(403, "no"), HTTPError::authenticationFailed(403)},
        {Answer::text(429, "slow").withHeader("Retry-After", "7"), HTTPError::rateLimited(7.0, 429)},
        {Answer::streamed(truncated), HTTPError::networkUnavailable()},
        {Answer::dropped(Drop::Reset), HTTPError::networkUnavailable()},
    };
    // Written once for the whole table, so damage done by one case also shows in the cases after
    // it.
    const auto destination = dir.writeFile("out.png", "keep me");
    for (const Case& c : cases) {
        server.answer("GET", "/file", c.answer);
        EXPECT_EQ(HTTP::download(request("/file"), destination), std::unexpected(c.expected)) << c.answer.status;
        EXPECT_EQ(dir.readFile("out.png"), "keep me");
        EXPECT_EQ(entries(), std::vector<std::string>{"out.png"});
    }
}

TEST_F(HTTPDownloadTest, FailedMoveReportsItAndCleansUp) {
    server.answer("GET", "/file", Answer::text(200, "new"));
    // A non-empty folder where the file should go: the rename over it must fail.
    dir.writeFile("target/inside.txt", "x");
    const auto result = HTTP::download(request("/file"), dir / "target");
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind(), HTTPError::Kind::downloadFailed);
    // Only the prefix is compared, because the text after it depends on the cause of the failed
    // move.
    EXPECT_TRUE(result.error().reason().starts_with("Failed to move downloaded file: ")) << result.error().reason();
    EXPECT_EQ(entries(), std::vector<std::string>{"target"});
    EXPECT_EQ(dir.readFile("target/inside.txt"), "x");
}

TEST_F(HTTPDownloadTest, UnwritableFolderIsADownloadFailure) {
    server.answer("GET", "/file", Answer::text(200, "new"));
    // The parent folder does not exist. The empty listing below also proves that the download did
    // not create it.
    const auto result = HTTP::download(request("/file"), dir / "missing-folder" / "file.bin");
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind(), HTTPError::Kind::downloadFailed);
    EXPECT_TRUE(entries().empty());
}

TEST_F(HTTPDownloadTest, CancelledMidStreamLeavesNothingBehind) {
    StreamedBody slow;
    slow.size = 64 * 1024 * 1024;
    slow.chunkSize = 64 * 1024;
    // 64 MiB in 64 KiB chunks is 1024 chunks, about 51 seconds at this pace, so the stop lands
    // while the body is still flowing.
    slow.pauseBetweenChunks = 50ms;
    server.answer("GET", "/big", Answer::streamed(slow));
    const auto destination = dir.writeFile("big.bin", "previous");

    std::stop_source stop;
    std::jthread canceller([&] {
        // Waiting for the request first keeps the stop from coming before the exchange; the 200 ms
        // after it give some chunks time to arrive.
        server.waitForRequests(1, 10s);
        std::this_thread::sleep_for(200ms);
        stop.request_stop();
    });
    EXPECT_EQ(HTTP::download(request("/big"), destination, stop.get_token()),
              std::unexpected(HTTPError::taskCancelled()));
    EXPECT_EQ(dir.readFile("big.bin"), "previous");
    EXPECT_EQ(entries(), std::vector<std::string>{"big.bin"});
}

TEST_F(HTTPDownloadTest, RedirectedDownloadKeepsOnlyTheFinalBody) {
    // A second server has another port and so another origin, which is why the key must not follow
    // the redirect.
    FakeHttpServer cdn;
    cdn.answer("GET", "/blob", Answer::text(200, "final bytes"));
    server.answer("GET", "/output",
                  Answer::text(302, "a redirect page body").withHeader("Location", cdn.baseUrl() + "/blob"));
    const auto result = HTTP::download(HTTP::authHeader("secret", "X-Api-Key")(request("/output")), dir / "out.bin");
    ASSERT_TRUE(result.has_value()) << result.error().message();
    EXPECT_EQ(dir.readFile("out.bin"), "final bytes");
    ASSERT_EQ(cdn.requestCount(), 1u);
    EXPECT_FALSE(cdn.requests()[0].header("X-Api-Key").has_value());
}

}  // namespace
}  // namespace tolms

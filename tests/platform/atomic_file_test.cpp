#include "platform/atomic_file.hpp"
#include "platform/atomic_file_leftovers.hpp"
#include "support/temp_dir.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using tamsel::platform::AtomicFile;
using tamsel::platform::Durability;
using tamsel::platform::moveReplacing;
using tamsel::platform::writeFileAtomically;
namespace fs = std::filesystem;

namespace {

class TempFolder {
public:
    explicit TempFolder(const fs::path& base = fs::temp_directory_path()) {
        std::string pattern = (base / "tamsel-atomic-XXXXXX").string();
        if (::mkdtemp(pattern.data()) != nullptr) {
            path_ = pattern;
        }
    }
    ~TempFolder() {
        if (!path_.empty()) {
            std::error_code ignored;
            fs::remove_all(path_, ignored);
        }
    }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
}

void writePlain(const fs::path& path, const std::string& content) {
    std::ofstream(path, std::ios::binary) << content;
}

std::vector<std::string> entriesOf(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

unsigned permissions(const fs::path& path) {
    struct stat st {};
    ::stat(path.c_str(), &st);
    return st.st_mode & 07777;
}

mode_t currentUmask() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

}  // namespace

TEST(AtomicFileTest, CreatesANewFileWithExactlyTheBytes) {
    TempFolder folder;
    const auto target = folder.path() / "settings.json";
    const std::string bytes("{\"a\":1}\0\xff tail", 15);

    ASSERT_TRUE(writeFileAtomically(target, bytes).has_value());
    EXPECT_EQ(readFile(target), bytes);
    EXPECT_EQ(permissions(target), 0644u & ~currentUmask());
    EXPECT_EQ(entriesOf(folder.path()), std::vector<std::string>{"settings.json"});
}

// However much of it is flushed, a commit replaces the file whole and leaves nothing beside it.
TEST(AtomicFileTest, ReplacesContentExactlyAndKeepsTheExistingMode) {
    for (const Durability durability : {Durability::synced, Durability::bytesOnly, Durability::none}) {
        SCOPED_TRACE(static_cast<int>(durability));
        TempFolder folder;
        const auto target = folder.path() / "manifest.json";
        writePlain(target, std::string(10000, 'x'));
        ASSERT_EQ(::chmod(target.c_str(), 0600), 0);

        const std::vector<std::uint8_t> shorter{'n', 'e', 'w', 0, '!'};
        ASSERT_TRUE(writeFileAtomically(target, shorter, durability).has_value());
        EXPECT_EQ(readFile(target), std::string("new\0!", 5));
        EXPECT_EQ(permissions(target), 0600u);
        EXPECT_EQ(entriesOf(folder.path()), std::vector<std::string>{"manifest.json"});
    }
}

TEST(AtomicFileTest, StreamedChunksArriveInOrderOnCommit) {
    TempFolder folder;
    const auto target = folder.path() / "snapshot.json";
    writePlain(target, "old");

    auto file = AtomicFile::create(target);
    ASSERT_TRUE(file.has_value()) << file.error().message();
    std::string expected;
    for (int i = 0; i < 200; ++i) {
        const std::string chunk = std::to_string(i) + ",";
        ASSERT_TRUE(file->write(chunk).has_value());
        expected += chunk;
    }
    EXPECT_EQ(readFile(target), "old") << "nothing is visible before the commit";
    EXPECT_EQ(file->temporaryPath().parent_path(), folder.path()) << "same folder, same file system";

    ASSERT_TRUE(file->commit().has_value());
    EXPECT_EQ(readFile(target), expected);
    EXPECT_EQ(entriesOf(folder.path()), std::vector<std::string>{"snapshot.json"});
}

// Large copies mix writes, pieces copied by the kernel and reads of what was stored, with the
// disk writing behind; the committed file holds every byte in order.
TEST(AtomicFileTest, KernelCopiesWritesAndReadBackAgree) {
    TempFolder folder;
    TempFolder shm{"/dev/shm"};
    std::string content(300 * 1024 + 7, '\0');
    for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>((i * 131) >> 3);
    // A source on this file system, and one on another where there is one (the kernel may then
    // refuse to copy, and the file must stay usable).
    std::vector<fs::path> sources{folder.path() / "source.bin"};
    if (!shm.path().empty()) sources.push_back(shm.path() / "source.bin");
    for (const fs::path& sourcePath : sources) {
        SCOPED_TRACE(sourcePath);
        writePlain(sourcePath, content);
        const int source = ::open(sourcePath.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(source, 0);
        const auto target = folder.path() / "copy.bin";
        auto file = AtomicFile::create(target);
        ASSERT_TRUE(file.has_value());
        file->setWriteBehind(8192);

        ASSERT_TRUE(file->write(std::string_view(content).substr(0, 1000)).has_value());
        std::string expected = content.substr(0, 1000);
        auto copied = file->appendCopyOf(source, 1000, 100 * 1024);
        if (copied.has_value()) {
            EXPECT_EQ(*copied, 100u * 1024);
            expected += content.substr(1000, 100 * 1024);
            // Past the end of the source nothing is appended.
            EXPECT_EQ(file->appendCopyOf(source, content.size(), 4096), 0u);
        } else {
            EXPECT_NE(sourcePath.parent_path(), folder.path()) << copied.error().message();
            EXPECT_EQ(copied.error().code, EXDEV) << copied.error().message();
        }
        const std::string rest = content.substr(expected.size());
        const auto wroteRest = file->write(rest);
        ASSERT_TRUE(wroteRest.has_value()) << wroteRest.error().message();
        expected += rest;

        std::string back(expected.size(), '\0');
        const auto read = file->readBack(0, std::as_writable_bytes(std::span(back.data(), back.size())));
        ASSERT_TRUE(read.has_value());
        EXPECT_EQ(*read, expected.size());
        EXPECT_TRUE(back == expected);

        ASSERT_TRUE(file->commit().has_value());
        EXPECT_TRUE(readFile(target) == content);
        ::close(source);
        fs::remove(sourcePath);
        fs::remove(target);
    }
}

TEST(AtomicFileTest, AnAbandonedWriteLeavesTheTargetAndNoTemporary) {
    TempFolder folder;
    const auto target = folder.path() / "pending-results.json";
    writePlain(target, "keep me");
    {
        auto file = AtomicFile::create(target);
        ASSERT_TRUE(file.has_value());
        ASSERT_TRUE(file->write(std::string(1 << 20, 'z')).has_value());
        // The producer fails here and returns without committing.
    }
    EXPECT_EQ(readFile(target), "keep me");
    EXPECT_EQ(entriesOf(folder.path()), std::vector<std::string>{"pending-results.json"});

    auto discarded = AtomicFile::create(target);
    ASSERT_TRUE(discarded.has_value());
    discarded->discard();
    EXPECT_FALSE(discarded->write("late").has_value());
    EXPECT_FALSE(discarded->commit().has_value());
    EXPECT_EQ(readFile(target), "keep me");
    EXPECT_EQ(entriesOf(folder.path()), std::vector<std::string>{"pending-results.json"});
}

// Failures that root cannot bypass: paths that cannot be a file.
struct FailureCase {
    const char* name;
    const char* relativeTarget;
    const char* errorText;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const FailureCase& c, std::ostream* out) {
    *out << c.name;
}

class AtomicFileFailureTest : public testing::TestWithParam<FailureCase> {};

TEST_P(AtomicFileFailureTest, ReportsPathAndReasonAndLeavesNothingBehind) {
    const auto& c = GetParam();
    TempFolder folder;
    writePlain(folder.path() / "plain-file", "untouched");
    fs::create_directory(folder.path() / "a-folder");
    writePlain(folder.path() / "a-folder" / "inside", "untouched");
    const auto before = entriesOf(folder.path());
    const auto target = folder.path() / c.relativeTarget;

    const auto result = writeFileAtomically(target, "new content");
    ASSERT_FALSE(result.has_value());
    EXPECT_THAT(result.error().message(), testing::HasSubstr(target.string()));
    EXPECT_THAT(result.error().message(), testing::HasSubstr(c.errorText));
    EXPECT_NE(result.error().code, 0);

    EXPECT_EQ(entriesOf(folder.path()), before);
    EXPECT_EQ(entriesOf(folder.path() / "a-folder"), std::vector<std::string>{"inside"});
    EXPECT_EQ(readFile(folder.path() / "plain-file"), "untouched");
}

INSTANTIATE_TEST_SUITE_P(
    Paths, AtomicFileFailureTest,
    testing::Values(FailureCase{"MissingFolder", "missing/settings.json", "No such file or directory"},
                    FailureCase{"FileWhereAFolderShouldBe", "plain-file/settings.json", "Not a directory"},
                    FailureCase{"FolderInTheWay", "a-folder", "Is a directory"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AtomicFileTest, ACommitWithoutReplacingNeverTakesAnExistingName) {
    TempFolder folder;
    const auto fresh = folder.path() / "new.png";
    auto file = AtomicFile::create(fresh);
    ASSERT_TRUE(file.has_value());
    ASSERT_TRUE(file->write("new bytes").has_value());
    ASSERT_TRUE(file->commitWithoutReplacing().has_value());
    EXPECT_EQ(readFile(fresh), "new bytes");
    EXPECT_EQ(permissions(fresh), 0644u & ~currentUmask());

    // A file, a folder or even a dangling link at the name: refused, left alone, no temporary left.
    writePlain(folder.path() / "taken.png", "first writer");
    fs::create_directory(folder.path() / "folder.png");
    fs::create_symlink(folder.path() / "nowhere", folder.path() / "link.png");
    for (const char* name : {"taken.png", "folder.png", "link.png"}) {
        SCOPED_TRACE(name);
        auto second = AtomicFile::create(folder.path() / name);
        ASSERT_TRUE(second.has_value());
        ASSERT_TRUE(second->write("second writer").has_value());
        const auto committed = second->commitWithoutReplacing();
        ASSERT_FALSE(committed.has_value());
        EXPECT_EQ(committed.error().code, EEXIST);
    }
    EXPECT_EQ(readFile(folder.path() / "taken.png"), "first writer");
    EXPECT_FALSE(fs::exists(folder.path() / "nowhere"));
    EXPECT_EQ(entriesOf(folder.path()), (std::vector<std::string>{"folder.png", "link.png", "new.png", "taken.png"}));
}

TEST(AtomicFileTest, ConcurrentWritersNeverLeaveATornFile) {
    constexpr std::size_t kSize = 256 * 1024;
    constexpr int kWriters = 4;
    constexpr int kRounds = 25;
    TempFolder folder;
    const auto target = folder.path() / "shared.bin";
    ASSERT_TRUE(writeFileAtomically(target, std::string(kSize, 'A')).has_value());

    std::atomic<bool> writing{true};
    std::atomic<int> failures{0};
    std::atomic<int> torn{0};
    std::jthread reader([&] {
        while (writing) {
            const auto content = readFile(target);
            const bool whole =
                content.size() == kSize && content.find_first_not_of(content.front()) == std::string::npos;
            if (!whole) ++torn;
        }
    });
    {
        std::vector<std::jthread> writers;
        for (int w = 0; w < kWriters; ++w) {
            writers.emplace_back([&, w] {
                const std::string content(kSize, static_cast<char>('B' + w));
                for (int round = 0; round < kRounds; ++round) {
                    if (!writeFileAtomically(target, content)) ++failures;
                }
            });
        }
    }
    writing = false;
    reader.join();

    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(torn.load(), 0);
    const auto final = readFile(target);
    ASSERT_EQ(final.size(), kSize);
    EXPECT_GE(final.front(), 'B');
    EXPECT_LT(final.front(), 'B' + kWriters);
    EXPECT_EQ(entriesOf(folder.path()), std::vector<std::string>{"shared.bin"});
}

TEST(MoveReplacingTest, RenamesOverTheTargetOnOneFileSystem) {
    TempFolder folder;
    const auto from = folder.path() / "download.part";
    const auto to = folder.path() / "asset.png";
    writePlain(from, "fresh");
    writePlain(to, "stale");

    ASSERT_TRUE(moveReplacing(from, to).has_value());
    EXPECT_EQ(readFile(to), "fresh");
    EXPECT_EQ(entriesOf(folder.path()), std::vector<std::string>{"asset.png"});
}

TEST(MoveReplacingTest, CopiesAcrossFileSystemsWithoutEverLosingTheTarget) {
    TempFolder local;
    TempFolder other{"/dev/shm"};
    struct stat a {};
    struct stat b {};
    if (other.path().empty() || ::stat(local.path().c_str(), &a) != 0 || ::stat(other.path().c_str(), &b) != 0 ||
        a.st_dev == b.st_dev) {
        GTEST_SKIP() << "needs two file systems (the temporary folder and /dev/shm)";
    }
    const auto from = other.path() / "download.part";
    const auto to = local.path() / "video.mp4";
    std::string content(3 * 256 * 1024 + 17, '\0');
    for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 31);
    writePlain(from, content);
    ASSERT_EQ(::chmod(from.c_str(), 0640), 0);
    writePlain(to, "stale");

    const auto moved = moveReplacing(from, to);
    ASSERT_TRUE(moved.has_value()) << moved.error().message();
    EXPECT_EQ(readFile(to), content);
    EXPECT_EQ(permissions(to), 0640u) << "the moved file keeps its mode, as with a rename";
    EXPECT_FALSE(fs::exists(from));
    EXPECT_EQ(entriesOf(local.path()), std::vector<std::string>{"video.mp4"});
}

TEST(MoveReplacingTest, AMissingSourceFailsAndLeavesTheTarget) {
    TempFolder folder;
    const auto to = folder.path() / "asset.png";
    writePlain(to, "stale");

    const auto moved = moveReplacing(folder.path() / "nothing-here", to);
    ASSERT_FALSE(moved.has_value());
    EXPECT_THAT(moved.error().message(), testing::HasSubstr("nothing-here"));
    EXPECT_THAT(moved.error().message(), testing::HasSubstr("No such file or directory"));
    EXPECT_EQ(readFile(to), "stale");
}

namespace tamsel::platform {
namespace {

TEST(ReadFile, ReadsRegularFilesWholeAndRefusesEverythingElse) {
    tamsel::testing::TempDir dir;
    const std::string content(200000, 'x');
    const auto file = dir.writeFile("big.bin", content);
    const auto read = readFile(file);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(*read, content);
    EXPECT_EQ(readFile(dir.writeFile("empty", "")).value_or("?"), "");

    EXPECT_EQ(readFile(dir.path()).error().code, EISDIR);
    EXPECT_EQ(readFile(dir / "missing").error().code, ENOENT);
    EXPECT_EQ(readFile("/dev/zero").error().code, EINVAL);  // would never end
}

// Opening a FIFO for reading waits for a writer; the read must be refused without waiting.
TEST(ReadFile, RefusesAFifoWithoutWaitingForAWriter) {
    tamsel::testing::TempDir dir;
    const auto fifo = dir / "pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    auto read = std::async(std::launch::async, [&] { return readFile(fifo); });
    const bool answered = read.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    if (!answered) {
        // Lets the blocked open through, so that the test ends.
        const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
        ::close(writer);
    }
    ASSERT_TRUE(answered) << "readFile blocked on a FIFO";
    const auto result = read.get();
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().code, EINVAL);
}

// What a write cut short leaves behind: the temporary as the file made it, as if its process had
// ended before committing or discarding it.
fs::path interruptedWrite(const fs::path& target) {
    auto file = AtomicFile::create(target);
    EXPECT_TRUE(file && file->write("half of it").has_value());
    if (!file) return {};
    const fs::path temporary = file->temporaryPath();
    const fs::path kept = target.parent_path() / "kept-aside";
    EXPECT_EQ(::link(temporary.c_str(), kept.c_str()), 0);
    file->discard();
    fs::rename(kept, temporary);
    return temporary;
}

void makeOld(const fs::path& path) {
    fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::hours(2));
}

TEST(RemoveLeftoverTemporaries, RemovesOnlyOldTemporariesOfInterruptedWritesAtAnyDepth) {
    tamsel::testing::TempDir dir;
    const fs::path root = dir / "workspace";
    const fs::path outputs = root / "interactions" / "RUCK_1" / "outputs";
    fs::create_directories(outputs);
    const fs::path oldCanvas = interruptedWrite(root / "canvas-main.tldr.json");
    const fs::path oldManifest = interruptedWrite(outputs / "manifest.json");
    makeOld(oldCanvas);
    makeOld(oldManifest);
    // Still being written, as far as anyone can tell.
    const fs::path recent = interruptedWrite(root / "canvas-ideas.tldr.json");

    // Names close to a temporary's, none of them one; and what is no plain file.
    std::vector<fs::path> kept;
    for (const char* name : {"canvas-main.tldr.json.tmp-0123456789abcdef", ".canvas.json.tmp-0123456789ABCDEF",
                             ".canvas.json.tmp-0123456789abcde", ".canvas.json.tmp-0123456789abcdef0",
                             ".canvas.json.tmp_0123456789abcdef", "..tmp-0123456789abcdef", ".canvas.json"}) {
        kept.push_back(dir.writeFile(fs::path("workspace") / name, "the user's"));
    }
    const fs::path outside = dir.writeFile("elsewhere/.notes.tmp-0123456789abcdef", "not ours to remove");
    const fs::path link = root / ".link.tmp-0123456789abcdef";
    fs::create_symlink(outside, link);
    fs::create_symlink(outside.parent_path(), root / "linked-folder");
    const fs::path folderNamedLikeOne = root / ".folder.tmp-0123456789abcdef";
    fs::create_directories(folderNamedLikeOne);
    kept.insert(kept.end(), {outside, folderNamedLikeOne});
    for (const auto& path : kept) makeOld(path);
    const timespec linkTimes[2] = {{0, UTIME_OMIT}, {::time(nullptr) - 7200, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, link.c_str(), linkTimes, AT_SYMLINK_NOFOLLOW), 0);
    kept.insert(kept.end(), {link, recent});

    EXPECT_EQ(removeLeftoverTemporaries(root, std::chrono::hours(1)), 2u);
    EXPECT_FALSE(fs::exists(oldCanvas));
    EXPECT_FALSE(fs::exists(oldManifest));
    for (const auto& path : kept) EXPECT_TRUE(fs::exists(fs::symlink_status(path))) << path;
    EXPECT_EQ(removeLeftoverTemporaries(dir / "missing", std::chrono::hours(1)), 0u);
}

}  // namespace
}  // namespace tamsel::platform

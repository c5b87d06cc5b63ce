#include "workspace/collection_file_version.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "support/temp_dir.hpp"
#include "workspace/disk_utils.hpp"

namespace tamsel::workspace {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace std::string_literals;

const std::string kOurs = R"({"store":{"shape:a":{}}})";

// The version the application knows after it wrote `text` to `file`.
CollectionFileVersion written(const testing::TempDir& folder, const fs::path& file, const std::string& text) {
    folder.writeFile(file, text);
    return CollectionFileVersion::of(text);
}

TEST(CollectionFileVersion, AFileReadWithoutItsByteOrderMarkIsNoOtherProgramsWhenOnlyItsTimeMoved) {
    const testing::TempDir folder;
    const fs::path file = folder / "canvas-main.tldr.json";
    folder.writeFile(file, "\xEF\xBB\xBF" + kOurs);
    // As the load knows it: the text its reader handed on, without the mark.
    const auto known = CollectionFileVersion::of(kOurs);
    fs::last_write_time(file, fs::last_write_time(file) + 3s);
    EXPECT_EQ(changedOnDisk(file, known), std::nullopt);
}

TEST(CollectionFileVersion, FindsWhatAnotherProgramWroteAndNothingElse) {
    struct Case {
        std::string name;
        // What happens to the file after the application wrote kOurs; nothing: left alone.
        std::optional<std::string> outside;
        bool newTime = false;  // the modification time moves on (as with a touch)
        bool removed = false;
        bool changed = false;
        // The write keeps the time the file had (cp -p, rsync -t, a sync client, a file system
        // that counts whole seconds).
        bool keepsTime = false;
    };
    const Case cases[] = {
        {"left alone", std::nullopt, false, false, false},
        {"a record added", R"({"store":{"shape:a":{},"shape:b":{}}})", false, false, true},
        {"same size, other bytes", R"({"store":{"shape:z":{}}})", true, false, true},
        {"same size and time, other bytes", R"({"store":{"shape:z":{}}})", false, false, true, true},
        {"same bytes written again", kOurs, true, false, false},
        {"removed", std::nullopt, false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const testing::TempDir folder;
        const fs::path file = folder / "canvas-main.tldr.json";
        const auto known = written(folder, file, kOurs);
        const auto ourTime = fs::last_write_time(file);
        if (c.outside) folder.writeFile(file, *c.outside);
        if (c.keepsTime) fs::last_write_time(file, ourTime);
        if (c.newTime) fs::last_write_time(file, fs::last_write_time(file) + 3s);
        if (c.removed) fs::remove(file);
        const auto found = changedOnDisk(file, known);
        ASSERT_TRUE(found.has_value()) << found.error().message();
        if (c.changed) {
            ASSERT_TRUE(found->has_value());
            EXPECT_EQ(**found, *c.outside);
        } else {
            EXPECT_FALSE(found->has_value()) << **found;
        }
    }
}

// A save that cannot read what another program wrote must not write over it.
TEST(CollectionFileVersion, AChangedFileThatCannotBeReadIsAnError) {
    const testing::TempDir folder;
    const fs::path file = folder / "canvas-main.tldr.json";
    const auto known = written(folder, file, kOurs);
    fs::remove(file);
    // A regular file as stat sees it whose first bytes no read gets, whoever runs the test.
    fs::create_symlink("/proc/self/mem", file);
    const auto changed = changedOnDisk(file, known);
    ASSERT_FALSE(changed.has_value());
    EXPECT_EQ(changed.error().path, file);
    EXPECT_EQ(changed.error().errorCode(), std::errc::io_error) << changed.error().message();
}

TEST(CollectionFileVersion, KeptVersionIsABackupOfItsCollectionAndReplacesNone) {
    const testing::TempDir root;
    const Workspace workspace{root.path()};
    const Date now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
    // An ordinary backup of this very second is there already.
    const fs::path timed = workspace.backupsFolder() / WorkspaceDiskUtils::backupFileName("main", now);
    root.writeFile(timed, "timed");

    const std::string outside = "{\"store\":{}}\n\xC3\xA9\0tail"s;
    const auto first = keepAsBackup(workspace, "main", outside, now);
    const auto second = keepAsBackup(workspace, "main", "again", now);
    ASSERT_TRUE(first.has_value()) << first.error().message();
    ASSERT_TRUE(second.has_value()) << second.error().message();

    EXPECT_EQ(root.readFile(*first), outside);
    EXPECT_EQ(root.readFile(*second), "again");
    EXPECT_EQ(root.readFile(timed), "timed");
    EXPECT_EQ(WorkspaceDiskUtils::backupDate(first->filename().string(), "main"), now + 1s);
    EXPECT_EQ(WorkspaceDiskUtils::backupDate(second->filename().string(), "main"), now + 2s);
}

}  // namespace
}  // namespace tamsel::workspace

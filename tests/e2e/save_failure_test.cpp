// A save that cannot write the collection file is told to the person at once, with the reason in
// words and the file, in a notice that stays while the saves fail; the edits stay on the canvas,
// the save is tried again, and once the file can be written the notice goes and the file holds
// every edit.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "canvas/model/page_contract.hpp"
#include "e2e/app_driver.hpp"
#include "e2e/app_session.hpp"
#include "platform/atomic_file.hpp"
#include "platform/uuid.hpp"
#include "support/temp_dir.hpp"

namespace tamsel::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;
namespace functions = canvas::page::functions;

// Puts this test process, and the applications it starts, in a mount namespace of their own, so
// that a file system mounted for the test is seen by no one else. An error's text when the system
// allows none.
std::optional<std::string> privateMounts() {
    if (unshare(CLONE_NEWNS) != 0) {
        // Without the right to mount, a user namespace gives it, while the process has one thread.
        const uid_t uid = getuid();
        const gid_t gid = getgid();
        if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return std::string("unshare: ") + std::strerror(errno);
        const auto write = [](const char* file, const std::string& text) {
            const int fd = open(file, O_WRONLY | O_CLOEXEC);
            const bool written = fd >= 0 && ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
            if (fd >= 0) close(fd);
            return written;
        };
        if (!write("/proc/self/setgroups", "deny") || !write("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
            !write("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1")) {
            return std::string("the user namespace's map: ") + std::strerror(errno);
        }
    }
    if (mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return std::string("private mounts: ") + std::strerror(errno);
    return std::nullopt;
}

// A tmpfs of a few megabytes over `folder` while it lives.
class SmallDisk {
public:
    explicit SmallDisk(fs::path folder) : folder_(std::move(folder)) {
        fs::create_directories(folder_);
        mounted_ = mount("tamsel-test", folder_.c_str(), "tmpfs", 0, "size=3m,mode=0755") == 0;
        if (!mounted_) error_ = std::strerror(errno);
    }
    ~SmallDisk() {
        if (mounted_) umount2(folder_.c_str(), MNT_DETACH);
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool mounted() const { return mounted_; }
    const std::string& error() const { return error_; }
    fs::path filler() const { return folder_ / "filler"; }

    // Takes every free byte.
    void fill() const {
        const int fd = open(filler().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0) << std::strerror(errno);
        const std::string block(64 * 1024, 'x');
        while (::write(fd, block.data(), block.size()) > 0) {
        }
        // The last bytes a block left.
        while (::write(fd, block.data(), 1) > 0) {
        }
        close(fd);
    }
    void free() const { fs::remove(filler()); }
    bool remount(bool readOnly) const {
        return mount(nullptr, folder_.c_str(), nullptr, MS_REMOUNT | MS_BIND | (readOnly ? MS_RDONLY : 0), nullptr) ==
               0;
    }

private:
    fs::path folder_;
    bool mounted_ = false;
    std::string error_;
};

// Waits for the next save that ended with `written`.
bool waitForSaveThat(AppDriver& app, bool written) {
    for (const auto until = std::chrono::steady_clock::now() + 60s; std::chrono::steady_clock::now() < until;) {
        const auto saved = app.waitForEvent("canvasSaved", 30s);
        if (!saved) return false;
        if (*saved == (written ? "true" : "false")) return true;
    }
    return false;
}

// The shown notices that say the canvas could not be saved, once `ready` holds for them or 30 s passed.
std::vector<std::string> saveFailureNotices(AppDriver& app, bool (*ready)(const std::vector<std::string>&)) {
    std::vector<std::string> notices;
    for (const auto until = std::chrono::steady_clock::now() + 30s; std::chrono::steady_clock::now() < until;) {
        notices.clear();
        for (const std::string& toast : toasts(app)) {
            if (toast.starts_with("The canvas could not be saved")) notices.push_back(toast);
        }
        if (ready(notices)) break;
        std::this_thread::sleep_for(200ms);
    }
    return notices;
}

struct Fault {
    const char* name;
    const char* reason;
    bool readOnly;  // else the disk fills
};

class SaveFailure : public ::testing::TestWithParam<Fault> {};

TEST_P(SaveFailure, IsToldAtOnceUntilTheFileCanBeWrittenAgainAndNoEditIsLost) {
    if (const auto refused = privateMounts()) GTEST_SKIP() << "no file system can be mounted here: " << *refused;
    const Fault fault = GetParam();
    TempDir home;
    const SmallDisk disk(workspaceFolder(home.path()));
    if (!disk.mounted()) GTEST_SKIP() << "no tmpfs can be mounted here: " << disk.error();

    AppDriver app({home.path(), {}});
    startAndLoad(app);
    placeText(app, "saved before", 0);
    ASSERT_TRUE(waitForSaveThat(app, true));
    const auto file = collectionFileHolding(home.path(), "saved before");
    ASSERT_TRUE(file);

    if (fault.readOnly) {
        ASSERT_TRUE(disk.remount(true)) << std::strerror(errno);
    } else {
        ASSERT_NO_FATAL_FAILURE(disk.fill());
    }
    placeText(app, "drawn while the disk could not be written", 150);
    ASSERT_TRUE(waitForSaveThat(app, false)) << "the save did not fail";
    const auto told = saveFailureNotices(app, [](const auto& notices) { return !notices.empty(); });
    ASSERT_EQ(told.size(), 1u);
    EXPECT_NE(told[0].find(fault.reason), std::string::npos) << told[0];
    EXPECT_NE(told[0].find(file->string()), std::string::npos) << told[0];
    EXPECT_TRUE(
        app.windowSnapshot(screenshotPath(home.path(), std::string("save-failure-") + fault.name), kPageAnswerLimit));
    // The saves tried again meanwhile keep one notice.
    ASSERT_TRUE(waitForSaveThat(app, false)) << "the save was not tried again";
    EXPECT_EQ(saveFailureNotices(app, [](const auto& notices) { return notices.size() > 1; }).size(), 1u);
    EXPECT_EQ(platform::readFile(*file).value_or("").find("drawn while"), std::string::npos);

    // Space returns: the next try writes every edit, with no new one, and the notice goes.
    if (fault.readOnly) {
        ASSERT_TRUE(disk.remount(false)) << std::strerror(errno);
    } else {
        disk.free();
    }
    ASSERT_TRUE(waitForSaveThat(app, true)) << "no save wrote the file once it could be written";
    const std::string text = platform::readFile(*file).value_or("");
    EXPECT_NE(text.find("saved before"), std::string::npos);
    EXPECT_NE(text.find("drawn while the disk could not be written"), std::string::npos);
    EXPECT_TRUE(saveFailureNotices(app, [](const auto& notices) { return notices.empty(); }).empty());
    EXPECT_EQ(app.quit(20s), 0);
}

// A read-only remount is refused while the application holds the collection's lock file open for
// writing ("Device or resource busy"): that case keeps only the reason's words, in the unit table.
INSTANTIATE_TEST_SUITE_P(FullOrReadOnly, SaveFailure, ::testing::Values(Fault{"FullDisk", "The disk is full.", false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tamsel::testing

// The collection file functions the canvas's save and load share, and the check a read text passes
// before the page gets it.

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <utility>

#include "canvas/model/snapshot_files.hpp"
#include "platform/atomic_file.hpp"
#include "support/temp_dir.hpp"

namespace tamsel::canvas {
namespace {

namespace fs = std::filesystem;
using Kind = SnapshotFileError::Kind;

// Seven of these records matter to the counts: two pages, two records of kind "shape", one "Shape"
// with a capital, one asset and one binding. The binding and the document record carry no "id", so
// a record passes the check without one. Tests below rely on the numbers 2, 2 and 1; adding a
// record here changes them.
constexpr std::string_view kDocument = R"({"schema":{"schemaVersion":2,"sequences":{"com.tldraw.shape":4}},
"store":{"page:a":{"typeName":"page","id":"page:a"},"page:b":{"typeName":"page","id":"page:b"},
"shape:1":{"typeName":"shape","id":"shape:1"},"shape:2":{"typeName":"shape","id":"shape:2"},
"shape:3":{"typeName":"Shape","id":"shape:3"},"asset:1":{"typeName":"asset","id":"asset:1"},
"binding:1":{"typeName":"binding"},"document:document":{"typeName":"document"}}})";

// A file that can't be read yields a marker text, so a comparison fails with something visible
// instead of asking an error result for its value.
std::string contentOf(const fs::path& file) {
    return platform::readFile(file).value_or("<unreadable>");
}

TEST(SnapshotFileError, TextsNameTheUnderlyingError) {
    EXPECT_EQ(SnapshotFileError::failedToReadSnapshotFile("x").message(), "Failed to read snapshot file: x");
    EXPECT_EQ(SnapshotFileError::failedToWriteSnapshotFile("x").message(), "Failed to write snapshot file: x");
    EXPECT_EQ(SnapshotFileError::failedToDecodeSnapshot("x").message(), "Failed to decode snapshot: x");
    EXPECT_EQ(SnapshotFileError::cannotCreateBackup("x").message(), "Failed to create snapshot backup: x");
    EXPECT_EQ(SnapshotFileError::noSnapshotFileFound().message(), "No snapshot file found.");
    EXPECT_EQ(SnapshotFileError::failedToLoadSnapshotToCanvas().message(), "Failed to load snapshot to canvas.");
}

// The kind of error is what a caller can branch on: nothing at the path is one case, something
// there that gives no usable text is another.
TEST(SnapshotFiles, ReadingTellsAMissingFileFromOneThatCannotBeRead) {
    testing::TempDir dir;
    EXPECT_EQ(readSnapshotFile(dir / "canvas-main.tldr.json").error().kind(), Kind::noSnapshotFileFound);

    // A folder under the file's name exists but has no content to read, so it must not be reported
    // as a missing file.
    fs::create_directory(dir / "canvas-folder.tldr.json");
    EXPECT_EQ(readSnapshotFile(dir / "canvas-folder.tldr.json").error().kind(), Kind::failedToReadSnapshotFile);

    // Byte E9 opens a three-byte UTF-8 sequence, but a quote follows it, so the text is invalid.
    // The file is refused while reading, before the check of the JSON sees it.
    const auto latin1 = dir.writeFile("canvas-latin1.tldr.json", "{\"name\":\"caf\xe9\"}");
    const auto error = readSnapshotFile(latin1).error();
    EXPECT_EQ(error.kind(), Kind::failedToReadSnapshotFile);
    EXPECT_NE(error.message().find("not UTF-8"), std::string::npos) << error.message();

    const auto good = dir.writeFile("canvas-main.tldr.json", kDocument);
    EXPECT_EQ(readSnapshotFile(good).value(), kDocument);
}

// The three bytes EF BB BF are dropped by the read, not by the check. The text must equal the
// document exactly, and the check then counts the same two shapes as without the mark.
TEST(SnapshotFiles, AByteOrderMarkIsNoPartOfTheReadText) {
    testing::TempDir dir;
    const std::string mark = "\xEF\xBB\xBF";
    const auto marked = dir.writeFile("canvas-main.tldr.json", mark + std::string(kDocument));
    const auto text = readSnapshotFile(marked).value();
    EXPECT_EQ(text, kDocument);
    EXPECT_EQ(checkSnapshotText(text).value().shapes, 2u);

    // The empty-collection marker is tried behind a mark as well, because it has to be recognised
    // as an empty document after the same stripping.
    const auto empty = dir.writeFile("canvas-empty.tldr.json", mark + R"({"kivoDenEmptyCollection":true})");
    EXPECT_TRUE(checkSnapshotText(readSnapshotFile(empty).value()).value().isEmptyDocument);
}

TEST(SnapshotFiles, WritingMakesTheFolderAndReplacesTheWholeFile) {
    testing::TempDir dir;
    // The folder "gone" doesn't exist yet, so the first write has to create it and the second has
    // to cope with finding it there.
    const fs::path file = dir / "gone" / "canvas-main.tldr.json";
    // The first text is the longer one on purpose. Writing over it in place without cutting the
    // rest would leave "second and longer than the second".
    ASSERT_TRUE(writeSnapshotFile("first, and longer than the second", file));
    ASSERT_TRUE(writeSnapshotFile("second", file));
    EXPECT_EQ(contentOf(file), "second");
    // Nothing but the file itself is left in the folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(file.parent_path()), fs::directory_iterator()), 1);

    // A folder standing where the file's folder should be is an error, and the old file stays.
    dir.writeFile("blocked", "a file");
    // "blocked" is a regular file, so no folder can be made at that path and nothing can be opened
    // beneath it. The error keeps the system's code, ENOTDIR, beside its own kind.
    const auto blocked = writeSnapshotFile("text", dir / "blocked" / "canvas-main.tldr.json");
    ASSERT_FALSE(blocked);
    EXPECT_EQ(blocked.error().kind(), Kind::failedToWriteSnapshotFile);
    EXPECT_EQ(blocked.error().systemError(), ENOTDIR);
    EXPECT_EQ(contentOf(dir / "blocked"), "a file");
}

TEST(SnapshotFiles, AFailedWriteIsToldInThePersonsWords) {
    const fs::path file = "/home/ada/Kivoden/canvas-main.tldr.json";
    // Codes with the same remedy share their words, as ENOSPC and EDQUOT do. The permission texts
    // name the folder, which is the file's path without its last part. EIO has no wording of its
    // own here and shows the system's description.
    const std::pair<int, std::string> cases[] = {
        {ENOSPC, "The disk is full"},
        {EDQUOT, "The disk is full"},
        {EROFS, "The folder is read-only"},
        {EACCES, "No permission to write in /home/ada/Kivoden"},
        {EPERM, "No permission to write in /home/ada/Kivoden"},
        {EIO, "Input/output error"},
    };
    // Two pairs of rows expect equal words, so the code is printed to tell which row failed.
    for (const auto& [code, words] : cases) EXPECT_EQ(whyNotWritten(code, file), words) << code;
}

TEST(SnapshotFiles, ACopyKeepsAnExistingCopyAndFailsWithoutASource) {
    testing::TempDir dir;
    const auto source = dir.writeFile("canvas-main.tldr.json", "previous");
    // The stamp ends at whole seconds, so two backups within one second get the same path. The
    // folder "canvas-backups" is not there yet and is created by the copy.
    const fs::path backup = dir / "canvas-backups" / "canvas-main-2025-03-07T09-05-02Z.tldr.json";

    EXPECT_EQ(copySnapshotFile(source, backup).value(), backup);
    EXPECT_EQ(contentOf(backup), "previous");

    // A second copy stamped in the same second holds the same state: the first stays, no error.
    dir.writeFile("canvas-main.tldr.json", "newer");
    EXPECT_EQ(copySnapshotFile(source, backup).value(), backup);
    EXPECT_EQ(contentOf(backup), "previous");

    // A missing source is reported as a failed backup, not as a missing snapshot file, and no
    // empty target may be left that could pass for a backup.
    const auto missing = copySnapshotFile(dir / "canvas-none.tldr.json", dir / "canvas-backups" / "none.tldr.json");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind(), Kind::cannotCreateBackup);
    EXPECT_FALSE(fs::exists(dir / "canvas-backups" / "none.tldr.json"));
}

TEST(SnapshotText, AStoreSnapshotIsCountedByKind) {
    // Each record is counted by its "typeName", not by the prefix of its key: "shape:3" has the
    // prefix but the kind "Shape", so three such keys give two shapes.
    const auto summary = checkSnapshotText(kDocument).value();
    EXPECT_FALSE(summary.isEmptyDocument);
    EXPECT_EQ(summary.pages, 2u);
    // "Shape" is no shape record: kinds are compared exactly.
    EXPECT_EQ(summary.shapes, 2u);
    EXPECT_EQ(summary.assets, 1u);
}

TEST(SnapshotText, EmptyDocumentsAndTextsThePageCannotOpen) {
    struct Case {
        std::string name;
        std::string text;
        bool empty;                  // opens as an empty document
        std::string_view complaint;  // else the error names this
    };
    // 2000 brackets are opened and closed correctly, so depth is the sole reason to refuse this
    // text.
    const std::string deep = std::string(2000, '[') + std::string(2000, ']');
    const std::string truncated(kDocument.substr(0, kDocument.size() / 2));
    // Empty text and the marker alone open as an empty document. The marker has to be true and the
    // single member; otherwise the text is judged as an ordinary snapshot and fails on the missing
    // schema. The NUL row passes its length, 12, because a string built from the bare literal
    // would stop at the NUL and lose the closing brace.
    const Case cases[] = {
        {"no file", "", true, ""},
        {"the empty-collection marker", R"({"kivoDenEmptyCollection":true})", true, ""},
        {"a marker that is false", R"({"kivoDenEmptyCollection":false})", false, "\"schema\""},
        {"a marker beside other members", R"({"kivoDenEmptyCollection":true,"x":1})", false, "\"schema\""},
        {"a truncated file", truncated, false, "Failed to decode snapshot: "},
        {"no JSON object", "[1,2]", false, "not a JSON object"},
        {"no schema", R"({"store":{}})", false, "\"schema\""},
        {"a fractional schema version", R"({"schema":{"schemaVersion":2.5,"sequences":{}},"store":{}})", false,
         "schemaVersion"},
        {"no store", R"({"schema":{"schemaVersion":2,"sequences":{}}})", false, "\"store\""},
        {"a record without a kind", R"({"schema":{"schemaVersion":2,"sequences":{}},"store":{"x":{"id":"x"}}})", false,
         "the record \"x\""},
        {"a record that is no object", R"({"schema":{"schemaVersion":2,"sequences":{}},"store":{"x":7}})", false,
         "the record \"x\""},
        {"nesting deeper than any reader takes", deep, false, "Failed to decode snapshot: "},
        {"a NUL byte", std::string("{\"schema\":\0}", 12), false, "Failed to decode snapshot: "},
    };
    for (const auto& c : cases) {
        const auto result = checkSnapshotText(c.text);
        if (c.empty) {
            // The message after the assertion is evaluated only when it fails, so the error is not
            // asked for while the result holds a value.
            ASSERT_TRUE(result) << c.name << ": " << result.error().message();
            EXPECT_TRUE(result->isEmptyDocument) << c.name;
            continue;
        }
        ASSERT_FALSE(result) << c.name;
        EXPECT_EQ(result.error().kind(), Kind::failedToDecodeSnapshot) << c.name;
        EXPECT_NE(result.error().message().find(c.complaint), std::string::npos)
            << c.name << ": " << result.error().message();
    }
    // A valid snapshot whose store has no records is still a real document: it has zero shapes but
    // is not flagged as empty.
    const auto empty = checkSnapshotText(R"({"schema":{"schemaVersion":2,"sequences":{}},"store":{}})").value();
    EXPECT_FALSE(empty.isEmptyDocument);
    EXPECT_EQ(empty.shapes, 0u);
}

}  // namespace
}  // namespace tamsel::canvas

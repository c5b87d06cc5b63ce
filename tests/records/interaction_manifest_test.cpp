/*
 * Pins the JSON form of an interaction manifest and the way manifests are read from and written to
 * disk. The JSON tests decode fixtures, encode them again and compare the text, or alter a parsed
 * fixture and check the kind and path of the resulting error. The ManifestFilesTest cases build an
 * interactions folder inside a temporary directory and go through loadInteractionManifest and
 * writeManifest. The fixtures are shared between tests, so editing one moves the expectations of
 * several tests at once.
 */
#include "records/interaction_manifest.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/dates.hpp"
#include "records/record_test_support.hpp"
#include "support/temp_dir.hpp"

namespace tamsel::records {
namespace {

using platform::JsonError;
using testing::decodeError;
using testing::readFixture;
using Manifest = InteractionManifest;

// The parse result is dereferenced unchecked, so this literal must stay a valid UUID. It must also
// match the id inside the full fixture.
const Uuid kInteraction = *Uuid::parse("6FA459EA-EE8A-3CA4-894E-DB77E160355E");

// A failed decode is recorded without stopping the test, and the caller gets a default manifest to
// go on with. ASSERT_TRUE cannot be used here because it needs a function that returns void. The
// error text is only evaluated when the check fails.
Manifest decodeFixture(std::string_view name) {
    auto manifest = decodeJsonText<Manifest>(readFixture(name));
    EXPECT_TRUE(manifest) << name << ": " << manifest.error().message();
    return manifest ? std::move(*manifest) : Manifest{};
}

TEST(InteractionManifestJsonTest, GoldenFilesRoundTripByteForByte) {
    struct Case {
        const char* fixture;
        ManifestMemberOrder order;
    };
    // Each fixture is paired with the member order it was written in; the wrong order would give
    // the same record but different text.
    for (const Case& c : {Case{"manifest_full_field_order.json", ManifestMemberOrder::fieldOrder},
                          Case{"manifest_full_sorted.json", ManifestMemberOrder::sortedKeys},
                          Case{"manifest_running.json", ManifestMemberOrder::fieldOrder},
                          Case{"manifest_error_sorted.json", ManifestMemberOrder::sortedKeys}}) {
        SCOPED_TRACE(c.fixture);
        const Manifest manifest = decodeFixture(c.fixture);
        const auto encoded = encodeManifest(manifest, c.order);
        ASSERT_TRUE(encoded) << encoded.error().message();
        // Compares text rather than parsed JSON, so spacing, escapes and the spelling of numbers
        // count as well.
        EXPECT_EQ(*encoded, readFixture(c.fixture));
    }
    // Member order is a matter of writing only: both forms hold the same record.
    EXPECT_EQ(encodeManifest(decodeFixture("manifest_full_sorted.json"), ManifestMemberOrder::fieldOrder),
              readFixture("manifest_full_field_order.json"));
}

TEST(InteractionManifestJsonTest, FullManifestReadsEveryField) {
    const Manifest m = decodeFixture("manifest_full_field_order.json");
    EXPECT_EQ(m.interactionId, kInteraction);
    EXPECT_EQ(m.packVersion, 2);
    EXPECT_EQ(m.httpStatus, 200);
    EXPECT_EQ(m.timestamp, Timestamp(*platform::parseIso8601("2025-03-01T09:31:15Z")));
    EXPECT_EQ(m.elapsedMs, 48213);
    EXPECT_EQ(m.model, "gpt-image-1");
    // Covers a non-ASCII letter, a slash, quotes and a line feed, the characters most likely to
    // suffer in escaping.
    EXPECT_EQ(m.promptText, "A café at dusk / \"wide\"\nsecond line");
    ASSERT_EQ(m.inputs.size(), 2u);
    EXPECT_EQ(m.inputs[0].spatial, (Manifest::SpatialInfo{10, 20.5, 300, 40.25, 1.5707963267948966}));
    // Only x and y are present here; the other three members stay empty instead of becoming zero.
    EXPECT_EQ(m.inputs[1].spatial, (Manifest::SpatialInfo{-40, 60, std::nullopt, std::nullopt, std::nullopt}));
    // The hash is taken as it stands: a placeholder such as "?" decodes without a format error.
    EXPECT_EQ(m.inputs[1].sha256, "?");
    EXPECT_FALSE(m.inputs[1].textHash);
    ASSERT_EQ(m.outputs.size(), 1u);
    EXPECT_EQ(m.outputs[0].extractedFrom, "data[0].b64_json");
    EXPECT_FALSE(m.outputs[0].spatial);
    ASSERT_TRUE(m.preprocessingSteps);
    ASSERT_EQ(m.preprocessingSteps->size(), 2u);
    EXPECT_EQ((*m.preprocessingSteps)[0].stage, PreprocessingStage::imageTransfigure);
    EXPECT_EQ((*m.preprocessingSteps)[1].stage, PreprocessingStage::imageNormalize);
    // The stored type is checked because nlohmann treats integer 1 and float 1.0 as equal, so
    // comparing values would not notice a number that changed its type.
    EXPECT_EQ(m.request.at("n").value().type(), nlohmann::json::value_t::number_integer);
    EXPECT_EQ(m.request.at("quality").value().type(), nlohmann::json::value_t::number_float);
    // Inside the free-form request a null is data and is kept, unlike a null in an optional
    // manifest member, which reads as absent.
    EXPECT_TRUE(m.request.at("options").value().at("background").is_null());
    ASSERT_TRUE(m.metrics);
    EXPECT_EQ(m.metrics->at("costUSD"), records::AnyCodable(0.042));
    EXPECT_FALSE(m.error);
}

TEST(InteractionManifestJsonTest, AbsentOptionalsStayOutAndNullsReadAsAbsent) {
    nlohmann::json record = nlohmann::json::parse(readFixture("manifest_running.json"));
    for (const char* key :
         {"model", "selectionGeometry", "promptText", "responseText", "preprocessingSteps", "metrics", "error"}) {
        record[key] = nullptr;
    }
    // An unknown member must neither fail the decoding nor come back in the encoded text compared
    // at the end.
    record["someFutureMember"] = {{"nested", true}};
    // nlohmann::json dumps its keys sorted, so this also shows that decoding does not depend on
    // member order.
    auto manifest = decodeJsonText<Manifest>(record.dump());
    ASSERT_TRUE(manifest) << manifest.error().message();
    EXPECT_FALSE(manifest->model);
    EXPECT_FALSE(manifest->selectionGeometry);
    EXPECT_FALSE(manifest->preprocessingSteps);
    EXPECT_FALSE(manifest->metrics);
    // An empty request or response is an empty object rather than an absent optional, hence
    // empty() here.
    EXPECT_TRUE(manifest->request.empty());
    EXPECT_TRUE(manifest->response.empty());
    // Nulls and the unknown member are gone after encoding, which gives the fixture's exact text
    // again.
    EXPECT_EQ(encodeManifest(*manifest, ManifestMemberOrder::fieldOrder), readFixture("manifest_running.json"));
}

TEST(InteractionManifestJsonTest, EveryRequiredMemberIsRequired) {
    const nlohmann::json running = nlohmann::json::parse(readFixture("manifest_running.json"));
    // The list of required members is the fixture itself, so adding an optional member to
    // manifest_running.json would make this test fail.
    for (const auto& [key, value] : running.items()) {
        SCOPED_TRACE(key);
        // Each round erases from a fresh copy, so exactly one member is missing and the object
        // being iterated is never changed.
        nlohmann::json without = running;
        without.erase(key);
        const auto error = decodeError<Manifest>(without.dump());
        ASSERT_TRUE(error);
        EXPECT_EQ(error->kind, JsonError::Kind::missing);
        EXPECT_EQ(error->path, key);
    }
}

TEST(InteractionManifestJsonTest, BadValuesFailTheWholeRecord) {
    const nlohmann::json full = nlohmann::json::parse(readFixture("manifest_full_field_order.json"));
    struct Case {
        nlohmann::json::json_pointer pointer;
        nlohmann::json value;
        JsonError::Kind kind;
        const char* path;
    };
    // Each row replaces one value in the full manifest. A null in a required member counts as
    // missing, not as a wrong type. Timestamps need a zone and take no fraction of a second. 2.5
    // for an integer has its own kind, notIntegral, and an unusable stage is an invalid value even
    // when it is an object. The pointer /inputs/1/tolmId shows up in the error as
    // inputs[1].tolmId.
    const Case cases[] = {
        {"/timestamp"_json_pointer, "2025-03-01T09:31:15.120Z", JsonError::Kind::invalidValue, "timestamp"},
        {"/timestamp"_json_pointer, "2025-03-01T09:31:15", JsonError::Kind::invalidValue, "timestamp"},
        {"/httpStatus"_json_pointer, "200", JsonError::Kind::wrongType, "httpStatus"},
        {"/packVersion"_json_pointer, 2.5, JsonError::Kind::notIntegral, "packVersion"},
        {"/interactionId"_json_pointer, "RUCK_6FA459EA", JsonError::Kind::invalidValue, "interactionId"},
        {"/inputs/1/tolmId"_json_pointer, 17, JsonError::Kind::wrongType, "inputs[1].tolmId"},
        {"/inputs/0/spatial/y"_json_pointer, nullptr, JsonError::Kind::missing, "inputs[0].spatial.y"},
        {"/inputs/0/spatial/width"_json_pointer, "300", JsonError::Kind::wrongType, "inputs[0].spatial.width"},
        {"/outputs/0/sha256"_json_pointer, nullptr, JsonError::Kind::missing, "outputs[0].sha256"},
        {"/outputs"_json_pointer, nlohmann::json::object(), JsonError::Kind::wrongType, "outputs"},
        {"/request"_json_pointer, nlohmann::json::array(), JsonError::Kind::wrongType, "request"},
        {"/metrics"_json_pointer, "none", JsonError::Kind::wrongType, "metrics"},
        {"/preprocessingSteps/0/metadata/flipX"_json_pointer, true, JsonError::Kind::wrongType,
         "preprocessingSteps[0].metadata.flipX"},
        {"/preprocessingSteps/1/stage"_json_pointer, nlohmann::json::object(), JsonError::Kind::invalidValue,
         "preprocessingSteps[1].stage"},
        {"/userNotes"_json_pointer, nullptr, JsonError::Kind::missing, "userNotes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pointer.to_string() + " = " + c.value.dump());
        nlohmann::json record = full;
        // Changes a copy of the full record, so one row cannot affect the next.
        record[c.pointer] = c.value;
        const auto error = decodeError<Manifest>(record.dump());
        ASSERT_TRUE(error);
        EXPECT_EQ(error->kind, c.kind) << error->message();
        EXPECT_EQ(error->path, c.path) << error->message();
    }
    // Half of the text leaves the outer object unclosed, so the failure comes from the parser and
    // not from a member.
    const std::string text = readFixture("manifest_full_field_order.json");
    EXPECT_EQ(decodeError<Manifest>(text.substr(0, text.size() / 2))->kind, JsonError::Kind::syntax);
}

TEST(InteractionManifestTest, SpatialInfoNeedsBothCoordinates) {
    // One coordinate without the other gives nothing, even when all the remaining values are
    // supplied.
    EXPECT_FALSE(Manifest::SpatialInfo::make(5.0, std::nullopt, 1.0, 2.0, 0.5));
    EXPECT_FALSE(Manifest::SpatialInfo::make(std::nullopt, 5.0));
    const auto onlyPosition = Manifest::SpatialInfo::make(5.0, -2.5);
    ASSERT_TRUE(onlyPosition);
    // Whole doubles are written without a fraction, so 5.0 becomes 5, and the empty members are
    // left out.
    EXPECT_EQ(testing::encodeText(*onlyPosition, {}), R"({"x":5,"y":-2.5})");
}

TEST(InteractionManifestTest, NamesOfFolderAndFile) {
    // The file prefix differs from the folder prefix below, though both carry the id in upper
    // case. Parsing the lower-case form of the id must lead to the same folder name.
    EXPECT_EQ(manifestFileName(kInteraction), "RuckManifest_6FA459EA-EE8A-3CA4-894E-DB77E160355E.json");
    EXPECT_EQ(packFolderName(*Uuid::parse("6fa459ea-ee8a-3ca4-894e-db77e160355e")),
              "RUCK_6FA459EA-EE8A-3CA4-894E-DB77E160355E");
}

// Gives each test its own temporary directory, since GoogleTest builds a new fixture object per
// test. The path helpers spell out the layout the loader expects: the pack folder, the manifest
// named after the id, and manifest.json as the second candidate.
class ManifestFilesTest : public ::testing::Test {
protected:
    std::filesystem::path folder() const { return dir_.path() / "interactions" / packFolderName(kInteraction); }
    std::filesystem::path primary() const { return folder() / manifestFileName(kInteraction); }
    std::filesystem::path fallback() const { return folder() / "manifest.json"; }
    // TempDir::writeFile is given a path relative to the temporary directory, so the absolute
    // paths from the helpers are converted first.
    void put(const std::filesystem::path& file, std::string_view text) const {
        dir_.writeFile(std::filesystem::relative(file, dir_.path()), text);
    }
    // Passes the parent interactions folder; the loader works out the pack folder and file names
    // from the id.
    std::optional<Manifest> load() const { return loadInteractionManifest(kInteraction, dir_.path() / "interactions"); }

    tamsel::testing::TempDir dir_;
};

// Walks one folder through successive states. The two fixtures differ in status, so "running"
// proves the fallback was read and "error" proves the named file was.
TEST_F(ManifestFilesTest, ReaderPrefersTheNamedFileAndFallsBack) {
    const std::string running = readFixture("manifest_running.json");
    const std::string failed = readFixture("manifest_error_sorted.json");
    const std::string truncated = running.substr(0, 40);

    EXPECT_FALSE(load()) << "no folder";

    put(fallback(), running);
    ASSERT_TRUE(load());
    EXPECT_EQ(load()->status, "running");

    put(primary(), failed);
    ASSERT_TRUE(load());
    EXPECT_EQ(load()->status, "error");

    // A named file that exists but does not decode must not hide a good fallback.
    put(primary(), truncated);
    ASSERT_TRUE(load());
    EXPECT_EQ(load()->status, "running");

    // This is valid JSON but lacks required members, and the named file is still truncated, so
    // both candidates fail.
    put(fallback(), R"({"interactionId":"6FA459EA-EE8A-3CA4-894E-DB77E160355E"})");
    EXPECT_FALSE(load()) << "neither file decodes";
}

TEST_F(ManifestFilesTest, ReaderSkipsACandidateThatIsNotAFile) {
    // Creates a directory where the named manifest would be; the reader must pass over it and go
    // on to the fallback.
    std::filesystem::create_directories(primary());
    put(fallback(), readFixture("manifest_running.json"));
    ASSERT_TRUE(load());
    EXPECT_EQ(load()->status, "running");
}

TEST_F(ManifestFilesTest, WritesReplaceTheFileWholeOrNotAtAll) {
    // The folder has to exist beforehand, because writeManifest does not create it, as the last
    // write below shows.
    std::filesystem::create_directories(folder());
    Manifest manifest = decodeFixture("manifest_running.json");
    ASSERT_TRUE(writeManifest(manifest, primary(), ManifestMemberOrder::fieldOrder));
    EXPECT_EQ(dir_.readFile(std::filesystem::relative(primary(), dir_.path())), readFixture("manifest_running.json"));

    // A value JSON cannot hold fails the encoding; the manifest already there stays as it was.
    Manifest broken = manifest;
    broken.metrics =
        records::AnyCodableObject{{"ratio", records::AnyCodable(std::numeric_limits<double>::quiet_NaN())}};
    const auto failed = writeManifest(broken, primary(), ManifestMemberOrder::sortedKeys);
    ASSERT_FALSE(failed);
    EXPECT_TRUE(std::holds_alternative<JsonError>(failed.error()));
    // The message names the path to the bad value, here the ratio entry inside metrics.
    EXPECT_NE(message(failed.error()).find("metrics.ratio"), std::string::npos) << message(failed.error());
    EXPECT_EQ(dir_.readFile(std::filesystem::relative(primary(), dir_.path())), readFixture("manifest_running.json"));

    // With no parent folder the error holds a FileError instead of a JsonError, and the attempt
    // must not create the folder.
    const auto noFolder = writeManifest(manifest, dir_.path() / "missing" / "m.json", ManifestMemberOrder::fieldOrder);
    ASSERT_FALSE(noFolder);
    EXPECT_TRUE(std::holds_alternative<platform::FileError>(noFolder.error()));
    EXPECT_FALSE(std::filesystem::exists(dir_.path() / "missing"));

    // After one successful and one failed write the folder holds a single entry, the manifest
    // itself.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder()), {}), 1) << "no temporary left behind";
}

}  // namespace
}  // namespace tamsel::records

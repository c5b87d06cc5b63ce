/*
 * Checks how generated shapes are traced back to the job that made them. Tests write job manifests
 * into a temporary folder and build a snapshot whose shapes name a job in their meta.
 * ProvenanceState::buildFromSnapshot then reads the manifests through a cache, gives each usable
 * shape one of the job's outputs and records the edges between inputs and outputs. Results can
 * also be added directly through recordResult, and both ways fill the same per-shape records and
 * graph.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <fstream>

#include "canvas/model/provenance.hpp"
#include "platform/unicode.hpp"
#include "support/temp_dir.hpp"

namespace tamsel::canvas {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using records::InteractionManifest;

// Pads n with zeros to the twelve digits of the last group, so uuid(12) ends in 000000000012 and a
// failing comparison can be read at a glance.
Uuid uuid(int n) {
    return Uuid::parse(fmt::format("00000000-0000-4000-8000-{:012d}", n)).value();
}

class ProvenanceTest : public ::testing::Test {
protected:
    testing::TempDir workspace;
    // Initialised from workspace, so it has to be declared after it: members are built in
    // declaration order.
    fs::path interactions = workspace / "interactions";
    // New for each test, so a manifest read in one test cannot answer for another.
    InteractionManifestCache cache;

    // Describes a job by small numbers: input i becomes the item uuid(i) and output o the item
    // uuid(o). None of the image files named here are created, so the tests depend on the manifest
    // alone.
    InteractionManifest manifest(const Uuid& job, std::string provider, std::vector<int> inputs,
                                 std::vector<int> outputs, std::optional<std::string> model = std::nullopt) {
        InteractionManifest m;
        m.interactionId = job;
        m.status = "success";
        m.provider = std::move(provider);
        m.model = std::move(model);
        for (int i : inputs) {
            InteractionManifest::Input input;
            input.tolmId = uuid(i);
            input.kind = "image";
            input.file = fmt::format("inputs/{}.png", i);
            input.sha256 = "?";
            m.inputs.push_back(input);
        }
        for (int o : outputs) {
            InteractionManifest::Output output;
            output.tolmId = uuid(o);
            output.kind = "image";
            output.file = fmt::format("outputs/{}.png", o);
            // Ties an output to a shape: output 12 gets result-12.png, the file name that ends the
            // src "/assets/result-12.png" of an asset.
            output.assetFile = fmt::format("result-{}.png", o);
            output.sha256 = "?";
            m.outputs.push_back(output);
        }
        return m;
    }

    void save(const InteractionManifest& m, std::string name = {}) {
        const fs::path folder = interactions / records::packFolderName(m.interactionId);
        fs::create_directories(folder);
        // Without a name the manifest gets the file name derived from its job; the tests of the
        // older layout pass "manifest.json" instead.
        if (name.empty()) name = records::manifestFileName(m.interactionId);
        // A failed ASSERT in this helper returns from save only; the calling test is marked as
        // failed but goes on.
        ASSERT_TRUE(records::writeManifest(m, folder / name, records::ManifestMemberOrder::fieldOrder));
    }

    static json shape(std::string id, json interaction, std::string assetId = "", double x = 0, double y = 0) {
        json meta = json::object();
        // A discarded value means that the key is left out altogether, which differs from passing
        // nullptr, where the key is present and holds null.
        if (!interaction.is_discarded()) meta["kivoDenInteractionId"] = interaction;
        json props = {{"w", 10}};
        if (!assetId.empty()) props["assetId"] = assetId;
        return {{"typeName", "shape"}, {"id", id},      {"type", "image"}, {"x", x}, {"y", y},
                {"meta", meta},        {"props", props}};
    }

    static json asset(std::string src) { return {{"typeName", "asset"}, {"type", "image"}, {"props", {{"src", src}}}}; }

    ProvenanceState rebuild(const json& store) {
        auto built = ProvenanceState::buildFromSnapshot(json{{"store", store}}.dump(), interactions, cache);
        // EXPECT rather than ASSERT, because ASSERT cannot be used in a function that returns a
        // value. When building fails, the caller gets an empty state and goes on.
        EXPECT_TRUE(built.has_value());
        ProvenanceState state;
        if (built) state.replace(std::move(*built));
        return state;
    }
};

TEST_F(ProvenanceTest, NothingGeneratedGivesEmptyState) {
    const auto state =
        rebuild({{"shape:a", shape("shape:a", json(json::value_t::discarded))}, {"page:p", {{"typeName", "page"}}}});
    EXPECT_EQ(platform::jsonValueOf(state.tolms()).dump(), "{}");
    EXPECT_EQ(platform::jsonValueOf(state.provenance().pageGraph()).dump(), R"({"inputs":[],"outputs":[]})");
}

TEST_F(ProvenanceTest, EachResultShapeOfAJobCarriesItsOwnOutput) {
    const Uuid job = uuid(100);
    // Three outputs but only two shapes below, so output 13 is shown by none.
    save(manifest(job, "waveSpeed", {1, 2}, {11, 12, 13}));
    const std::string lower = platform::lowercased(job.text());
    const auto state = rebuild({
        {"shape:first", shape("shape:first", job.text(), "asset:x")},
        {"shape:second", shape("shape:second", lower, "asset:y")},
        {"asset:x", asset("/assets/result-12.png")},
        {"asset:y", asset("/assets/result-11.png")},
    });
    ASSERT_EQ(state.tolms().size(), 2u);
    const ProvenanceTolm& first = state.tolms().at("shape:first");
    // The match goes by the asset's file name and not by position: the first shape shows
    // result-12.png and so gets the second output.
    EXPECT_EQ(first.id, uuid(12));
    EXPECT_EQ(state.tolms().at("shape:second").id, uuid(11));
    EXPECT_EQ(first.type, "image");
    EXPECT_EQ(first.shapeType, "image");
    EXPECT_EQ(first.provider, "waveSpeed");
    // Without a model in the manifest, the label is the display form of the provider's name.
    EXPECT_EQ(first.providerLabel, "WaveSpeed");
    EXPECT_FALSE(first.providerModel);
    // A missing model leaves the key out of the JSON instead of writing null.
    EXPECT_FALSE(platform::jsonValueOf(first).contains("providerModel"));

    // The job's edges, once for each of its two shapes.
    const auto& graph = state.provenance();
    EXPECT_EQ(*graph.outputsOf(uuid(1)),
              (std::vector<Uuid>{uuid(11), uuid(12), uuid(13), uuid(11), uuid(12), uuid(13)}));
    // Output 13 has edges although no shape shows it: the graph takes in the whole job, not just
    // the outputs that were matched to shapes.
    EXPECT_EQ(*graph.inputsOf(uuid(13)), (std::vector<Uuid>{uuid(1), uuid(2), uuid(1), uuid(2)}));
    // Item 11 was never an input, which is reported as a null pointer and not as an empty list, so
    // callers must test before dereferencing.
    EXPECT_EQ(graph.outputsOf(uuid(11)), nullptr);
}

TEST_F(ProvenanceTest, ShapesThatShowAnOutputClaimItBeforeTheOthersTakeWhatIsLeft) {
    const Uuid job = uuid(150);
    InteractionManifest m = manifest(job, "openAI", {1}, {11, 12, 13, 14});
    // Index 2 is output 13, which now carries the position that shape:c has.
    m.outputs[2].spatial = InteractionManifest::SpatialInfo{300, 40};
    save(m);
    // Keys come in name order: the shapes that match nothing come before those that match.
    const auto state = rebuild({
        {"shape:a", shape("shape:a", job.text())},
        {"shape:b", shape("shape:b", job.text(), "asset:missing")},
        {"shape:c", shape("shape:c", job.text(), "", 300, 40)},
        {"shape:d", shape("shape:d", job.text(), "asset:eleven")},
        {"asset:eleven", asset("/assets/result-11.png")},
    });
    std::map<std::string, Uuid> outputs;
    for (const auto& [shapeId, record] : state.tolms()) outputs.emplace(shapeId, record.id);
    // shape:d claims 11 by its file name and shape:c claims 13 by its position. That leaves 12 and
    // 14, which go in order to shape:a and to shape:b, whose asset does not exist. Handing outputs
    // out in a single pass would have given 11 to shape:a.
    EXPECT_EQ(outputs,
              (std::map<std::string, Uuid>{
                  {"shape:a", uuid(12)}, {"shape:b", uuid(14)}, {"shape:c", uuid(13)}, {"shape:d", uuid(11)}}));
}

TEST_F(ProvenanceTest, SkipsShapesWithoutAUsableJob) {
    // The provider is spelled "OpenAI" here, while the usable manifest above says "openAI"; the
    // spelling has to match exactly, so shape:e gets no record.
    save(manifest(uuid(200), "OpenAI", {1}, {21}));
    // A manifest without outputs leaves nothing to give to shape:f.
    save(manifest(uuid(201), "runway", {1}, {}));
    const auto state = rebuild({
        {"shape:a", shape("shape:a", "abc")},
        {"shape:b", shape("shape:b", 5)},
        {"shape:c", shape("shape:c", nullptr)},
        {"shape:d", shape("shape:d", uuid(999).text())},
        {"shape:e", shape("shape:e", uuid(200).text())},
        {"shape:f", shape("shape:f", uuid(201).text())},
    });
    EXPECT_TRUE(state.tolms().empty());
    // The skipped shapes add no edges either, although both manifests name an input.
    EXPECT_TRUE(state.provenance().outputs().empty());
}

TEST_F(ProvenanceTest, ReadsTheOlderManifestNameAndFallsBackToIt) {
    const Uuid older = uuid(300);
    save(manifest(older, "gemini", {}, {31}, "gemini-2.5"), "manifest.json");
    const Uuid broken = uuid(301);
    save(manifest(broken, "runway", {}, {32}), "manifest.json");
    fs::create_directories(interactions / records::packFolderName(broken));
    // The temporary stream is closed at the end of this statement, so the broken text is on disk
    // before rebuild reads it. The file under the current name then exists but cannot be parsed,
    // which must lead to manifest.json just as a missing file does.
    std::ofstream(interactions / records::packFolderName(broken) / records::manifestFileName(broken)) << "{";

    const auto state =
        rebuild({{"shape:a", shape("shape:a", older.text())}, {"shape:b", shape("shape:b", broken.text())}});
    // When the manifest names a model, the model serves as the label in place of the provider's
    // name.
    EXPECT_EQ(state.tolms().at("shape:a").providerLabel, "gemini-2.5");
    EXPECT_EQ(state.tolms().at("shape:a").providerModel, "gemini-2.5");
    EXPECT_EQ(state.tolms().at("shape:b").id, uuid(32));
}

TEST_F(ProvenanceTest, ManifestsAreReadOncePerRunAndFailuresAgain) {
    const Uuid job = uuid(400);
    // Nothing has been saved yet. This miss must not be remembered, or the read after the save
    // would fail as well.
    EXPECT_FALSE(cache.manifest(job, interactions));
    save(manifest(job, "runway", {}, {41}));
    ASSERT_TRUE(cache.manifest(job, interactions));
    save(manifest(job, "runway", {}, {42}));
    // The file now says 42, but the cached 41 is returned: once a manifest has been read, later
    // changes on disk go unseen by this cache.
    EXPECT_EQ(cache.manifest(job, interactions)->outputs[0].tolmId, uuid(41));
}

TEST_F(ProvenanceTest, RecordsNewResults) {
    ProvenanceState state;
    records::Tolm result;
    result.id = uuid(51);
    result.kind = records::Tolm::Kind::video;
    records::GenerationContext context;
    context.provider = records::Ruck::Provider::screenshot;
    context.inputTolmIDs = {uuid(1), uuid(2)};
    state.recordResult("shape:it's", result, context);
    const ProvenanceTolm& record = state.tolms().at("shape:it's");
    EXPECT_EQ(record.type, "video");
    EXPECT_EQ(record.provider, "screenshot");
    EXPECT_EQ(record.providerLabel, "Screenshot");
    // A result without a model in its meta is recorded as "Unknown", unlike a record built from a
    // manifest, where the model stays unset.
    EXPECT_EQ(record.providerModel, "Unknown");
    EXPECT_EQ(
        platform::jsonValueOf(state.tolms()).dump(),
        R"({"shape:it's":{"id":"00000000-0000-4000-8000-000000000051","type":"video","shapeId":"shape:it's",)"
        R"("shapeType":"video","provider":"screenshot","providerLabel":"Screenshot","providerModel":"Unknown"}})");
    // The graph is written as flat lists that alternate an item with the list of its neighbours:
    // inputs is 51, [1, 2] and outputs is 1, [51], 2, [51].
    EXPECT_EQ(platform::jsonValueOf(state.provenance().pageGraph()).dump(),
              "{\"inputs\":[\"00000000-0000-4000-8000-000000000051\",[\"00000000-0000-4000-8000-000000000001\","
              "\"00000000-0000-4000-8000-000000000002\"]],\"outputs\":[\"00000000-0000-4000-8000-000000000001\","
              "[\"00000000-0000-4000-8000-000000000051\"],\"00000000-0000-4000-8000-000000000002\","
              "[\"00000000-0000-4000-8000-000000000051\"]]}");

    result.meta["model"] = "gen-4";
    // With no inputs there are no edges to add, but the shape must still get its record.
    context.inputTolmIDs.clear();
    state.recordResult("shape:b", result, context);
    EXPECT_EQ(state.tolms().at("shape:b").providerModel, "gen-4");
}

TEST_F(ProvenanceTest, SnapshotThatIsNotJsonIsAnError) {
    // The last two texts are valid JSON but have no store. They are errors too, and not the empty
    // state that a snapshot without generated shapes gives.
    for (const std::string text : {"not json", "[]", R"({"schema":{}})"}) {
        EXPECT_FALSE(ProvenanceState::buildFromSnapshot(text, interactions, cache)) << text;
    }
}

// The second flag matters only together with the first: alone it selects no mode, and with the
// first it turns provenance into source.
TEST(ProvenanceMode, FollowsTheModifierKeys) {
    EXPECT_EQ(provenanceMode(false, false), std::nullopt);
    EXPECT_EQ(provenanceMode(false, true), std::nullopt);
    EXPECT_EQ(provenanceMode(true, false), ProvenanceMode::provenance);
    EXPECT_EQ(provenanceMode(true, true), ProvenanceMode::source);
}

}  // namespace
}  // namespace tamsel::canvas

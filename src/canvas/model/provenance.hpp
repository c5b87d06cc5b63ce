#pragma once

// Which item came from which: one record per generated shape on the canvas, keyed by shape id,
// and a graph over item ids (inputs: what an item was made from; outputs: what was made from it).
// Rebuilt from a collection's snapshot and the job manifests in the workspace's "interactions"
// folder when the collection loads, extended as results are placed, and handed whole to the page
// (page::functions::KivoSetProvenanceData), with the mode the modifier keys ask for
// (page::functions::KivoSetProvenanceMode). The record and the mode are the page contract's.

#include <expected>
#include <filesystem>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "canvas/model/page_contract.hpp"
#include "platform/json.hpp"
#include "platform/uuid.hpp"
#include "records/generation_context.hpp"
#include "records/interaction_manifest.hpp"
#include "records/tolm.hpp"

namespace tamsel::canvas {

using platform::Uuid;

// The identifier and label of each provider.
std::string_view providerIdentifier(records::Ruck::Provider provider);
std::string_view providerLabel(records::Ruck::Provider provider);

// The page's record of one generated shape.
using ProvenanceTolm = page::ProvenanceTolm;

// The record of `shape` (a shape record of the snapshot) as output `outputIndex` of its job; nothing
// when the manifest's provider is unknown or it has no outputs.
std::optional<ProvenanceTolm> provenanceTolmFromManifest(const nlohmann::json& shape,
                                                         const records::InteractionManifest& manifest,
                                                         std::size_t outputIndex);
// The record of a result just placed as shape `shapeId`.
ProvenanceTolm provenanceTolmForResult(std::string shapeId, const records::Tolm& tolm,
                                       const records::GenerationContext& context);

class Provenance {
public:
    // Lists keep the order edges were added in; ids are kept in the order they first appeared.
    using Edges = std::vector<std::pair<Uuid, std::vector<Uuid>>>;

    // `from` went into `to`.
    void addEdge(const Uuid& from, const Uuid& to);

    const Edges& inputs() const { return inputs_.entries; }
    const Edges& outputs() const { return outputs_.entries; }
    const std::vector<Uuid>* inputsOf(const Uuid& id) const { return inputs_.find(id); }
    const std::vector<Uuid>* outputsOf(const Uuid& id) const { return outputs_.find(id); }

    // The graph as the page takes it: each map as a flat array alternating an id and its list,
    // {"inputs": [k1, [a, b], k2, [c]], "outputs": […]}.
    page::ProvenanceGraph pageGraph() const;

private:
    struct Table {
        Edges entries;
        std::unordered_map<Uuid, std::size_t> index;
        void append(const Uuid& key, const Uuid& value);
        const std::vector<Uuid>* find(const Uuid& key) const;
    };
    Table inputs_;
    Table outputs_;
};

using ProvenanceMode = page::ProvenanceMode;

// Control held: provenance, or source with Option too; nothing without Control.
std::optional<ProvenanceMode> provenanceMode(bool controlKeyIsDown, bool optionKeyIsDown);

// Job manifests read once per run: a manifest read successfully is kept; a failed read is tried
// again next time; concurrent requests for one job share one read. Thread-safe.
class InteractionManifestCache {
public:
    std::optional<records::InteractionManifest> manifest(const Uuid& interactionId,
                                                         const std::filesystem::path& interactionsFolder);

private:
    std::mutex mutex_;
    std::unordered_map<Uuid, records::InteractionManifest> loaded_;
    std::unordered_map<Uuid, std::shared_future<std::optional<records::InteractionManifest>>> inFlight_;
};

// The provenance the coordinator keeps and sends to the page.
class ProvenanceState {
public:
    using Records = std::map<std::string, ProvenanceTolm>;

    const Records& tolms() const { return tolms_; }
    const Provenance& provenance() const { return provenance_; }

    // Builds the records and graph of a snapshot's generated shapes from their jobs' manifests.
    // Shapes without a usable "kivoDenInteractionId", a readable manifest, a known provider or
    // outputs are skipped. Blocking (reads files); any thread.
    static std::pair<Records, Provenance> build(const nlohmann::json& store,
                                                const std::filesystem::path& interactionsFolder,
                                                InteractionManifestCache& cache);

    // Replaces the state with what the snapshot text gives. A text that is not a snapshot leaves
    // the state as it was and returns the decoding error (logged by the caller as
    // "Failed to decode snapshot %s").
    [[nodiscard]] static std::expected<std::pair<Records, Provenance>, platform::JsonError> buildFromSnapshot(
        std::string_view snapshotText, const std::filesystem::path& interactionsFolder,
        InteractionManifestCache& cache);
    void replace(std::pair<Records, Provenance> built);

    // Adds the record of a result placed as shape `shapeId` and the job's edges.
    void recordResult(const std::string& shapeId, const records::Tolm& tolm, const records::GenerationContext& context);

private:
    Records tolms_;
    Provenance provenance_;
};

}  // namespace tamsel::canvas

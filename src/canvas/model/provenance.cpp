/*
 * Links generated canvas shapes to the items and jobs they came from. A rebuild walks the
 * snapshot's store, fetches each job's manifest through a cache shared between threads, decides
 * which output each shape shows, and then produces records by shape id plus a graph of input and
 * output items. Building touches no state and can run off to the side; replace then installs the
 * finished pair, and recordResult extends it as new results are placed. The graph keeps both
 * directions of an edge in step.
 */
#include "canvas/model/provenance.hpp"

#include <set>
#include <thread>

#include "platform/small_helpers.hpp"
#include "platform/try.hpp"
#include "records/asset_paths.hpp"
#include "records/record_json.hpp"
#include "records/tolm_meta.hpp"

namespace tamsel::canvas {

using records::lastPathComponent;
namespace {

using records::InteractionManifest;
using records::Ruck;

// A non-object and an absent key both give nullptr, so lookups can be chained without checks at
// each level. A member whose value is JSON null still gives a pointer. The pointer leads into the
// object and lasts only as long as it does.
const nlohmann::json* member(const nlohmann::json& object, std::string_view key) {
    if (!object.is_object()) return nullptr;
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

const std::string* stringMember(const nlohmann::json& object, std::string_view key) {
    const nlohmann::json* value = member(object, key);
    return value != nullptr && value->is_string() ? &value->get_ref<const std::string&>() : nullptr;
}

// Integers are converted too, so a stored 10 and a stored 10.0 compare equal later.
std::optional<double> numberMember(const nlohmann::json& object, std::string_view key) {
    const nlohmann::json* value = member(object, key);
    return value != nullptr && value->is_number() ? std::optional(value->get<double>()) : std::nullopt;
}

// The job's output that a shape plainly shows: the one whose stored file is the shape's asset, else
// the one placed where the shape is.
std::optional<std::size_t> matchedOutput(const nlohmann::json& shape, const nlohmann::json& store,
                                         const InteractionManifest& manifest) {
    const auto& outputs = manifest.outputs;
    const nlohmann::json* props = member(shape, "props");
    // The path is props.assetId, then that asset's record in the store, then its props.src. A link
    // that is missing or of the wrong type leads on to the position match below.
    if (const std::string* assetId = props != nullptr ? stringMember(*props, "assetId") : nullptr) {
        const nlohmann::json* asset = member(store, *assetId);
        const nlohmann::json* assetProps = asset != nullptr ? member(*asset, "props") : nullptr;
        if (const std::string* src = assetProps != nullptr ? stringMember(*assetProps, "src") : nullptr) {
            const std::string_view file = lastPathComponent(*src);
            for (std::size_t i = 0; i < outputs.size(); ++i) {
                // Folders are ignored: a src ending in "a.png" matches a stored "out/a.png". The
                // manifest's assetFile goes before file when it is set, and a src without a file
                // name matches nothing.
                const std::string& stored = outputs[i].assetFile ? *outputs[i].assetFile : outputs[i].file;
                if (!file.empty() && lastPathComponent(stored) == file) {
                    return i;
                }
            }
        }
    }
    const nlohmann::json* meta = member(shape, "meta");
    const std::optional<double> x = meta ? numberMember(*meta, "pageX") : std::nullopt;
    const std::optional<double> y = meta ? numberMember(*meta, "pageY") : std::nullopt;
    // Each axis falls back by itself: a shape with pageX but no pageY is compared by pageX and its
    // own y.
    const std::optional<double> left = x ? x : numberMember(shape, "x");
    const std::optional<double> top = y ? y : numberMember(shape, "y");
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        // The comparison is exact, without tolerance, so a shape moved even slightly no longer
        // matches here. Of several outputs placed at one point the first is taken.
        if (outputs[i].spatial && left && top && outputs[i].spatial->x == *left && outputs[i].spatial->y == *top) {
            return i;
        }
    }
    return std::nullopt;
}

// Joins each input to each output: 2 inputs and 3 outputs give 6 edges, and a job without inputs
// gives none.
void addJobEdges(Provenance& graph, const InteractionManifest& manifest) {
    for (const auto& output : manifest.outputs) {
        for (const auto& input : manifest.inputs) {
            graph.addEdge(input.tolmId, output.tolmId);
        }
    }
}

}  // namespace

std::string_view providerIdentifier(Ruck::Provider provider) {
    return records::rawValue(provider);
}

std::string_view providerLabel(Ruck::Provider provider) {
    switch (provider) {
        case Ruck::Provider::openAI:
            return "OpenAI";
        case Ruck::Provider::runway:
            return "Runway";
        case Ruck::Provider::gemini:
            return "Gemini";
        case Ruck::Provider::waveSpeed:
            return "WaveSpeed";
        case Ruck::Provider::compose:
            return "Compose";
        case Ruck::Provider::screenshot:
            return "Screenshot";
    }
    // The switch has no default, so compilers can warn when a provider is added without a label;
    // only a value outside the enumerators gets here.
    return {};
}

std::optional<ProvenanceTolm> provenanceTolmFromManifest(const nlohmann::json& shape,
                                                         const InteractionManifest& manifest, std::size_t outputIndex) {
    const auto provider = records::fromRawValue<Ruck::Provider>(manifest.provider);
    if (!provider || manifest.outputs.empty()) {
        return std::nullopt;
    }
    const std::string* type = stringMember(shape, "type");
    const std::string* id = stringMember(shape, "id");
    ProvenanceTolm record;
    // An index past the end falls back to the first output, which exists because an empty list was
    // turned away above.
    record.id = manifest.outputs[outputIndex < manifest.outputs.size() ? outputIndex : 0].tolmId;
    record.type = record.shapeType = type ? *type : "";
    record.shapeId = id ? *id : "";
    record.provider = manifest.provider;
    // The model's name serves as the label when the manifest has one, and the provider's label
    // only otherwise. The type above is the shape's own, not the item's kind.
    record.providerLabel = manifest.model ? *manifest.model : std::string(canvas::providerLabel(*provider));
    record.providerModel = manifest.model;
    return record;
}

ProvenanceTolm provenanceTolmForResult(std::string shapeId, const records::Tolm& tolm,
                                       const records::GenerationContext& context) {
    ProvenanceTolm record;
    record.id = tolm.id;
    record.type = record.shapeType = std::string(records::rawValue(tolm.kind));
    record.shapeId = std::move(shapeId);
    record.provider = std::string(providerIdentifier(context.provider));
    record.providerLabel = std::string(canvas::providerLabel(context.provider));
    // A result without model metadata still gets a model text here, while a record made from a
    // manifest leaves the field empty.
    record.providerModel = records::metaValue(tolm, records::metaKey::kModel).value_or("Unknown");
    return record;
}

void Provenance::Table::append(const Uuid& key, const Uuid& value) {
    // The candidate position is the slot the new entry is about to take: a third distinct key gets
    // 2. For a known key nothing is inserted and its old position stands. Positions stay valid
    // because entries are only ever appended.
    auto [it, inserted] = index.try_emplace(key, entries.size());
    if (inserted) {
        entries.push_back({key, {}});
    }
    entries[it->second].second.push_back(value);
}

const std::vector<Uuid>* Provenance::Table::find(const Uuid& key) const {
    const auto it = index.find(key);
    return it == index.end() ? nullptr : &entries[it->second].second;
}

void Provenance::addEdge(const Uuid& from, const Uuid& to) {
    // Both tables must be written together, or inputsOf and outputsOf would disagree. Repeated
    // edges are kept, not merged.
    outputs_.append(from, to);
    inputs_.append(to, from);
}

page::ProvenanceGraph Provenance::pageGraph() const {
    auto flat = [](const Edges& edges) {
        std::vector<nlohmann::json> array;
        // Two elements per key, the id and then its list, so 3 keys give 6.
        array.reserve(edges.size() * 2);
        for (const auto& [key, list] : edges) {
            array.emplace_back(key.text());
            nlohmann::json ids = nlohmann::json::array();
            for (const Uuid& id : list) ids.push_back(id.text());
            array.push_back(std::move(ids));
        }
        return array;
    };
    return {.inputs = flat(inputs()), .outputs = flat(outputs())};
}

std::optional<ProvenanceMode> provenanceMode(bool controlKeyIsDown, bool optionKeyIsDown) {
    // Option alone asks for no mode.
    if (!controlKeyIsDown) return std::nullopt;
    return optionKeyIsDown ? ProvenanceMode::source : ProvenanceMode::provenance;
}

// The first caller for a job becomes its reader and the others wait on its future. The job id
// alone is the key; the folder matters only to the call that really reads.
std::optional<InteractionManifest> InteractionManifestCache::manifest(const Uuid& interactionId,
                                                                      const std::filesystem::path& interactionsFolder) {
    std::shared_future<std::optional<InteractionManifest>> pending;
    std::promise<std::optional<InteractionManifest>> promise;
    bool reader = false;
    {
        std::lock_guard lock(mutex_);
        if (const auto it = loaded_.find(interactionId); it != loaded_.end()) {
            return it->second;
        }
        if (const auto it = inFlight_.find(interactionId); it != inFlight_.end()) {
            pending = it->second;
        } else {
            // The future is registered before the lock is released, so no second caller can slip
            // in and start its own read. The read itself happens unlocked, leaving lookups of
            // other jobs free to go on.
            pending = promise.get_future().share();
            inFlight_.emplace(interactionId, pending);
            reader = true;
        }
    }
    if (!reader) {
        // Waiters get the reader's outcome as it is, a failed read included.
        return pending.get();
    }
    std::optional<InteractionManifest> read = records::loadInteractionManifest(interactionId, interactionsFolder);
    {
        // Storing the manifest and dropping the pending entry under one lock leaves no moment when
        // a job just read looks unknown. A failed read is only dropped, which is what lets a later
        // call try again. Waiters hold their own copies of the future, so erasing it does not
        // disturb them.
        std::lock_guard lock(mutex_);
        if (read) {
            loaded_.emplace(interactionId, *read);
        }
        inFlight_.erase(interactionId);
    }
    promise.set_value(read);
    return read;
}

std::pair<ProvenanceState::Records, Provenance> ProvenanceState::build(const nlohmann::json& store,
                                                                       const std::filesystem::path& interactionsFolder,
                                                                       InteractionManifestCache& cache) {
    Records records;
    Provenance graph;
    if (!store.is_object()) {
        return {records, graph};
    }
    struct Generated {
        // Points into the caller's store, which must stay unchanged until the build is done.
        const nlohmann::json* shape;
        Uuid interactionId;
        std::optional<std::size_t> output;
    };
    std::vector<Generated> generated;
    std::unordered_map<Uuid, InteractionManifest> manifests;
    std::unordered_map<Uuid, std::set<std::size_t>> claimedOutputs;
    for (const auto& [key, record] : store.items()) {
        const std::string* typeName = stringMember(record, "typeName");
        if (typeName == nullptr || *typeName != "shape") continue;
        const nlohmann::json* meta = member(record, "meta");
        const std::string* interaction = meta != nullptr ? stringMember(*meta, "kivoDenInteractionId") : nullptr;
        const std::optional<Uuid> interactionId = interaction ? Uuid::parse(*interaction) : std::nullopt;
        if (!interactionId) continue;
        auto known = manifests.find(*interactionId);
        if (known == manifests.end()) {
            std::optional<InteractionManifest> manifest = cache.manifest(*interactionId, interactionsFolder);
            if (!manifest) continue;
            known = manifests.emplace(*interactionId, std::move(*manifest)).first;
        }
        const std::optional<std::size_t> output = matchedOutput(record, store, known->second);
        // Two copies of one shape may match the same output; both keep it, and the set holds the
        // claim once.
        if (output) claimedOutputs[*interactionId].insert(*output);
        generated.push_back({&record, *interactionId, output});
    }
    // Only once every shape that shows a particular output has claimed it do the others get the
    // outputs left over; otherwise a shape met early could take an output a later one shows.
    for (Generated& shape : generated) {
        if (shape.output) continue;
        const InteractionManifest& manifest = manifests.at(shape.interactionId);
        std::set<std::size_t>& claimed = claimedOutputs[shape.interactionId];
        // Output 0 stands when all are claimed. With 3 outputs and output 1 matched by its asset,
        // two unmatched shapes get 0 and 2, and a further one shares 0.
        shape.output = 0;
        for (std::size_t i = 0; i < manifest.outputs.size(); ++i) {
            if (claimed.insert(i).second) {
                shape.output = i;
                break;
            }
        }
    }
    for (const Generated& shape : generated) {
        const InteractionManifest& manifest = manifests.at(shape.interactionId);
        std::optional<ProvenanceTolm> made = provenanceTolmFromManifest(*shape.shape, manifest, *shape.output);
        if (!made) continue;
        // Copied first because the record holding the id is moved from in the next call.
        const std::string shapeId = made->shapeId;
        records.insert_or_assign(shapeId, std::move(*made));
        // Each result shape adds its job's edges again: with two of a job's shapes on the canvas,
        // every edge of the job is listed twice.
        addJobEdges(graph, manifest);
    }
    return {std::move(records), std::move(graph)};
}

std::expected<std::pair<ProvenanceState::Records, Provenance>, platform::JsonError> ProvenanceState::buildFromSnapshot(
    std::string_view snapshotText, const std::filesystem::path& interactionsFolder, InteractionManifestCache& cache) {
    // A failure in one of these steps returns its error at once, before a manifest is read.
    const auto root = TAMSEL_TRY(platform::parseJson(snapshotText));
    const auto object = TAMSEL_TRY(platform::JsonValue(root).object());
    const auto store = TAMSEL_TRY(object.required<platform::JsonObject>("store"));
    return build(store.json(), interactionsFolder, cache);
}

// Records and graph are swapped in as a pair so that they describe the same snapshot; nothing of
// the previous state is merged in.
void ProvenanceState::replace(std::pair<Records, Provenance> built) {
    tolms_ = std::move(built.first);
    provenance_ = std::move(built.second);
}

void ProvenanceState::recordResult(const std::string& shapeId, const records::Tolm& tolm,
                                   const records::GenerationContext& context) {
    // A second result for the same shape id replaces the record, while the edges already in the
    // graph stay and the new ones are added.
    tolms_.insert_or_assign(shapeId, provenanceTolmForResult(shapeId, tolm, context));
    for (const Uuid& input : context.inputTolmIDs) {
        provenance_.addEdge(input, tolm.id);
    }
}

}  // namespace tamsel::canvas

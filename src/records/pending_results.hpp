#pragma once
// Results whose placeholder is not on the open canvas, kept in the workspace's assets folder so
// they survive a restart ("pending-results.json"), and the results that could not be placed later
// ("orphaned-results.json", only ever added to). Media payloads are not copied into the JSON: a
// base64 data URL is cut to its header when its asset file exists, and completed again from that
// file when the result is restored.
//
// Every file is replaced atomically. A file that cannot be read whole is copied aside before it
// is next written, and entries are decoded one by one, so one bad entry costs only itself.
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

#include "platform/json_record.hpp"
#include "platform/logger.hpp"
#include "records/generation_context.hpp"
#include "records/tolm.hpp"

namespace tamsel::records {

struct PendingResultEntry {
    GenerationContext generationContext;
    std::optional<std::string> collectionSlug;
    std::optional<std::string> pageId;
    Tolm resultTolm;
    Timestamp savedAt;
};

constexpr auto jsonFields(std::type_identity<PendingResultEntry>) {
    using Record = PendingResultEntry;
    using platform::field;
    return std::tuple{field("collectionSlug", &Record::collectionSlug),
                      field("generationContext", &Record::generationContext), field("pageId", &Record::pageId),
                      field("resultTolm", &Record::resultTolm), field("savedAt", &Record::savedAt)};
}

// Safe to use from any thread. Each change of the pending entries is atomic with respect to the
// others, and a call that changes them returns once the file holds its change (or a later state);
// the file is always replaced by the newest state, never by an older one. No lock is held while a
// file is read or written: one thread at a time writes the newest state while the others go on
// reading the entries in memory, and orphaning runs one at a time. Nothing is reported to the
// caller: failures are logged.
class PendingResultTracker {
public:
    static constexpr std::string_view kPendingFileName = "pending-results.json";
    static constexpr std::string_view kOrphanedFileName = "orphaned-results.json";

    // `folder` is the workspace's "assets" folder; the store never creates it.
    explicit PendingResultTracker(std::filesystem::path folder);

    void savePendingResult(const GenerationContext& context, std::optional<std::string> collectionSlug,
                           std::optional<std::string> pageId, const Tolm& result);
    bool hasPendingResult(const Uuid& interactionId);
    std::optional<PendingResultEntry> pendingResult(const Uuid& interactionId);
    // Entries of this collection, in no particular order; entries without a slug never match.
    std::vector<PendingResultEntry> pendingResults(std::string_view collectionSlug);
    void removePendingResult(const Uuid& interactionId);
    void removePendingResults(const std::vector<Uuid>& interactionIds);
    // Moves the entries to the orphaned file; they leave the pending file only once the orphaned
    // file holds them.
    void orphanPendingResults(const std::vector<Uuid>& interactionIds);
    std::size_t pendingResultCount();
    // The result with its data URL completed from the asset file named by its "filename" metadata;
    // nothing when that file is missing, unreadable or not a plain name inside the folder.
    std::optional<Tolm> inlineAssetData(const PendingResultEntry& entry) const;
    void clearCache();

    const std::filesystem::path& pendingResultsURL() const { return pendingResultsURL_; }
    const std::filesystem::path& orphanedResultsURL() const { return orphanedResultsURL_; }

private:
    using Entries = std::map<std::string, PendingResultEntry>;

    // Under `lock`: the entries, read from the file first when nothing is in memory; the lock is
    // let go while the file is read.
    const Entries& pendingEntries(std::unique_lock<std::mutex>& lock);
    // Under `lock`: makes `entries` the state and returns once the pending file holds it or a newer
    // one; the lock is let go while the file is written.
    void commit(std::unique_lock<std::mutex>& lock, Entries entries);
    Entries loadEntries(const std::filesystem::path& file) const;
    void keepUnreadableCopy(const std::filesystem::path& file) const;
    bool writeEntries(const std::filesystem::path& file, const Entries& entries, std::string_view name) const;
    void writePendingFile(const Entries& entries) const;
    bool saveOrphanedEntries(const Entries& entries);

    platform::Logger logger_;
    std::filesystem::path folder_;
    std::filesystem::path pendingResultsURL_;
    std::filesystem::path orphanedResultsURL_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::optional<Entries> cache_;
    bool loading_ = false;
    // The state of version_ is the newest, the file holds written_; one writer at a time.
    std::uint64_t version_ = 0;
    std::uint64_t written_ = 0;
    bool writing_ = false;
    bool orphaning_ = false;
};

}  // namespace tamsel::records

/*
 * Keeps generated results that are still pending in a JSON file, keyed by interaction id, and can
 * move them to a second file for orphaned ones. Readers and writers go through pendingEntries,
 * which fills an in-memory cache from the file on first use. Changes are made on a copy of the
 * entries and handed to commit, which replaces the cache and writes the file. One mutex guards the
 * cache, the version counters and the flags, and is released during file work on the pending and
 * orphaned files; changed_ wakes threads waiting for that work to end.
 */
#include "records/pending_results.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <system_error>

#include <fmt/format.h>

#include "platform/atomic_file.hpp"
#include "platform/base64.hpp"
#include "platform/dates.hpp"
#include "platform/json.hpp"
#include "platform/json_fields.hpp"
#include "platform/json_record.hpp"
#include "records/asset_paths.hpp"
#include "records/tolm_meta.hpp"

namespace tamsel::records {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kBase64Marker = ";base64,";

}  // namespace

// The two file paths are built from the member folder_, because the parameter has been moved from
// by then; folder_ must therefore be declared before them. No file is read until the entries are
// first needed.
PendingResultTracker::PendingResultTracker(fs::path folder)
    : logger_("Kivoden", "PendingResultTracker"),
      folder_(std::move(folder)),
      pendingResultsURL_(folder_ / kPendingFileName),
      orphanedResultsURL_(folder_ / kOrphanedFileName) {}

// Copies the file under a time-stamped name before a later save can replace its contents. The
// colons of the time become hyphens, as in 03-04-05 for 03:04:05.
void PendingResultTracker::keepUnreadableCopy(const fs::path& file) const {
    const std::string stamp = platform::formatIso8601(std::chrono::system_clock::now());
    std::string safeStamp = stamp;
    std::ranges::replace(safeStamp, ':', '-');
    fs::path copy = file.parent_path() / fmt::format("{}.unreadable-{}", file.filename().string(), safeStamp);
    std::error_code error;
    // A taken name gets "-2", then "-3", up to "-999". symlink_status also counts a dangling link
    // as taken. Should the last name be taken too, copy_options::none makes the copy fail and be
    // logged instead of overwriting.
    for (int attempt = 2; fs::exists(fs::symlink_status(copy, error)) && attempt < 1000; ++attempt) {
        copy = file.parent_path() / fmt::format("{}.unreadable-{}-{}", file.filename().string(), safeStamp, attempt);
    }
    fs::copy_file(file, copy, fs::copy_options::none, error);
    if (error) {
        logger_.error(fmt::format("Failed to keep a copy of {}: {}", file.filename().string(), error.message()));
    } else {
        logger_.error(
            fmt::format("Kept the unreadable parts of {} in {}", file.filename().string(), copy.filename().string()));
    }
}

PendingResultTracker::Entries PendingResultTracker::loadEntries(const fs::path& file) const {
    Entries entries;
    std::error_code existsError;
    // A missing file is a normal state, since writePendingFile removes it when no entries are
    // left, so it is not logged.
    if (!fs::exists(file, existsError)) {
        return entries;
    }
    const std::string name = file.filename().string();
    const auto text = platform::readFile(file);
    if (!text) {
        logger_.error(fmt::format("Failed to load {}: {}", name, text.error().errorCode().message()));
        return entries;
    }
    const auto document = platform::parseJson(*text);
    if (!document || !document->is_object()) {
        logger_.error(
            fmt::format("Failed to load {}: {}", name,
                        document ? std::string("The file does not hold a JSON object") : document.error().message()));
        keepUnreadableCopy(file);
        return entries;
    }
    bool lostSome = false;
    // Each entry is decoded on its own, so one bad entry does not cost the others: with three
    // entries and one unreadable, two are returned.
    for (const auto& [key, value] : document->items()) {
        auto entry = platform::readJson<PendingResultEntry>(platform::JsonValue(value, key));
        if (!entry) {
            logger_.error(fmt::format("Failed to load {}: {}", name, entry.error().message()));
            lostSome = true;
            continue;
        }
        entries.insert_or_assign(key, std::move(*entry));
    }
    // One copy is made after the loop, however many entries failed. It is needed because the next
    // save writes only the entries that could be read.
    if (lostSome) {
        keepUnreadableCopy(file);
    }
    return entries;
}

// Returns with the lock held, but may release it while loading or waiting, so state checked before
// the call can have changed after it. The reference is good only while the lock stays held;
// callers copy what they need beyond that.
const PendingResultTracker::Entries& PendingResultTracker::pendingEntries(std::unique_lock<std::mutex>& lock) {
    while (!cache_) {
        // While a write is under way the file does not hold the newest state yet.
        if (loading_ || writing_) {
            changed_.wait(lock);
            continue;
        }
        // The flag keeps other threads from starting a second load while the lock is released;
        // they wait on changed_ and then find the cache filled.
        loading_ = true;
        lock.unlock();
        Entries loaded = loadEntries(pendingResultsURL_);
        lock.lock();
        loading_ = false;
        cache_ = std::move(loaded);
        changed_.notify_all();
    }
    return *cache_;
}

// Makes the entries current at once, then returns when a write that covers them has ended. Writes
// are shared: if versions 2 and 3 are committed while version 1 is being written, the first waiter
// to wake writes version 3, and the other sees written_ at 3 and returns without writing. The lock
// is held again on return.
void PendingResultTracker::commit(std::unique_lock<std::mutex>& lock, Entries entries) {
    cache_ = std::move(entries);
    const std::uint64_t mine = ++version_;
    while (written_ < mine) {
        if (writing_) {
            changed_.wait(lock);
            continue;
        }
        // This thread writes the newest state, which holds its own change and any made since.
        writing_ = true;
        // Version and snapshot are taken under the same lock, so they belong together; a change
        // committed during the write gets a higher version and stays due. The cache cannot be
        // empty here, because clearCache waits until written_ equals version_.
        const std::uint64_t version = version_;
        const Entries snapshot = *cache_;
        lock.unlock();
        writePendingFile(snapshot);
        lock.lock();
        written_ = version;
        writing_ = false;
        changed_.notify_all();
    }
}

// The result matters to orphanPendingResults, which keeps entries pending when the orphaned file
// could not be saved.
bool PendingResultTracker::writeEntries(const fs::path& file, const Entries& entries, std::string_view name) const {
    const auto text =
        platform::writeJson(platform::jsonValueOf(entries), platform::JsonStyle{.pretty = true, .sortedKeys = true});
    if (!text) {
        logger_.error(fmt::format("Failed to save {}: {}", name, text.error().message()));
        return false;
    }
    if (auto written = platform::writeFileAtomically(file, *text); !written) {
        logger_.error(fmt::format("Failed to save {}: {}", name, written.error().message()));
        return false;
    }
    return true;
}

void PendingResultTracker::writePendingFile(const Entries& entries) const {
    if (!entries.empty()) {
        writeEntries(pendingResultsURL_, entries, kPendingFileName);
        return;
    }
    std::error_code ignored;
    fs::remove(pendingResultsURL_, ignored);
}

// Merges into what the orphaned file already holds; an entry with the same key is replaced by the
// new one. The file is read each time because orphaned entries are not cached.
bool PendingResultTracker::saveOrphanedEntries(const Entries& entries) {
    Entries merged = loadEntries(orphanedResultsURL_);
    for (const auto& [key, entry] : entries) {
        merged.insert_or_assign(key, entry);
    }
    return writeEntries(orphanedResultsURL_, merged, kOrphanedFileName);
}

void PendingResultTracker::savePendingResult(const GenerationContext& context,
                                             std::optional<std::string> collectionSlug,
                                             std::optional<std::string> pageId, const Tolm& result) {
    Tolm stored = result;
    if (stored.dataRef.starts_with("data:")) {
        if (const auto marker = stored.dataRef.find(kBase64Marker); marker != std::string::npos) {
            // The payload is dropped only when the file it can be rebuilt from is there.
            const auto filename = metaValue(stored, metaKey::kFilename);
            const auto asset = filename ? records::fileInFolder(folder_, *filename) : std::nullopt;
            std::error_code error;
            if (asset && fs::is_regular_file(*asset, error)) {
                // The header stays, marker included: "data:image/png;base64,AAAA" has the marker
                // at 14 and is cut to 14 + 8 = 22 characters. inlineAssetData recognises the cut
                // by that ending.
                stored.dataRef.resize(marker + kBase64Marker.size());
            }
        }
    }
    const std::string key = context.interactionId.text();
    // The slug is copied, not moved, because the log line below still needs it. The entry is built
    // before locking, which keeps the asset check outside the mutex.
    PendingResultEntry entry{context, collectionSlug, std::move(pageId), std::move(stored),
                             std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now())};
    std::unique_lock lock(mutex_);
    // The lock stays held from this copy until commit installs it, so no other thread's change can
    // be overwritten. Saving the same interaction again replaces its entry.
    Entries entries = pendingEntries(lock);
    entries.insert_or_assign(key, std::move(entry));
    commit(lock, std::move(entries));
    lock.unlock();
    logger_.info(fmt::format("Saved pending result for interaction {} (collection: {})", key,
                             collectionSlug.value_or("unknown slug")));
}

bool PendingResultTracker::hasPendingResult(const Uuid& interactionId) {
    std::unique_lock lock(mutex_);
    return pendingEntries(lock).contains(interactionId.text());
}

std::optional<PendingResultEntry> PendingResultTracker::pendingResult(const Uuid& interactionId) {
    std::unique_lock lock(mutex_);
    const Entries& entries = pendingEntries(lock);
    if (const auto found = entries.find(interactionId.text()); found != entries.end()) {
        // Returned as a copy, since the cached entry may change as soon as the lock is released.
        return found->second;
    }
    return std::nullopt;
}

std::vector<PendingResultEntry> PendingResultTracker::pendingResults(std::string_view collectionSlug) {
    std::unique_lock lock(mutex_);
    std::vector<PendingResultEntry> result;
    for (const auto& [key, entry] : pendingEntries(lock)) {
        // Entries saved without a slug match no collection, not even an empty slug.
        if (entry.collectionSlug && *entry.collectionSlug == collectionSlug) {
            result.push_back(entry);
        }
    }
    return result;
}

void PendingResultTracker::removePendingResult(const Uuid& interactionId) {
    std::unique_lock lock(mutex_);
    Entries entries = pendingEntries(lock);
    const std::string key = interactionId.text();
    // An unknown id ends here, without a new version or a file write.
    if (entries.erase(key) == 0) {
        return;
    }
    commit(lock, std::move(entries));
    lock.unlock();
    logger_.info(fmt::format("Removed pending result for interaction {}", key));
}

void PendingResultTracker::removePendingResults(const std::vector<Uuid>& interactionIds) {
    if (interactionIds.empty()) {
        return;
    }
    std::unique_lock lock(mutex_);
    Entries entries = pendingEntries(lock);
    std::size_t removed = 0;
    for (const Uuid& id : interactionIds) {
        // A repeated id counts once: for A, A, B with both pending, removed is 2. The whole batch
        // then costs a single commit.
        removed += entries.erase(id.text());
    }
    if (removed == 0) {
        return;
    }
    commit(lock, std::move(entries));
    lock.unlock();
    logger_.info(fmt::format("Removed {} pending results", removed));
}

// Writes the entries to the orphaned file first and takes them out of the pending ones afterwards,
// so a stop in between leaves them in both files instead of neither. Ids that are not pending are
// skipped.
void PendingResultTracker::orphanPendingResults(const std::vector<Uuid>& interactionIds) {
    if (interactionIds.empty()) {
        return;
    }
    std::unique_lock lock(mutex_);
    // One orphaning at a time: each reads, merges and rewrites the orphaned file.
    changed_.wait(lock, [&] { return !orphaning_; });
    Entries moved;
    {
        const Entries& entries = pendingEntries(lock);
        for (const Uuid& id : interactionIds) {
            if (const auto found = entries.find(id.text()); found != entries.end()) {
                // Copied, because the reference to the cache must not be used once the lock is
                // released for the file work.
                moved.insert(*found);
            }
        }
    }
    if (moved.empty()) {
        return;
    }
    orphaning_ = true;
    lock.unlock();
    const bool saved = saveOrphanedEntries(moved);
    lock.lock();
    orphaning_ = false;
    changed_.notify_all();
    if (!saved) {
        // Still pending, so nothing is lost; the next orphaning tries again.
        return;
    }
    // Fetched anew, since other results may have been saved or removed while the lock was
    // released; only the moved keys are taken out.
    Entries remaining = pendingEntries(lock);
    for (const auto& [key, entry] : moved) {
        remaining.erase(key);
    }
    commit(lock, std::move(remaining));
    lock.unlock();
    logger_.info(fmt::format("Removed {} orphaned results", moved.size()));
}

std::size_t PendingResultTracker::pendingResultCount() {
    std::unique_lock lock(mutex_);
    return pendingEntries(lock).size();
}

// Rebuilds the full data URL from the entry passed in, without touching the cache or the mutex.
// Nothing is returned only when the payload was cut and its file cannot be found or read.
std::optional<Tolm> PendingResultTracker::inlineAssetData(const PendingResultEntry& entry) const {
    Tolm result = entry.resultTolm;
    const auto filename = metaValue(result, metaKey::kFilename);
    // Only a header cut at save time is completed; a data URL stored whole is already complete.
    if (!result.dataRef.starts_with("data:") || !result.dataRef.ends_with(kBase64Marker) || !filename) {
        return result;
    }
    const auto asset = records::fileInFolder(folder_, *filename);
    // Used only in log messages; the file is opened solely through the path that fileInFolder
    // gave.
    const fs::path shown = asset.value_or(folder_ / *filename);
    std::error_code error;
    if (!asset || !fs::exists(*asset, error)) {
        logger_.error(fmt::format("Asset file not found: {}", shown.string()));
        return std::nullopt;
    }
    const auto bytes = platform::readFile(*asset);
    if (!bytes) {
        logger_.error(fmt::format("Failed to load asset file: {}", shown.string()));
        return std::nullopt;
    }
    // The stored text already ends with the marker, so appending the encoded bytes completes it.
    result.dataRef += platform::base64Encode(*bytes);
    return result;
}

// Makes the next access read the file again. It also waits for a running load, which would
// otherwise refill the cache right after the reset.
void PendingResultTracker::clearCache() {
    std::unique_lock lock(mutex_);
    // A state not yet on disk is the only copy: it goes only once written.
    changed_.wait(lock, [&] { return !writing_ && !loading_ && written_ == version_; });
    cache_.reset();
}

}  // namespace tamsel::records

#pragma once

// The writing side of the change logs: a Lamport clock that several writers share, a writer that
// numbers the entries of one stream (1, 2, 3 … in the order written) and stamps each with the
// clock's next time, and one log writer per stream that also stamps the session's identity and a
// fresh entry id. A sequence number is taken only by an entry that was written: after a failed
// write the next entry gets the same number, so a failure leaves no gap. A gap is made only on
// purpose (skip): entries that were left out keep their numbers, so a reader sees how many are
// missing and where. Each guards its state with a lock of its own.

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/json.hpp"
#include "platform/json_record.hpp"
#include "platform/try.hpp"
#include "platform/uuid.hpp"
#include "replay/change_entries.hpp"
#include "replay/json_line_sink.hpp"

namespace tamsel::replay {

class ReplayLamportClock {
public:
    explicit ReplayLamportClock(std::uint64_t value = 0) : value_(value) {}

    std::uint64_t value() const;
    // The next local time.
    std::uint64_t tick();
    // Takes in a time seen elsewhere: the clock moves past both it and its own time.
    std::uint64_t receive(std::uint64_t seen);

private:
    mutable std::mutex mutex_;
    std::uint64_t value_;
};

// When a change happened, on the two clocks the entries carry.
struct EntryTimes {
    std::int64_t tMonoMs = 0;
    std::int64_t tWallMs = 0;
};

template <class Entry>
class SequencedJSONLineWriter {
public:
    SequencedJSONLineWriter(std::shared_ptr<JSONLineSink> sink, std::shared_ptr<ReplayLamportClock> lamportClock)
        : sink_(std::move(sink)), lamportClock_(std::move(lamportClock)) {}

    // The sequence number of the last entry written (0 before the first).
    std::int64_t seq() const {
        std::lock_guard lock(mutex_);
        return seq_;
    }

    // Makes the entry with the next sequence number and Lamport time and writes it as one line.
    SinkResult append(const std::function<Entry(std::int64_t seq, std::uint64_t lamport)>& make) {
        std::lock_guard lock(mutex_);
        const Entry entry = make(seq_ + 1, lamportClock_->tick());
        auto json = TAMSEL_TRY_OR(entryJson(entry), SinkFailure);
        auto written = sink_->write(json);
        if (written) {
            ++seq_;
        }
        return written;
    }

    // The same for an entry whose line the caller encodes itself (compact JSON, no line break).
    SinkResult appendLine(
        const std::function<std::expected<std::string, platform::JsonError>(std::int64_t seq, std::uint64_t lamport)>&
            make) {
        std::lock_guard lock(mutex_);
        auto line = TAMSEL_TRY_OR(make(seq_ + 1, lamportClock_->tick()), SinkFailure);
        auto written = sink_->writeLine(line);
        if (written) {
            ++seq_;
        }
        return written;
    }

    // Passes over `count` sequence numbers: entries that were left out.
    void skip(std::int64_t count) {
        std::lock_guard lock(mutex_);
        seq_ += count;
    }

    SinkResult close() {
        std::lock_guard lock(mutex_);
        return sink_->close();
    }

private:
    mutable std::mutex mutex_;
    std::shared_ptr<JSONLineSink> sink_;
    std::shared_ptr<ReplayLamportClock> lamportClock_;
    std::int64_t seq_ = 0;
};

// What the three log writers share: their stream and the session's identity.
template <class Entry>
class ChangeLogWriter {
public:
    ChangeLogWriter(std::shared_ptr<SequencedJSONLineWriter<Entry>> writer, std::string clientId,
                    platform::Uuid sessionId, std::string collectionSlug)
        : writer_(std::move(writer)),
          clientId_(std::move(clientId)),
          sessionId_(sessionId),
          collectionSlug_(std::move(collectionSlug)) {}

    std::int64_t seq() const { return writer_->seq(); }
    void skip(std::int64_t count) { writer_->skip(count); }
    SinkResult close() { return writer_->close(); }

    const std::string& clientId() const { return clientId_; }
    const platform::Uuid& sessionId() const { return sessionId_; }
    const std::string& collectionSlug() const { return collectionSlug_; }

protected:
    ChangeEntryHeader header(std::int64_t seq, std::uint64_t lamport, EntryTimes times,
                             CanvasEventOrigin origin) const {
        return ChangeEntryHeader{seq,        platform::Uuid::random(), lamport, times.tMonoMs, times.tWallMs, clientId_,
                                 sessionId_, collectionSlug_,          origin};
    }

    SinkResult appendWith(EntryTimes times, CanvasEventOrigin origin, const std::function<void(Entry&)>& fill) {
        return writer_->append([&](std::int64_t seq, std::uint64_t lamport) {
            Entry entry;
            entry.header = header(seq, lamport, times, origin);
            fill(entry);
            return entry;
        });
    }

    SinkResult appendLineWith(
        const std::function<std::expected<std::string, platform::JsonError>(std::int64_t, std::uint64_t)>& make) {
        return writer_->appendLine(make);
    }

private:
    std::shared_ptr<SequencedJSONLineWriter<Entry>> writer_;
    std::string clientId_;
    platform::Uuid sessionId_;
    std::string collectionSlug_;
};

class CanvasEventLogWriter : public ChangeLogWriter<CanvasChangeEntry> {
public:
    using ChangeLogWriter::ChangeLogWriter;
    SinkResult append(TLDrawRecordsDiff diff, std::optional<std::vector<std::string>> recordIds,
                      CanvasEventOrigin origin, EntryTimes times) {
        return appendWith(times, origin, [&](CanvasChangeEntry& entry) {
            entry.recordIds = std::move(recordIds);
            entry.diff = std::move(diff);
        });
    }
    // The same with the diff already encoded: `diffJson` is the compact JSON of a record diff
    // (records_diff.hpp), written as the entry's "diff" unchanged.
    SinkResult appendEncoded(std::string_view diffJson, std::optional<std::vector<std::string>> recordIds,
                             CanvasEventOrigin origin, EntryTimes times) {
        return appendLineWith(
            [&](std::int64_t seq, std::uint64_t lamport) -> std::expected<std::string, platform::JsonError> {
                CanvasChangeEntry entry;
                entry.header = header(seq, lamport, times, origin);
                entry.recordIds = std::move(recordIds);
                // The entry's table alone: the diff, which the table leaves to the entry's form,
                // is already text.
                const nlohmann::ordered_json object = platform::jsonOf(entry);
                auto text = platform::writeJson(object, platform::JsonStyle{.escapeSlashes = false});
                if (!text) {
                    return text;
                }
                text->pop_back();  // the closing brace: the diff goes last
                text->reserve(text->size() + diffJson.size() + 10);
                text->append(",\"diff\":").append(diffJson).push_back('}');
                return text;
            });
    }
};

class PageChangeLogWriter : public ChangeLogWriter<PageChangeEntry> {
public:
    using ChangeLogWriter::ChangeLogWriter;
    SinkResult append(std::string pageId, CanvasEventOrigin origin, EntryTimes times) {
        return appendWith(times, origin, [&](PageChangeEntry& entry) { entry.pageId = std::move(pageId); });
    }
};

class SelectionChangeLogWriter : public ChangeLogWriter<SelectionChangeEntry> {
public:
    using ChangeLogWriter::ChangeLogWriter;
    SinkResult append(std::vector<std::string> selectedShapeIds, CanvasEventOrigin origin, EntryTimes times) {
        return appendWith(times, origin,
                          [&](SelectionChangeEntry& entry) { entry.selectedShapeIds = std::move(selectedShapeIds); });
    }
};

}  // namespace tamsel::replay

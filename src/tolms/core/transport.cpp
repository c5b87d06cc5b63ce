/*
 * Sends HTTP and HTTPS requests through libcurl and hands back the answer in memory or as a
 * temporary file. data() and download() set up a Sink and pass it to exchange(), which runs
 * performHop() for one request at a time and lets redirected() build the next until the answer is
 * no redirect it can follow. Within a hop the curl callbacks report through a single HopState, and
 * the calling thread drives the transfer itself, blocking until it ends, times out or is stopped.
 * Multi handles come from a pool shared between threads; the easy handle, header list and state
 * belong to one hop.
 */
#include "tolms/core/transport.hpp"

#include <curl/curl.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "build_config.hpp"
#include "platform/try.hpp"

namespace tolms {

namespace {
const std::string kUserAgent = std::string("Tamsel/") + tamsel::build::kVersion;
}  // namespace

namespace {

// Threads that start their first transfer together wait here until one of them has finished the
// global set-up. performHop calls it ahead of curl_easy_init, which must not race with that
// set-up.
void initialiseCurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Where the body of one hop goes. A redirect's body is thrown away by reset().
class Sink {
public:
    virtual ~Sink() = default;
    // Returning false makes onBody report a short write, which ends the transfer with
    // CURLE_WRITE_ERROR.
    virtual bool write(const char* bytes, std::size_t size) = 0;
    virtual bool reset() = 0;
    // A hint given once per hop, before the first write; the length is -1 when the server
    // announced none.
    virtual void expect(curl_off_t /*contentLength*/) {}
};

class MemorySink final : public Sink {
public:
    bool write(const char* bytes, std::size_t size) override {
        body.append(bytes, size);
        return true;
    }
    bool reset() override {
        body.clear();
        return true;
    }
    void expect(curl_off_t contentLength) override {
        // Bounded so that a lying Content-Length cannot make us reserve gigabytes up front.
        constexpr curl_off_t kMaximumReservation = 64 * 1024 * 1024;
        // An unknown (-1) or zero length reserves nothing. A length of 10 MiB is reserved whole,
        // one of 200 MiB only up to 64 MiB, and append grows the rest as bytes arrive.
        if (contentLength > 0) {
            body.reserve(static_cast<std::size_t>(std::min(contentLength, kMaximumReservation)));
        }
    }
    Bytes body;
};

class FileSink final : public Sink {
public:
    // Borrows the descriptor: download() opens it, syncs it and closes it after the exchange.
    explicit FileSink(int fd) : fd_(fd) {}
    bool write(const char* bytes, std::size_t size) override {
        // write() may take fewer bytes than offered, so the loop goes on with the rest: if 1000 of
        // 4096 bytes are taken, the next round offers the remaining 3096. An interrupted call is
        // repeated and does not count as a failure.
        while (size > 0) {
            const ssize_t written = ::write(fd_, bytes, size);
            if (written < 0) {
                if (errno == EINTR) {
                    continue;
                }
                error = errno;
                return false;
            }
            bytes += written;
            size -= static_cast<std::size_t>(written);
        }
        return true;
    }
    bool reset() override {
        // Both calls are needed. Truncating leaves the file offset where the redirect's body
        // ended, and without the seek the next body would start there, behind a gap of zero bytes.
        if (::ftruncate(fd_, 0) != 0 || ::lseek(fd_, 0, SEEK_SET) != 0) {
            error = errno;
            return false;
        }
        return true;
    }
    // The errno of the failed call, 0 while none failed; performHop turns it into the error text,
    // since curl knows only that a write fell short.
    int error = 0;

private:
    int fd_;
};

struct EasyDeleter {
    void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct SlistDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// Finished transfers leave their connections open in their multi handle's cache; handing the
// handle to the next transfer lets it reuse them (no new TCP and TLS handshake for every poll of a
// provider). A handle serves one transfer at a time, so no connection is ever shared between
// threads. The pool keeps as many idle handles as transfers ever ran at once (up to a bound on
// the open connections): jobs that run together each find a handle whose connection to their
// provider is still open, where a fixed few made every job past them connect anew.
class MultiPool {
public:
    static MultiPool& shared() {
        // Never destroyed: transfers may still run while static objects are torn down.
        static auto* pool = new MultiPool;
        return *pool;
    }

    // Prefers the handle given back last. A new one is created outside the lock, so that other
    // threads need not wait for it. May return null, and then the count is taken back here,
    // because a unique_ptr does not run its deleter on null and give() would not be called.
    CURLM* take() {
        {
            std::lock_guard lock(mutex_);
            ++inUse_;
            mostInUse_ = std::max(mostInUse_, inUse_);
            if (!idle_.empty()) {
                CURLM* multi = idle_.back();
                idle_.pop_back();
                return multi;
            }
        }
        CURLM* multi = curl_multi_init();
        if (multi == nullptr) {
            std::lock_guard lock(mutex_);
            --inUse_;  // no handle to give back
        }
        return multi;
    }

    // The handle must have no easy handle attached any more, as it may go straight to another
    // thread. The number kept follows the peak: a peak of 3 keeps up to 8 idle handles, one of 20
    // keeps 20 and one of 400 keeps 256. A surplus handle is destroyed outside the lock, since
    // closing its connections can take time.
    void give(CURLM* multi) {
        {
            std::lock_guard lock(mutex_);
            --inUse_;
            if (idle_.size() < std::clamp(mostInUse_, kLeastKeptIdle, kMostKeptIdle)) {
                idle_.push_back(multi);
                return;
            }
        }
        curl_multi_cleanup(multi);
    }

private:
    static constexpr std::size_t kLeastKeptIdle = 8;
    static constexpr std::size_t kMostKeptIdle = 256;
    std::mutex mutex_;
    std::vector<CURLM*> idle_;
    std::size_t inUse_ = 0;
    // Only grows, so a quiet spell does not shrink the pool.
    std::size_t mostInUse_ = 0;
};

struct PooledMultiDeleter {
    void operator()(CURLM* multi) const { MultiPool::shared().give(multi); }
};

// What the platform says of a request that waited too long.
constexpr std::string_view kTimedOutText = "The request timed out.";

// What the curl callbacks of one hop share with performHop. They run inside curl_multi_perform on
// the thread that called performHop, so no field needs a lock. curl holds a plain pointer to this
// object, which therefore must not move while the transfer is attached.
struct HopState {
    CURL* easy = nullptr;
    Sink* sink = nullptr;
    // The streamed request body, when the request has one.
    BodyStream::Reader* upload = nullptr;
    // A read callback can return only a number, so the reader's error text waits here until
    // performHop builds the URLError.
    std::optional<std::string> uploadFailure;
    bool bodyStarted = false;
    int status = 0;
    HeaderFields headers;
    bool sinkFailed = false;
    // When a byte last went out or came in, for the request's idle time-out.
    std::chrono::steady_clock::time_point lastActivity = std::chrono::steady_clock::now();
    // The totals curl last reported, kept to tell real movement from a repeated report.
    curl_off_t received = 0;
    curl_off_t sent = 0;

    void moved() { lastActivity = std::chrono::steady_clock::now(); }
};

// Counts bytes that went out (curl reports what the socket took) as well as those that came in.
int onProgress(void* userData, curl_off_t /*downloadTotal*/, curl_off_t downloaded, curl_off_t /*uploadTotal*/,
               curl_off_t uploaded) {
    auto* state = static_cast<HopState*>(userData);
    // curl also calls this while nothing moves, so only a changed total restarts the idle time. If
    // sent goes from 0 to 16384 the clock restarts; a second call with 16384 leaves it alone.
    // Returning 0 lets the transfer go on.
    if (downloaded != state->received || uploaded != state->sent) {
        state->received = downloaded;
        state->sent = uploaded;
        state->moved();
    }
    return 0;
}

// curl calls this once per header line, line end included. The full length is returned even for
// lines that are skipped, because any other number makes curl abort the transfer.
std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* userData) {
    auto* state = static_cast<HopState*>(userData);
    state->moved();
    const std::size_t length = size * count;
    std::string_view line(data, length);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) {
        line.remove_suffix(1);
    }
    if (line.starts_with("HTTP/")) {
        // A new status line: an interim (1xx) answer's fields do not belong to the final one.
        state->headers = HeaderFields{};
        return length;
    }
    const std::size_t colon = line.find(':');
    // The blank line that closes the header block has no colon and leaves here, as does a line
    // without a name before its colon.
    if (colon == std::string_view::npos || colon == 0) {
        return length;
    }
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) {
        value.remove_prefix(1);
    }
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) {
        value.remove_suffix(1);
    }
    state->headers.append(line.substr(0, colon), value);
    return length;
}

std::size_t onBody(char* data, std::size_t size, std::size_t count, void* userData) {
    auto* state = static_cast<HopState*>(userData);
    state->moved();
    const std::size_t length = size * count;
    // The length is asked for at the first chunk, when the header fields are already in; an answer
    // without a body does not get here.
    if (!state->bodyStarted) {
        state->bodyStarted = true;
        curl_off_t expected = -1;
        if (curl_easy_getinfo(state->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &expected) == CURLE_OK) {
            state->sink->expect(expected);
        }
    }
    if (!state->sink->write(data, length)) {
        state->sinkFailed = true;
        return 0;
    }
    return length;
}

// Returning 0 tells curl that the body is finished. A failed read aborts the transfer and leaves
// its reason in uploadFailure.
std::size_t onUploadRead(char* buffer, std::size_t size, std::size_t count, void* userData) {
    auto* state = static_cast<HopState*>(userData);
    auto read = state->upload->read(buffer, size * count);
    if (!read) {
        state->uploadFailure = std::move(read.error());
        return CURL_READFUNC_ABORT;
    }
    return *read;
}

// curl rewinds the body when it has to send it again, for instance after a reused connection
// turned out to be closed. Only absolute positions are served; anything else is answered as not
// seekable.
int onUploadSeek(void* userData, curl_off_t offset, int origin) {
    auto* state = static_cast<HopState*>(userData);
    if (origin != SEEK_SET || offset < 0 || !state->upload->seek(static_cast<std::uint64_t>(offset))) {
        return CURL_SEEKFUNC_CANTSEEK;
    }
    return CURL_SEEKFUNC_OK;
}

// Maps what is left once performHop has dealt with cancellation, the idle limit and upload
// failures. A time-out seen here comes from curl's connect or total limit. Codes that are not
// listed, such as the CURLE_FAILED_INIT set for a failed curl_multi_perform, become unknown.
URLError::Code codeFor(CURLcode code) {
    switch (code) {
        case CURLE_OPERATION_TIMEDOUT:
            return URLError::Code::timedOut;
        case CURLE_ABORTED_BY_CALLBACK:
            return URLError::Code::cancelled;
        case CURLE_URL_MALFORMAT:
            return URLError::Code::badURL;
        case CURLE_UNSUPPORTED_PROTOCOL:
            return URLError::Code::unsupportedURL;
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
            return URLError::Code::cannotFindHost;
        case CURLE_COULDNT_CONNECT:
            return URLError::Code::cannotConnectToHost;
        case CURLE_GOT_NOTHING:
        case CURLE_SEND_ERROR:
        case CURLE_RECV_ERROR:
        case CURLE_PARTIAL_FILE:
        case CURLE_HTTP2:
        case CURLE_HTTP2_STREAM:
            return URLError::Code::networkConnectionLost;
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_CACERT_BADFILE:
            return URLError::Code::secureConnectionFailed;
        case CURLE_TOO_MANY_REDIRECTS:
            return URLError::Code::httpTooManyRedirects;
        case CURLE_WEIRD_SERVER_REPLY:
        case CURLE_BAD_CONTENT_ENCODING:
            return URLError::Code::badServerResponse;
        case CURLE_WRITE_ERROR:
            return URLError::Code::cannotWriteToFile;
        default:
            return URLError::Code::unknown;
    }
}

// Header fields that may follow a redirect to another origin. Everything else may carry a
// credential (Authorization, x-goog-api-key, a proxy token ...) and stays with the original server.
bool travelsAcrossOrigins(std::string_view name) {
    // A list of what may pass, so a field unknown here is withheld until it is added. Names match
    // in any case: "content-type" passes, "Cookie" does not. The array size must follow the number
    // of names.
    static constexpr std::array<std::string_view, 7> kHarmless = {
        "Accept", "Accept-Language", "Content-Type", "Content-Language", "User-Agent", "Cache-Control", "Range",
    };
    return std::any_of(kHarmless.begin(), kHarmless.end(),
                       [&](std::string_view harmless) { return equalsIgnoringAsciiCase(name, harmless); });
}

// Clamps before the cast, because converting a double that does not fit into a long is undefined.
// 2.5 s gives 2500 ms; 0.0004 s gives 1 ms and not 0, which curl would not take as a very short
// limit. The upper bound is 365 days.
long millisecondsOf(double seconds) {
    constexpr double kMaximum = 365.0 * 24 * 3600 * 1000;
    return static_cast<long>(std::clamp(seconds * 1000.0, 1.0, kMaximum));
}

// A factor of zero, below zero, infinite or NaN counts as 1, so a bad setting leaves the time-outs
// as they were requested.
double validScale(double scale) {
    return std::isfinite(scale) && scale > 0 ? scale : 1.0;
}

struct Hop {
    int status = 0;
    HeaderFields headers;
    // The target as curl resolved it against the request's URL; empty unless the status is one of
    // the five redirect codes and a Location came with it.
    std::optional<std::string> redirect;
};

// Carries out one request and answer without following a redirect. The request must have a URL,
// which exchange() checks first. Any HTTP status, 404 or 500 included, comes back as a Hop; an
// error means that no complete answer was received. The body has gone to the sink by the time this
// returns.
[[nodiscard]] std::expected<Hop, URLError> performHop(const URLRequest& request, Sink& sink,
                                                      const std::stop_token& stop,
                                                      const DefaultTransport::Options& options) {
    initialiseCurlOnce();
    std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
    std::unique_ptr<CURLM, PooledMultiDeleter> multi(MultiPool::shared().take());
    if (!easy || !multi) {
        return std::unexpected(URLError{URLError::Code::unknown, "Could not start a transfer"});
    }
    CURL* e = easy.get();
    std::array<char, CURL_ERROR_SIZE> errorText{};
    HopState state;
    state.easy = e;
    state.sink = &sink;

    const std::string url = request.url->absoluteString();
    curl_easy_setopt(e, CURLOPT_URL, url.c_str());
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, errorText.data());
    // Keeps curl from using signals for its time-outs, which would not work in a program with
    // several threads.
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    // exchange() follows redirects itself, because between two hops it has to empty the sink and
    // drop credentials.
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(e, CURLOPT_ACCEPT_ENCODING, "");
    // libcurl names no client; services use the name to tell clients apart. A User-Agent header of
    // the request replaces this one.
    curl_easy_setopt(e, CURLOPT_USERAGENT, kUserAgent.c_str());
    curl_easy_setopt(e, CURLOPT_BUFFERSIZE, 256L * 1024L);
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, &state);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &state);

    const std::string method = request.method();
    // POST, PUT and PATCH count as sending a body even when the request has none, so they go out
    // with an empty body and a length of 0.
    const bool sendsBody = request.body != nullptr || request.bodyStream != nullptr || method == "POST" ||
                           method == "PUT" || method == "PATCH";
    std::optional<BodyStream::Reader> upload;
    // Tested first, so a body on a HEAD request is not sent. Without NOBODY curl would wait for
    // the bytes that the answer's Content-Length announces.
    if (method == "HEAD") {
        curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
    } else if (request.bodyStream) {
        // Read as curl sends, with a Content-Length up front rather than chunks.
        upload.emplace(*request.bodyStream);
        state.upload = &*upload;
        curl_easy_setopt(e, CURLOPT_POST, 1L);
        curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.bodyStream->size()));
        curl_easy_setopt(e, CURLOPT_READFUNCTION, onUploadRead);
        curl_easy_setopt(e, CURLOPT_READDATA, &state);
        curl_easy_setopt(e, CURLOPT_SEEKFUNCTION, onUploadSeek);
        curl_easy_setopt(e, CURLOPT_SEEKDATA, &state);
        // CURLOPT_POST selects the way of sending, and this replaces just the method word, so a
        // streamed PUT still goes out as PUT.
        curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, method.c_str());
    } else if (sendsBody) {
        static const Bytes kEmpty;
        // curl keeps the pointer it gets from CURLOPT_POSTFIELDS and does not copy the bytes. They
        // must outlast the transfer, which holds for the request's own body and for the static
        // empty one.
        const Bytes& body = request.body ? *request.body : kEmpty;
        curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
        curl_easy_setopt(e, CURLOPT_POSTFIELDS, body.data());
        curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, method.c_str());
    } else if (method != "GET") {
        curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, method.c_str());
    }

    // Exactly the request's own fields: no Expect: 100-continue pause, and no form content type
    // that curl would otherwise invent for a body without one.
    std::unique_ptr<curl_slist, SlistDeleter> headers;
    const auto addHeader = [&](const std::string& line) {
        curl_slist* grown = curl_slist_append(headers.get(), line.c_str());
        if (grown != nullptr) {
            // Appending to a list that is not empty returns the same head. release() must come
            // first, or reset() would free the very list it is about to hold.
            headers.release();
            headers.reset(grown);
        }
    };
    // A line break inside a field (a pasted key with its newline) would end the header line and
    // let the rest pass as further fields; the break is dropped instead.
    const auto singleLine = [](std::string text) {
        std::erase_if(text, [](char c) { return c == '\r' || c == '\n' || c == '\0'; });
        return text;
    };
    for (const auto& [name, value] : request.headers.entries()) {
        const std::string cleanName = singleLine(name);
        const std::string cleanValue = singleLine(value);
        // In curl's header list "Name:" with nothing behind it removes a field, while "Name;"
        // sends it with an empty value. An empty X-Trace is therefore passed as "X-Trace;". The
        // lines added below use the removing form on purpose.
        addHeader(cleanValue.empty() ? cleanName + ";" : cleanName + ": " + cleanValue);
    }
    addHeader("Expect:");
    if (sendsBody && !request.headers.contains("Content-Type")) {
        addHeader("Content-Type:");
    }
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, headers.get());

    // The idle time-out is kept here rather than by curl's low-speed limit, which judges an average
    // over several seconds: a request whose body went out in the last seconds would wait that much
    // longer than asked, and a whole second is the least it can wait.
    const double scale = validScale(options.timeScale);
    // Stays empty, meaning no idle limit, when the interval is zero, negative or not finite. 30 s
    // at a scale of 1.5 gives 45000 ms, which also bounds the time to connect.
    std::optional<std::chrono::milliseconds> idleLimit;
    if (std::isfinite(request.timeoutInterval) && request.timeoutInterval > 0) {
        const long limit = millisecondsOf(request.timeoutInterval * scale);
        idleLimit = std::chrono::milliseconds(limit);
        curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, limit);
    }
    // curl leaves its progress callback off by default. Without it outgoing bytes would not count
    // as activity, and a long upload would run into the idle limit.
    curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, onProgress);
    curl_easy_setopt(e, CURLOPT_XFERINFODATA, &state);
    // Unlike the idle limit, this one bounds the hop as a whole, however steadily bytes flow; zero
    // sets no bound.
    if (options.resourceTimeout.count() > 0) {
        curl_easy_setopt(e, CURLOPT_TIMEOUT_MS,
                         millisecondsOf(std::chrono::duration<double>(options.resourceTimeout).count() * scale));
    }

    if (curl_multi_add_handle(multi.get(), e) != CURLM_OK) {
        return std::unexpected(URLError{URLError::Code::unknown, "Could not start a transfer"});
    }
    // Atomic because the stop callback runs on the thread that requests the stop.
    std::atomic<bool> cancelled = false;
    bool idle = false;
    CURLcode outcome = CURLE_OK;
    {
        CURLM* m = multi.get();
        // If the stop was requested before, the callback runs right here and the loop is not
        // entered. curl_multi_wakeup may be called from another thread and ends a poll early.
        // Leaving this block destroys the callback object, which waits for a callback still
        // running, so the multi handle is not touched from there once it goes back to the pool.
        std::stop_callback wake(stop, [&] {
            cancelled = true;
            curl_multi_wakeup(m);
        });
        state.moved();
        int running = 1;
        while (!cancelled) {
            if (curl_multi_perform(m, &running) != CURLM_OK) {
                outcome = CURLE_FAILED_INIT;
                break;
            }
            // Looked at before the idle limit, so a transfer that has just finished is not
            // reported as timed out. The result is found only in the message queue, which is read
            // until it is empty.
            if (running == 0) {
                int queued = 0;
                while (CURLMsg* message = curl_multi_info_read(m, &queued)) {
                    if (message->msg == CURLMSG_DONE) {
                        outcome = message->data.result;
                    }
                }
                break;
            }
            std::chrono::milliseconds wait(1000);
            if (idleLimit) {
                const auto quiet = std::chrono::steady_clock::now() - state.lastActivity;
                if (quiet >= *idleLimit) {
                    idle = true;
                    break;
                }
                // Sleeps no longer than what is left of the idle limit. With a limit of 5000 ms
                // and 4200.3 ms of quiet, 799.7 ms remain and are rounded up to 800; rounding down
                // would wake the loop just short of the limit.
                wait = std::min(wait, std::chrono::ceil<std::chrono::milliseconds>(*idleLimit - quiet));
            }
            curl_multi_poll(m, nullptr, 0, static_cast<int>(std::max<std::int64_t>(wait.count(), 1)), nullptr);
        }
    }
    // Has to happen on every way out of the loop, before the multi handle returns to the pool and
    // the easy handle is destroyed.
    curl_multi_remove_handle(multi.get(), e);
    // After a stop or an idle time-out, outcome is still CURLE_OK, so both must be tested before
    // it, or a broken-off transfer would pass for a complete answer. A stop that arrives just as
    // the transfer ends still counts as cancelled.
    if (cancelled) {
        return std::unexpected(URLError{URLError::Code::cancelled, "cancelled"});
    }
    if (idle) {
        return std::unexpected(URLError{URLError::Code::timedOut, std::string(kTimedOutText)});
    }
    // Must precede the check of outcome: the aborted read shows up there as
    // CURLE_ABORTED_BY_CALLBACK, which codeFor would report as a cancellation.
    if (state.uploadFailure) {
        return std::unexpected(URLError{URLError::Code::cannotReadFile, std::move(*state.uploadFailure)});
    }
    if (outcome != CURLE_OK) {
        // The error buffer can be empty; curl's general text for the code then takes its place.
        std::string text = errorText[0] != '\0' ? std::string(errorText.data()) : curl_easy_strerror(outcome);
        if (state.sinkFailed) {
            if (auto* file = dynamic_cast<FileSink*>(&sink); file != nullptr && file->error != 0) {
                text = fmt::format("Could not write the downloaded data: {}", std::strerror(file->error));
            }
        }
        return std::unexpected(URLError{codeFor(outcome), std::move(text)});
    }

    Hop hop;
    long status = 0;
    curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &status);
    hop.status = static_cast<int>(status);
    hop.headers = std::move(state.headers);
    if (hop.status == 301 || hop.status == 302 || hop.status == 303 || hop.status == 307 || hop.status == 308) {
        char* location = nullptr;
        // The string belongs to the easy handle and is copied before that is destroyed. Without a
        // Location it is null, and the 3xx answer is treated as final.
        if (curl_easy_getinfo(e, CURLINFO_REDIRECT_URL, &location) == CURLE_OK && location != nullptr) {
            hop.redirect = std::string(location);
        }
    }
    return hop;
}

// The request for the next hop of a redirect, as browsers make it: 303 (and 301/302 after a POST) become a GET without body; a new origin gets no
// credentials.
URLRequest redirected(const URLRequest& previous, const URL& target, int status) {
    URLRequest next = previous;
    next.url = target;
    const std::string method = previous.method();
    // A POST answered with 302 goes on as a GET, while a PUT answered with 302 keeps its method
    // and body. 307 and 308 change nothing, and a HEAD stays a HEAD after 303.
    if ((status == 303 && method != "HEAD") || ((status == 301 || status == 302) && method == "POST")) {
        next.httpMethod = "GET";
        next.body = nullptr;
        next.bodyStream = nullptr;
        next.headers.remove("Content-Type");
        next.headers.remove("Content-Length");
    }
    // Compares with the hop just made and filters that hop's fields, so a credential dropped on
    // the way to a second server does not come back if the chain returns to the first.
    if (!previous.url->sameOrigin(target)) {
        HeaderFields kept;
        for (const auto& [name, value] : next.headers.entries()) {
            if (travelsAcrossOrigins(name)) {
                kept.set(name, value);
            }
        }
        next.headers = std::move(kept);
    }
    return next;
}

// Runs hops until one gives a final answer, whatever its HTTP status. The response carries the URL
// of the last hop, which differs from the requested one after a redirect.
[[nodiscard]] std::expected<HTTPURLResponse, URLError> exchange(const URLRequest& request, Sink& sink,
                                                                const std::stop_token& stop,
                                                                const DefaultTransport::Options& options) {
    if (!request.url) {
        return std::unexpected(URLError{URLError::Code::badURL, "The request has no URL"});
    }
    const std::string scheme = request.url->scheme();
    if (scheme != "http" && scheme != "https") {
        return std::unexpected(URLError{URLError::Code::unsupportedURL, "Unsupported URL scheme: " + scheme});
    }
    URLRequest current = request;
    for (int hops = 0;; ++hops) {
        if (stop.stop_requested()) {
            return std::unexpected(URLError{URLError::Code::cancelled, "cancelled"});
        }
        auto hop = TAMSEL_TRY(performHop(current, sink, stop, options));
        std::optional<URL> target;
        if (hop.redirect) {
            target = URL::parse(*hop.redirect);
        }
        // A redirect whose target cannot be parsed or is neither http nor https is handed to the
        // caller as it came, with its own status and body.
        if (!target || (target->scheme() != "http" && target->scheme() != "https")) {
            HTTPURLResponse response;
            response.url = current.url;
            response.statusCode = hop.status;
            response.headers = std::move(hop.headers);
            return response;
        }
        // hops is the number of redirects followed so far. With a maximum of 5 the sixth redirect
        // fails; with 0 the first one does.
        if (hops >= options.maximumRedirects) {
            return std::unexpected(URLError{URLError::Code::httpTooManyRedirects, "Too many redirects"});
        }
        if (!sink.reset()) {
            return std::unexpected(URLError{URLError::Code::cannotWriteToFile, "Could not reset the download"});
        }
        current = redirected(current, *target, hop.status);
    }
}

}  // namespace

std::expected<DataResponse, URLError> DefaultTransport::data(const URLRequest& request, std::stop_token stop) {
    MemorySink sink;
    auto response = TAMSEL_TRY(exchange(request, sink, stop, options_));
    return DataResponse{std::move(sink.body), URLResponse::fromHTTP(std::move(response))};
}

// On success the caller owns the file at the returned location; on failure it is removed. The HTTP
// status plays no part, so the body of a 404 answer also ends up in a file.
std::expected<DownloadResponse, URLError> DefaultTransport::download(const URLRequest& request,
                                                                     const std::filesystem::path& folder,
                                                                     std::stop_token stop) {
    // mkostemp replaces the X characters in this string, which afterwards holds the real path.
    // Using the caller's folder keeps the temporary file where the caller wants it.
    std::string pattern = (folder / ".tolms-download-XXXXXX").string();
    const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0) {
        return std::unexpected(URLError{
            URLError::Code::cannotCreateFile,
            fmt::format("Could not create a temporary file in {}: {}", folder.string(), std::strerror(errno))});
    }
    const std::filesystem::path location = pattern;
    FileSink sink(fd);
    auto response = exchange(request, sink, stop, options_);
    int closeError = 0;
    // Write errors can surface as late as the sync, so it decides whether the download succeeded.
    // EINVAL means that the file cannot be synced at all and is let pass.
    if (response && ::fsync(fd) != 0 && errno != EINVAL) {
        closeError = errno;
    }
    // Closed in any case, so the descriptor does not leak after a failed exchange; an earlier sync
    // error is kept over one from closing.
    if (::close(fd) != 0 && closeError == 0) {
        closeError = errno;
    }
    if (!response || closeError != 0) {
        std::error_code ignored;
        // Removal reports into a variable that is not read, so that it neither throws nor hides
        // the failure returned below.
        std::filesystem::remove(location, ignored);
        if (!response) {
            return std::unexpected(std::move(response.error()));
        }
        return std::unexpected(
            URLError{URLError::Code::cannotWriteToFile,
                     fmt::format("Could not write the downloaded data: {}", std::strerror(closeError))});
    }
    return DownloadResponse{location, URLResponse::fromHTTP(std::move(*response))};
}

}  // namespace tolms

/*
 * The steps a run is composed of: validation, price events, loading and constraining inputs, the
 * model call, and turning intermediate results into outputs. Each step receives a context it does
 * not change and returns that context, a derived one, or an error. Steps share data through the
 * context alone: its input bundle, its outputs, its events and the intermediate results stored
 * under keys. Order therefore matters: a step that reads a key or inline bytes finds them only if
 * an earlier step put them there, and the actual price needs the outputs of generation. Loading
 * and resizing work on the lists of a bundle in parallel but return only after all of them have
 * ended.
 */
#include "tolms/run/steps.hpp"

#include <cmath>
#include <exception>
#include <functional>
#include <initializer_list>
#include <limits>
#include <optional>
#include <thread>
#include <type_traits>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "platform/atomic_file.hpp"
#include "platform/base64.hpp"
#include "platform/try.hpp"
#include "platform/unicode.hpp"
#include "tolms/constraints/input_validation.hpp"
#include "tolms/models/model.hpp"
#include "tolms/pipeline/file_names.hpp"

namespace tolms {

namespace {

template <class T>
using Outcome = std::expected<T, PipelineError>;

PipelineError cancelled() {
    return PipelineError(PipelineError::TaskCancelled{});
}

}  // namespace

// ---- validation and generation ----

StepResult ValidateInputStep::execute(const PipelineContext& context, std::stop_token) const {
    // The model judges the input first, so when both checks would fail the caller sees the model's
    // error and not the one about duration.
    TAMSEL_TRY(context.model().validate(context.input()));
    const Model& model = context.model();
    TAMSEL_TRY(checkVideoDuration(model.requestedDuration(context.options()), model.outputConstraints()));
    return context;
}

StepResult GenerateStep::execute(const PipelineContext& context, std::stop_token stop) const {
    // The provider's answer becomes the step's result, so whatever context it returns is what the
    // later steps see.
    return context.provider().request(context, std::move(stop));
}

// ---- prices ----

namespace {

// What both price steps need to make a quote. `model` is borrowed from the context and must not
// outlive it; the other two members are held by value.
struct PriceBasis {
    const PriceEstimatingModel* model;
    PriceQuote::RateCard rateCard;
    PriceUsage estimate;
};

// The price list and the estimated usage, when the model is priced on this provider.
std::optional<PriceBasis> priceBasis(const PipelineContext& context) {
    // Both a model that does not estimate prices and one without a rate card for this provider
    // give nothing. The price steps treat that as "no price to report" and not as a failure.
    const auto* model = dynamic_cast<const PriceEstimatingModel*>(&context.model());
    if (model == nullptr) {
        return std::nullopt;
    }
    auto rateCard = model->rateCard(context.provider().type(), context.options());
    if (!rateCard) {
        return std::nullopt;
    }
    return PriceBasis{model, std::move(*rateCard), model->estimatedUsage(context.input(), context.options())};
}

}  // namespace

StepResult EstimatePriceStep::execute(const PipelineContext& context, std::stop_token) const {
    if (auto basis = priceBasis(context)) {
        // The quote leaves as an event only. The context itself is returned unchanged, so later
        // steps cannot read the estimate from it.
        context.emit(
            PipelineEvent::PriceEstimated{PriceQuote::quote(PriceQuote::Kind::estimate, context.provider().type(),
                                                            basis->model->id(), basis->rateCard, basis->estimate)});
    }
    return context;
}

StepResult ActualPriceStep::execute(const PipelineContext& context, std::stop_token) const {
    // The basis is worked out again from the context as it is now, because the estimate step
    // stores nothing. The estimate can thus rest on inputs that earlier steps have replaced.
    auto basis = priceBasis(context);
    if (!basis) {
        return context;
    }
    // The usage is optional: it is there only if something earlier in the run stored it under this
    // key. The estimate is passed along as well, so actualUsage() has both to work from.
    const std::optional<PriceUsage> reported = context.intermediateResult<PriceUsage>(PriceUsage::contextKey);
    const PriceUsage actual = PriceUsage::actualUsage(context.input(), context.outputs(), reported, basis->estimate);
    const PriceQuote quote = PriceQuote::quote(PriceQuote::Kind::actual, context.provider().type(), basis->model->id(),
                                               basis->rateCard, actual);
    // A raw charge, when one was stored, is sent before the computed price, so listeners receive
    // the two events in this order.
    if (auto charge = context.intermediateResult<PriceRawCharge>(PriceRawCharge::contextKey)) {
        context.emit(PipelineEvent::PriceRaw{std::move(*charge)});
    }
    context.emit(PipelineEvent::PriceActual{quote});
    return context;
}

// ---- loading the inputs ----

namespace {

// What a download without credentials brought back. `status` is nothing for a reply that is not
// HTTP.
struct Fetched {
    Bytes body;
    std::optional<int> status;
};

// One GET without the run's credentials, straight from the host: a file on a CDN or a bucket is
// no request of the provider's API, and the metered proxy relays only to the providers' own hosts
// (nor is its token any business of a CDN's). A transport failure is downloadFailed with its
// description; a requested stop is taskCancelled.
Outcome<Fetched> fetchWithoutCredentials(const URL& url, std::stop_token stop) {
    // A stop requested before the request is made saves the network call altogether.
    if (stop.stop_requested()) {
        return std::unexpected(cancelled());
    }
    URLRequest request = HTTP::forURL(url);
    request.bypassesProxy = true;
    auto reply = HTTP::transport()->data(request, stop);
    if (!reply) {
        // A transport that fails after a stop was requested is reported as cancelled, since a
        // DownloadFailed would make the caller's own stop look like a network fault.
        if (stop.stop_requested()) {
            return std::unexpected(cancelled());
        }
        return std::unexpected(
            PipelineError(PipelineError::DownloadFailed{url.displayString(), reply.error().description}));
    }
    // HTTP error statuses are not failures at this level: the status is handed back with the body
    // and each caller decides what it accepts.
    std::optional<int> status;
    if (reply->response.http) {
        status = reply->response.http->statusCode;
    }
    return Fetched{std::move(reply->body), status};
}

PipelineError httpStatusFailure(const std::string& url, int status) {
    return PipelineError(PipelineError::DownloadFailed{url, fmt::format("HTTP {}", status)});
}

// How inputs of one medium load: their inline and link cases, and the uploader's two calls for
// them.
template <class MediumFormat, auto uploadBytes, auto uploadPath>
struct Loading {
    using Format = MediumFormat;
    using Inline = MediaData<Format>;
    using Link = MediaURL<Format>;
    static constexpr std::string_view word = medium<Format>.word;
    static PipelineInput makeInline(Bytes data, Format format) { return Inline{std::move(data), format}; }
    static PipelineInput makeLink(URL url) { return Link{std::move(url)}; }
    static Outcome<URL> upload(const InputUploader& uploader, const Bytes& data, Format format,
                               const RequestModifier& auth, std::stop_token stop) {
        // A call through a pointer to a virtual member still dispatches virtually, so naming
        // InputUploader's function in the aliases below reaches the adapter's override.
        return (uploader.*uploadBytes)(data, format, auth, std::move(stop));
    }
    static Outcome<URL> uploadFile(const InputUploader& uploader, const std::filesystem::path& file, Format format,
                                   const RequestModifier& auth, std::stop_token stop) {
        return (uploader.*uploadPath)(file, format, auth, std::move(stop));
    }
};

using ImageKind = Loading<ImageFormat, &InputUploader::uploadImage, &InputUploader::uploadImageFile>;
using VideoKind = Loading<VideoFormat, &InputUploader::uploadVideo, &InputUploader::uploadVideoFile>;
using AudioKind = Loading<AudioFormat, &InputUploader::uploadAudio, &InputUploader::uploadAudioFile>;

// The format rests on the URL's extension alone; neither the content nor the reply's headers are
// looked at. A URL without a known extension is refused, and the error carries the extension
// found.
template <class Kind>
Outcome<typename Kind::Format> formatFromExtension(const URL& url) {
    const std::string extension = url.pathExtension();
    if (auto format = Kind::Format::fromFileExtension(extension)) {
        return *format;
    }
    return std::unexpected(
        PipelineError(PipelineError::InvalidInputFormat{fmt::format("known {} format", Kind::word), extension}));
}

// The bytes and format of a URL input: a local file read whole, or a remote one downloaded.
template <class Kind>
Outcome<PipelineInput> readIntoMemory(const URL& url, std::stop_token stop) {
    Bytes bytes;
    if (url.isFileURL()) {
        // A file URL may have no usable local path. It is then reported with the system's "invalid
        // argument" text, in the same form as a read failure.
        const auto path = url.path();
        if (!path) {
            return std::unexpected(PipelineError(PipelineError::DownloadFailed{
                url.displayString(), std::make_error_code(std::errc::invalid_argument).message()}));
        }
        auto read = tamsel::platform::readFile(*path);
        if (!read) {
            return std::unexpected(
                PipelineError(PipelineError::DownloadFailed{url.displayString(), read.error().errorCode().message()}));
        }
        bytes = std::move(*read);
    } else {
        auto downloaded = TAMSEL_TRY(LoadInputStep::downloadData(url, std::move(stop)));
        bytes = std::move(downloaded);
    }
    // The extension is checked after the bytes have arrived, so a URL with an unknown one fails
    // only once its download or read has succeeded.
    auto format = TAMSEL_TRY(formatFromExtension<Kind>(url));
    return Kind::makeInline(std::move(bytes), format);
}

template <class Kind>
Outcome<PipelineInput> loadOne(const PipelineInput& input, const InputUploader* uploader, const RequestModifier& auth,
                               std::stop_token stop) {
    // Where an input ends up depends on the uploader. Without one, inline data stays as it is and
    // a link is read into memory; with one, inline data and local files are uploaded and become
    // links, and a remote link stays as it is. `auth` is used for uploads only.
    if (const auto* inlined = input.as<typename Kind::Inline>()) {
        if (uploader == nullptr) {
            return input;
        }
        auto uploaded = TAMSEL_TRY(Kind::upload(*uploader, inlined->data, inlined->format, auth, stop));
        return Kind::makeLink(std::move(uploaded));
    }
    if (const auto* link = input.as<typename Kind::Link>()) {
        if (uploader == nullptr) {
            return readIntoMemory<Kind>(link->url, stop);
        }
        // The provider is given a remote link as it stands; fetching it here just to upload it
        // again would gain nothing.
        if (!link->url.isFileURL()) {
            return input;
        }
        // A local file goes to the uploader by its path, so that one that can send from disk
        // never holds a large video in memory.
        const auto path = link->url.path();
        if (!path) {
            return std::unexpected(PipelineError(PipelineError::DownloadFailed{
                link->url.displayString(), std::make_error_code(std::errc::invalid_argument).message()}));
        }
        // Here the format is settled before the upload, so a file with an unknown extension is
        // refused without sending anything.
        auto format = TAMSEL_TRY(formatFromExtension<Kind>(link->url));
        auto uploaded = TAMSEL_TRY(Kind::uploadFile(*uploader, *path, format, auth, stop));
        return Kind::makeLink(std::move(uploaded));
    }
    // An input that is neither inline data nor a link of this medium lands here, such as a video
    // placed in the list of images.
    return std::unexpected(
        PipelineError(PipelineError::InvalidInputFormat{std::string(Kind::word), input.description()}));
}

// Each input of the list through `load`, one after another: an input alone, or a reference's
// image rebuilt at its position. The first failure ends the list.
template <class Element, class Load>
Outcome<std::vector<Element>> mapInputs(const std::vector<Element>& elements, Load load) {
    std::vector<Element> loaded;
    loaded.reserve(elements.size());
    for (const Element& element : elements) {
        if constexpr (std::is_same_v<Element, PositionedImageReference>) {
            auto image = TAMSEL_TRY(load(element.image()));
            loaded.emplace_back(std::move(image), element.position());
        } else {
            // An early return on failure drops what was loaded so far, so callers get a complete
            // list or an error. Size and order match the input list.
            loaded.push_back(TAMSEL_TRY(load(element)));
        }
    }
    return loaded;
}

template <class Kind>
Outcome<std::vector<PipelineInput>> loadList(const std::vector<PipelineInput>& inputs, const InputUploader* uploader,
                                             const RequestModifier& auth, const std::stop_token& stop) {
    // `Kind` fixes the medium for the whole list; loadOne() refuses an item of any other medium.
    return mapInputs(inputs, [&](const PipelineInput& input) { return loadOne<Kind>(input, uploader, auth, stop); });
}

// One list's work for runTogether; `busy` when the list holds something to work on.
struct ListWork {
    // An idle piece is still run, on the calling thread. Callers rely on this, since `run` is what
    // fills in their results.
    bool busy;
    std::function<void()> run;
};

// Runs the pieces of work at the same time and waits for all of them: the lists of a bundle are
// worked on together, and a failure neither stops nor skips the others. Each busy piece but the
// last gets a thread of its own, the last runs on this one, and an idle piece (an empty list,
// done at once) needs no thread. What a piece throws is thrown again here once every piece has
// ended, since leaving its thread would end the process.
void runTogether(std::initializer_list<ListWork> works) {
    // One slot for each piece, allocated before any thread starts. Every thread writes to its own
    // slot, so no lock is needed, and the vector never grows, so the references into it stay
    // valid.
    std::vector<std::exception_ptr> thrown(works.size());
    const auto guarded = [](const ListWork& work, std::exception_ptr& slot) {
        try {
            work.run();
        } catch (...) {
            slot = std::current_exception();
        }
    };
    // The last busy piece, or null if there is none. With images and audios busy and videos idle,
    // it points to audios: images get a thread, while videos and audios run here. A single busy
    // piece starts no thread at all.
    const ListWork* last = nullptr;
    for (const ListWork& work : works) {
        if (work.busy) last = &work;
    }
    {
        // Destroying the threads joins them, the ones already running too when starting one fails.
        std::vector<std::jthread> threads;
        std::size_t index = 0;
        for (const ListWork& work : works) {
            std::exception_ptr& slot = thrown[index++];
            if (work.busy && &work != last) {
                // The thread holds pointers to the piece and its slot. Both outlive it, because
                // the enclosing block joins the threads before runTogether() returns.
                threads.emplace_back([guarded, piece = &work, thrownBy = &slot] { guarded(*piece, *thrownBy); });
            }
        }
        // This thread starts its own share only after the others are running; doing it in the
        // first loop could hold back threads not yet started.
        index = 0;
        for (const ListWork& work : works) {
            std::exception_ptr& slot = thrown[index++];
            if (!work.busy || &work == last) guarded(work, slot);
        }
    }
    // The slots are read after the joins, so no thread can still be writing to them. If several
    // pieces threw, the first in list order is thrown again and the rest are dropped.
    for (const std::exception_ptr& exception : thrown) {
        if (exception) {
            std::rethrow_exception(exception);
        }
    }
}

}  // namespace

Outcome<Bytes> LoadInputStep::downloadData(const URL& url, std::stop_token stop) {
    auto fetched = TAMSEL_TRY(fetchWithoutCredentials(url, std::move(stop)));
    // A reply without a status, one that is not HTTP, counts as a success here. DownloadToFileStep
    // judges the same case differently.
    if (fetched.status && !isSuccessStatus(*fetched.status)) {
        return std::unexpected(httpStatusFailure(url.displayString(), *fetched.status));
    }
    // The move is needed: returning a member of a local object would copy the whole body.
    return std::move(fetched.body);
}

StepResult LoadInputStep::execute(const PipelineContext& context, std::stop_token stop) const {
    const InputBundle& input = context.input();
    if (!input.hasImages() && !input.hasVideos() && !input.hasAudios() && !input.hasPositionedImages()) {
        // Nothing to load: no worker threads for a text-only run.
        return context;
    }
    // Null means no uploader was given, and the links are then read into memory by loadOne().
    const InputUploader* uploader = uploader_.get();
    const RequestModifier& auth = context.withAuth();
    // One result for each list, empty until its piece has run. runTogether() runs idle pieces too
    // and throws again what a piece threw, so all four hold a value when they are dereferenced
    // below.
    std::optional<Outcome<std::vector<PipelineInput>>> images;
    std::optional<Outcome<std::vector<PipelineInput>>> videos;
    std::optional<Outcome<std::vector<PipelineInput>>> audios;
    std::optional<Outcome<std::vector<PositionedImageReference>>> positioned;
    // Each piece writes only its own result, but the lists share `uploader`, `auth` and the input.
    // An uploader and a modifier must therefore bear calls from several threads at once.
    runTogether({
        {!input.images.empty(), [&] { images = loadList<ImageKind>(input.images, uploader, auth, stop); }},
        {!input.videos.empty(), [&] { videos = loadList<VideoKind>(input.videos, uploader, auth, stop); }},
        {!input.audios.empty(), [&] { audios = loadList<AudioKind>(input.audios, uploader, auth, stop); }},
        {!input.positionedImages.empty(),
         [&] {
             positioned = mapInputs(input.positionedImages, [&](const PipelineInput& image) {
                 return loadOne<ImageKind>(image, uploader, auth, stop);
             });
         }},
    });
    // The first failure in the bundle's order is the step's, whichever list ended first.
    auto loadedImages = TAMSEL_TRY(std::move(*images));
    // An error in the images has already returned by now, so a failed video is reported only when
    // the images loaded. With both failing, the video's error is lost.
    auto loadedVideos = TAMSEL_TRY(std::move(*videos));
    auto loadedAudios = TAMSEL_TRY(std::move(*audios));
    auto loadedPositioned = TAMSEL_TRY(std::move(*positioned));
    // The texts are carried over unchanged. The other lists must stay in the bundle's member
    // order, as they are given by position and three of them share one type.
    return context.with(InputBundle{input.texts, std::move(loadedImages), std::move(loadedVideos),
                                    std::move(loadedAudios), std::move(loadedPositioned)});
}

// ---- constraints on the inputs ----

StepResult ConstrainImageFormatStep::execute(const PipelineContext& context, std::stop_token) const {
    // The check can only stop the run: nothing is converted or dropped, and the context goes on as
    // it came. The two steps below work the same way for their own lists.
    TAMSEL_TRY(checkImageFormats(context.input().images, allowedFormats_));
    return context;
}

StepResult ConstrainVideoFormatStep::execute(const PipelineContext& context, std::stop_token) const {
    TAMSEL_TRY(checkVideoFormats(context.input().videos, allowedFormats_));
    return context;
}

StepResult ConstrainAudioFormatStep::execute(const PipelineContext& context, std::stop_token) const {
    TAMSEL_TRY(checkAudioFormats(context.input().audios, allowedFormats_));
    return context;
}

StepResult ConstrainByteSizeStep::execute(const PipelineContext& context, std::stop_token) const {
    const InputBundle& input = context.input();
    // The sum is kept in 64 bits, so inputs of several gigabytes add up without wrapping. Texts
    // count by their bytes and not by their characters.
    std::int64_t total = 0;
    for (const std::string& text : input.texts) {
        total += static_cast<std::int64_t>(text.size());
    }
    const auto addInline = [&total]<class Inline>(const std::vector<PipelineInput>& list) {
        for (const PipelineInput& item : list) {
            // A link adds nothing, as its size is not known here. To have its content counted, the
            // input must have been loaded as inline data by an earlier step.
            if (const auto* data = item.as<Inline>()) {
                total += static_cast<std::int64_t>(data->data.size());
            }
        }
    };
    // The template argument cannot be deduced from the list, since all lists hold PipelineInput,
    // so the call operator has to be named explicitly.
    addInline.operator()<PipelineInput::ImageData>(input.images);
    addInline.operator()<PipelineInput::VideoData>(input.videos);
    addInline.operator()<PipelineInput::AudioData>(input.audios);
    // The limit itself is allowed. With a limit of 1000, a text of 400 bytes and an image of 600
    // pass, and one more byte fails with the total of 1001.
    if (total > maxBytes_) {
        return std::unexpected(PipelineError(PipelineError::InputTooLarge{maxBytes_, total}));
    }
    return context;
}

StepResult ConstrainTokenSizeStep::execute(const PipelineContext& context, std::stop_token) const {
    std::int64_t characters = 0;
    for (const std::string& text : context.input().texts) {
        // Graphemes are counted, so an emoji or an accented letter built from several code points
        // counts once.
        characters += static_cast<std::int64_t>(tamsel::platform::graphemeCount(text));
    }
    std::int64_t estimated = characters;
    // A divisor of zero or less switches the division off, and each character then counts as one
    // token. This also keeps a division by zero out of the estimate.
    if (charsPerToken_ > 0) {
        // The estimate is rounded down: 10 characters at 4 per token give 2.5, which counts as 2,
        // and a limit of 2 still admits them.
        const double tokens = std::trunc(static_cast<double>(characters) / charsPerToken_);
        // A tiny divisor can push the estimate past what an integer holds; it is then simply huge.
        estimated = tokens < static_cast<double>(std::numeric_limits<std::int64_t>::max())
                        ? static_cast<std::int64_t>(tokens)
                        : std::numeric_limits<std::int64_t>::max();
    }
    if (estimated > maxTokens_) {
        return std::unexpected(PipelineError(PipelineError::TokenLimitExceeded{maxTokens_, estimated}));
    }
    return context;
}

StepResult ConstrainImageDimensionsStep::execute(const PipelineContext& context, std::stop_token stop) const {
    const InputBundle& input = context.input();
    if (!input.hasImages() && !input.hasPositionedImages()) {
        return context;
    }
    const auto redraw = [this](const PipelineInput& image, const std::stop_token& token) -> Outcome<PipelineInput> {
        const auto* data = image.as<PipelineInput::ImageData>();
        // Only inline data can be redrawn, so links pass through as they are. Images given as
        // links need an earlier step that reads them into memory.
        if (data == nullptr) {
            return image;
        }
        // The stop is looked at before each image; a resize that has begun runs to its end.
        if (token.stop_requested()) {
            return std::unexpected(cancelled());
        }
        // Without a configured format the image keeps its own. The same value goes to the encoder
        // and to the new input, so bytes and label cannot disagree.
        const ImageFormat format = outputFormat_.value_or(data->format);
        auto resized =
            ImageProcessing::resize(data->data, targetWidth_, targetHeight_, format, scaleMode_, backgroundColor_);
        if (!resized) {
            return std::unexpected(
                PipelineError(PipelineError::TaskFailed{"Image resize failed: " + resized.error().message()}));
        }
        return PipelineInput::imageData(std::move(*resized), format);
    };
    std::optional<Outcome<std::vector<PipelineInput>>> images;
    std::optional<Outcome<std::vector<PositionedImageReference>>> positioned;
    const auto redrawWithStop = [&](const PipelineInput& image) { return redraw(image, stop); };
    // The two lists may be redrawn at the same time, so `redraw` must only read the step's
    // members. Each piece fills its own result, as in LoadInputStep.
    runTogether({
        {!input.images.empty(), [&] { images = mapInputs(input.images, redrawWithStop); }},
        {!input.positionedImages.empty(), [&] { positioned = mapInputs(input.positionedImages, redrawWithStop); }},
    });
    // Starting from a copy of the bundle keeps texts, videos and audios, and only the two image
    // lists are replaced. If both failed, the error of the plain images is the one returned.
    InputBundle bundle = input;
    bundle.images = TAMSEL_TRY(std::move(*images));
    bundle.positionedImages = TAMSEL_TRY(std::move(*positioned));
    return context.with(std::move(bundle));
}

// ---- intermediate results into outputs ----

std::string_view OutputFileFormat::fileExtension() const {
    return std::visit([](const auto& f) { return f.fileExtension(); }, format);
}

PipelineOutput OutputFileFormat::dataOutput(Bytes bytes) const {
    // One overload for each medium, so a new alternative in `format` does not compile until it is
    // handled here. The visitor holds a reference, and only the overload that is chosen moves the
    // bytes out.
    struct Make {
        Bytes& bytes;
        PipelineOutput operator()(ImageFormat f) const { return PipelineOutput::imageData(std::move(bytes), f); }
        PipelineOutput operator()(VideoFormat f) const { return PipelineOutput::videoData(std::move(bytes), f); }
        PipelineOutput operator()(AudioFormat f) const { return PipelineOutput::audioData(std::move(bytes), f); }
    };
    return std::visit(Make{bytes}, format);
}

PipelineOutput OutputFileFormat::fileOutput(std::filesystem::path file) const {
    // The same pattern for a path. The format value picks the medium and is not passed on, as the
    // file's name already carries the extension.
    struct Make {
        std::filesystem::path& file;
        PipelineOutput operator()(ImageFormat) const { return PipelineOutput::imageFile(std::move(file)); }
        PipelineOutput operator()(VideoFormat) const { return PipelineOutput::videoFile(std::move(file)); }
        PipelineOutput operator()(AudioFormat) const { return PipelineOutput::audioFile(std::move(file)); }
    };
    return std::visit(Make{file}, format);
}

namespace {

// "<filename>.<extension>" in the output folder, written atomically.
[[nodiscard]] std::expected<std::filesystem::path, tamsel::platform::FileError> writeNamedFile(
    const std::filesystem::path& folder, const std::string& filename, const OutputFileFormat& format,
    const Bytes& bytes, std::filesystem::path& target) {
    // `target` is set before the write is tried, so the caller's error handler can name the path
    // even when the write fails.
    target = detail::fileInFolder(folder, filename + "." + std::string(format.fileExtension()));
    TAMSEL_TRY(tamsel::platform::writeFileAtomically(target, bytes));
    return target;
}

}  // namespace

StepResult Base64ToFileStep::execute(const PipelineContext& context, std::stop_token) const {
    const std::optional<std::string> text = context.intermediateResult<std::string>(outputKey_);
    // A missing intermediate result is no error: the step has nothing to do and the run goes on
    // without an added output.
    if (!text) {
        return context;
    }
    auto bytes = tamsel::platform::base64DecodeToString(*text);
    if (!bytes) {
        return std::unexpected(PipelineError(PipelineError::Base64DecodingFailed{}));
    }
    // Without an output directory the decoded bytes stay in memory as the output, and `filename_`
    // goes unused.
    if (!context.options().outputDirectory) {
        return context.adding(format_.dataOutput(std::move(*bytes)));
    }
    std::filesystem::path target;
    // The error handler reads `target` through its capture after writeNamedFile() has filled it
    // in, so the variable must be declared outside the call.
    auto written = TAMSEL_TRY_OR(
        writeNamedFile(*context.options().outputDirectory, filename_, format_, *bytes, target), [&](auto&& error) {
            return PipelineError(PipelineError::FileWriteFailed{target.string(), error.errorCode().message()});
        });
    return context.adding(format_.fileOutput(written));
}

StepResult DownloadToFileStep::execute(const PipelineContext& context, std::stop_token stop) const {
    const std::optional<std::string> text = context.intermediateResult<std::string>(urlKey_);
    if (!text) {
        return context;
    }
    const std::optional<URL> url = URL::parse(*text);
    // Text that does not parse as a URL is treated like a missing result, and the context passes
    // through unchanged.
    if (!url) {
        return context;
    }
    auto fetched = TAMSEL_TRY(fetchWithoutCredentials(*url, std::move(stop)));
    // A reply without an HTTP status is judged as status 0, so it must pass the same test as a
    // real status before its body is used.
    const int status = fetched.status.value_or(0);
    if (!isSuccessStatus(status)) {
        return std::unexpected(httpStatusFailure(url->displayString(), status));
    }
    if (!context.options().outputDirectory) {
        return context.adding(format_.dataOutput(std::move(fetched.body)));
    }
    std::filesystem::path target;
    auto written = TAMSEL_TRY_OR(
        writeNamedFile(*context.options().outputDirectory, filename_, format_, fetched.body, target),
        [&](auto&& error) {
            // A failed write is reported as DownloadFailed with the URL, unlike in
            // Base64ToFileStep, which names the target file in a FileWriteFailed.
            return PipelineError(PipelineError::DownloadFailed{url->displayString(), error.errorCode().message()});
        });
    return context.adding(format_.fileOutput(written));
}

StepResult WaitForTaskStep::execute(const PipelineContext& context, std::stop_token) const {
    // The step itself does not wait. It copies the task id from its own key to the shared
    // `pendingTaskId` key, where later code can find it whatever key it first had.
    std::optional<std::string> taskId = context.intermediateResult<std::string>(taskIdKey_);
    if (!taskId) {
        return context;
    }
    return context.setting(context_keys::pendingTaskId, std::move(*taskId));
}

StepResult TextConcatenateStep::execute(const PipelineContext& context, std::stop_token) const {
    // The texts are joined in order with the separator between them only: "a" and "b" with "-"
    // give "a-b". The key is set even without texts, then to an empty string, and the input texts
    // stay as they are.
    return context.setting(context_keys::concatenatedText,
                           fmt::format("{}", fmt::join(context.input().texts, separator_)));
}

}  // namespace tolms

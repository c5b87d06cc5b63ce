#include "platform/ui/pasteboard.hpp"

#include <fmt/format.h>

#include "platform/logger.hpp"

namespace tamsel::platform::ui {

namespace {

const Logger& logger() {
    static const Logger instance(Logger::defaultSubsystem(), "PasteboardUtility");
    return instance;
}

}  // namespace

std::optional<PasteboardBytes> PasteboardEntry::data(std::string_view mimeType) const {
    for (const UniformType& type : types_) {
        if (type.mimeType != mimeType) continue;
        try {
            auto bytes = produce_(type);
            if (bytes) return std::move(*bytes);
            logger().debug(fmt::format("No data for {}: {}", type.identifier, bytes.error().underlying));
        } catch (const std::exception& e) {
            logger().debug(fmt::format("No data for {}: {}", type.identifier, e.what()));
        }
        return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace tamsel::platform::ui

// The lazily writing content provider, a GObject subclass of GdkContentProvider.
namespace {

using tamsel::platform::ui::PasteboardEntry;

struct TamselLazyProvider {
    GdkContentProvider parent_instance;
    std::vector<PasteboardEntry>* entries;
};

struct TamselLazyProviderClass {
    GdkContentProviderClass parent_class;
};

G_DEFINE_TYPE(TamselLazyProvider, tamsel_lazy_provider, GDK_TYPE_CONTENT_PROVIDER)

TamselLazyProvider* asLazy(gpointer object) {
    return G_TYPE_CHECK_INSTANCE_CAST(object, tamsel_lazy_provider_get_type(), TamselLazyProvider);
}

void tamsel_lazy_provider_init(TamselLazyProvider* self) {
    self->entries = new std::vector<PasteboardEntry>();
}

void tamsel_lazy_provider_finalize(GObject* object) {
    delete asLazy(object)->entries;
    G_OBJECT_CLASS(tamsel_lazy_provider_parent_class)->finalize(object);
}

GdkContentFormats* tamsel_lazy_provider_ref_formats(GdkContentProvider* provider) {
    GdkContentFormatsBuilder* builder = gdk_content_formats_builder_new();
    for (const PasteboardEntry& entry : *asLazy(provider)->entries)
        for (const auto& type : entry.writableTypes())
            gdk_content_formats_builder_add_mime_type(builder, type.mimeType.c_str());  // keeps the first
    return gdk_content_formats_builder_free_to_formats(builder);
}

void writeDone(GObject* stream, GAsyncResult* result, gpointer taskPointer) {
    GTask* task = G_TASK(taskPointer);
    GError* error = nullptr;
    if (g_output_stream_write_all_finish(G_OUTPUT_STREAM(stream), result, nullptr, &error))
        g_task_return_boolean(task, TRUE);
    else
        g_task_return_error(task, error);
    g_object_unref(task);
}

void tamsel_lazy_provider_write_mime_type_async(GdkContentProvider* provider, const char* mimeType,
                                                GOutputStream* stream, int ioPriority, GCancellable* cancellable,
                                                GAsyncReadyCallback callback, gpointer userData) {
    GTask* task = g_task_new(provider, cancellable, callback, userData);
    g_task_set_priority(task, ioPriority);
    for (const PasteboardEntry& entry : *asLazy(provider)->entries) {
        std::optional<tamsel::platform::ui::PasteboardBytes> bytes = entry.data(mimeType);
        if (!bytes) continue;
        GBytes* held = g_bytes_new(bytes->data(), bytes->size());
        g_task_set_task_data(task, held, reinterpret_cast<GDestroyNotify>(g_bytes_unref));
        gsize size = 0;
        const void* start = g_bytes_get_data(held, &size);
        g_output_stream_write_all_async(stream, start, size, ioPriority, cancellable, writeDone, task);
        return;
    }
    g_task_return_new_error(task, G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "Cannot provide contents as %s", mimeType);
    g_object_unref(task);
}

gboolean tamsel_lazy_provider_write_mime_type_finish(GdkContentProvider*, GAsyncResult* result, GError** error) {
    return g_task_propagate_boolean(G_TASK(result), error);
}

void tamsel_lazy_provider_class_init(TamselLazyProviderClass* klass) {
    G_OBJECT_CLASS(klass)->finalize = tamsel_lazy_provider_finalize;
    GdkContentProviderClass* providerClass = GDK_CONTENT_PROVIDER_CLASS(klass);
    providerClass->ref_formats = tamsel_lazy_provider_ref_formats;
    providerClass->write_mime_type_async = tamsel_lazy_provider_write_mime_type_async;
    providerClass->write_mime_type_finish = tamsel_lazy_provider_write_mime_type_finish;
}

GdkClipboard* generalClipboard() {
    GdkDisplay* display = gdk_display_get_default();
    return display ? gdk_display_get_clipboard(display) : nullptr;
}

struct ReadState {
    std::function<void(std::optional<tamsel::platform::ui::PasteboardBytes>)> completion;
    void finish(std::optional<tamsel::platform::ui::PasteboardBytes> bytes) {
        completion(std::move(bytes));
        delete this;
    }
};

void spliceDone(GObject* target, GAsyncResult* result, gpointer statePointer) {
    auto* state = static_cast<ReadState*>(statePointer);
    GError* error = nullptr;
    g_output_stream_splice_finish(G_OUTPUT_STREAM(target), result, &error);
    if (error) {
        g_error_free(error);
        g_object_unref(target);
        state->finish(std::nullopt);
        return;
    }
    GBytes* bytes = g_memory_output_stream_steal_as_bytes(G_MEMORY_OUTPUT_STREAM(target));
    g_object_unref(target);
    gsize size = 0;
    const auto* start = static_cast<const std::uint8_t*>(g_bytes_get_data(bytes, &size));
    tamsel::platform::ui::PasteboardBytes copy(start, start + size);
    g_bytes_unref(bytes);
    // GTK answers a type that was offered but could not be produced with an empty stream, not an
    // error; an empty answer is therefore no data.
    if (copy.empty())
        state->finish(std::nullopt);
    else
        state->finish(std::move(copy));
}

void readDone(GObject* clipboard, GAsyncResult* result, gpointer statePointer) {
    auto* state = static_cast<ReadState*>(statePointer);
    GError* error = nullptr;
    GInputStream* input = gdk_clipboard_read_finish(GDK_CLIPBOARD(clipboard), result, nullptr, &error);
    if (!input) {
        if (error) g_error_free(error);
        state->finish(std::nullopt);
        return;
    }
    GOutputStream* target = g_memory_output_stream_new_resizable();
    g_output_stream_splice_async(target, input,
                                 static_cast<GOutputStreamSpliceFlags>(G_OUTPUT_STREAM_SPLICE_CLOSE_SOURCE |
                                                                       G_OUTPUT_STREAM_SPLICE_CLOSE_TARGET),
                                 G_PRIORITY_DEFAULT, nullptr, spliceDone, state);
    g_object_unref(input);
}

}  // namespace

namespace tamsel::platform::ui {

GdkContentProvider* newLazyContentProvider(std::vector<PasteboardEntry> entries) {
    auto* provider = asLazy(g_object_new(tamsel_lazy_provider_get_type(), nullptr));
    *provider->entries = std::move(entries);
    return GDK_CONTENT_PROVIDER(provider);
}

namespace {

PasteboardUtility::Result setContent(GdkContentProvider* provider) {
    GdkClipboard* clipboard = generalClipboard();
    if (!clipboard) {
        if (provider) g_object_unref(provider);
        return std::unexpected(PasteboardUtilityError::writeFailed);
    }
    // Replacing the content is clearing and writing in one claim: clearing first as a separate claim
    // makes X11 report the selection lost right after the second one, and the clipboard no longer
    // counts as ours. A refused write still leaves the clipboard empty.
    const bool accepted = provider && gdk_clipboard_set_content(clipboard, provider);
    if (provider) g_object_unref(provider);
    if (!accepted) {
        gdk_clipboard_set_content(clipboard, nullptr);
        return std::unexpected(PasteboardUtilityError::writeFailed);
    }
    return {};
}

}  // namespace

PasteboardUtility::Result PasteboardUtility::write(const PasteboardBytes& data, const UniformType& type) {
    GBytes* bytes = g_bytes_new(data.data(), data.size());
    GdkContentProvider* provider = gdk_content_provider_new_for_bytes(type.mimeType.c_str(), bytes);
    g_bytes_unref(bytes);
    return setContent(provider);
}

PasteboardUtility::Result PasteboardUtility::write(std::string_view string) {
    const std::string text(string);
    return setContent(gdk_content_provider_new_typed(G_TYPE_STRING, text.c_str()));
}

PasteboardUtility::Result PasteboardUtility::writeEntries(std::vector<PasteboardEntry> entries) {
    return setContent(newLazyContentProvider(std::move(entries)));
}

bool PasteboardUtility::canRead(const UniformType& type) {
    GdkClipboard* clipboard = generalClipboard();
    if (!clipboard) return false;
    // Typed content (text set as a string) lists a GType, not MIME types: add what it serialises to.
    GdkContentFormats* formats =
        gdk_content_formats_union_serialize_mime_types(gdk_content_formats_ref(gdk_clipboard_get_formats(clipboard)));
    gsize count = 0;
    const char* const* mimeTypes = gdk_content_formats_get_mime_types(formats, &count);
    bool found = false;
    for (gsize i = 0; i < count && !found; ++i) found = UniformType::mimeTypeConforms(mimeTypes[i], type.mimeType);
    gdk_content_formats_unref(formats);
    return found;
}

void PasteboardUtility::data(const UniformType& type, std::function<void(std::optional<PasteboardBytes>)> completion) {
    GdkClipboard* clipboard = generalClipboard();
    auto* state = new ReadState{std::move(completion)};
    if (!clipboard) {
        state->finish(std::nullopt);
        return;
    }
    const char* mimeTypes[] = {type.mimeType.c_str(), nullptr};
    gdk_clipboard_read_async(clipboard, mimeTypes, G_PRIORITY_DEFAULT, nullptr, readDone, state);
}

}  // namespace tamsel::platform::ui

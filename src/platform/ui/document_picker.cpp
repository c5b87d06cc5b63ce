/*
 * Turns picker options into one ChooserSettings, hands that to a chooser runner and carries the
 * answer back to the caller's completion, writing export data on the way. One operation runs at a
 * time: inProgress_ is set before the runner starts and cleared by finish(), which answers,
 * cancels and a missing presenter all reach. exportFiles() is built on the open panel and the two
 * save entry points share presentSave(). The handlers given to the runner hold the picker weakly,
 * so an answer that arrives after the picker is gone is dropped.
 */
#include "platform/ui/document_picker.hpp"

#include <fmt/format.h>

#include <system_error>

#include "platform/atomic_file.hpp"

namespace tamsel::platform::ui {

namespace {

void applyCommon(const PickerOptions& options, ChooserSettings& settings) {
    settings.acceptLabel = options.prompt;
    settings.title = options.title;
    // Without content types no filter is added, and the chooser then shows files of all types.
    if (!options.allowedContentTypes.empty()) {
        ChooserFilter filter{"Supported Files", {}, {}};
        for (const UniformType& type : options.allowedContentTypes) filter.mimeTypes.push_back(type.mimeType);
        settings.filters.push_back(std::move(filter));
    }
    settings.createFolders = options.canCreateDirectories;
    settings.currentFolder = options.directoryURL;
    settings.choices = options.accessoryChoices;
    // The accessory's own choices follow the plain ones, so both kinds reach the chooser as one
    // list and come back in one answer.
    if (options.accessoryView) {
        for (PickerChoice& choice : options.accessoryView->choices()) settings.choices.push_back(std::move(choice));
    }
}

// Tells the accessory what the user set, when the chooser was confirmed.
void confirmChoices(const std::shared_ptr<PickerAccessory>& accessory, const ChooserAnswer& answer) {
    if (accessory) accessory->choicesConfirmed(answer.choices);
}

}  // namespace

ExportPickerOptions::ExportPickerOptions(PickerOptions common) {
    // Assigns only the shared base part. The flags set after it make chooserSettings() pick the
    // folder action, and a single selection matches exportFiles(), which uses the first folder.
    static_cast<PickerOptions&>(*this) = std::move(common);
    canChooseDirectories = true;
    canChooseFiles = false;
    allowsMultipleSelection = false;
}

ChooserSettings chooserSettings(const OpenPickerOptions& options) {
    ChooserSettings settings;
    applyCommon(options, settings);
    // A GTK chooser picks either files or folders; files win when both are allowed.
    settings.action = (options.canChooseDirectories && !options.canChooseFiles) ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                                                                : GTK_FILE_CHOOSER_ACTION_OPEN;
    // Content types describe files, so they are dropped for a folder. This has to come before the
    // next test, which would otherwise add "All Files" to a folder chooser. That entry is added
    // only beside a restricting filter: with one content type and allowsOtherFileTypes the list is
    // "Supported Files", "All Files"; with no content types it stays empty.
    if (settings.action == GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER) settings.filters.clear();
    if (options.allowsOtherFileTypes && !settings.filters.empty())
        settings.filters.push_back(ChooserFilter{"All Files", {}, {"*"}});
    settings.selectMultiple = options.allowsMultipleSelection;
    return settings;
}

ChooserSettings chooserSettings(const SavePickerOptions& options) {
    ChooserSettings settings;
    applyCommon(options, settings);
    settings.action = GTK_FILE_CHOOSER_ACTION_SAVE;
    settings.currentName = options.nameFieldStringValue;
    return settings;
}

std::string DocumentPickerError::message() const {
    switch (kind) {
        case Kind::writeFailed:
            return "Failed to write file: " + underlying;
        case Kind::operationInProgress:
            return "Another file operation is already in progress.";
        case Kind::missingPresenter:
            return "The document picker could not be presented.";
    }
    // Reached only by a kind that has no case above.
    return {};
}

namespace {

// Lives from runNativeChooser() to the response, which deletes it. It owns the reference to the
// native chooser, which GTK does not keep alive by itself, and the choice ids, since GTK hands out
// a choice's value only by id.
struct NativeChooserState {
    GtkFileChooserNative* native;
    std::vector<std::string> choiceIds;
    std::function<void(std::optional<ChooserAnswer>)> respond;
};

void onNativeResponse(GtkNativeDialog* dialog, int response, gpointer statePointer) {
    auto* state = static_cast<NativeChooserState*>(statePointer);
    std::optional<ChooserAnswer> answer;
    // Any other response, such as cancelling or closing, leaves the answer empty, which callers
    // read as a cancel.
    if (response == GTK_RESPONSE_ACCEPT) {
        answer.emplace();
        GListModel* files = gtk_file_chooser_get_files(GTK_FILE_CHOOSER(dialog));
        for (guint i = 0; i < g_list_model_get_n_items(files); ++i) {
            auto* file = static_cast<GFile*>(g_list_model_get_item(files, i));
            // A file without a local path gives null and is skipped, so a confirmed answer can
            // hold fewer files than were picked, or none.
            if (char* path = g_file_get_path(file)) {
                answer->files.emplace_back(path);
                g_free(path);
            }
            g_object_unref(file);
        }
        g_object_unref(files);
        for (const std::string& id : state->choiceIds) {
            if (const char* value = gtk_file_chooser_get_choice(GTK_FILE_CHOOSER(dialog), id.c_str()))
                answer->choices[id] = value;
        }
    }
    // Everything is torn down before the answer is given, because the receiver may open the next
    // chooser at once. The callback is moved out first since it lives in the state deleted here,
    // and the handler is disconnected so that no later response reaches that state.
    auto respond = std::move(state->respond);
    g_signal_handlers_disconnect_by_data(dialog, state);
    g_object_unref(state->native);
    delete state;
    respond(std::move(answer));
}

}  // namespace

void runNativeChooser(const ChooserSettings& settings, GtkWindow* parent,
                      std::function<void(std::optional<ChooserAnswer>)> respond) {
    GtkFileChooserNative* native =
        gtk_file_chooser_native_new(settings.title ? settings.title->c_str() : nullptr, parent, settings.action,
                                    settings.acceptLabel ? settings.acceptLabel->c_str() : nullptr, nullptr);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(native);
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(native), TRUE);
    // GTK does not allow multiple selection on a save chooser.
    if (settings.action != GTK_FILE_CHOOSER_ACTION_SAVE)
        gtk_file_chooser_set_select_multiple(chooser, settings.selectMultiple);
    gtk_file_chooser_set_create_folders(chooser, settings.createFolders);
    if (settings.currentFolder) {
        GFile* folder = g_file_new_for_path(settings.currentFolder->c_str());
        gtk_file_chooser_set_current_folder(chooser, folder, nullptr);
        g_object_unref(folder);
    }
    if (settings.currentName) gtk_file_chooser_set_current_name(chooser, settings.currentName->c_str());
    for (const ChooserFilter& filter : settings.filters) {
        GtkFileFilter* gtkFilter = gtk_file_filter_new();
        gtk_file_filter_set_name(gtkFilter, filter.name.c_str());
        for (const std::string& mime : filter.mimeTypes) gtk_file_filter_add_mime_type(gtkFilter, mime.c_str());
        for (const std::string& pattern : filter.patterns) gtk_file_filter_add_pattern(gtkFilter, pattern.c_str());
        gtk_file_chooser_add_filter(chooser, gtkFilter);
        g_object_unref(gtkFilter);
    }
    for (const PickerChoice& choice : settings.choices) {
        // Two parallel, null-terminated arrays, as GTK expects them. The pointers borrow from
        // choice.options and are needed only during the call below.
        std::vector<const char*> ids;
        std::vector<const char*> labels;
        for (const auto& [id, label] : choice.options) {
            ids.push_back(id.c_str());
            labels.push_back(label.c_str());
        }
        ids.push_back(nullptr);
        labels.push_back(nullptr);
        // A choice without options is shown as a check box, which GTK asks for with null arrays;
        // its value is then "true" or "false".
        const bool checkBox = choice.options.empty();
        gtk_file_chooser_add_choice(chooser, choice.id.c_str(), choice.label.c_str(), checkBox ? nullptr : ids.data(),
                                    checkBox ? nullptr : labels.data());
        if (!choice.selected.empty()) gtk_file_chooser_set_choice(chooser, choice.id.c_str(), choice.selected.c_str());
    }
    auto* state = new NativeChooserState{native, {}, std::move(respond)};
    // Copied, because the response comes after this function has returned and the caller's
    // settings may be gone by then.
    for (const PickerChoice& choice : settings.choices) state->choiceIds.push_back(choice.id);
    g_signal_connect(native, "response", G_CALLBACK(onNativeResponse), state);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(native));
}

std::shared_ptr<DocumentPicker> DocumentPicker::create(GtkWindow* presenter, ChooserRunner runner) {
    // The picker has to be owned by a shared_ptr: the present functions call weak_from_this(),
    // which gives an empty pointer otherwise, and each answer would be dropped.
    return std::shared_ptr<DocumentPicker>(new DocumentPicker(presenter, std::move(runner)));
}

DocumentPicker::DocumentPicker(GtkWindow* presenter, ChooserRunner runner)
    : logger_(Logger::defaultSubsystem(), "DocumentPicker"),
      isPresenterRequired_(presenter != nullptr),
      runner_(std::move(runner)) {
    // A weak reference, so the picker does not keep the window alive. Whether a presenter is
    // required was settled above; setPresenter() changes the window but not that.
    g_weak_ref_init(&presenter_, presenter);
}

DocumentPicker::~DocumentPicker() {
    // GLib tracks the address of a GWeakRef, so it must be cleared before this memory goes.
    g_weak_ref_clear(&presenter_);
}

void DocumentPicker::setPresenter(GtkWindow* presenter) {
    g_weak_ref_set(&presenter_, presenter);
}

std::expected<void, DocumentPickerError> DocumentPicker::start(
    const ChooserSettings& settings, std::function<void(std::optional<ChooserAnswer>)> handle) {
    GtkWindow* parent = nullptr;
    if (isPresenterRequired_) {
        // This returns a strong reference, or null once the window is gone. It keeps the parent
        // alive while the runner is called and is dropped afterwards.
        parent = static_cast<GtkWindow*>(g_weak_ref_get(&presenter_));
        if (!parent) {
            // Back to idle without answering anybody: the caller gets the error instead.
            openCompletionHandler_ = nullptr;
            saveCompletionHandler_ = nullptr;
            // With both handlers empty, finish() only removes the temporary file and clears
            // inProgress_.
            finish(std::nullopt);
            return std::unexpected(DocumentPickerError{DocumentPickerError::Kind::missingPresenter, {}});
        }
    }
    runner_(settings, parent, std::move(handle));
    if (parent) g_object_unref(parent);
    return {};
}

std::expected<void, DocumentPickerError> DocumentPicker::presentOpenPanel(const OpenPickerOptions& options,
                                                                          OpenCompletion completion) {
    // Tested before any member changes, so a refused call leaves the running operation's handler
    // in place; the refused completion is never called.
    if (inProgress_) return std::unexpected(DocumentPickerError{DocumentPickerError::Kind::operationInProgress, {}});
    inProgress_ = true;
    openCompletionHandler_ = std::move(completion);
    // Only one of the two handlers is set during an operation, so finish() answers one caller.
    saveCompletionHandler_ = nullptr;
    std::weak_ptr<DocumentPicker> weak = weak_from_this();
    auto accessory = options.accessoryView;
    return start(chooserSettings(options), [weak, accessory](std::optional<ChooserAnswer> answer) {
        auto self = weak.lock();
        if (!self) return;
        if (!answer) return self->finish(std::nullopt);
        // The accessory hears of its choices before the completion runs, and hears nothing on a
        // cancel.
        confirmChoices(accessory, *answer);
        self->finish(std::move(answer->files));
    });
}

std::expected<void, DocumentPickerError> DocumentPicker::presentSavePanel(DocumentPickerExport item,
                                                                          const SavePickerOptions& options,
                                                                          SaveCompletion completion) {
    // The bytes sit behind a shared_ptr so that copies of the answer handler share them. A null
    // pointer, as in presentSaveLocationPanel(), means that nothing is written.
    return presentSave(options, std::move(completion),
                       std::make_shared<const std::vector<std::uint8_t>>(std::move(item.data)));
}

std::expected<void, DocumentPickerError> DocumentPicker::presentSaveLocationPanel(const SavePickerOptions& options,
                                                                                  SaveCompletion completion) {
    return presentSave(options, std::move(completion), nullptr);
}

// Writes `data` to the chosen file when there is any; without data it only answers the place.
std::expected<void, DocumentPickerError> DocumentPicker::presentSave(
    const SavePickerOptions& options, SaveCompletion completion,
    std::shared_ptr<const std::vector<std::uint8_t>> data) {
    if (inProgress_) return std::unexpected(DocumentPickerError{DocumentPickerError::Kind::operationInProgress, {}});
    inProgress_ = true;
    saveCompletionHandler_ = std::move(completion);
    openCompletionHandler_ = nullptr;
    std::weak_ptr<DocumentPicker> weak = weak_from_this();
    return start(
        chooserSettings(options), [weak, data, accessory = options.accessoryView](std::optional<ChooserAnswer> answer) {
            auto self = weak.lock();
            if (!self) return;
            if (!answer || answer->files.empty()) return self->finish(std::nullopt);
            const std::filesystem::path target = answer->files.front();
            // Tests the pointer, not the size: an export of zero bytes still writes its file.
            if (data) {
                if (auto written = writeFileAtomically(target, std::span<const std::uint8_t>(*data)); !written) {
                    self->logger_.error(fmt::format("❌ Failed to write export: {}", written.error().message()));
                    // The completion gets the same empty answer as for a cancel; the cause goes to
                    // the log.
                    return self->finish(std::nullopt);
                }
            }
            // Placed after the write, so a failed export does not confirm the accessory's choices.
            confirmChoices(accessory, *answer);
            self->finish(std::vector{target});
        });
}

std::expected<void, DocumentPickerError> DocumentPicker::exportFiles(std::vector<DocumentPickerExport> items,
                                                                     const OpenPickerOptions& options,
                                                                     ExportCompletion completion) {
    std::weak_ptr<DocumentPicker> weak = weak_from_this();
    // Shared because std::function needs a copyable callable, and copying it should not copy the
    // files' contents.
    auto shared = std::make_shared<std::vector<DocumentPickerExport>>(std::move(items));
    return presentOpenPanel(options, [weak, shared, completion = std::move(completion)](
                                         std::optional<std::vector<std::filesystem::path>> urls) {
        if (!urls || urls->empty() || weak.expired()) return completion(std::nullopt);
        const std::filesystem::path folder = urls->front();
        // One outcome per item, in the items' order, and a failure does not stop the rest:
        // "a.txt", "../b.txt", "c.txt" give a path, an error and a path if both writes succeed.
        std::vector<ExportOutcome> outcomes;
        for (const DocumentPickerExport& item : *shared) {
            // A name is only a name: anything that would leave the chosen folder is refused.
            const std::filesystem::path name(item.filename);
            // "sub/a.txt" is caught by its parent path. "." and ".." have none and need their own
            // tests, and an empty name would make the target the folder itself.
            if (item.filename.empty() || name.has_parent_path() || name.is_absolute() || item.filename == "." ||
                item.filename == "..") {
                outcomes.push_back(std::unexpected(fmt::format("Invalid file name: {}", item.filename)));
                continue;
            }
            const std::filesystem::path target = folder / name;
            if (auto written = writeFileAtomically(target, std::span<const std::uint8_t>(item.data)); !written)
                outcomes.push_back(std::unexpected(written.error().message()));
            else
                outcomes.push_back(target);
        }
        completion(std::move(outcomes));
    });
}

void DocumentPicker::finish(std::optional<std::vector<std::filesystem::path>> urls) {
    // Taken out first: a completion may start the next operation on this picker.
    OpenCompletion open = std::move(openCompletionHandler_);
    SaveCompletion save = std::move(saveCompletionHandler_);
    // A moved-from std::function has an unspecified value, so both are emptied explicitly.
    openCompletionHandler_ = nullptr;
    saveCompletionHandler_ = nullptr;
    if (tempFileURL) {
        std::error_code ignored;
        // The error_code overload does not throw on failure, so the completions below still run.
        std::filesystem::remove(*tempFileURL, ignored);
        tempFileURL.reset();
    }
    // Cleared before the completions, since the present functions refuse to start while it is set.
    inProgress_ = false;
    if (open) open(urls);
    // An open completion gets the whole list, a save completion just the first path; an empty list
    // becomes no answer for the latter.
    if (save) save(urls && !urls->empty() ? std::optional(urls->front()) : std::nullopt);
}

}  // namespace tamsel::platform::ui

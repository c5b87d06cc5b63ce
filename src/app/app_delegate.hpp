#pragma once

// The application's launch and quit. Every way a Linux desktop asks the application to end (the
// window's close button, Ctrl+Q and the quit action, SIGTERM, SIGINT, SIGHUP, the end of the session)
// comes through requestQuit(), so that each ends the same way:
//
// - a quit that the person asked for while generations run asks first whether to call them off;
// - a canvas that is still loading, or whose load failed, is not saved: the page then holds no
//   document of the collection, and writing it would replace the user's file;
// - otherwise the canvas is saved, and the application ends when the save is done, or at the
//   latest after `saveTimeout` seconds;
// - a save that fails keeps the application open and tells the person, who may still choose to
//   quit without the edits. (Whether the canvas holds unsaved edits is not asked: the page reports
//   an edit a moment after it happened, so a quit right after it would find the canvas clean.)
//
// Main thread.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/logger.hpp"
#include "platform/ui/application_delegate.hpp"

namespace tamsel::app {

// The question a quit asks while generations run, in the number they run in.
struct RunningJobsQuestion {
    std::string title;
    std::string detail;
    bool operator==(const RunningJobsQuestion&) const = default;
};
RunningJobsQuestion runningJobsQuestion(std::size_t runningJobs);

class KivodenAppDelegate : public platform::ui::ApplicationDelegateBase {
public:
    // What quitting needs of the open canvas; all set, or none when the canvas is gone.
    struct Canvas {
        std::function<bool()> isLoadHeld;  // loading, or its load failed
        std::function<void(std::function<void(bool saved)>)> save;
        explicit operator bool() const { return isLoadHeld && save; }
    };
    // The questions quitting may ask; each answers through its callback, later or at once.
    struct Prompts {
        std::function<void(std::size_t runningJobs, std::function<void(bool quit)>)> confirmQuitWithJobs;
        std::function<void(std::function<void(bool quitAnyway)>)> reportFailedSave;
    };
    // Who asked: a person (window close, Ctrl+Q) is asked about running generations; a signal or
    // the session's end is not, since no one may be there to answer.
    enum class QuitOrigin { person, system };

    explicit KivodenAppDelegate(std::function<void(GApplication*)> terminate = nullptr)
        : ApplicationDelegateBase(std::move(terminate)) {}

    double saveTimeout = 5.0;
    Canvas canvas;
    Prompts prompts;
    std::function<std::size_t()> runningJobs;
    // Runs once when launching has finished: the analytics client is set up here.
    std::function<void()> onLaunch;
    // Every quit attempt that ended without quitting (the person kept the window, or the save
    // failed and they chose to stay); the session's end is told so it may go on.
    std::function<void()> onQuitAbandoned;

    void requestQuit(GApplication* application, QuitOrigin origin);
    // Whether a quit is under way (asking, or waiting for its save).
    bool isQuitting() const { return quitting_; }

    void handleDidFinishLaunching() override;
    platform::ui::OSTerminateReply handleShouldTerminate(GApplication* application) override;

private:
    void saveFinished(bool saved);
    void abandon();

    platform::Logger logger_{platform::Logger::defaultSubsystem(), "AppDelegate"};
    platform::ui::TerminationTimer terminationSaveHandle_;
    GApplication* application_ = nullptr;
    bool quitting_ = false;
    bool pendingQuestion_ = false;  // a question of this quit waits for the person
    // Each quit attempt counts up; answers of an earlier attempt find a newer number and are dropped.
    std::uint64_t attempt_ = 0;
};

}  // namespace tamsel::app

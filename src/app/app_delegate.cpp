#include "app/app_delegate.hpp"

#include "platform/main_thread.hpp"

namespace tamsel::app {

RunningJobsQuestion runningJobsQuestion(std::size_t runningJobs) {
    if (runningJobs == 1)
        return {"A generation is still running.", "Quitting now cancels it; its result will not appear on the canvas."};
    return {"Generations are still running.",
            "Quitting now cancels them; their results will not appear on the canvas."};
}

using platform::ui::OSTerminateReply;

void KivodenAppDelegate::handleDidFinishLaunching() {
    if (onLaunch) onLaunch();
}

void KivodenAppDelegate::requestQuit(GApplication* application, QuitOrigin origin) {
    // A second request while one is under way (Ctrl+Q pressed twice) joins it; only a signal or the
    // session's end goes past an open question, which no one may be there to answer.
    if (quitting_ && !(origin == QuitOrigin::system && pendingQuestion_)) return;
    quitting_ = true;
    application_ = application;
    const std::uint64_t attempt = ++attempt_;
    const std::size_t jobs = runningJobs ? runningJobs() : 0;
    if (origin == QuitOrigin::person && jobs > 0 && prompts.confirmQuitWithJobs) {
        pendingQuestion_ = true;
        prompts.confirmQuitWithJobs(jobs, [this, attempt, application](bool quit) {
            if (attempt != attempt_) return;
            pendingQuestion_ = false;
            if (!quit) {
                abandon();
                return;
            }
            applicationShouldTerminate(application);
        });
        return;
    }
    pendingQuestion_ = false;
    applicationShouldTerminate(application);
}

OSTerminateReply KivodenAppDelegate::handleShouldTerminate(GApplication*) {
    logger_.info("⏸️ Application termination requested - handling save");
    if (!canvas) {
        logger_.error("⚠️ No canvas coordinator available, allowing immediate termination");
        return OSTerminateReply::terminateNow;
    }
    if (canvas.isLoadHeld()) {
        logger_.info("The canvas holds no loaded collection; quitting without a save");
        return OSTerminateReply::terminateNow;
    }
    logger_.info("💾 Starting async save operation...");
    const std::uint64_t attempt = attempt_;
    // The save starts only after this answer: its end may come at once, and must find the quit
    // question pending.
    terminationSaveHandle_ = scheduleTerminationTimeout(saveTimeout, [this, attempt] {
        platform::MainThread::post([this, attempt] {
            if (attempt != attempt_) return;
            canvas.save([this, attempt](bool saved) {
                if (attempt == attempt_) saveFinished(saved);
            });
        });
    });
    return OSTerminateReply::terminateLater;
}

void KivodenAppDelegate::saveFinished(bool saved) {
    // The time-out already let the quit go ahead: nothing is left to answer.
    if (!isTerminationPending()) return;
    if (saved) {
        finishDelayedTermination(terminationSaveHandle_);
        return;
    }
    logger_.error("The canvas could not be saved; the application stays open");
    cancelDelayedTermination(terminationSaveHandle_);
    const std::uint64_t attempt = attempt_;
    if (!prompts.reportFailedSave) {
        abandon();
        return;
    }
    pendingQuestion_ = true;
    prompts.reportFailedSave([this, attempt](bool quitAnyway) {
        if (attempt != attempt_) return;
        pendingQuestion_ = false;
        if (!quitAnyway) {
            abandon();
            return;
        }
        logger_.info("Quitting without the unsaved edits, as the person chose");
        GApplication* application = application_;
        ++attempt_;
        quitting_ = false;
        terminate(application);
    });
}

void KivodenAppDelegate::abandon() {
    ++attempt_;
    quitting_ = false;
    if (onQuitAbandoned) onQuitAbandoned();
}

}  // namespace tamsel::app

#pragma once

// The executor of the OpenAI service: a job goes to the OpenAI job of its output kind (chat text
// with "gpt-4o", an image with "gpt-image-1", a Sora video of 8 seconds), each with a status
// tracker of its own on the canvas's notifier. Audio and composite jobs are refused before
// anything is sent or written.

#include <expected>
#include <functional>
#include <optional>
#include <stop_token>
#include <vector>

#include "clients/executor_services.hpp"
#include "clients/openai_runway/openai_image_executor.hpp"
#include "clients/openai_runway/openai_interactor.hpp"
#include "clients/openai_runway/openai_video_executor.hpp"
#include "jobs/ruck_executor.hpp"
#include "platform/clock.hpp"

namespace tamsel::clients {

// What an OpenAI job reads of the application when it needs it. The application's answers come
// from the main thread, where the credentials and the settings live.
struct OpenAIJobEnvironment {
    std::function<std::optional<clients::OpenAIAPIInteractor>()> makeInteractor;
    std::function<bool()> highFidelity;
    std::function<clients::OpenAIGPTImage1Size()> imageSize;
    std::function<clients::SoraVideoSettings()> videoSettings;
    platform::Clock* clock = &platform::Clock::real();

    // The account services, the media settings and the user defaults of `services`, each read on
    // the main thread while the job's thread waits. Once the job is stopped a question gets the
    // answer of an empty application: no credential, HiFi off, the default sizes.
    static OpenAIJobEnvironment application(const ExecutorServices& services, std::stop_token stop);
};

class OpenAIRuckExecutor : public jobs::RuckExecutor {
public:
    // The environment of `services`, made for each job.
    explicit OpenAIRuckExecutor(ExecutorServices services)
        : environment_([services](std::stop_token stop) { return OpenAIJobEnvironment::application(services, stop); }) {
    }
    explicit OpenAIRuckExecutor(std::function<OpenAIJobEnvironment(std::stop_token)> environment)
        : environment_(std::move(environment)) {}

    // "OpenAI executor can't handle audio" (or composite) for kinds without an OpenAI job;
    // otherwise that job's results or failure.
    [[nodiscard]] std::expected<std::vector<records::RuckResult>, jobs::RuckFailure> execute(
        const records::RuckPack& pack, const records::Ruck& ruck, jobs::RuckUICoordinator& coordinator,
        std::stop_token stop) override;

private:
    std::function<OpenAIJobEnvironment(std::stop_token)> environment_;
};

}  // namespace tamsel::clients

#include "app/kivoden_app.hpp"
#include "platform/main_thread.hpp"
#include "platform/thread_owner.hpp"
#include "tolms/pipeline/pipeline_runner.hpp"

int main(int argc, char* argv[]) {
    tamsel::platform::MainThread::initialize();
    auto application = tamsel::app::KivodenApp::create();
    const int status = application->run(argc, argv);
    // Work still under way is stopped here and waited for, while everything it reports to exists.
    tolms::pipelineRuns().stopAndJoin();
    tamsel::platform::backgroundThreads().stopAndJoin();
    return status;
}

#include "app/kivoden_app.hpp"
#include "platform/main_thread.hpp"

int main(int argc, char* argv[]) {
    tamsel::platform::MainThread::initialize();
    auto application = tamsel::app::KivodenApp::create();
    return application->run(argc, argv);
}

#include "app/kivoden_app.hpp"

int main(int argc, char* argv[]) {
  auto application = tamsel::app::KivodenApp::create();
  return application->run(argc, argv);
}

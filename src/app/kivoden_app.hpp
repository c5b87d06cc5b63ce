#pragma once

#include <gtkmm.h>

#include <memory>

namespace tamsel::canvas {
class WebAppSchemeHandler;
}

namespace tamsel::app {

class Automation;

// The application: one main window holding the canvas. Everything long-lived that the window's
// views share is made once here, before any window exists.
class KivodenApp : public Gtk::Application {
public:
    static Glib::RefPtr<KivodenApp> create();
    ~KivodenApp() override;

protected:
    KivodenApp();
    void on_startup() override;
    void on_activate() override;
    void on_shutdown() override;
    void on_open(const type_vec_files& files, const Glib::ustring& hint) override;
    bool local_command_line_vfunc(char**& arguments, int& exit_status) override;

private:
    void openWorkspace();
    void makeActions();
    void launchTask();
    void presentSettingsWindow();
    void installQuitPaths();
    void showMainWindow();

    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace tamsel::app

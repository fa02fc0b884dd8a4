// StatusUtilityQP-40 [--help] [--version] [QUEUE]: opens the status window
// of the QP-40 behind a CUPS queue (the only one, or the user's choice when
// none is named), then ends.
#include <unistd.h>

#include <QApplication>
#include <QCoreApplication>
#include <QTranslator>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "CupsDestinations.h"
#include "Launcher.h"
#include "QtTranslation.h"
#include "QueueChooser.h"
#include "Utility.h"

namespace {

using namespace qp40::statusutility;

// A desktop session and no terminal: a choice is asked in a window.
bool OnDesktopWithoutTerminal() {
    const bool display = std::getenv("DISPLAY") != nullptr ||
                         std::getenv("WAYLAND_DISPLAY") != nullptr ||
                         std::getenv("QT_QPA_PLATFORM") != nullptr;
    return display && isatty(STDIN_FILENO) == 0 && isatty(STDERR_FILENO) == 0;
}

class ProcessUi final : public UtilityUi {
  public:
    explicit ProcessUi(bool interactive) : interactive_(interactive) {}
    void Out(const std::string& text) override { std::cout << text << std::flush; }
    void Err(const std::string& text) override { std::cerr << text << std::flush; }
    bool Interactive() const override { return interactive_; }
    std::optional<size_t> Choose(const std::vector<std::string>& names) override {
        return ChooseQueue(names);
    }

  private:
    bool interactive_;
};

}  // namespace

int main(int argc, char* argv[]) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    const Request request = ParseArguments(args);
    // Widgets only when a window may be shown: without a display they could not start.
    const bool interactive = request.kind == Request::kChoose && OnDesktopWithoutTerminal();
    std::unique_ptr<QCoreApplication> app;
    if (interactive)
        app = std::make_unique<QApplication>(argc, argv);
    else
        app = std::make_unique<QCoreApplication>(argc, argv);
    QTranslator translator;
    if (LoadUtilityTranslation(&translator)) QCoreApplication::installTranslator(&translator);
    QTranslator qtTranslator;  // the chooser's dialog buttons
    if (qp40::statusinfo::LoadQtTranslation(&qtTranslator))
        QCoreApplication::installTranslator(&qtTranslator);

    auto destinations = qp40::platform::CreateLibcupsDestinations();
    auto starter = CreateDetachedStarter();
    ProcessUi ui(interactive);
    return RunUtility("StatusUtilityQP-40", request, *destinations, *starter, ui);
}

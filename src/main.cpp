/*
 * Starts the desktop program: it finds the folder holding the executables and the program folder
 * (from KONFEX_HOME, XDG_DATA_HOME or HOME), fills the program folder from the shipped copy, and
 * prints each problem on stderr without stopping. It then builds the platform services, hands them
 * to the main window, centres the window on the primary screen, runs the start hooks and enters
 * Qt's event loop.
 */
#include <cstdio>
#include <cstdlib>

#include <QApplication>
#include <QScreen>

#include "core/app/app_state.h"
#include "core/app/product.h"
#include "core/app/program_location.h"
#include "core/io/text.h"
#include "gui/app/main_window.h"
#include "gui/app/qt_seams.h"
#include "gui/app/start_hooks.h"
#include "platform/http_curl.h"
#include "platform/icmp.h"
#include "platform/process.h"
#include "platform/qt_can_bus.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Konfex"));
  QApplication::setDesktopFileName(QStringLiteral("konfex"));  // the installed konfex.desktop: menu icon, taskbar

  const std::filesystem::path executables = konfex::executableFolder(argv[0]);
  const konfex::ProgramLocation location = konfex::locateProgram(
      executables, {std::getenv("KONFEX_HOME"), std::getenv("XDG_DATA_HOME"), std::getenv("HOME")});
  // seedProgramFolder reports its problems as strings; a failed copy is only printed, so the
  // program still starts with whatever the folder holds.
  for (const std::string& problem : konfex::seedProgramFolder(location.shipped, location.program))
    std::fprintf(stderr, "konfex: %s\n", problem.c_str());
  // The programs started from here (the updater) find the same program folder through the variable.
  qputenv("KONFEX_HOME", QByteArray::fromStdString(konfex::utf8String(location.program)));
  konfex::AppState state(location.program, executables);
  konfex::TextTable texts;
  konfex::QtMessageBoxes messages;
  konfex::QtBrowser browser;
  konfex::SystemProgramLauncher launcher;
  konfex::SteadyClock clock;
  // The services hold addresses of locals declared before the window, so these objects are
  // destroyed after the window that uses them.
  konfex::MainWindow::Services services{messages, browser, launcher, clock};
  konfex::QtFilePicker filePicker;
  services.filePicker = &filePicker;
  konfex::CurlHttpClient http;
  services.http = &http;
  konfex::SystemIcmpClient icmp;
  services.icmp = &icmp;
  konfex::quietCanBusLogging();
  konfex::QtCanBusProvider canBuses(texts);
  services.canBuses = &canBuses;
  konfex::MainWindow window(state, texts, services, konfex::makerBaseUrl(std::getenv("KONFEX_MAKER_URL")));
  // With no primary screen the pointer is null and the window keeps the position Qt gives it.
  if (const QScreen* screen = QGuiApplication::primaryScreen())
    window.move(screen->availableGeometry().center() - window.rect().center());
  window.show();
  // The hooks run after the window is shown and before the event loop starts, so they act on a
  // visible window.
  konfex::runStartHooks(window, konfex::StartHooks::fromEnvironment());
  return app.exec();
}

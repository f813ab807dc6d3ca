// What the window benchmarks share: seams that do nothing (no message box, browser, program or clock may
// cost time in a measurement), a program folder, the main window over a full project, and the process's
// peak memory.
#pragma once

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <utility>

#include "core/app/app_state.h"
#include "core/app/seams.h"
#include "core/lang/text_table.h"
#include "full_project.h"
#include "gui/app/main_window.h"

namespace konfex::bench {

struct NullMessages final : MessageBoxes {
  explicit NullMessages(bool answer = false) : answer_(answer) {}
  void error(const std::string&) override {}
  void warning(const std::string&) override {}
  bool question(const std::string&) override { return answer_; }

 private:
  bool answer_;
};
struct NullBrowser final : Browser {
  void open(const std::string&) override {}
};
struct NullLauncher final : ProgramLauncher {
  std::unique_ptr<RunningProgram> start(const std::filesystem::path&, const std::string&, bool) override {
    return nullptr;
  }
};
struct NullClock final : Clock {
  std::chrono::milliseconds now() override { return {}; }
  void sleep(std::chrono::milliseconds) override {}
};

// The idle seams and a program folder; `answer` is what every question gets.
struct Fixture {
  explicit Fixture(std::filesystem::path folder = std::filesystem::temp_directory_path() / "konfex-bench-home",
                   bool answer = false)
      : messages(answer), home(std::move(folder)) {}
  NullMessages messages;
  NullBrowser browser;
  NullLauncher launcher;
  NullClock clock;
  std::filesystem::path home;
};

// The main window with every dialog created and the full project (10 connections, 1024 frames) active.
struct FullProjectWindow {
  explicit FullProjectWindow(std::filesystem::path folder = std::filesystem::temp_directory_path() /
                                                            "konfex-bench-home",
                             bool answer = false)
      : f(std::move(folder), answer) {
    writeFullProject(f.home / "PROJECTS" / "Full");
    window = std::make_unique<MainWindow>(
        appState, texts, MainWindow::Services{f.messages, f.browser, f.launcher, f.clock}, "http://maker.test");
    appState.setActiveConfiguration("Full");
  }
  Fixture f;
  AppState appState{f.home};
  TextTable texts;
  std::unique_ptr<MainWindow> window;
};

// A field of /proc/self/status in kB (VmHWM: the peak resident memory); -1 where there is none.
inline long statusKb(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  const std::string key = std::string(field) + ":";
  while (std::getline(status, line))
    if (line.rfind(key, 0) == 0) return std::strtol(line.c_str() + key.size(), nullptr, 10);
  return -1;
}

// Resets the peak-memory mark where the system allows it, so that earlier benchmarks of the process do not
// count; false where it cannot.
inline bool resetPeakMemory() {
  return static_cast<bool>(std::ofstream("/proc/self/clear_refs") << "5");
}

}  // namespace konfex::bench

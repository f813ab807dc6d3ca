// Seams that do nothing, for benchmarks that build windows: no message box, browser, program or clock may
// cost time in a measurement.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "core/app/seams.h"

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

}  // namespace konfex::bench

#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "core/app/seams.h"

namespace konfex {

enum class StartOutcome { NotStarted, Exited, StillRunning };

// How a run ended: the outcome, and for a program that exited its exit code and last line of output.
struct ProgramRun {
  ProgramRun(StartOutcome o = StartOutcome::NotStarted) : outcome(o) {}  // NOLINT: a bare outcome is a run
  StartOutcome outcome;
  std::optional<int> exitCode;
  std::string lastLine;
  bool operator==(StartOutcome o) const { return outcome == o; }
};

inline constexpr std::chrono::milliseconds kProgramWaitLimit{150000};

// Starts the program and waits until it ends or the limit passes (the program then keeps running).
// `between` runs every 10 ms of the wait, so a window can repaint meanwhile.
ProgramRun startProgram(ProgramLauncher& launcher, Clock& clock, const std::filesystem::path& program,
                        const std::string& parameters, bool hidden, const std::function<void()>& between = {});

}  // namespace konfex

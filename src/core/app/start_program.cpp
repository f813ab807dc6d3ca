/*
 * Starts a program through the launcher seam and polls it every 10 ms of the injected clock until
 * it exits or kProgramWaitLimit passes, running `between` after each sleep; the exit code and last
 * output line are read only after exit.
 */
#include "core/app/start_program.h"

namespace konfex {

ProgramRun startProgram(ProgramLauncher& launcher, Clock& clock, const std::filesystem::path& program,
                        const std::string& parameters, bool hidden, const std::function<void()>& between) {
  using std::chrono::milliseconds;
  const std::unique_ptr<RunningProgram> running = launcher.start(program, parameters, hidden);
  if (!running) return StartOutcome::NotStarted;
  const milliseconds started = clock.now();
  for (;;) {
    if (running->hasExited()) {
      clock.sleep(milliseconds(10));
      ProgramRun run(StartOutcome::Exited);
      run.exitCode = running->exitCode();
      run.lastLine = running->lastOutputLine();
      return run;
    }
    // Checked after the exit test, so a program that ended by the limit still counts as Exited.
    if (clock.now() - started >= kProgramWaitLimit) return StartOutcome::StillRunning;
    clock.sleep(milliseconds(10));
    if (between) between();
  }
}

}  // namespace konfex

/*
 * Checks the system launcher against real programs. startProgram with a real clock reports whether
 * a program started and exited. A started program reports its end when polled. A run keeps the
 * exit code and last output line of shell scripts written to a temporary folder. executableFolder
 * is checked to name this test binary's folder.
 */
#include "platform/process.h"

#include <gtest/gtest.h>

#include "core/app/start_program.h"
#include "test_support.h"

namespace konfex {
namespace {

TEST(SystemProgramLauncher, StartsRealProgramsWithTheirParameters) {
  test::TempDir dir;
  SystemProgramLauncher launcher;
  SteadyClock clock;
  const auto marker = dir / "touched";
  EXPECT_EQ(startProgram(launcher, clock, "/usr/bin/touch", marker.string(), false), StartOutcome::Exited);
  EXPECT_TRUE(std::filesystem::exists(marker));
  EXPECT_EQ(startProgram(launcher, clock, dir / "no-such-program", "", false), StartOutcome::NotStarted);
  // An empty program path is not started, even with the last argument true.
  EXPECT_EQ(startProgram(launcher, clock, "", "", true), StartOutcome::NotStarted);
}

TEST(SystemProgramLauncher, ReportsWhenARealProgramEnds) {
  SystemProgramLauncher launcher;
  auto running = launcher.start("/bin/sleep", "0.3", false);
  ASSERT_NE(running, nullptr);
  // Checked at once, well before the 0.3 second sleep ends; the loop below polls every 10 ms with
  // no limit of its own.
  EXPECT_FALSE(running->hasExited());
  SteadyClock clock;
  while (!running->hasExited()) clock.sleep(std::chrono::milliseconds(10));
  EXPECT_TRUE(running->hasExited());
}

// The exit code and the last line written to the output or error stream, as the update dialog shows them;
// a program that writes far more than a pipe holds is not held up by it.
TEST(SystemProgramLauncher, KeepsTheExitCodeAndTheLastLineOfOutput) {
  test::TempDir dir;
  struct Case {
    const char* name;
    const char* script;
    int code;
    const char* lastLine;
  };
  // The expected last line is the final non-empty one from either stream, trimmed of blanks; a
  // script killed by signal 9 reports 128 + 9 = 137.
  const Case cases[] = {
      {"fails", "echo first\necho '  The update failed: no answer  ' >&2\necho\nexit 3\n", 3,
       "The update failed: no answer"},
      {"succeeds silently", "exit 0\n", 0, ""},
      {"much output", "seq 1 200000\n", 0, "200000"},
      {"killed", "echo before\nkill -9 $$\n", 137, "before"},
  };
  SystemProgramLauncher launcher;
  SteadyClock clock;
  for (const Case& c : cases) {
    // Each case rewrites the same script file, and owner_all makes it executable before it runs.
    const auto script = dir / "program.sh";
    test::writeText(script, std::string("#!/bin/sh\n") + c.script);
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    const ProgramRun run = startProgram(launcher, clock, script, "", false);
    EXPECT_EQ(run.outcome, StartOutcome::Exited) << c.name;
    EXPECT_EQ(run.exitCode, c.code) << c.name;
    EXPECT_EQ(run.lastLine, c.lastLine) << c.name;
  }
}

TEST(ExecutableFolder, IsTheTestBinarysFolder) {
  EXPECT_TRUE(std::filesystem::exists(executableFolder(nullptr) / "konfex_platform_tests"));
}

}  // namespace
}  // namespace konfex

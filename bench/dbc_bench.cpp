// Reading CAN databases of 5 and 50 MB from disk (budget: 5 MB in 50 ms, 50 MB in at most 12 times that),
// the import of 512 messages into an empty frame table (budget: 10 ms), and the peak memory of
// `konfex-cli dbc FILE --json` on a 7 MB file (budget: 3 x the file size + 30 MB).
#include <benchmark/benchmark.h>
#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "core/candb/dbc.h"
#include "core/candb/frame_import.h"
#include "core/io/files.h"

namespace konfex::bench {
namespace {

// One ECU's share of a real bus description: messages with Motorola and Intel signals, multiplexing,
// receivers, comments, cycle times, long names and value tables. Repeated with fresh identifiers to size.
std::string dbcText(size_t bytes) {
  std::string head =
      "VERSION \"\"\n\nNS_ :\n\tNS_DESC_\n\tCM_\n\tBA_DEF_\n\tBA_\n\tVAL_\n\tBA_DEF_DEF_\n\tSIG_VALTYPE_\n\n"
      "BS_:\n\nBU_: Engine Gearbox Brakes Dashboard Gateway Logger\n\n";
  std::string tail =
      "BA_DEF_ BO_ \"GenMsgCycleTime\" INT 0 65535;\nBA_DEF_ BO_ \"SystemMessageLongSymbol\" STRING ;\n"
      "BA_DEF_DEF_ \"GenMsgCycleTime\" 100;\n";
  std::string body;
  for (uint32_t n = 0; head.size() + body.size() + tail.size() < bytes; ++n) {
    const bool extended = n % 3 == 0 || n >= 0x600;
    const uint32_t raw = extended ? 0x80000000u | (0x18F00000u + n) : 0x100u + n;
    const std::string id = std::to_string(raw);
    const std::string name = "Msg" + std::to_string(n) + "_VehicleStatus";
    body += "BO_ " + id + " " + name + ": 8 " + (n % 2 ? "Engine" : "Gearbox") + "\n";
    body += " SG_ Mode M : 0|4@1+ (1,0) [0|15] \"\" Dashboard,Logger\n";
    body += " SG_ EngineSpeed m0 : 15|16@0+ (0.25,0) [0|16383.75] \"rpm\" Dashboard,Gateway\n";
    body += " SG_ OilTemp m1 : 8|8@1- (1,-40) [-40|215] \"degC\" Dashboard\n";
    body += " SG_ Throttle : 24|10@1+ (0.1,0) [0|102.3] \"%\" Gateway\n";
    body += " SG_ WheelSpeedFrontLeft : 39|12@0+ (0.05625,0) [0|230.34375] \"km/h\" Brakes,Gateway\n";
    body += " SG_ Counter : 52|4@1+ (1,0) [0|15] \"\" Vector__XXX\n";
    body += " SG_ Checksum : 56|8@1+ (1,0) [0|255] \"\" Gateway\n\n";
    tail += "CM_ BO_ " + id + " \"Status of the vehicle, sent by the ECU \\\"" + name + "\\\".\";\n";
    tail += "BA_ \"GenMsgCycleTime\" BO_ " + id + " " + std::to_string(10 * (n % 10 + 1)) + ";\n";
    tail += "VAL_ " + id + " Mode 0 \"Off\" 1 \"Idle\" 2 \"Drive\" 3 \"Fault\" ;\n";
    if (n % 7 == 0) tail += "BA_ \"SystemMessageLongSymbol\" BO_ " + id + " \"" + name + "_AndSomeMoreText\";\n";
  }
  return head + body + tail;
}

void BM_ReadDbcFile(benchmark::State& state) {
  const size_t bytes = static_cast<size_t>(state.range(0)) << 20;
  const auto file =
      std::filesystem::temp_directory_path() / ("konfex-bench-" + std::to_string(state.range(0)) + ".dbc");
  writeFileAtomically(file, dbcText(bytes));
  size_t messages = 0;
  for (auto _ : state) {
    DbcFile f = readDbcFile(file);
    messages = f.messages.size();
    benchmark::DoNotOptimize(f.messages.data());
    // Reading ends with the list in hand; giving the memory back is the caller's later business, and so is the
    // allocator's tidying of what was given back (which it would otherwise charge to the next read).
    state.PauseTiming();
    f = {};
#ifdef __GLIBC__
    malloc_trim(0);
#endif
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * std::filesystem::file_size(file)));
  state.counters["messages"] = static_cast<double>(messages);
  std::filesystem::remove(file);
}
BENCHMARK(BM_ReadDbcFile)->Arg(5)->Arg(50)->Unit(benchmark::kMillisecond);

void BM_Import512IntoEmptyTable(benchmark::State& state) {
  const DbcFile file = readDbc(dbcText(400 * 1024));
  std::vector<NewFrame> frames;
  for (size_t i = 0; i < 512 && i < file.messages.size(); ++i) {
    NewFrame f = frameFromDbc(file.messages[i], false);
    f.mappedBytes.resize(std::min<size_t>(f.mappedBytes.size(), 2));  // 1024 positions of the 1500
    frames.push_back(std::move(f));
  }
  const CanFramesEditor table(state.range(0) == 0 ? CanFramesEditor::Direction::Receive
                                                  : CanFramesEditor::Direction::Send);
  size_t added = 0;
  for (auto _ : state) {
    const ImportResult r = importFrames(table, frames, 0);
    added = r.added.size();
    benchmark::DoNotOptimize(r.rows.data());
  }
  if (added != 512) state.SkipWithError("not every frame was added");
  state.counters["added"] = static_cast<double>(added);
}
BENCHMARK(BM_Import512IntoEmptyTable)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The peak resident memory of a running process (VmHWM of /proc/PID/status) in kB; -1 once it is gone. The
// child's own figure: wait4's would also hold this process's size, which a child has before its exec.
long childPeakKb(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.starts_with("VmHWM:")) return std::stol(line.substr(6));
  return -1;
}

// The command as a child process, its output thrown away, its peak memory read while it runs.
void BM_DbcJsonPeakMemory(benchmark::State& state) {
  const size_t bytes = size_t{7} << 20;
  const auto file = std::filesystem::temp_directory_path() / "konfex-bench-json.dbc";
  writeFileAtomically(file, dbcText(bytes));
  const double fileMb = static_cast<double>(std::filesystem::file_size(file)) / (1 << 20);
  double peakMb = 0;
  for (auto _ : state) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    std::string cli = KONFEX_CLI_PATH, command = "dbc", path = file.string(), json = "--json";
    char* argv[] = {cli.data(), command.data(), path.data(), json.data(), nullptr};
    pid_t pid = 0;
    const int failed = posix_spawn(&pid, cli.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    long peakKb = 0;
    pid_t done = 0;
    while (failed == 0 && (done = waitpid(pid, &status, WNOHANG)) == 0) {
      peakKb = std::max(peakKb, childPeakKb(pid));
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (failed != 0 || done != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      state.SkipWithError("konfex-cli dbc --json failed");
      break;
    }
    peakMb = static_cast<double>(peakKb) / 1024.0;
  }
  state.counters["file_MB"] = fileMb;
  state.counters["peak_MB"] = peakMb;
  state.counters["budget_MB"] = 3 * fileMb + 30;
  std::filesystem::remove(file);
}
BENCHMARK(BM_DbcJsonPeakMemory)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace konfex::bench

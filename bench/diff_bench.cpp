// konfex-cli diff of two full projects (10 connections, 512 receive and 512 send frames each), against the
// compile of one (BM_CompileFullProject): the two folders are compiled in memory side by side, then the
// decoded records are matched. The second project has its receive frames in reverse order and one byte moved.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <sstream>

#include "core/image/bank_image.h"
#include "core/report/diff.h"
#include "full_project.h"

namespace konfex::bench {
namespace {

std::pair<std::filesystem::path, std::filesystem::path> diffProjects() {
  static const auto folders = [] {
    const auto base = std::filesystem::temp_directory_path();
    const auto a = writeFullProject(base / "konfex-bench-diff-a");
    const auto b = writeFullProject(base / "konfex-bench-diff-b");
    // Same frames, other order; one position moved.
    std::ifstream in(b / "CAN_Rec_Frames.xml");
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    std::reverse(lines.begin() + 1, lines.end() - 2);
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    const size_t at = text.find("Byte1=\"");
    text.replace(at, 8, "Byte1=\"9");
    writeFile(b / "CAN_Rec_Frames.xml", text);
    return std::pair{a, b};
  }();
  return folders;
}

void BM_DiffFullProjects(benchmark::State& state) {
  const auto [a, b] = diffProjects();
  for (auto _ : state) {
    const auto [left, right] = loadDiffSides(a, b);
    const ConfigDiff d = diffImages(left.image, right.image);
    benchmark::DoNotOptimize(d.identical);
    if (d.receiveFrames.changed.size() != 1 || !d.sendFrames.empty()) state.SkipWithError("unexpected difference");
  }
}
BENCHMARK(BM_DiffFullProjects)->UseRealTime()->Unit(benchmark::kMicrosecond);

// The same on one thread: what the second thread saves (nothing on a machine whose cores are busy).
void BM_DiffFullProjectsOneThread(benchmark::State& state) {
  const auto [a, b] = diffProjects();
  for (auto _ : state) {
    const DiffSide left = loadDiffSide(a), right = loadDiffSide(b);
    benchmark::DoNotOptimize(diffImages(left.image, right.image).identical);
  }
}
BENCHMARK(BM_DiffFullProjectsOneThread)->UseRealTime()->Unit(benchmark::kMicrosecond);

// The matching alone, on two images already in memory.
void BM_DiffFullImages(benchmark::State& state) {
  const auto [a, b] = diffProjects();
  const DiffSide left = loadDiffSide(a), right = loadDiffSide(b);
  for (auto _ : state) benchmark::DoNotOptimize(diffImages(left.image, right.image).identical);
}
BENCHMARK(BM_DiffFullImages)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace konfex::bench

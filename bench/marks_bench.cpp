// The live marks of a full 512-row table, recomputed as the dialog does after an edit: after one cell
// changes, and after a block paste over all 512 rows. The full project's receive table is the worst case
// for conflicts: its 4096 byte positions wrap around the 1500-byte array, so every byte is in conflict.
#include <benchmark/benchmark.h>

#include "core/editors/editors.h"
#include "core/editors/live_marks.h"
#include "core/store/configurations.h"
#include "full_project.h"

namespace konfex::bench {
namespace {

const ProjectPaths& marksProject() {
  static const ProjectPaths paths =
      ProjectPaths::in(writeFullProject(std::filesystem::temp_directory_path() / "konfex-bench-marks"));
  return paths;
}

// Arg 0: the receive table (conflicts); arg 1: the send table (18 columns) with the receive grid.
struct Tables {
  CanFramesEditor receive{CanFramesEditor::Direction::Receive};
  CanFramesEditor send{CanFramesEditor::Direction::Send};
  Tables() {
    receive.load(marksProject().receiveFrames);
    send.load(marksProject().sendFrames);
  }
  CanFramesEditor& edited(bool sendTable) { return sendTable ? send : receive; }
  const Grid* receiveGrid(bool sendTable) const { return sendTable ? &receive.grid() : nullptr; }
};

void BM_MarksAfterOneCellChange(benchmark::State& state) {
  const bool sendTable = state.range(0) != 0;
  Tables tables;
  CanFramesEditor& editor = tables.edited(sendTable);
  const TextTable texts;
  int i = 0;
  for (auto _ : state) {
    // A mistyped CobID somewhere in the middle, alternately mended.
    editor.grid().setCell(257, CanFramesEditor::kCobId, (++i & 1) != 0 ? "zzz" : "0x301");
    const TableMarks marks = computeMarks(editor, texts, tables.receiveGrid(sendTable));
    benchmark::DoNotOptimize(marks.first());
  }
  const TableMarks marks = computeMarks(editor, texts, tables.receiveGrid(sendTable));
  state.counters["marks"] = static_cast<double>(marks.all().size());
}
BENCHMARK(BM_MarksAfterOneCellChange)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_MarksAfter512RowPaste(benchmark::State& state) {
  const bool sendTable = state.range(0) != 0;
  Tables tables;
  CanFramesEditor& editor = tables.edited(sendTable);
  const TextTable texts;
  const Grid& grid = editor.grid();
  // The table's own 512 rows, pasted alternately in place and one column to the right (every row then
  // fails: "Y" lands in the CobID column), so every paste changes most cells.
  const std::string block = grid.copyBlock(1, grid.rowCount(), 1, grid.columnCount() - 1);
  int i = 0;
  for (auto _ : state) {
    editor.grid().pasteBlock(1, (++i & 1) != 0 ? 1 : 2, block);
    const TableMarks marks = computeMarks(editor, texts, tables.receiveGrid(sendTable));
    benchmark::DoNotOptimize(marks.first());
  }
}
BENCHMARK(BM_MarksAfter512RowPaste)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace konfex::bench

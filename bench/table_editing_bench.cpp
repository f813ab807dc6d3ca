// Editing a full 512-row table as a user does: undo of a 512-row block paste, the find bar over every
// row, and the peak memory with every dialog shown and 100 full-table pastes in each CAN table's history.
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include <benchmark/benchmark.h>
#include <QApplication>
#include <QClipboard>
#include <QLineEdit>

#include "core/app/app_state.h"
#include "core/lang/text_table.h"
#include "full_project.h"
#include "gui/app/main_window.h"
#include "gui/editors/can_frames_dialog.h"
#include "gui/editors/connections_dialog.h"
#include "gui/editors/find_bar.h"
#include "gui/editors/par_gen_dialog.h"
#include "window_fixture.h"

namespace konfex::bench {
namespace {

// A program folder of its own, apart from the other window benchmarks.
std::filesystem::path editingHome() {
  return std::filesystem::temp_directory_path() / "konfex-bench-editing";
}

// A block over every visible column of all 512 rows, as a spreadsheet would hand it over; `variant`
// makes each paste differ from the one before.
std::string fullTableBlock(int visibleColumns, int variant) {
  std::string block;
  for (int r = 0; r < 512; ++r) {
    block += "Y\t" + std::to_string(0x100 + r + variant) + "\t2.0A (11 bits)\t8";
    for (int c = 4; c < visibleColumns; ++c) block += '\t' + std::to_string((r * 8 + c + variant) % 1500);
    block += '\n';
  }
  return block;
}

void pasteWholeTable(GridView& view, int visibleColumns, int variant) {
  QGuiApplication::clipboard()->setText(QString::fromStdString(fullTableBlock(visibleColumns, variant)));
  view.selectionModel()->clear();
  view.setCurrentIndex(view.model()->index(0, 1));
  view.pasteBlock();
}

double elapsedMs(std::chrono::steady_clock::time_point begin) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin).count();
}

// Undo of a paste that filled all 512 rows: the grid restored, the marks recomputed, the table repainted.
void BM_UndoPaste512Rows(benchmark::State& state) {
  FullProjectWindow p(editingHome(), true);  // every question answered Yes
  CanFramesDialog& dialog = p.window->receiveFramesDialog();
  dialog.show();
  QApplication::processEvents();
  GridView& view = dialog.gridView();
  int variant = 0;
  for (auto _ : state) {
    pasteWholeTable(view, 14, ++variant);
    QApplication::processEvents();
    const auto begin = std::chrono::steady_clock::now();
    dialog.undoStack().undo();
    QApplication::processEvents();
    state.SetIterationTime(elapsedMs(begin) / 1000.0);
  }
  dialog.hide();
}
BENCHMARK(BM_UndoPaste512Rows)->UseManualTime()->Unit(benchmark::kMillisecond);

// A search through all 512 rows that finds nothing (every cell looked at), from the find bar's Enter.
void BM_FindOver512Rows(benchmark::State& state) {
  FullProjectWindow p(editingHome(), true);  // every question answered Yes
  CanFramesDialog& dialog = p.window->sendFramesDialog();
  dialog.show();
  QApplication::processEvents();
  dialog.openFind();
  const char* query = state.range(0) == 0 ? "no such text" : "0x7FF";
  dialog.findBar().field().setText(QString::fromLatin1(query));
  for (auto _ : state) benchmark::DoNotOptimize(dialog.find(true));
  dialog.hide();
}
BENCHMARK(BM_FindOver512Rows)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// Every dialog shown, each CAN table with 100 full-table pastes in its history.
void BM_PeakMemoryDialogsWith100PasteSteps(benchmark::State& state) {
  const bool reset = resetPeakMemory();
  size_t steps = 0;
  for (auto _ : state) {
    FullProjectWindow p(editingHome(), true);  // every question answered Yes
    p.window->show();
    QWidget* editors[] = {&p.window->parGenDialog(), &p.window->connectionsDialog(), &p.window->receiveFramesDialog(),
                          &p.window->sendFramesDialog()};
    for (QWidget* dialog : editors) dialog->show();
    QApplication::processEvents();
    for (int i = 1; i <= 100; ++i) {
      pasteWholeTable(p.window->receiveFramesDialog().gridView(), 14, i);
      pasteWholeTable(p.window->sendFramesDialog().gridView(), 16, i);
    }
    QApplication::processEvents();
    steps = static_cast<size_t>(p.window->receiveFramesDialog().undoStack().count() +
                                p.window->sendFramesDialog().undoStack().count());
    for (QWidget* dialog : editors) dialog->hide();
  }
  state.counters["peak_MB"] = static_cast<double>(statusKb("VmHWM")) / 1024.0;
  state.counters["hwm_reset"] = reset ? 1 : 0;
  state.counters["undo_steps"] = static_cast<double>(steps);
}
BENCHMARK(BM_PeakMemoryDialogsWith100PasteSteps)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace konfex::bench

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

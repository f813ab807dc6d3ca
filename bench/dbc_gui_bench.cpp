// Import DBC's selection dialog with 5000 messages: created, filled and painted (budget: 200 ms), and a
// filter typed into it.
#include <benchmark/benchmark.h>

#include <string>

#include <QApplication>
#include <QLineEdit>

#include "core/candb/dbc.h"
#include "core/editors/editors.h"
#include "gui/editors/dbc_import_dialog.h"

namespace konfex::bench {
namespace {

// Discards errors and warnings and answers every question false, so the dialog can run unattended.
struct SilentMessages final : MessageBoxes {
  void error(const std::string&) override {}
  void warning(const std::string&) override {}
  bool question(const std::string&) override { return false; }
};

// 5000 messages of six signals each; every tenth is a CAN FD message the gateway cannot carry.
const DbcFile& fiveThousand() {
  // Built and parsed once on first use and shared by both benchmarks, so the parse is never timed.
  static const DbcFile file = [] {
    std::string text = "BU_: Engine Gearbox Dashboard Gateway\n";
    for (int n = 0; n < 5000; ++n) {
      const uint32_t raw = 0x80000000u | (0x18F00000u + static_cast<uint32_t>(n));
      // When n is a multiple of ten the length is 64, which makes that message CAN FD.
      text += "BO_ " + std::to_string(raw) + " Message" + std::to_string(n) + "_Status: " + (n % 10 ? "8" : "64") +
              (n % 2 ? " Engine\n" : " Gearbox\n");
      for (int s = 0; s < 6; ++s)
        text += " SG_ Signal" + std::to_string(s) + " : " + std::to_string(8 * s) +
                "|8@1+ (1,0) [0|255] \"\" Dashboard,Gateway\n";
      text += "BA_ \"GenMsgCycleTime\" BO_ " + std::to_string(raw) + " 100;\n";
    }
    return readDbc(text);
  }();
  return file;
}

void BM_ShowDbcSelection5000(benchmark::State& state) {
  SilentMessages messages;
  const TextTable texts;
  const CanFramesEditor table(CanFramesEditor::Direction::Receive);
  const DbcFile& file = fiveThousand();
  for (auto _ : state) {
    state.PauseTiming();
    // The copy is made with timing paused, so only creating, filling and painting the dialog is
    // measured.
    DbcFile read = file;  // as the reader hands it over
    state.ResumeTiming();
    DbcImportDialog dialog(nullptr, texts, messages);
    dialog.setSource(std::move(read), "bench.dbc", table);
    dialog.show();
    // Showing only schedules the paint; processing events makes it happen inside the timed part.
    QApplication::processEvents();
    benchmark::DoNotOptimize(dialog.model().rowCount());
  }
  state.counters["messages"] = static_cast<double>(file.messages.size());
}
BENCHMARK(BM_ShowDbcSelection5000)->Unit(benchmark::kMillisecond);

void BM_FilterDbcSelection5000(benchmark::State& state) {
  SilentMessages messages;
  const TextTable texts;
  const CanFramesEditor table(CanFramesEditor::Direction::Receive);
  DbcImportDialog dialog(nullptr, texts, messages);
  dialog.setSource(fiveThousand(), "bench.dbc", table);
  dialog.show();
  QApplication::processEvents();
  auto* filter = dialog.findChild<QLineEdit*>(QStringLiteral("E_Filter"));
  // Alternates a narrowing filter with an empty one, so each iteration changes the text and the
  // list is filtered and then filled again in turn.
  bool narrow = true;
  for (auto _ : state) {
    filter->setText(narrow ? QStringLiteral("message12") : QString());
    QApplication::processEvents();
    narrow = !narrow;
  }
}
BENCHMARK(BM_FilterDbcSelection5000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace konfex::bench

// The data map window and the commissioning report on a full project (10 connections, 1024 frames): open
// the window and paint it, repaint after the mouse moved to another cell, and the report as HTML and as
// PDF with the signal sheet of a 300-message DBC file.
#include <chrono>
#include <string>

#include <benchmark/benchmark.h>
#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>

#include "core/candb/dbc.h"
#include "core/report/report.h"
#include "full_project.h"
#include "gui/map/data_map_widget.h"
#include "gui/map/data_map_window.h"
#include "gui/map/report_pdf.h"
#include "window_fixture.h"

namespace konfex::bench {

namespace {

const std::filesystem::path& projectFolder() {
  static const std::filesystem::path folder =
      writeFullProject(std::filesystem::temp_directory_path() / "konfex-bench-report" / "Full");
  return folder;
}

// 300 messages of 8 bytes with 6 signals each: 256 match the receive frames (0x100...), 44 the send frames.
std::string fullDbc() {
  std::string text = "VERSION \"\"\nBU_: ECU\n";
  for (int i = 0; i < 300; ++i) {
    const uint32_t raw = i < 256 ? 0x100u + static_cast<uint32_t>(i) : (0x80000000u | (0x18000000u + (i - 256)));
    text += "BO_ " + std::to_string(raw) + " Message_" + std::to_string(i) + ": 8 ECU\n";
    text += " SG_ Speed : 0|16@1- (0.1,-40) [0|0] \"km/h\" Vector__XXX\n";
    text += " SG_ Torque : 23|16@0+ (0.5,0) [0|0] \"Nm\" Vector__XXX\n";
    text += " SG_ Mode : 32|4@1+ (1,0) [0|15] \"\" Vector__XXX\n";
    text += " SG_ Flags : 36|4@1+ (1,0) [0|15] \"\" Vector__XXX\n";
    text += " SG_ Temperature : 40|8@1- (1,-50) [0|0] \"degC\" Vector__XXX\n";
    text += " SG_ Counter : 48|16@1+ (1,0) [0|0] \"\" Vector__XXX\n";
  }
  return text;
}

ProjectMap fullMap() {
  return mapProject(ProjectPaths::in(projectFolder()));
}

void BM_MapWindowOpenAndPaint(benchmark::State& state) {
  NullMessages messages;
  const TextTable texts;
  for (auto _ : state) {
    DataMapWindow window(nullptr, texts, {messages, {}, {}, {}, {}}, fullMap, projectFolder());
    QImage image(window.size(), QImage::Format_RGB32);
    window.render(&image);
    benchmark::DoNotOptimize(image.bits());
  }
}
BENCHMARK(BM_MapWindowOpenAndPaint)->Unit(benchmark::kMillisecond);

// The mouse moves from one cell to the next: the widget repaints the two cells, not the map.
void BM_MapRepaintOnHover(benchmark::State& state) {
  NullMessages messages;
  const TextTable texts;
  DataMapWindow window(nullptr, texts, {messages, {}, {}, {}, {}}, fullMap, projectFolder());
  window.show();
  QApplication::processEvents();
  DataMapWidget& map = window.mapWidget();
  int position = 0;
  for (auto _ : state) {
    position = (position + 51) % kDataArraySize;
    const QPointF at = map.cellCentre(position);
    QMouseEvent move(QEvent::MouseMove, at, map.mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(&map, &move);
    QApplication::processEvents();  // paints the region the move marked dirty
  }
  state.counters["hovered"] = map.hoveredPosition();
}
BENCHMARK(BM_MapRepaintOnHover)->Unit(benchmark::kMicrosecond);

// For comparison: the whole map painted again, which a hover must not need.
void BM_MapFullRepaint(benchmark::State& state) {
  NullMessages messages;
  const TextTable texts;
  DataMapWindow window(nullptr, texts, {messages, {}, {}, {}, {}}, fullMap, projectFolder());
  window.show();
  QApplication::processEvents();
  DataMapWidget& map = window.mapWidget();
  for (auto _ : state) map.repaint();
}
BENCHMARK(BM_MapFullRepaint)->Unit(benchmark::kMicrosecond);

void BM_ReportHtml(benchmark::State& state) {
  const TextTable texts;
  const DbcFile dbc = readDbc(fullDbc());
  for (auto _ : state) {
    const Report report = buildReport({projectFolder(), "2026-12-13", {{&dbc, "full.dbc"}}}, texts);
    benchmark::DoNotOptimize(reportHtml(report).size());
  }
}
BENCHMARK(BM_ReportHtml)->Unit(benchmark::kMillisecond);

// Reading the DBC file is part of the command's work too.
void BM_ReportPdfWithDbc(benchmark::State& state) {
  const TextTable texts;
  const std::string dbcText = fullDbc();
  size_t signalRows = 0;
  for (auto _ : state) {
    const DbcFile dbc = readDbc(dbcText);
    const Report report = buildReport({projectFolder(), "2026-12-13", {{&dbc, "full.dbc"}}}, texts);
    signalRows = report.csvRows.size();
    benchmark::DoNotOptimize(reportPdf(report).size());
  }
  state.counters["signals"] = static_cast<double>(signalRows);
}
BENCHMARK(BM_ReportPdfWithDbc)->Unit(benchmark::kMillisecond);

}  // namespace

}  // namespace konfex::bench

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

// The Bus Monitor: listens on a CAN bus, shows one line per identifier and format with its counts, timing,
// last data and matching table rows, learns lines into the frame tables, sends typed frames and logs the
// traffic. Frames are counted as they arrive; the table is redrawn a few times a second, so a fully loaded
// bus never reaches the display path frame by frame.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/app/app_state.h"
#include "core/app/seams.h"
#include "core/bus/can_bus.h"
#include "core/bus/can_log.h"
#include "core/candb/dbc.h"
#include "core/editors/editors.h"
#include "core/lang/text_table.h"
#include "gui/app/konfex_dialog.h"
#include "gui/bus/bus_monitor_model.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QToolButton;
class QTableView;
class QTimer;

namespace konfex {

class MonitorStats;
class FrameTables;
struct ImportResult;
struct NewFrame;

class BusMonitorDialog final : public KonfexDialog {
  Q_OBJECT

 public:
  struct Services {
    CanBusProvider& buses;
    Clock& clock;  // steady time: the rates
    MessageBoxes& messages;
    FilePicker* filePicker = nullptr;  // the DBC files; without one no DBC is loaded
    // The rows the lines are matched against (the saved files, or an open editor's rows).
    std::function<FrameTables()> tables;
    // Appends learned frames to the table of that direction, in its editor; nullopt when nothing could be
    // done (no configuration).
    std::function<std::optional<ImportResult>(CanFramesEditor::Direction, const std::vector<NewFrame>&)> learn;
  };

  // The buses last opened come first in the list; the CAN databases and the log file of the last showing
  // are taken up again (kept in `state` for the run).
  BusMonitorDialog(QWidget* parent, AppState& state, const TextTable& texts, Services services);
  ~BusMonitorDialog() override;

  void setLang() override;

  // What Start and Stop do; false when the bus did not open (the message was shown).
  bool startMonitoring();
  void stopMonitoring();
  bool monitoring() const { return bus_ != nullptr && !gone_; }
  // What the display timer does: rates, table, counters.
  void refresh();
  const MonitorStats& stats() const { return *stats_; }
  BusMonitorModel& model() { return *model_; }
  QTableView& view() { return *view_; }
  // Learns the selected lines into a table.
  void learnSelected(CanFramesEditor::Direction direction);
  // Adds a CAN database or a CANopen file (its PDOs as messages, $NODEID resolved with `node`, else the DCF's)
  // to those whose signals are shown; false with the message shown when it cannot be read.
  bool addDbc(const std::filesystem::path& file, std::optional<int> node = std::nullopt);
  void clearDbc();
  // The status line's text.
  QString status() const;

 protected:
  void closeEvent(QCloseEvent* event) override;
  void reject() override;
  void layoutContent() override;

 private:
  void onFrames(std::span<const CanFrame> frames);
  void onBusError(const std::string& reason, bool gone);
  void startStopClicked();
  void sendClicked();
  void sendOnce();
  void loadDbc();
  void showDbcFiles();
  void showJ1939Columns();
  bool openLog();
  void closeLog();
  void setStatus(const QString& text, bool fault = false);

  AppState& state_;
  Services services_;
  std::unique_ptr<MonitorStats> stats_;
  std::unique_ptr<FrameTables> tables_;
  std::vector<std::filesystem::path> dbcPaths_;
  std::vector<DbcFile> dbcFiles_;
  DbcIndex dbcIndex_;
  std::unique_ptr<CanBus> bus_;
  std::optional<BusName> busName_;
  bool gone_ = false;
  CanLogWriter log_;
  std::optional<CanFrame> repeating_;

  QWidget* content_;
  QLabel* busLabel_;
  QComboBox* busCombo_;
  QLabel* bitRateLabel_;
  QLineEdit* bitRateEdit_;
  QPushButton* startButton_;
  QLabel* statusLabel_;
  BusMonitorModel* model_;
  QTableView* view_;
  QPushButton* addReceiveButton_;
  QPushButton* addSendButton_;
  QPushButton* dbcButton_;
  QLabel* dbcLabel_;
  QToolButton* dbcClearButton_;
  QCheckBox* j1939Check_;
  QLabel* countsLabel_;
  QLineEdit* sendEdit_;
  QLabel* everyLabel_;
  QSpinBox* everySpin_;
  QPushButton* sendButton_;
  QCheckBox* logCheck_;
  QLineEdit* logEdit_;
  QTimer* refreshTimer_;
  QTimer* sendTimer_;
};

}  // namespace konfex

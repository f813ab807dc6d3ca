// The Bus Monitor: listens on a CAN bus, shows one line per identifier and format with its counts, timing,
// last data and matching table rows, learns lines into the frame tables, sends typed frames and logs the
// traffic. Frames are counted as they arrive; the table is redrawn a few times a second, so a fully loaded
// bus never reaches the display path frame by frame.
#pragma once

#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QAbstractTableModel>

#include "core/app/app_state.h"
#include "core/app/seams.h"
#include "core/bus/can_bus.h"
#include "core/editors/editors.h"
#include "core/lang/text_table.h"
#include "gui/app/konfex_dialog.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTableView;
class QTimer;

namespace konfex {

class MonitorStats;
class FrameTables;
struct DbcFile;
struct ImportResult;
struct NewFrame;

// The live table: a snapshot of the statistics, renewed by refresh().
class BusMonitorModel final : public QAbstractTableModel {
  Q_OBJECT

 public:
  enum Column { kId, kFormat, kCount, kRate, kPeriod, kJitter, kLength, kData, kReceive, kSend, kPositions, kSignals };
  static constexpr int kColumns = 12;

  explicit BusMonitorModel(const TextTable& texts, QObject* parent = nullptr);
  ~BusMonitorModel() override;

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

  // Takes the lines as they are now; new lines are inserted, the others change in place.
  void refresh(const MonitorStats& stats, const FrameTables* tables, const DbcFile* dbc);
  void clear();
  void setLang();
  // The line of a table row: identifier and format.
  FrameKey keyAt(int row) const;
  bool inTables(int row) const;

 private:
  struct Line {
    FrameKey key;
    std::array<QString, kColumns> cells;
    bool inTables = false;
  };
  const TextTable& texts_;
  std::vector<Line> lines_;
  std::array<QString, kColumns> headers_;
};

class BusMonitorDialog final : public KonfexDialog {
  Q_OBJECT

 public:
  struct Services {
    CanBusProvider& buses;
    MessageBoxes& messages;
    FilePicker* filePicker = nullptr;  // the DBC file; without one no DBC is loaded
    // The rows the lines are matched against (the saved files, or an open editor's rows).
    std::function<FrameTables()> tables;
    // Appends learned frames to the table of that direction, in its editor; nullopt when nothing could be
    // done (no configuration).
    std::function<std::optional<ImportResult>(CanFramesEditor::Direction, const std::vector<NewFrame>&)> learn;
  };

  BusMonitorDialog(QWidget* parent, const AppState& state, const TextTable& texts, Services services);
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
  bool openLog();
  void closeLog();
  void setStatus(const QString& text, bool fault = false);

  const AppState& state_;
  Services services_;
  std::unique_ptr<MonitorStats> stats_;
  std::unique_ptr<FrameTables> tables_;
  std::unique_ptr<DbcFile> dbc_;
  std::unique_ptr<CanBus> bus_;
  std::optional<BusName> busName_;
  bool gone_ = false;
  std::FILE* log_ = nullptr;
  std::string logInterface_;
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

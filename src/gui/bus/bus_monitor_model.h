// The Bus Monitor's live table: one line per identifier and format (the monitor's own frames on lines of
// their own, marked as sent), a snapshot of the statistics renewed by refresh().
#pragma once

#include <array>
#include <vector>

#include <QAbstractTableModel>

#include "core/bus/can_frame.h"
#include "core/lang/text_table.h"

namespace konfex {

class MonitorStats;
class FrameTables;
class DbcIndex;

class BusMonitorModel final : public QAbstractTableModel {
  Q_OBJECT

 public:
  // The J1939 columns (priority, PGN, source and PDU1 destination of a 29-bit identifier) are filled
  // always; the window shows them on its switch.
  enum Column {
    kId,
    kFormat,
    kPriority,
    kPgn,
    kSource,
    kDestination,
    kCount,
    kRate,
    kPeriod,
    kJitter,
    kLength,
    kData,
    kReceive,
    kSend,
    kPositions,
    kSignals
  };
  static constexpr int kColumns = 16;
  static constexpr int kFirstJ1939 = kPriority;
  static constexpr int kLastJ1939 = kDestination;

  explicit BusMonitorModel(const TextTable& texts, QObject* parent = nullptr);
  ~BusMonitorModel() override;

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

  // Takes the lines as they are now; new lines are inserted, the others change in place.
  void refresh(const MonitorStats& stats, const FrameTables* tables, const DbcIndex* dbc);
  void clear();
  void setLang();
  // The line of a table row: identifier and format, and whether the monitor sent it.
  FrameKey keyAt(int row) const;
  bool sentAt(int row) const;
  bool inTables(int row) const;

 private:
  struct Line {
    FrameKey key;
    bool sent = false;
    std::array<QString, kColumns> cells;
    bool inTables = false;
  };
  const TextTable& texts_;
  std::vector<Line> lines_;
  std::array<QString, kColumns> headers_;
};

}  // namespace konfex

/*
 * Turns the monitor's statistics into table rows. refresh() copies each FrameLine of MonitorStats
 * into a Line holding its key, its sent flag, whether a table row matches it, and one preformatted
 * string per column; data() then only hands those strings out by role. Lines grow by insertion and
 * are redrawn in place by a single dataChanged. When the statistics hold fewer lines than the
 * model, the model resets and rebuilds. Matching against FrameTables and decoding against DbcIndex
 * happen during refresh, so either may be null and its columns then stay empty.
 */
#include "gui/bus/bus_monitor_model.h"

#include <QColor>
#include <QStringList>

#include "core/bus/monitor.h"
#include "core/candb/dbc.h"
#include "core/candb/j1939.h"
#include "core/io/format.h"
#include "core/lang/messages.h"
#include "gui/app/qt_text.h"

namespace konfex {

namespace {

// One header message key per column, in the enum's order: setLang() looks them up by index, so the
// two lists must stay in step.
constexpr std::array<std::string_view, BusMonitorModel::kColumns> kHeaderKeys = {
    msg::kBusColId,      msg::kBusColFormat, msg::kBusColPriority,  msg::kBusColPgn,
    msg::kBusColSource,  msg::kBusColDest,   msg::kBusColCount,     msg::kBusColRate,
    msg::kBusColPeriod,  msg::kBusColJitter, msg::kBusColLength,    msg::kBusColData,
    msg::kBusColReceive, msg::kBusColSend,   msg::kBusColPositions, msg::kBusColSignals};

// An absent value, such as a period or jitter the statistics cannot give, yields an empty cell
// rather than 0; 12.3456 with 2 decimals gives "12.35".
QString fixed(std::optional<double> value, int decimals) {
  return value ? QString::number(*value, 'f', decimals) : QString();
}

// Every signal of the message is shown as name=value, decoded from the frame's bytes with up to
// eight significant digits, with the unit after a space when it has one, joined by "; ", e.g.
// "Speed=12.5 km/h; Gear=3".
QString signalsText(const DbcMessage& message, std::span<const uint8_t> data) {
  QStringList parts;
  for (const DbcSignal& s : message.signalList) {
    QString part = toQ(s.name) + QLatin1Char('=') + QString::number(decodeSignal(s, data), 'g', 8);
    if (!s.unit.empty()) part += QLatin1Char(' ') + toQ(s.unit);
    parts << part;
  }
  return parts.join(QStringLiteral("; "));
}

}  // namespace

BusMonitorModel::BusMonitorModel(const TextTable& texts, QObject* parent) : QAbstractTableModel(parent), texts_(texts) {
  setLang();
}

BusMonitorModel::~BusMonitorModel() = default;

int BusMonitorModel::rowCount(const QModelIndex& parent) const {
  // The table is flat: only the invisible root has children.
  return parent.isValid() ? 0 : static_cast<int>(lines_.size());
}

int BusMonitorModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : kColumns;
}

QVariant BusMonitorModel::data(const QModelIndex& index, int role) const {
  // Rows beyond the current lines yield nothing.
  if (!index.isValid() || index.row() >= rowCount()) return {};
  const Line& line = lines_[static_cast<size_t>(index.row())];
  // The text was built in refresh(), so no formatting happens on each paint.
  if (role == Qt::DisplayRole) return line.cells[static_cast<size_t>(index.column())];
  // Eight positions or a message's signals run past their column: the hint shows them whole.
  if (role == Qt::ToolTipRole && (index.column() == kPositions || index.column() == kSignals) &&
      !line.cells[static_cast<size_t>(index.column())].isEmpty())
    return line.cells[static_cast<size_t>(index.column())];
  // Count through Length are the numeric columns and are right-aligned; this relies on their order
  // in the enum.
  if (role == Qt::TextAlignmentRole && index.column() >= kCount && index.column() <= kLength)
    return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
  if (role == Qt::ForegroundRole) {
    // A line that matches no table row colours its Receive and Send cells red; for those two cells
    // this takes precedence over the sent colour.
    if (!line.inTables && (index.column() == kReceive || index.column() == kSend)) return QColor(160, 0, 0);
    if (line.sent) return QColor(0, 70, 160);  // the monitor's own frames stand apart
  }
  return {};
}

QVariant BusMonitorModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (role != Qt::DisplayRole) return {};
  // Vertical headers number the rows from 1.
  if (orientation == Qt::Vertical) return section + 1;
  return section >= 0 && section < kColumns ? headers_[static_cast<size_t>(section)] : QVariant();
}

void BusMonitorModel::setLang() {
  for (size_t c = 0; c < kHeaderKeys.size(); ++c) headers_[c] = toQ(texts_.message(kHeaderKeys[c]));
  if (!lines_.empty()) emit headerDataChanged(Qt::Horizontal, 0, kColumns - 1);
}

// Line i of the model mirrors line i of the statistics, so the source may only grow at its end
// between calls; anything shorter is handled by starting over.
void BusMonitorModel::refresh(const MonitorStats& stats, const FrameTables* tables, const DbcIndex* dbc) {
  const auto& source = stats.lines();
  const size_t before = lines_.size();
  // Fewer source lines than shown: reset to empty and run again, which inserts them all as new.
  // E.g. 5 shown and 2 in the stats gives a reset followed by an insert of rows 0 and 1.
  if (source.size() < before) {
    clear();
    return refresh(stats, tables, dbc);
  }
  if (source.size() > before) {
    // New lines are announced as an insert of rows before..size-1, e.g. 3 shown and 5 now inserts
    // rows 3 and 4; the loop below fills their cells.
    beginInsertRows({}, static_cast<int>(before), static_cast<int>(source.size()) - 1);
    lines_.resize(source.size());
    endInsertRows();
  }
  // Looked up once per refresh, not once per line.
  const QString notInTables = toQ(texts_.message(msg::kBusNotInTables));
  for (size_t i = 0; i < source.size(); ++i) {
    const FrameLine& f = source[i];
    Line& line = lines_[i];
    line.key = f.key;
    line.sent = f.sent;
    auto& c = line.cells;
    c[kId] = toQ(cobIdText(f.key.id));
    const std::string format = texts_.message(f.key.extended ? msg::kBusExtended : msg::kBusStandard);
    c[kFormat] = toQ(f.sent ? texts_.message(msg::kBusSentFormat, {format}) : format);
    if (f.key.extended) {
      // 29-bit identifiers are split into J1939 fields whether or not the window shows those
      // columns; the destination stays empty when splitJ1939 gives none.
      const J1939Id parts = splitJ1939(f.key.id);
      c[kPriority] = QString::number(parts.priority);
      c[kPgn] = toQ(pgnText(parts.pgn));
      c[kSource] = toQ(hexText(parts.source, 2));
      c[kDestination] = parts.destination ? toQ(hexText(*parts.destination, 2)) : QString();
    } else {
      // An 11-bit line clears all four cells, so nothing is left over in them from an earlier
      // fill.
      c[kPriority] = c[kPgn] = c[kSource] = c[kDestination] = QString();
    }
    c[kCount] = QString::number(f.count);
    c[kRate] = QString::number(f.ratePerSecond, 'f', 1);
    c[kPeriod] = fixed(f.periodMs(), 2);
    c[kJitter] = fixed(f.jitterMs(), 2);
    c[kLength] = QString::number(f.dlc);
    // A remote frame shows R instead of bytes.
    c[kData] = f.remote ? QStringLiteral("R") : toQ(hexData(f.bytes()));
    const TableRow* receive = tables ? tables->receiveRow(f.key) : nullptr;
    const TableRow* send = tables ? tables->sendRow(f.key) : nullptr;
    line.inTables = receive || send;
    // Neither table matches: the Receive cell carries the not-in-tables text. Only the send table
    // matches: the Receive cell is blank.
    c[kReceive] = receive ? QString::number(receive->row) : (line.inTables ? QString() : notInTables);
    c[kSend] = send ? QString::number(send->row) : QString();
    // A remote frame has a length but no data: it puts nothing anywhere.
    c[kPositions] = receive && !f.remote
                        ? toQ(mappingText(mapReceived(*receive, f.bytes()), receive->length, f.dlc, texts_))
                        : QString();
    const DbcMessage* message = dbc && !f.remote ? dbc->find(f.key.id, f.key.extended) : nullptr;
    c[kSignals] = message ? signalsText(*message, f.bytes()) : QString();
  }
  // One dataChanged covers the whole grid, since any cell may have changed since the last refresh.
  if (!lines_.empty()) emit dataChanged(index(0, 0), index(static_cast<int>(lines_.size()) - 1, kColumns - 1));
}

void BusMonitorModel::clear() {
  // When already empty, no reset is sent, so views are not reset needlessly.
  if (lines_.empty()) return;
  beginResetModel();
  lines_.clear();
  endResetModel();
}

FrameKey BusMonitorModel::keyAt(int row) const {
  // at() throws on a row outside the lines.
  return lines_.at(static_cast<size_t>(row)).key;
}

bool BusMonitorModel::sentAt(int row) const {
  return lines_.at(static_cast<size_t>(row)).sent;
}

bool BusMonitorModel::inTables(int row) const {
  return lines_.at(static_cast<size_t>(row)).inTables;
}

}  // namespace konfex

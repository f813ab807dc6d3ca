#include "gui/bus/bus_monitor_dialog.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "core/bus/monitor.h"
#include "core/candb/dbc.h"
#include "core/candb/frame_import.h"
#include "core/editors/number_text.h"
#include "core/io/files.h"
#include "core/io/text.h"
#include "core/lang/messages.h"
#include "core/lang/text_ids.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTableView>
#include <QTimer>

#include "gui/app/qt_text.h"
#include "gui/app/style.h"

namespace konfex {

namespace {

constexpr int kRefreshMs = 250;  // four times a second
constexpr std::array<std::string_view, BusMonitorModel::kColumns> kHeaderKeys = {
    msg::kBusColId,      msg::kBusColFormat, msg::kBusColCount,     msg::kBusColRate,
    msg::kBusColPeriod,  msg::kBusColJitter, msg::kBusColLength,    msg::kBusColData,
    msg::kBusColReceive, msg::kBusColSend,   msg::kBusColPositions, msg::kBusColSignals};

int64_t nowUs() {
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

QString fixed(std::optional<double> value, int decimals) {
  return value ? QString::number(*value, 'f', decimals) : QString();
}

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
  return parent.isValid() ? 0 : static_cast<int>(lines_.size());
}

int BusMonitorModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : kColumns;
}

QVariant BusMonitorModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount()) return {};
  const Line& line = lines_[static_cast<size_t>(index.row())];
  if (role == Qt::DisplayRole) return line.cells[static_cast<size_t>(index.column())];
  // Eight positions or a message's signals run past their column: the hint shows them whole.
  if (role == Qt::ToolTipRole && (index.column() == kPositions || index.column() == kSignals) &&
      !line.cells[static_cast<size_t>(index.column())].isEmpty())
    return line.cells[static_cast<size_t>(index.column())];
  if (role == Qt::TextAlignmentRole && index.column() >= kCount && index.column() <= kLength)
    return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
  if (role == Qt::ForegroundRole && !line.inTables && (index.column() == kReceive || index.column() == kSend))
    return QColor(160, 0, 0);
  return {};
}

QVariant BusMonitorModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (role != Qt::DisplayRole) return {};
  if (orientation == Qt::Vertical) return section + 1;
  return section >= 0 && section < kColumns ? headers_[static_cast<size_t>(section)] : QVariant();
}

void BusMonitorModel::setLang() {
  for (size_t c = 0; c < kHeaderKeys.size(); ++c) headers_[c] = toQ(texts_.message(kHeaderKeys[c]));
  if (!lines_.empty()) emit headerDataChanged(Qt::Horizontal, 0, kColumns - 1);
}

void BusMonitorModel::refresh(const MonitorStats& stats, const FrameTables* tables, const DbcFile* dbc) {
  const auto& source = stats.lines();
  const size_t before = lines_.size();
  if (source.size() < before) {
    clear();
    return refresh(stats, tables, dbc);
  }
  if (source.size() > before) {
    beginInsertRows({}, static_cast<int>(before), static_cast<int>(source.size()) - 1);
    lines_.resize(source.size());
    endInsertRows();
  }
  const QString notInTables = toQ(texts_.message(msg::kBusNotInTables));
  for (size_t i = 0; i < source.size(); ++i) {
    const FrameLine& f = source[i];
    Line& line = lines_[i];
    line.key = f.key;
    auto& c = line.cells;
    c[kId] = toQ(cobIdText(f.key.id));
    c[kFormat] = toQ(texts_.message(f.key.extended ? msg::kBusExtended : msg::kBusStandard));
    c[kCount] = QString::number(f.count);
    c[kRate] = QString::number(f.ratePerSecond, 'f', 1);
    c[kPeriod] = fixed(f.periodMs(), 2);
    c[kJitter] = fixed(f.jitterMs(), 2);
    c[kLength] = QString::number(f.dlc);
    c[kData] = f.remote ? QStringLiteral("R") : toQ(hexData(f.bytes()));
    const TableRow* receive = tables ? tables->receiveRow(f.key) : nullptr;
    const TableRow* send = tables ? tables->sendRow(f.key) : nullptr;
    line.inTables = receive || send;
    c[kReceive] = receive ? QString::number(receive->row) : (line.inTables ? QString() : notInTables);
    c[kSend] = send ? QString::number(send->row) : QString();
    // A remote frame has a length but no data: it puts nothing anywhere.
    c[kPositions] = receive && !f.remote
                        ? toQ(mappingText(mapReceived(*receive, f.bytes()), receive->length, f.dlc, texts_))
                        : QString();
    c[kSignals].clear();
    if (dbc && !f.remote)
      for (const DbcMessage& m : dbc->messages)
        if (m.id == f.key.id && m.extended == f.key.extended) {
          c[kSignals] = signalsText(m, f.bytes());
          break;
        }
  }
  if (!lines_.empty()) emit dataChanged(index(0, 0), index(static_cast<int>(lines_.size()) - 1, kColumns - 1));
}

void BusMonitorModel::clear() {
  if (lines_.empty()) return;
  beginResetModel();
  lines_.clear();
  endResetModel();
}

FrameKey BusMonitorModel::keyAt(int row) const {
  return lines_.at(static_cast<size_t>(row)).key;
}

bool BusMonitorModel::inTables(int row) const {
  return lines_.at(static_cast<size_t>(row)).inTables;
}

BusMonitorDialog::BusMonitorDialog(QWidget* parent, const AppState& state, const TextTable& texts, Services services)
    : KonfexDialog(parent, "TFBusMonitor", texts),
      state_(state),
      services_(std::move(services)),
      stats_(std::make_unique<MonitorStats>(nowUs())),
      tables_(std::make_unique<FrameTables>()) {
  setSizeGripEnabled(true);
  okButton_->hide();
  content_ = new QWidget(this);
  auto* grid = new QGridLayout(content_);
  grid->setContentsMargins(8, 4, 8, 4);

  const auto label = [this](const char* name) {
    auto* l = new QLabel(content_);
    l->setObjectName(QString::fromLatin1(name));
    return l;
  };
  const auto button = [this](const char* name) {
    auto* b = new QPushButton(content_);
    b->setObjectName(QString::fromLatin1(name));
    b->setAutoDefault(false);
    return b;
  };

  auto* busRow = new QHBoxLayout;
  busLabel_ = label("L_Bus");
  busCombo_ = new QComboBox(content_);
  busCombo_->setObjectName(QStringLiteral("CB_Bus"));
  busCombo_->setEditable(true);
  busCombo_->setMinimumWidth(280);
  busCombo_->setInsertPolicy(QComboBox::NoInsert);
  // Real adapters first, then the virtual bus, then what other plugins report.
  std::vector<std::string> buses = services_.buses.availableBuses();
  if (std::find(buses.begin(), buses.end(), "virtualcan:can0") == buses.end()) buses.push_back("virtualcan:can0");
  const auto rank = [](const std::string& name) {
    return name.starts_with("socketcan:") || name.starts_with("peakcan:") ? 0 : name.starts_with("virtualcan:") ? 1 : 2;
  };
  std::stable_sort(buses.begin(), buses.end(),
                   [&rank](const std::string& a, const std::string& b) { return rank(a) < rank(b); });
  for (const std::string& name : buses) busCombo_->addItem(toQ(name));
  bitRateLabel_ = label("L_Bit_Rate");
  bitRateEdit_ = new QLineEdit(content_);
  bitRateEdit_->setObjectName(QStringLiteral("E_Bit_Rate"));
  bitRateEdit_->setFixedWidth(90);
  startButton_ = button("Btn_Start");
  statusLabel_ = label("L_Bus_Status");
  statusLabel_->setTextFormat(Qt::PlainText);
  busRow->addWidget(busLabel_);
  busRow->addWidget(busCombo_);
  busRow->addWidget(bitRateLabel_);
  busRow->addWidget(bitRateEdit_);
  busRow->addWidget(startButton_);
  busRow->addWidget(statusLabel_, 1);
  grid->addLayout(busRow, 0, 0);

  model_ = new BusMonitorModel(texts_, this);
  view_ = new QTableView(content_);
  view_->setObjectName(QStringLiteral("ACG_Bus_Monitor"));
  view_->setModel(model_);
  view_->setSelectionBehavior(QAbstractItemView::SelectRows);
  view_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  view_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  view_->verticalHeader()->setDefaultSectionSize(20);
  view_->horizontalHeader()->setStretchLastSection(true);
  grid->addWidget(view_, 1, 0);
  grid->setRowStretch(1, 1);

  auto* learnRow = new QHBoxLayout;
  addReceiveButton_ = button("Btn_Add_Receive");
  addSendButton_ = button("Btn_Add_Send");
  dbcButton_ = button("Btn_DBC");
  dbcLabel_ = label("L_DBC");
  countsLabel_ = label("L_Counts");
  learnRow->addWidget(addReceiveButton_);
  learnRow->addWidget(addSendButton_);
  learnRow->addSpacing(16);
  learnRow->addWidget(dbcButton_);
  learnRow->addWidget(dbcLabel_);
  learnRow->addStretch(1);
  learnRow->addWidget(countsLabel_);
  grid->addLayout(learnRow, 2, 0);

  auto* sendRow = new QHBoxLayout;
  sendEdit_ = new QLineEdit(content_);
  sendEdit_->setObjectName(QStringLiteral("E_Send_Frame"));
  sendEdit_->setFixedWidth(200);
  everyLabel_ = label("L_Every");
  everySpin_ = new QSpinBox(content_);
  everySpin_->setObjectName(QStringLiteral("E_Every"));
  everySpin_->setRange(0, 86400000);
  everySpin_->setFixedWidth(90);
  sendButton_ = button("Btn_Send");
  logCheck_ = new QCheckBox(content_);
  logCheck_->setObjectName(QStringLiteral("CB_Log"));
  logEdit_ = new QLineEdit(content_);
  logEdit_->setObjectName(QStringLiteral("E_Log_File"));
  sendRow->addWidget(sendEdit_);
  sendRow->addWidget(everyLabel_);
  sendRow->addWidget(everySpin_);
  sendRow->addWidget(sendButton_);
  sendRow->addSpacing(16);
  sendRow->addWidget(logCheck_);
  sendRow->addWidget(logEdit_, 1);
  grid->addLayout(sendRow, 3, 0);

  refreshTimer_ = new QTimer(this);
  refreshTimer_->setInterval(kRefreshMs);
  connect(refreshTimer_, &QTimer::timeout, this, &BusMonitorDialog::refresh);
  sendTimer_ = new QTimer(this);
  sendTimer_->setTimerType(Qt::PreciseTimer);
  connect(sendTimer_, &QTimer::timeout, this, &BusMonitorDialog::sendOnce);

  connect(startButton_, &QPushButton::clicked, this, &BusMonitorDialog::startStopClicked);
  connect(addReceiveButton_, &QPushButton::clicked, this,
          [this] { learnSelected(CanFramesEditor::Direction::Receive); });
  connect(addSendButton_, &QPushButton::clicked, this, [this] { learnSelected(CanFramesEditor::Direction::Send); });
  connect(dbcButton_, &QPushButton::clicked, this, &BusMonitorDialog::loadDbc);
  connect(sendButton_, &QPushButton::clicked, this, &BusMonitorDialog::sendClicked);
  connect(logCheck_, &QCheckBox::toggled, this, [this](bool on) {
    if (!monitoring()) return;
    if (!on) return closeLog();
    if (!openLog()) logCheck_->setChecked(false);
  });

  setLang();
  resize(1100, 560);
}

BusMonitorDialog::~BusMonitorDialog() {
  closeLog();
}

void BusMonitorDialog::setLang() {
  const QString title = toQ(texts_.message(msg::kBusMonitor));
  setWindowTitle(title);
  titleLabel_->setText(title);
  titleLabel_->adjustSize();
  cancelButton_->setText(toQ(texts_.message(msg::kBusClose)));
  const auto set = [this](QWidget* w, std::string_view text, std::string_view hint = {}) {
    if (auto* l = qobject_cast<QLabel*>(w)) l->setText(toQ(texts_.message(text)));
    if (auto* b = qobject_cast<QAbstractButton*>(w)) b->setText(toQ(texts_.message(text)));
    if (!hint.empty()) w->setToolTip(toQ(texts_.message(hint)));
  };
  set(busLabel_, msg::kBusLabel);
  busCombo_->setToolTip(toQ(texts_.message(msg::kBusBusHint)));
  set(bitRateLabel_, msg::kBusBitRate);
  bitRateEdit_->setToolTip(toQ(texts_.message(msg::kBusBitRateHint)));
  set(startButton_, monitoring() ? msg::kBusStop : msg::kBusStart);
  set(addReceiveButton_, msg::kBusAddReceive);
  set(addSendButton_, msg::kBusAddSend);
  set(dbcButton_, msg::kBusDbc, msg::kBusDbcHint);
  sendEdit_->setToolTip(toQ(texts_.message(msg::kBusSendHint)));
  sendEdit_->setPlaceholderText(QStringLiteral("123#DEADBEEF"));
  set(everyLabel_, msg::kBusEvery);
  everySpin_->setToolTip(toQ(texts_.message(msg::kBusEveryHint)));
  set(sendButton_, sendTimer_->isActive() ? msg::kBusStop : msg::kBusSend);
  set(logCheck_, msg::kBusLog, msg::kBusLogHint);
  logEdit_->setToolTip(toQ(texts_.message(msg::kBusLogHint)));
  model_->setLang();
  // Each column at least as wide as its header in the language shown.
  constexpr int kWidths[] = {90, 55, 65, 60, 70, 65, 50, 130, 125, 70, 170};
  const QFontMetrics header(view_->horizontalHeader()->font());
  for (int c = 0; c < static_cast<int>(std::size(kWidths)); ++c)
    view_->setColumnWidth(
        c, std::max(kWidths[c],
                    header.horizontalAdvance(model_->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString()) + 16));
  if (!monitoring() && !gone_) setStatus(toQ(texts_.message(msg::kBusStopped)));
  refresh();
}

void BusMonitorDialog::layoutContent() {
  content_->setGeometry(0, kTitleHeight, width(), height() - kTitleHeight - kButtonPanelHeight);
}

void BusMonitorDialog::setStatus(const QString& text, bool fault) {
  statusLabel_->setText(text);
  statusLabel_->setStyleSheet(fault ? QStringLiteral("color: #a00000;") : QString());
}

QString BusMonitorDialog::status() const {
  return statusLabel_->text();
}

void BusMonitorDialog::startStopClicked() {
  if (bus_)
    stopMonitoring();
  else
    startMonitoring();
}

bool BusMonitorDialog::startMonitoring() {
  const std::string text = fromQ(busCombo_->currentText().trimmed());
  const std::optional<BusName> name = parseBusName(text);
  if (!name) {
    services_.messages.error(texts_.message(msg::kBusNameInvalid, {text}));
    return false;
  }
  BusOptions options;
  options.listenOnly = true;
  const std::string rateText = fromQ(bitRateEdit_->text().trimmed());
  if (!rateText.empty()) {
    const std::optional<int32_t> rate = parseIntText(rateText);
    if (!rate || *rate <= 0) {
      services_.messages.error(texts_.message(msg::kBusNotOpened, {name->text(), rateText}));
      return false;
    }
    options.bitRate = static_cast<uint32_t>(*rate);
  } else if (state_.hasActiveConfiguration()) {
    try {
      options.bitRate = configurationBitRate(state_.projectPaths().parGen);
    } catch (const FileError& e) {
      services_.messages.error(texts_.message(msg::kBusNotOpened, {name->text(), e.what()}));
      return false;
    }
  }
  OpenedBus opened = services_.buses.open(*name, options,
                                          {[this](std::span<const CanFrame> frames) { onFrames(frames); },
                                           [this](const std::string& reason, bool gone) { onBusError(reason, gone); }});
  if (!opened.bus) {
    // Nothing else changes: the counts of an earlier run stay on screen.
    services_.messages.error(texts_.message(msg::kBusNotOpened, {name->text(), opened.error}));
    return false;
  }
  bus_ = std::move(opened.bus);
  busName_ = name;
  gone_ = false;
  logInterface_ = name->logName();
  stats_ = std::make_unique<MonitorStats>(nowUs());
  model_->clear();
  if (services_.tables) *tables_ = services_.tables();
  if (logCheck_->isChecked() && !openLog()) logCheck_->setChecked(false);
  const std::optional<uint32_t> applied = bus_->appliedBitRate();
  const std::string rate = applied ? std::to_string(*applied) + " bit/s" : texts_.message(msg::kBusOwnBitRate);
  setStatus(toQ(texts_.message(msg::kBusListening, {name->text(), rate})));
  startButton_->setText(toQ(texts_.message(msg::kBusStop)));
  busCombo_->setEnabled(false);
  bitRateEdit_->setEnabled(false);
  refreshTimer_->start();
  refresh();
  return true;
}

void BusMonitorDialog::stopMonitoring() {
  sendTimer_->stop();
  refreshTimer_->stop();
  refresh();
  closeLog();
  bus_.reset();
  if (!gone_) setStatus(toQ(texts_.message(msg::kBusStopped)));
  startButton_->setText(toQ(texts_.message(msg::kBusStart)));
  sendButton_->setText(toQ(texts_.message(msg::kBusSend)));
  busCombo_->setEnabled(true);
  bitRateEdit_->setEnabled(true);
}

void BusMonitorDialog::onFrames(std::span<const CanFrame> frames) {
  stats_->add(frames);
  if (log_) {
    for (const CanFrame& f : frames) {
      const std::string line = logLine(f, logInterface_);
      std::fwrite(line.data(), 1, line.size(), log_);
      std::fputc('\n', log_);
    }
  }
}

void BusMonitorDialog::onBusError(const std::string& reason, bool gone) {
  if (!gone) {
    setStatus(toQ(reason), true);
    return;
  }
  gone_ = true;
  setStatus(toQ(texts_.message(msg::kBusGone, {busName_ ? busName_->text() : std::string(), reason})), true);
  // The bus is called from inside its own signal: let go of it once that has returned.
  QTimer::singleShot(0, this, [this] { stopMonitoring(); });
}

void BusMonitorDialog::refresh() {
  const int64_t now = nowUs();
  stats_->updateRates(now);
  if (log_) std::fflush(log_);
  model_->refresh(*stats_, tables_.get(), dbc_.get());
  QString counts = toQ(
      texts_.message(msg::kBusCounts, {std::to_string(stats_->totalFrames()), std::to_string(stats_->errorFrames())}));
  if (const auto& error = stats_->lastError())
    counts += QStringLiteral("; ") + toQ(texts_.message(msg::kBusErrorFrame, {frameText(*error)}));
  countsLabel_->setText(counts);
}

void BusMonitorDialog::learnSelected(CanFramesEditor::Direction direction) {
  const bool receive = direction == CanFramesEditor::Direction::Receive;
  std::vector<FrameLine> lines;
  for (const QModelIndex& index : view_->selectionModel()->selectedRows()) {
    const FrameKey key = model_->keyAt(index.row());
    if (receive ? tables_->receiveRow(key) : tables_->sendRow(key)) continue;
    if (const FrameLine* line = stats_->find(key)) lines.push_back(*line);
  }
  std::sort(lines.begin(), lines.end(), [](const FrameLine& a, const FrameLine& b) {
    return a.key.extended != b.key.extended ? !a.key.extended : a.key.id < b.key.id;
  });
  if (lines.empty() || !services_.learn) {
    setStatus(toQ(texts_.message(msg::kBusLearnNothing)), true);
    return;
  }
  const std::optional<ImportResult> result = services_.learn(direction, learnedFrames(lines, direction));
  if (!result) return;
  if (result->error) {
    services_.messages.error(noteText(*result->error, texts_));
    return;
  }
  if (result->added.empty() && !result->skipped.empty()) {
    // Nothing could be added (a remote frame's line): say why instead of "0 added".
    setStatus(toQ(noteText(result->skipped.front().reason, texts_)), true);
    return;
  }
  std::string rows;
  if (!result->added.empty()) {
    rows = std::to_string(result->added.front().row);
    if (result->added.size() > 1) rows += "-" + std::to_string(result->added.back().row);
  }
  setStatus(toQ(texts_.message(
      msg::kBusAdded, {std::to_string(result->added.size()), texts_[receive ? txt::kReceiveFrames : txt::kSendFrames],
                       rows, std::to_string(result->skipped.size())})));
  if (services_.tables) *tables_ = services_.tables();
  refresh();
}

void BusMonitorDialog::sendClicked() {
  if (sendTimer_->isActive()) {
    sendTimer_->stop();
    sendButton_->setText(toQ(texts_.message(msg::kBusSend)));
    return;
  }
  const std::string text = fromQ(sendEdit_->text().trimmed());
  const FrameTextResult parsed = parseFrameText(text);
  if (!parsed.frame) {
    services_.messages.error(noteText(*parsed.error, texts_));
    return;
  }
  if (!bus_ || gone_) {
    services_.messages.error(texts_.message(msg::kBusSendFailed, {texts_.message(msg::kBusStopped)}));
    return;
  }
  repeating_ = parsed.frame;
  sendOnce();
  if (everySpin_->value() > 0 && bus_) {
    sendTimer_->start(everySpin_->value());
    sendButton_->setText(toQ(texts_.message(msg::kBusStop)));
  }
}

void BusMonitorDialog::sendOnce() {
  if (!bus_ || gone_ || !repeating_) {
    sendTimer_->stop();
    return;
  }
  std::string reason;
  if (!bus_->write(*repeating_, &reason)) {
    sendTimer_->stop();
    sendButton_->setText(toQ(texts_.message(msg::kBusSend)));
    setStatus(toQ(texts_.message(msg::kBusSendFailed, {reason})), true);
  }
}

void BusMonitorDialog::loadDbc() {
  if (!services_.filePicker) return;
  const std::optional<std::filesystem::path> file = services_.filePicker->openFile("DBC (*.dbc)");
  if (!file) return;
  try {
    auto dbc = std::make_unique<DbcFile>(readDbcFile(*file));
    dbcLabel_->setText(
        toQ(texts_.message(msg::kBusDbcLoaded, {utf8String(file->filename()), std::to_string(dbc->messages.size())})));
    dbc_ = std::move(dbc);
    refresh();
  } catch (const FileError& e) {
    services_.messages.error(texts_.message(msg::kBusDbcNotRead, {utf8String(*file), e.reason()}));
  }
}

bool BusMonitorDialog::openLog() {
  closeLog();
  const std::string path = fromQ(logEdit_->text().trimmed());
  log_ = path.empty() ? nullptr : std::fopen(path.c_str(), "a");
  if (!log_) {
    services_.messages.error(
        texts_.message(msg::kBusLogNotOpened, {path, path.empty() ? std::string("-") : std::strerror(errno)}));
    return false;
  }
  return true;
}

void BusMonitorDialog::closeLog() {
  if (log_) std::fclose(log_);
  log_ = nullptr;
}

void BusMonitorDialog::closeEvent(QCloseEvent* event) {
  stopMonitoring();
  KonfexDialog::closeEvent(event);
}

void BusMonitorDialog::reject() {
  stopMonitoring();
  KonfexDialog::reject();
}

}  // namespace konfex

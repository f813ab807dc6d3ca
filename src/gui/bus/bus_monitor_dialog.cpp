/*
 * A dialog that opens a CAN bus listen-only, lists the frames heard in a table refreshed four
 * times a second, and can send one frame once or repeatedly, log traffic to a file, decode signals
 * from DBC or CANopen files, and hand selected frames to services_.learn as receive or send rows.
 * The bus callbacks feed stats_ and log_. The refresh timer then pushes stats_ into model_
 * together with tables_ and dbcIndex_. The remembered choices (recent buses, database files,
 * CANopen nodes, log file, J1939 columns) live in state_.busMonitor and are written back as they
 * change. Sending and logging need startMonitoring to have succeeded; stopMonitoring undoes it and
 * also runs on close and reject.
 */
#include "gui/bus/bus_monitor_dialog.h"

#include <algorithm>
#include <chrono>

#include "core/bus/monitor.h"
#include "core/candb/canopen.h"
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
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>
#include <QTableView>
#include <QTimer>
#include <QToolButton>

#include "gui/app/qt_text.h"
#include "gui/app/style.h"

namespace konfex {

namespace {

// Frames that arrive between ticks are counted in stats_ at once but appear on screen only at the
// next refresh.
constexpr int kRefreshMs = 250;   // four times a second
// Cap on state_.busMonitor.buses; opening a ninth name drops the oldest.
constexpr size_t kBusesKept = 8;  // bus names offered first at the next opening

// Wall-clock microseconds since the epoch, stamped on each frame the dialog sends itself.
int64_t wallClockUs() {
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace

// stats_ is made here so refresh works before any bus is opened; startMonitoring replaces it at
// each run. The content is laid out as four grid rows: the bus, the table, the learn and database
// controls, and the send and log controls.
BusMonitorDialog::BusMonitorDialog(QWidget* parent, AppState& state, const TextTable& texts, Services services)
    : KonfexDialog(parent, "TFBusMonitor", texts),
      state_(state),
      services_(std::move(services)),
      stats_(std::make_unique<MonitorStats>(services_.clock)),
      tables_(std::make_unique<FrameTables>()) {
  setSizeGripEnabled(true);
  // Only the cancel button, relabelled in setLang, ends the dialog.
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
  // Editable so an unlisted bus name can be typed. NoInsert keeps typed names out of the list;
  // startMonitoring reads currentText.
  busCombo_->setEditable(true);
  busCombo_->setMinimumWidth(280);
  busCombo_->setInsertPolicy(QComboBox::NoInsert);
  // Real adapters first, then the virtual bus, then what other plugins report.
  std::vector<std::string> buses = services_.buses.availableBuses();
  // The virtual bus is offered even when no plugin reports it.
  if (std::find(buses.begin(), buses.end(), "virtualcan:can0") == buses.end()) buses.push_back("virtualcan:can0");
  // socketcan and peakcan rank 0, virtualcan 1, anything else 2. The stable sort keeps each rank
  // in the order reported: ["x:a", "virtualcan:can0", "socketcan:can0"] becomes socketcan,
  // virtualcan, x.
  const auto rank = [](const std::string& name) {
    return name.starts_with("socketcan:") || name.starts_with("peakcan:") ? 0 : name.starts_with("virtualcan:") ? 1 : 2;
  };
  std::stable_sort(buses.begin(), buses.end(),
                   [&rank](const std::string& a, const std::string& b) { return rank(a) < rank(b); });
  // The buses opened last come first, then the others found.
  const std::vector<std::string>& recent = state_.busMonitor.buses;
  // Recent names are removed from the found list and put back at its front in their saved order.
  // Each name is then listed once, and a recent bus appears even when it is not found now.
  std::erase_if(buses,
                [&recent](const std::string& b) { return std::find(recent.begin(), recent.end(), b) != recent.end(); });
  buses.insert(buses.begin(), recent.begin(), recent.end());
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

  // The model is parented to the dialog, while the widgets belong to content_.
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
  dbcClearButton_ = new QToolButton(content_);
  dbcClearButton_->setObjectName(QStringLiteral("Btn_DBC_Clear"));
  dbcClearButton_->setText(QStringLiteral("\u2715"));
  dbcClearButton_->setAutoRaise(true);
  dbcClearButton_->hide();
  j1939Check_ = new QCheckBox(content_);
  j1939Check_->setObjectName(QStringLiteral("CB_J1939"));
  j1939Check_->setChecked(state_.busMonitor.j1939Columns);
  countsLabel_ = label("L_Counts");
  learnRow->addWidget(addReceiveButton_);
  learnRow->addWidget(addSendButton_);
  learnRow->addSpacing(16);
  learnRow->addWidget(dbcButton_);
  learnRow->addWidget(dbcLabel_);
  learnRow->addWidget(dbcClearButton_);
  learnRow->addSpacing(16);
  learnRow->addWidget(j1939Check_);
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
  // 0 means send once. The upper bound of 86,400,000 ms is one day.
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
  // A precise timer keeps the repeat period close to the milliseconds asked for.
  sendTimer_->setTimerType(Qt::PreciseTimer);
  connect(sendTimer_, &QTimer::timeout, this, &BusMonitorDialog::sendOnce);

  connect(startButton_, &QPushButton::clicked, this, &BusMonitorDialog::startStopClicked);
  connect(addReceiveButton_, &QPushButton::clicked, this,
          [this] { learnSelected(CanFramesEditor::Direction::Receive); });
  connect(addSendButton_, &QPushButton::clicked, this, [this] { learnSelected(CanFramesEditor::Direction::Send); });
  connect(dbcButton_, &QPushButton::clicked, this, &BusMonitorDialog::loadDbc);
  connect(dbcClearButton_, &QToolButton::clicked, this, &BusMonitorDialog::clearDbc);
  connect(sendButton_, &QPushButton::clicked, this, &BusMonitorDialog::sendClicked);
  connect(j1939Check_, &QCheckBox::toggled, this, [this](bool on) {
    state_.busMonitor.j1939Columns = on;
    showJ1939Columns();
  });
  // When nothing is being monitored, the box only records the choice and startMonitoring opens the
  // log later. A failed open unchecks the box, which runs this again with false.
  connect(logCheck_, &QCheckBox::toggled, this, [this](bool on) {
    if (!monitoring()) return;
    if (!on) return closeLog();
    if (!openLog()) logCheck_->setChecked(false);
  });

  // Filled before the connection below, so restoring the text does not write it back to state_.
  logEdit_->setText(toQ(state_.busMonitor.logFile));
  connect(logEdit_, &QLineEdit::textChanged, this,
          [this](const QString& text) { state_.busMonitor.logFile = fromQ(text.trimmed()); });

  // Runs before the databases are read: setLang writes the stopped status, and a file that fails
  // below must be able to replace it with its fault.
  setLang();
  // The databases of the last showing; one that cannot be read any more is named in the status line.
  const std::vector<std::filesystem::path> remembered = state_.busMonitor.dbcFiles;
  for (const std::filesystem::path& file : remembered) {
    try {
      const auto node = state_.busMonitor.canOpenNodes.find(file);
      dbcFiles_.push_back(readSignalFile(
          file, node != state_.busMonitor.canOpenNodes.end() ? std::optional<int>(node->second) : std::nullopt));
      dbcPaths_.push_back(file);
    } catch (const FileError& e) {
      setStatus(toQ(texts_.message(msg::kBusDbcNotRead, {utf8String(file), e.reason()})), true);
    }
  }
  state_.busMonitor.dbcFiles = dbcPaths_;
  showDbcFiles();
  resize(1100, 560);
  // Comes after the resize, so the window grows again if the J1939 columns need more width.
  showJ1939Columns();
}

// Only the log needs closing here; bus_ is released by its own destructor.
BusMonitorDialog::~BusMonitorDialog() {
  closeLog();
}

void BusMonitorDialog::setLang() {
  const QString title = toQ(texts_.message(msg::kBusMonitor));
  setWindowTitle(title);
  titleLabel_->setText(title);
  titleLabel_->adjustSize();
  cancelButton_->setText(toQ(texts_.message(msg::kBusClose)));
  // A QCheckBox is also a QAbstractButton, so the check boxes take their text here too. The
  // tooltip is set only when a hint is given.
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
  set(j1939Check_, msg::kBusJ1939, msg::kBusJ1939Hint);
  dbcClearButton_->setToolTip(toQ(texts_.message(msg::kBusDbcClearHint)));
  sendEdit_->setToolTip(toQ(texts_.message(msg::kBusSendHint)));
  sendEdit_->setPlaceholderText(QStringLiteral("123#DEADBEEF"));
  set(everyLabel_, msg::kBusEvery);
  everySpin_->setToolTip(toQ(texts_.message(msg::kBusEveryHint)));
  set(sendButton_, sendTimer_->isActive() ? msg::kBusStop : msg::kBusSend);
  set(logCheck_, msg::kBusLog, msg::kBusLogHint);
  logEdit_->setToolTip(toQ(texts_.message(msg::kBusLogHint)));
  model_->setLang();
  // Each column at least as wide as its header in the language shown.
  constexpr int kWidths[] = {90, 55, 55, 65, 55, 55, 65, 60, 70, 65, 50, 130, 125, 70, 170};
  const QFontMetrics header(view_->horizontalHeader()->font());
  for (int c = 0; c < static_cast<int>(std::size(kWidths)); ++c)
    view_->setColumnWidth(
        c, std::max(kWidths[c],
                    header.horizontalAdvance(model_->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString()) + 16));
  // The format of a line the monitor sent is the longest text of its column.
  const QString sentFormat = toQ(texts_.message(msg::kBusSentFormat, {texts_.message(msg::kBusExtended)}));
  view_->setColumnWidth(BusMonitorModel::kFormat, std::max(view_->columnWidth(BusMonitorModel::kFormat),
                                                           view_->fontMetrics().horizontalAdvance(sentFormat) + 16));
  // A bus that went away keeps its fault message.
  if (!monitoring() && !gone_) setStatus(toQ(texts_.message(msg::kBusStopped)));
  showDbcFiles();
  // Refreshing makes the table's texts follow the new language.
  refresh();
}

// content_ is placed by hand between the title strip and the button panel.
void BusMonitorDialog::layoutContent() {
  content_->setGeometry(0, kTitleHeight, width(), height() - kTitleHeight - kButtonPanelHeight);
}

// A fault shows in dark red; an empty style sheet restores the normal colour.
void BusMonitorDialog::setStatus(const QString& text, bool fault) {
  statusLabel_->setText(text);
  statusLabel_->setStyleSheet(fault ? QStringLiteral("color: #a00000;") : QString());
}

QString BusMonitorDialog::status() const {
  return statusLabel_->text();
}

// Whether a bus is held decides which way the button acts.
void BusMonitorDialog::startStopClicked() {
  if (bus_)
    stopMonitoring();
  else
    startMonitoring();
}

// The bit rate comes from the field if it is filled, otherwise from the active configuration's
// parGen file. With neither, BusOptions keeps its default and the status reports the bus's own
// rate. Returns true only when the bus opened.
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
    // Text that does not parse, or a rate of zero or less, refuses to open: "0" and "abc" both
    // fail here.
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
  // Both callbacks capture this; bus_ must be released before the dialog is.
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
  // A fresh MonitorStats, so each run's counts start from zero.
  stats_ = std::make_unique<MonitorStats>(services_.clock);
  // Moves the name to the front: with [a, b, c], opening c gives [c, a, b]. The list is then cut
  // to kBusesKept.
  std::vector<std::string>& recent = state_.busMonitor.buses;
  std::erase(recent, name->text());
  recent.insert(recent.begin(), name->text());
  if (recent.size() > kBusesKept) recent.resize(kBusesKept);
  model_->clear();
  // Reloaded at each start, so learnSelected and the table know which frames the configuration
  // already has.
  if (services_.tables) *tables_ = services_.tables();
  // Runs after busName_ is set, so the log is named after this bus.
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

// Also runs from close and reject when nothing is open; the status and buttons are reset either
// way.
void BusMonitorDialog::stopMonitoring() {
  sendTimer_->stop();
  refreshTimer_->stop();
  // A last refresh before the bus goes, so the final counts stay on screen.
  refresh();
  closeLog();
  bus_.reset();
  // A bus that went away keeps its fault message instead.
  if (!gone_) setStatus(toQ(texts_.message(msg::kBusStopped)));
  startButton_->setText(toQ(texts_.message(msg::kBusStart)));
  sendButton_->setText(toQ(texts_.message(msg::kBusSend)));
  busCombo_->setEnabled(true);
  bitRateEdit_->setEnabled(true);
}

// Only records the frames; the table catches up at the next refresh.
void BusMonitorDialog::onFrames(std::span<const CanFrame> frames) {
  stats_->add(frames);
  log_.write(frames);
}

// A fault without `gone` is only shown, and monitoring goes on. A bus that went away marks gone_,
// which stops further sends.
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

// Rates are updated and the log flushed before the model reads stats_.
void BusMonitorDialog::refresh() {
  stats_->updateRates();
  log_.flush();
  model_->refresh(*stats_, tables_.get(), &dbcIndex_);
  QString counts = toQ(
      texts_.message(msg::kBusCounts, {std::to_string(stats_->totalFrames()), std::to_string(stats_->errorFrames())}));
  // The last error frame, if any, is added to the counts line.
  if (const auto& error = stats_->lastError())
    counts += QStringLiteral("; ") + toQ(texts_.message(msg::kBusErrorFrame, {frameText(*error)}));
  countsLabel_->setText(counts);
}

// Each selected row already in the configuration's table for this direction is skipped. The
// remaining lines are sorted and passed to services_.learn; the result is reported in the status
// line or in a message box.
void BusMonitorDialog::learnSelected(CanFramesEditor::Direction direction) {
  const bool receive = direction == CanFramesEditor::Direction::Receive;
  std::vector<FrameLine> lines;
  for (const QModelIndex& index : view_->selectionModel()->selectedRows()) {
    const FrameKey key = model_->keyAt(index.row());
    if (receive ? tables_->receiveRow(key) : tables_->sendRow(key)) continue;
    // A frame both heard and sent is learned once.
    if (std::any_of(lines.begin(), lines.end(), [&key](const FrameLine& l) { return l.key == key; })) continue;
    if (const FrameLine* line = stats_->find(key, model_->sentAt(index.row()))) lines.push_back(*line);
  }
  std::sort(lines.begin(), lines.end(), [](const FrameLine& a, const FrameLine& b) {
    // Standard identifiers come before extended ones, and each group is in ascending id order:
    // 0x100 extended, 0x200 and 0x050 give 0x050, 0x200, then 0x100 extended.
    return a.key.extended != b.key.extended ? !a.key.extended : a.key.id < b.key.id;
  });
  if (lines.empty() || !services_.learn) {
    setStatus(toQ(texts_.message(msg::kBusLearnNothing)), true);
    return;
  }
  const std::optional<ImportResult> result = services_.learn(direction, learnedFrames(lines, direction));
  // Without a result, nothing is reported.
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
  // The added row numbers as a range: rows 12, 13 and 14 give "12-14", and a single row gives
  // "12".
  std::string rows;
  if (!result->added.empty()) {
    rows = std::to_string(result->added.front().row);
    if (result->added.size() > 1) rows += "-" + std::to_string(result->added.back().row);
  }
  const std::string_view added = result->added.size() == 1 ? msg::kBusAddedOneRow : msg::kBusAdded;
  setStatus(toQ(texts_.message(
      added, {std::to_string(result->added.size()), texts_[receive ? txt::kReceiveFrames : txt::kSendFrames], rows,
              std::to_string(result->skipped.size())})));
  // Reloaded so the newly learned frames count as known.
  if (services_.tables) *tables_ = services_.tables();
  refresh();
}

// While repeating, the button stops the repetition. Otherwise it parses the text, sends the frame
// once, and repeats it every everySpin_ milliseconds when that value is above 0.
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
  // The frame the timer resends on each tick.
  repeating_ = parsed.frame;
  sendOnce();
  if (everySpin_->value() > 0 && bus_) {
    sendTimer_->start(everySpin_->value());
    sendButton_->setText(toQ(texts_.message(msg::kBusStop)));
  }
}

// Stops the timer once the bus is closed or gone. Each send gets a fresh timestamp, and a failed
// write stops the repetition and shows the reason.
void BusMonitorDialog::sendOnce() {
  if (!bus_ || gone_ || !repeating_) {
    sendTimer_->stop();
    return;
  }
  std::string reason;
  CanFrame frame = *repeating_;
  frame.timeUs = wallClockUs();
  if (!bus_->write(frame, &reason)) {
    sendTimer_->stop();
    sendButton_->setText(toQ(texts_.message(msg::kBusSend)));
    setStatus(toQ(texts_.message(msg::kBusSendFailed, {reason})), true);
    return;
  }
  // The bus does not hand our own frames back: list and log them here, marked as sent.
  stats_->add(frame, true);
  log_.write(frame, true);
}

// Without a file picker, or when the picker is cancelled, nothing is loaded.
void BusMonitorDialog::loadDbc() {
  if (!services_.filePicker) return;
  const std::optional<std::filesystem::path> file =
      services_.filePicker->openFile("DBC, CANopen EDS/DCF (*.dbc *.DBC *.eds *.EDS *.dcf *.DCF)");
  if (!file) return;
  std::optional<int> node;
  if (looksLikeCanOpenName(*file)) {
    // An EDS states its COB-IDs as $NODEID+...: the node on this bus is asked for (a DCF names its own).
    try {
      if (needsNodeId(readCanOpenFile(*file))) {
        const auto known = state_.busMonitor.canOpenNodes.find(*file);
        bool ok = false;
        // Node ids run from 1 to 127. The default is the node remembered for this file, else 1;
        // cancelling loads nothing.
        const int n =
            QInputDialog::getInt(this, toQ(texts_.message(msg::kCoNode)),
                                 toQ(texts_.message(msg::kBusNodeId, {utf8String(file->filename())})),
                                 known != state_.busMonitor.canOpenNodes.end() ? known->second : 1, 1, 127, 1, &ok);
        if (!ok) return;
        node = n;
      }
    } catch (const FileError&) {
      // addDbc names the fault.
    }
  }
  addDbc(*file, node);
}

// dbcPaths_ and dbcFiles_ stay index-aligned: a path at position i belongs to the file at position
// i. The node chosen is remembered per file, and a file read without one forgets it.
bool BusMonitorDialog::addDbc(const std::filesystem::path& file, std::optional<int> node) {
  try {
    DbcFile dbc = readSignalFile(file, node);
    if (node)
      state_.busMonitor.canOpenNodes[file] = *node;
    else
      state_.busMonitor.canOpenNodes.erase(file);
    // The same file again is read anew in its place.
    const auto at = std::find(dbcPaths_.begin(), dbcPaths_.end(), file);
    if (at != dbcPaths_.end()) {
      dbcFiles_[static_cast<size_t>(at - dbcPaths_.begin())] = std::move(dbc);
    } else {
      dbcPaths_.push_back(file);
      dbcFiles_.push_back(std::move(dbc));
    }
  } catch (const FileError& e) {
    services_.messages.error(texts_.message(msg::kBusDbcNotRead, {utf8String(file), e.reason()}));
    return false;
  }
  state_.busMonitor.dbcFiles = dbcPaths_;
  showDbcFiles();
  refresh();
  return true;
}

// Also forgets every remembered CANopen node.
void BusMonitorDialog::clearDbc() {
  dbcPaths_.clear();
  dbcFiles_.clear();
  state_.busMonitor.dbcFiles.clear();
  state_.busMonitor.canOpenNodes.clear();
  showDbcFiles();
  refresh();
}

// The width needed is the row header, the frame and 40 px, plus each visible column; the signals
// column counts as 170. A window already that wide is left alone. Otherwise it grows to at most
// the screen's available width and, if its right edge then passes the screen's, it moves left.
void BusMonitorDialog::showJ1939Columns() {
  for (int c = BusMonitorModel::kFirstJ1939; c <= BusMonitorModel::kLastJ1939; ++c)
    view_->setColumnHidden(c, !j1939Check_->isChecked());
  // Four more columns would push the signals out of sight: the window grows to show every column, as far as
  // the screen allows.
  int needed = view_->verticalHeader()->sizeHint().width() + 2 * view_->frameWidth() + 40;
  for (int c = 0; c < BusMonitorModel::kColumns; ++c)
    if (!view_->isColumnHidden(c)) needed += c == BusMonitorModel::kSignals ? 170 : view_->columnWidth(c);
  const QScreen* shown = screen();
  // With no screen known, the window may grow to the full width it needs.
  const int room = shown ? shown->availableGeometry().width() : needed;
  if (needed <= width()) return;
  resize(std::min(needed, room), height());
  if (shown && frameGeometry().right() > shown->availableGeometry().right())
    move(std::max(shown->availableGeometry().left(), shown->availableGeometry().right() - frameGeometry().width()),
         y());
}

// Rebuilds dbcIndex_ from the files loaded. The label names the single file with its message
// count, or gives the number of files and messages; the tooltip lists the full paths one per line.
void BusMonitorDialog::showDbcFiles() {
  dbcIndex_ = DbcIndex(dbcFiles_);
  size_t messages = 0;
  QStringList names;
  for (size_t i = 0; i < dbcFiles_.size(); ++i) {
    messages += dbcFiles_[i].messages.size();
    names << toQ(utf8String(dbcPaths_[i]));
  }
  if (dbcFiles_.size() == 1)
    dbcLabel_->setText(
        toQ(texts_.message(msg::kBusDbcLoaded, {utf8String(dbcPaths_.front().filename()), std::to_string(messages)})));
  else if (dbcFiles_.size() > 1)
    dbcLabel_->setText(
        toQ(texts_.message(msg::kBusDbcLoadedMany, {std::to_string(dbcFiles_.size()), std::to_string(messages)})));
  else
    dbcLabel_->clear();
  dbcLabel_->setToolTip(names.join(QLatin1Char('\n')));
  dbcClearButton_->setVisible(!dbcFiles_.empty());
}

// The log file is named after the bus. Before any bus is known the name "can" is used. A failure
// is reported and returns false.
bool BusMonitorDialog::openLog() {
  const std::string text = fromQ(logEdit_->text().trimmed());
  const std::optional<std::string> error =
      log_.open(utf8Path(text), busName_ ? busName_->logName() : std::string("can"));
  if (error) {
    services_.messages.error(texts_.message(msg::kBusLogNotOpened, {text, *error}));
    return false;
  }
  return true;
}

void BusMonitorDialog::closeLog() {
  log_.close();
}

// Monitoring stops first, so the bus, timers and log are released before the dialog closes.
void BusMonitorDialog::closeEvent(QCloseEvent* event) {
  stopMonitoring();
  KonfexDialog::closeEvent(event);
}

// Same as closing, for the cancel button and Escape.
void BusMonitorDialog::reject() {
  stopMonitoring();
  KonfexDialog::reject();
}

}  // namespace konfex

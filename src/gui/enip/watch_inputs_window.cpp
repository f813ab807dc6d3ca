/*
 * Shows the input bytes of one connection held open in watch mode. WatchInputsWindow owns an
 * EnipLoop with a single session, started by reopen. Both the session's changed signal and a
 * refresh timer pull the session's input statistics into InputBytesModel, then redraw the status
 * and figures. InputBytesModel keeps a copy of the last data with a highlight per byte, and maps
 * bytes of the plan's stored T->O range to gateway addresses. Closing hands the loop to the
 * application until the Forward_Close is confirmed or a grace time ends.
 */
#include "gui/enip/watch_inputs_window.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

#include "core/lang/messages.h"
#include "gui/app/qt_text.h"
#include "gui/enip/connection_test_panel.h"
#include "gui/enip/enip_loop.h"

namespace konfex {

namespace {

std::string fixed(double value, int decimals) {
  return QString::number(value, 'f', decimals).toStdString();
}

// How long a closing connection may take to confirm its Forward_Close after the window went away.
constexpr int kCloseGraceMs = 1500;

}  // namespace

QColor InputBytesModel::storedTint() {
  return {214, 230, 250};
}

QColor InputBytesModel::changedTint() {
  return {255, 236, 140};
}

// Copies the stored range and the gateway offset out of the plan, so the model keeps no reference
// to it.
InputBytesModel::InputBytesModel(const TextTable& texts, const enip::ConnectionPlan& plan, QObject* parent)
    : QAbstractTableModel(parent),
      texts_(texts),
      storedFirst_(plan.to.start),
      storedCount_(plan.to.count),
      inputOffset_(plan.inputOffset) {
  setTexts();
}

void InputBytesModel::setTexts() {
  headers_ = {toQ(texts_.message(msg::kWatchColByte)), toQ(texts_.message(msg::kWatchColHex)),
              toQ(texts_.message(msg::kWatchColDecimal)), toQ(texts_.message(msg::kWatchColGateway))};
  // Tells the view to repaint all header sections in the current language.
  emit headerDataChanged(Qt::Horizontal, 0, kColumns - 1);
}

// Brings the copy to the new data with the row signals a view needs. When the data shrinks, the
// tail rows are removed before the vectors shrink. When it grows, the new rows are inserted with
// the new data in place. Of the old rows, one span is reported, from the first to the last that
// changed: with 8 bytes where bytes 2 and 5 changed, rows 2 through 5 are reported.
void InputBytesModel::update(const std::string& data, const std::vector<enip::TimePoint>& changedAt,
                             enip::TimePoint now) {
  const int before = static_cast<int>(data_.size());
  const int after = static_cast<int>(data.size());
  if (after < before) {
    beginRemoveRows({}, after, before - 1);
    data_.resize(data.size());
    highlighted_.resize(data.size());
    endRemoveRows();
  }
  std::vector<bool> lit(data.size(), false);
  for (size_t i = 0; i < data.size() && i < changedAt.size(); ++i)
    lit[i] = changedAt[i] != enip::TimePoint{} && now - changedAt[i] < kHighlight;
  if (after > before) {
    beginInsertRows({}, before, after - 1);
    data_ = data;
    highlighted_ = lit;
    endInsertRows();
  }
  // Only the lines whose byte or highlight changed are repainted.
  int first = -1, last = -1;
  for (int i = 0; i < std::min(before, after); ++i) {
    const size_t k = static_cast<size_t>(i);
    if (data_[k] == data[k] && highlighted_[k] == lit[k]) continue;
    if (first < 0) first = i;
    last = i;
  }
  data_ = data;
  highlighted_ = std::move(lit);
  if (first >= 0) emit dataChanged(index(first, 0), index(last, kColumns - 1));
}

bool InputBytesModel::highlighted(int index) const {
  return index >= 0 && static_cast<size_t>(index) < highlighted_.size() && highlighted_[static_cast<size_t>(index)];
}

// Stored means inside the plan's T->O range: start 4 with count 3 covers bytes 4, 5 and 6.
bool InputBytesModel::stored(int index) const {
  return index >= 0 && static_cast<uint32_t>(index) >= storedFirst_ &&
         static_cast<uint32_t>(index) < storedFirst_ + storedCount_;
}

int InputBytesModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(data_.size());
}

int InputBytesModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : kColumns;
}

QVariant InputBytesModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return {};
  const int i = index.row();
  const auto byte = static_cast<uint8_t>(data_[static_cast<size_t>(i)]);
  switch (role) {
    case Qt::DisplayRole:
      switch (index.column()) {
        case kIndex: return i;
        case kHex: return QStringLiteral("%1").arg(byte, 2, 16, QLatin1Char('0')).toUpper();
        case kDecimal: return byte;
        case kGateway:
          // inputOffset_ plus the byte's place in the stored range: with offset 100 and start 4,
          // byte 6 maps to 102.
          if (stored(i)) return static_cast<qulonglong>(inputOffset_ + static_cast<uint32_t>(i) - storedFirst_);
          return {};
      }
      return {};
    case Qt::TextAlignmentRole: return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
    case Qt::BackgroundRole:
      // A recent change outranks the stored tint, except in the gateway column, which keeps the
      // stored tint.
      if (highlighted(i) && index.column() != kGateway) return changedTint();
      if (stored(i)) return storedTint();
      return {};
    default: return {};
  }
}

QVariant InputBytesModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < headers_.size())
    return headers_[section];
  return {};
}

// Non-modal and resizable, with the OK button hidden so that only Close remains. reopen runs last,
// after the widgets and timer it updates exist.
WatchInputsWindow::WatchInputsWindow(QWidget* parent, const TextTable& texts, const EnipRunner::Options& options,
                                     enip::ConnectionPlan plan)
    : KonfexDialog(parent, "TFWatchInputs", texts), plan_(std::move(plan)), options_(options) {
  setModal(false);
  setSizeGripEnabled(true);
  okButton_->hide();
  content_ = new QWidget(this);
  statusLabel_ = new QLabel(content_);
  statusLabel_->setObjectName(QStringLiteral("L_Watch_Status"));
  statusLabel_->setTextFormat(Qt::PlainText);
  statusLabel_->setWordWrap(true);
  reopenButton_ = new QPushButton(content_);
  reopenButton_->setObjectName(QStringLiteral("Btn_Reopen"));
  reopenButton_->setAutoDefault(false);
  connect(reopenButton_, &QPushButton::clicked, this, &WatchInputsWindow::reopen);
  figuresLabel_ = new QLabel(content_);
  figuresLabel_->setObjectName(QStringLiteral("L_Watch_Figures"));
  figuresLabel_->setTextFormat(Qt::PlainText);
  storedLabel_ = new QLabel(content_);
  storedLabel_->setObjectName(QStringLiteral("L_Watch_Stored"));
  storedLabel_->setTextFormat(Qt::PlainText);
  storedLabel_->setWordWrap(true);
  model_ = new InputBytesModel(texts_, plan_, this);
  view_ = new QTableView(content_);
  view_->setObjectName(QStringLiteral("G_Input_Bytes"));
  view_->setModel(model_);
  view_->verticalHeader()->setVisible(false);
  view_->verticalHeader()->setDefaultSectionSize(view_->fontMetrics().height() + 4);
  view_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  view_->horizontalHeader()->setStretchLastSection(true);

  auto* top = new QHBoxLayout;
  top->addWidget(statusLabel_, 1);
  top->addWidget(reopenButton_);
  auto* column = new QVBoxLayout(content_);
  column->setContentsMargins(8, 4, 8, 4);
  column->addLayout(top);
  column->addWidget(figuresLabel_);
  column->addWidget(storedLabel_);
  column->addWidget(view_, 1);

  refreshTimer_ = new QTimer(this);
  refreshTimer_->setInterval(kRefreshMs);
  connect(refreshTimer_, &QTimer::timeout, this, &WatchInputsWindow::refresh);
  setLang();
  resize(560, 640);
  reopen();
}

WatchInputsWindow::~WatchInputsWindow() {
  stopSession();
}

// The title names the row and the address. The stored sentence gives start, count and the gateway
// range: start 4, count 3 and offset 100 read as 4, 3, 100 to 102. Each column is as wide as its
// header plus 24 pixels, and at least 70.
void WatchInputsWindow::setLang() {
  const QString title = toQ(texts_.message(msg::kWatchTitle, {std::to_string(plan_.row), plan_.addressText}));
  setWindowTitle(title);
  titleLabel_->setText(title);
  titleLabel_->adjustSize();
  cancelButton_->setText(toQ(texts_.message(msg::kWatchClose)));
  reopenButton_->setText(toQ(texts_.message(msg::kWatchReopen)));
  // A connection that stores no input bytes gets its own sentence instead of a range.
  if (plan_.to.count == 0) {
    storedLabel_->setText(toQ(texts_.message(msg::kWatchStoresNothing)));
  } else {
    storedLabel_->setText(
        toQ(texts_.message(msg::kWatchStored, {std::to_string(plan_.to.start), std::to_string(plan_.to.count),
                                               std::to_string(plan_.inputOffset),
                                               std::to_string(plan_.inputOffset + plan_.to.count - 1)})));
  }
  model_->setTexts();
  const QFontMetrics header(view_->horizontalHeader()->font());
  for (int c = 0; c < InputBytesModel::kColumns; ++c)
    view_->setColumnWidth(
        c,
        std::max(70, header.horizontalAdvance(model_->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString()) + 24));
  showState();
}

void WatchInputsWindow::layoutContent() {
  // The content fills the space between the title bar and the button panel.
  content_->setGeometry(0, kTitleHeight, width(), height() - kTitleHeight - kButtonPanelHeight);
}

// Any previous loop is handed off by stopSession first. The new loop and session start with empty
// statistics, and the timer runs until refresh finds the session done.
void WatchInputsWindow::reopen() {
  stopSession();
  loop_ = new EnipLoop(options_, this);
  connect(loop_, &EnipLoop::changed, this, &WatchInputsWindow::sessionChanged);
  stats_ = {};
  session_ = loop_->runner().start(plan_, enip::Mode::Watch);
  refreshTimer_->start();
  showState();
}

// The window goes: the connection is closed with Forward_Close, which may take a moment after the window
// is gone; the runner lives on until the adapter confirmed it or the grace time passed.
void WatchInputsWindow::stopSession() {
  if (loop_ == nullptr) return;
  EnipLoop* loop = loop_;
  loop_ = nullptr;
  // Signals of the handed-off loop no longer reach this window, which may soon be gone.
  disconnect(loop, nullptr, this, nullptr);
  const int id = session_;
  const enip::ConnectionSession* s = loop->runner().session(id);
  // An unknown or already finished session needs no closing, so the loop is deleted at once.
  if (s == nullptr || s->done()) {
    delete loop;
    return;
  }
  loop->runner().stop(id);
  // Reparented to the application so that destroying the window does not delete the loop while the
  // close is pending.
  loop->setParent(QCoreApplication::instance());
  // The loop deletes itself once the session reports done, or when the grace timer fires,
  // whichever comes first. The timer has the loop as its context, so Qt drops it if the loop is
  // already gone.
  connect(loop, &EnipLoop::changed, loop, [loop, id] {
    const enip::ConnectionSession* closing = loop->runner().session(id);
    if (closing == nullptr || closing->done()) loop->deleteLater();
  });
  QTimer::singleShot(kCloseGraceMs, loop, &QObject::deleteLater);
}

// Refreshing stops and the Forward_Close hand-off begins before the dialog's own close handling.
void WatchInputsWindow::closeEvent(QCloseEvent* event) {
  refreshTimer_->stop();
  stopSession();
  KonfexDialog::closeEvent(event);
}

// Signals of any other session id are ignored.
void WatchInputsWindow::sessionChanged(int session) {
  if (session != session_) return;
  refresh();
}

// No loop, or no session in the runner, reads as Stopped.
enip::Outcome WatchInputsWindow::outcome() const {
  if (loop_ == nullptr) return enip::Outcome::Stopped;
  const enip::ConnectionSession* s = loop_->runner().session(session_);
  return s == nullptr ? enip::Outcome::Stopped : s->result().outcome;
}

// One timestamp serves both the statistics and the highlight ages. The timer stops once the
// session is done, leaving the last data on screen.
void WatchInputsWindow::refresh() {
  if (loop_ == nullptr) return;
  const enip::ConnectionSession* s = loop_->runner().session(session_);
  if (s == nullptr) return;
  const enip::TimePoint now = enip::Clock::now();
  stats_ = s->inputs(now);
  model_->update(stats_.data, stats_.changedAt, now);
  showState();
  if (s->done()) refreshTimer_->stop();
}

// With no session, the status reads closed and reopen is offered. While running it reads opening,
// or, once open, the address, poll time and measured T->O interval in milliseconds. When done,
// Stopped reads as closed without fault, and Dropped gives its reason. Any other outcome is
// phrased by describe and shown in red, with reopen offered.
void WatchInputsWindow::showState() {
  const enip::ConnectionSession* s = loop_ != nullptr ? loop_->runner().session(session_) : nullptr;
  std::string status;
  bool fault = false;
  bool offerReopen = false;
  if (s == nullptr) {
    status = texts_.message(msg::kWatchClosed);
    offerReopen = true;
  } else if (!s->done()) {
    status = s->phase() == enip::Phase::Open
                 ? texts_.message(msg::kWatchOpen, {plan_.addressText, std::to_string(plan_.timePollMs),
                                                    fixed(s->result().toApiUs / 1000.0, 1)})
                 : texts_.message(msg::kWatchOpening, {plan_.addressText});
  } else {
    const enip::SessionResult& r = s->result();
    fault = r.outcome != enip::Outcome::Stopped;
    offerReopen = true;
    if (r.outcome == enip::Outcome::Dropped) {
      status = texts_.message(msg::kWatchDropped, {r.detail});
    } else if (r.outcome == enip::Outcome::Stopped) {
      status = texts_.message(msg::kWatchClosed);
    } else {
      // A RowTest built from this plan lets describe phrase the result as the test panel would;
      // with no problem set, it goes by the outcome.
      RowTest t;
      t.row = plan_.row;
      t.plan = plan_;
      t.result = r;
      const RowTestTexts words = describe(t, texts_);
      status =
          texts_.message(msg::kWatchNotOpen, {words.outcome + (words.details.empty() ? "" : ": " + words.details)});
    }
  }
  statusLabel_->setText(toQ(status));
  statusLabel_->setStyleSheet(fault ? QStringLiteral("color: #b00000;") : QString());
  reopenButton_->setVisible(offerReopen);
  // The figures come from the last refresh, so they read zero just after reopen.
  figuresLabel_->setText(toQ(texts_.message(
      msg::kWatchFigures, {fixed(stats_.packetsPerSecond, 0), fixed(stats_.meanIntervalMs, 2),
                           fixed(stats_.jitterMs, 2), std::to_string(stats_.lost), std::to_string(stats_.packets)})));
}

// Returns the status exactly as last shown.
QString WatchInputsWindow::status() const {
  return statusLabel_->text();
}

}  // namespace konfex

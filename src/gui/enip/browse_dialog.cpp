/*
 * Lists the devices that answered an identity browse and lets the user choose some to add to a
 * table. search() builds an IdentityScan from the chosen interface's broadcast and/or an address
 * range. step() then runs whenever the scan's socket is readable or the pace timer fires, and
 * hands each answer to BrowseModel. The model keeps answers_ and rows_ in parallel, sorted by
 * address, and replaces the row of an address already listed instead of adding a second one.
 * prepare() runs before a showing and replaces the EDS library the rows point into. finish() and
 * done() both tear the scan down and leave the listed answers in place.
 */
#include "gui/enip/browse_dialog.h"

#include <algorithm>

#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSocketNotifier>
#include <QTableView>
#include <QTimer>

#include "core/io/text.h"
#include "core/lang/messages.h"
#include "gui/app/qt_text.h"
#include "platform/udp.h"

namespace konfex {

namespace {

// The header message keys, in the same column order that data() uses, from 0 for the address to 10
// for the EDS.
constexpr std::string_view kHeaders[BrowseModel::kColumns] = {
    msg::kBrowseColAddress, msg::kBrowseColVendor,   msg::kBrowseColVendorName, msg::kBrowseColType,
    msg::kBrowseColProduct, msg::kBrowseColRevision, msg::kBrowseColSerial,     msg::kBrowseColName,
    msg::kBrowseColStatus,  msg::kBrowseColRow,      msg::kBrowseColEds};

constexpr int kTopRow = 30;  // the interface and range line under the title panel

}  // namespace

BrowseModel::BrowseModel(QObject* parent, const TextTable& texts) : QAbstractTableModel(parent), texts_(texts) {}

void BrowseModel::clear() {
  beginResetModel();
  rows_.clear();
  answers_.clear();
  endResetModel();
}

// Finds the address's place by binary search in answers_, which stay sorted by Ipv4's < order. For
// example, with A and C listed and A < B < C, an answer from B is inserted at row 1. A repeated
// answer from C instead overwrites row 1 in place and emits dataChanged across all its columns.
void BrowseModel::answerChanged(const BrowseAnswer& answer, const EdsLibrary& library,
                                const std::vector<std::string>& tableAddresses) {
  BrowseRow row = browseRow(answer, library, tableAddresses);
  const auto at = std::lower_bound(answers_.begin(), answers_.end(), answer.address,
                                   [](const BrowseAnswer& a, const Ipv4& b) { return a.address < b; });
  const int r = static_cast<int>(at - answers_.begin());
  if (at != answers_.end() && at->address == answer.address) {
    *at = answer;
    rows_[static_cast<size_t>(r)] = std::move(row);
    emit dataChanged(index(r, 0), index(r, kColumns - 1));
    return;
  }
  beginInsertRows({}, r, r);
  answers_.insert(at, answer);
  rows_.insert(rows_.begin() + r, std::move(row));
  endInsertRows();
}

int BrowseModel::rowCount(const QModelIndex& parent) const {
  // A flat table: any valid parent has no rows or columns.
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int BrowseModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : kColumns;
}

QVariant BrowseModel::data(const QModelIndex& index, int role) const {
  // Tooltips show the same text as the cells, so a cell cut short can still be read in full.
  if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::ToolTipRole)) return {};
  const BrowseRow& r = rows_[static_cast<size_t>(index.row())];
  switch (index.column()) {
    case 0: return toQ(r.address);
    case 1: return r.vendorId;
    case 2: return toQ(r.vendorName);
    case 3: return r.deviceType;
    case 4: return r.productCode;
    case 5: return toQ(r.revision);
    case 6: return toQ(r.serial);
    case 7: return toQ(r.productName);
    case 8: return toQ(r.status);
    // Column 9 shows the table row given by tableRow when it is above zero, and stays empty
    // otherwise.
    case 9: return r.tableRow > 0 ? toQ(texts_.message(msg::kBrowseInRow, {std::to_string(r.tableRow)})) : QString();
    case 10: return toQ(r.eds != nullptr ? r.eds->name : texts_.message(msg::kBrowseNoEds));
    default: return {};
  }
}

QVariant BrowseModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= kColumns) return {};
  return toQ(texts_.message(kHeaders[section]));
}

BrowseDialog::BrowseDialog(QWidget* parent, const TextTable& texts, MessageBoxes& messages)
    : KonfexDialog(parent, "TFBrowse", texts), messages_(messages) {
  interfaceLabel_ = new QLabel(this);
  interface_ = new QComboBox(this);
  interface_->setObjectName(QStringLiteral("CB_Interface"));
  rangeLabel_ = new QLabel(this);
  range_ = new QLineEdit(this);
  range_->setObjectName(QStringLiteral("E_Range"));
  searchButton_ = new QPushButton(this);
  searchButton_->setObjectName(QStringLiteral("Btn_Search"));
  searchButton_->setAutoDefault(false);
  // The counts go beside Add to Table and Close, where they have the width of the window.
  status_ = new QLabel(buttonPanel_);
  status_->setObjectName(QStringLiteral("L_Status"));
  auto* buttons = static_cast<QHBoxLayout*>(buttonPanel_->layout());
  // Inserted just before the panel's last item with stretch 1, so the label takes the spare width.
  buttons->insertWidget(buttons->count() - 1, status_, 1);
  for (QLabel* label : {interfaceLabel_, rangeLabel_, status_}) label->setTextFormat(Qt::PlainText);
  model_ = new BrowseModel(this, texts);
  list_ = new QTableView(this);
  list_->setObjectName(QStringLiteral("ACG"));
  list_->setModel(model_);
  list_->setSelectionBehavior(QAbstractItemView::SelectRows);
  list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  list_->verticalHeader()->hide();
  list_->horizontalHeader()->setStretchLastSection(true);
  list_->horizontalHeader()->setHighlightSections(false);  // whole answers are chosen, never columns
  list_->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
  // Single-shot: step() restarts the timer each time with a fresh delay, so it never repeats on
  // its own.
  pace_ = new QTimer(this);
  pace_->setSingleShot(true);
  connect(pace_, &QTimer::timeout, this, &BrowseDialog::step);
  connect(searchButton_, &QPushButton::clicked, this, &BrowseDialog::search);
  connect(okButton_, &QPushButton::clicked, this, &QDialog::accept);
  // Add to Table is enabled only while at least one row is selected.
  connect(list_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
          [this] { okButton_->setEnabled(list_->selectionModel()->hasSelection()); });
  okButton_->setEnabled(false);
  resize(1180, 420);
  setLang();
}

BrowseDialog::~BrowseDialog() = default;

void BrowseDialog::setLang() {
  const QString title = toQ(texts_.message(msg::kBrowseTitle));
  setWindowTitle(title);
  titleLabel_->setText(title);
  titleLabel_->adjustSize();
  okButton_->setText(toQ(texts_.message(msg::kBrowseAdd)));
  okButton_->setToolTip(toQ(texts_.message(msg::kBrowseAddHint)));
  cancelButton_->setText(toQ(texts_.message(msg::kBrowseClose)));
  cancelButton_->setToolTip(QString());
  interfaceLabel_->setText(toQ(texts_.message(msg::kBrowseInterface)));
  interface_->setToolTip(toQ(texts_.message(msg::kBrowseInterfaceHint)));
  rangeLabel_->setText(toQ(texts_.message(msg::kBrowseRange)));
  range_->setToolTip(toQ(texts_.message(msg::kBrowseRangeHint)));
  range_->setPlaceholderText(QStringLiteral("192.168.1.10-192.168.1.40"));
  searchButton_->setText(toQ(texts_.message(msg::kBrowseSearch)));
  // The model has no language hook of its own; emitting its headerDataChanged makes the view
  // reread the translated headers.
  emit model_->headerDataChanged(Qt::Horizontal, 0, BrowseModel::kColumns - 1);
  fitColumns();
  updateStatus();
  layoutContent();  // the labels' widths follow their texts
}

void BrowseDialog::fitColumns() {
  // Every column as wide as its header and its widest cell, so nothing is cut; the last takes the rest.
  QHeaderView* header = list_->horizontalHeader();
  // Polishing first makes the style's font and margins apply before any size is measured.
  list_->ensurePolished();
  for (int c = 0; c < BrowseModel::kColumns; ++c)
    list_->setColumnWidth(
        c, std::max(header->sectionSizeHint(c), static_cast<QAbstractItemView*>(list_)->sizeHintForColumn(c)));
}

void BrowseDialog::layoutContent() {
  // Places the top controls left to right with 8 px gaps, each with a minimum width. For example,
  // the interface label at x=8 with width 60 puts the combo box at x=76. The list then fills from
  // below them down to the button panel.
  const int top = kTitleHeight + 8;
  int x = 8;
  const auto place = [&](QWidget* w, int width) {
    w->setGeometry(x, top, width, kTopRow - 4);
    x += width + 8;
  };
  place(interfaceLabel_, std::max(60, interfaceLabel_->sizeHint().width()));
  place(interface_, 300);
  place(rangeLabel_, std::max(120, rangeLabel_->sizeHint().width()));
  place(range_, 260);
  place(searchButton_, std::max(90, searchButton_->sizeHint().width() + 16));
  const int listTop = top + kTopRow + 4;
  list_->setGeometry(0, listTop, width(), height() - listTop - kButtonPanelHeight);
}

void BrowseDialog::prepare(EdsLibrary library, std::vector<std::string> tableAddresses) {
  // Cleared before the library is replaced, so no row is left pointing into the old one.
  model_->clear();  // its rows point into the library replaced here
  library_ = std::move(library);
  tableAddresses_ = std::move(tableAddresses);
  const QString previous = interface_->currentText();
  interfaces_.clear();
  // Only interfaces that are up and not loopback are offered. The combo box index matches the
  // interfaces_ index, which search() relies on.
  for (NetInterface& n : interfaces_source_())
    if (n.up && !n.loopback) interfaces_.push_back(std::move(n));
  interface_->clear();
  for (const NetInterface& n : interfaces_) interface_->addItem(toQ(n.text()));
  // The interface chosen before is chosen again if an entry with the same text is still listed;
  // otherwise the combo box stays on its first entry.
  if (const int again = interface_->findText(previous); again >= 0) interface_->setCurrentIndex(again);
  // Counts from an earlier search are dropped, so the status line is empty until the next search.
  lastDropped_ = 0;
  okButton_->setEnabled(false);
  updateStatus();
}

bool BrowseDialog::search() {
  // Returns false without starting when a scan is already running. It also returns false, after an
  // error message, when the range does not parse, when neither an interface nor a range is given,
  // or when the scan cannot be created.
  if (scan_) return false;
  ScanOptions options;
  const int chosen = interface_->currentIndex();
  if (chosen >= 0 && static_cast<size_t>(chosen) < interfaces_.size())
    options.broadcastOn = interfaces_[static_cast<size_t>(chosen)];
  const std::string rangeText = fromQ(range_->text());
  // A range of only blanks counts as no range.
  if (!std::string_view(rangeText).empty() && !trim(rangeText).empty()) {
    const RangeParse r = parseAddressRange(rangeText);
    if (!r.range) {
      messages_.error(texts_.message(msg::kBrowseRangeBad, {rangeText}));
      return false;
    }
    options.range = r.range;
  }
  if (!options.broadcastOn && !options.range) {
    messages_.error(texts_.message(msg::kBrowseNoInterface));
    return false;
  }
  try {
    scan_ = std::make_unique<IdentityScan>(options);
  } catch (const SocketError& e) {
    messages_.error(texts_.message(msg::kBrowseNotSent, {e.what()}));
    return false;
  }
  // The list is cleared only once the scan exists, so a failed start keeps the previous answers.
  model_->clear();
  lastDropped_ = 0;
  okButton_->setEnabled(false);
  searchButton_->setEnabled(false);
  // The notifier runs step() as soon as answers can be read, and the first step() runs
  // immediately.
  notifier_ = new QSocketNotifier(scan_->fd(), QSocketNotifier::Read, this);
  connect(notifier_, &QSocketNotifier::activated, this, &BrowseDialog::step);
  step();
  return true;
}

void BrowseDialog::step() {
  // Returns when no scan exists, so a timer or notifier firing after teardown does nothing.
  if (!scan_) return;
  const int before = model_->rowCount();
  for (const BrowseAnswer& answer : scan_->step()) model_->answerChanged(answer, library_, tableAddresses_);
  // Columns are refitted only when a new address appeared, not when an answer replaced an existing
  // row.
  if (model_->rowCount() != before) fitColumns();
  if (scan_->done()) return finish();
  // The next wake-up is the earlier of the scan's end and its next due time, clamped to 0–1000 ms.
  // For example, 2500 ms left with nothing due waits 1000 ms and then steps again.
  auto until = scan_->end();
  if (const auto next = scan_->nextDue()) until = std::min(until, *next);
  const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(until - IdentityScan::Clock::now());
  pace_->start(static_cast<int>(std::clamp<int64_t>(wait.count(), 0, 1000)));
  updateStatus();
}

void BrowseDialog::finish() {
  pace_->stop();
  delete notifier_;
  notifier_ = nullptr;
  searchButton_->setEnabled(true);
  // dropped() is read before reset() destroys the scan that holds it.
  lastDropped_ = scan_->results().dropped();
  scan_.reset();
  updateStatus();
}

void BrowseDialog::updateStatus() {
  // While a scan exists, the line only says that it is listening. Afterwards it shows the listed
  // and dropped counts, or nothing when both are 0.
  if (scan_) {
    status_->setText(toQ(texts_.message(msg::kBrowseListening)));
    return;
  }
  status_->setText(model_->rowCount() == 0 && lastDropped_ == 0
                       ? QString()
                       : toQ(texts_.message(msg::kBrowseCounts,
                                            {std::to_string(model_->rowCount()), std::to_string(lastDropped_)})));
}

std::vector<BrowseAnswer> BrowseDialog::chosen() const {
  std::vector<BrowseAnswer> out;
  QModelIndexList rows = list_->selectionModel()->selectedRows();
  // The selected rows come back in list order whatever order they were clicked in; selecting rows
  // 3 then 1 returns row 1's answer, then row 3's.
  std::sort(rows.begin(), rows.end(), [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
  for (const QModelIndex& i : rows) out.push_back(model_->answer(i.row()));
  return out;
}

void BrowseDialog::done(int result) {
  // Closing stops the browse; the answers so far stay listed for the next look.
  if (scan_) {
    pace_->stop();
    delete notifier_;
    notifier_ = nullptr;
    scan_.reset();
    searchButton_->setEnabled(true);
  }
  KonfexDialog::done(result);
}

}  // namespace konfex

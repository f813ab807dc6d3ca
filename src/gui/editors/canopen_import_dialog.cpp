/*
 * Lets the user pick which PDOs of a CANopen device file become rows of a CAN frame table.
 * setSource must come first: it stores the file and the target table, then refreshPdos derives the
 * PDOs for the node in the spin box and keeps those whose transmit flag equals the table being the
 * receive table. PdoListModel keeps a check flag beside each PDO and emits checksChanged, which
 * updates the chosen count. A change of node rebuilds the list and keeps the user's ticks by PDO
 * name. OK runs import(), which turns the checked PDOs, and optionally a heartbeat frame, into
 * frames for importFrames and closes only when rows were added.
 */
#include "gui/editors/canopen_import_dialog.h"

#include <algorithm>

#include <QCheckBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>
#include <QTableView>

#include "core/io/format.h"
#include "core/io/text.h"
#include "core/lang/messages.h"
#include "gui/app/qt_text.h"

namespace konfex {

namespace {

// The starting client size; fitNotes may widen it.
constexpr int kClientWidth = 1000;
constexpr int kClientHeight = 480;
// Height of the band between the title and the list: two option rows and the NMT note.
constexpr int kOptionsHeight = 88;
// Passed to importSummary as its line limit for summary().
constexpr size_t kSummaryLines = 20;
// The warnings tooltip lists at most 40 warnings, followed by an ellipsis when there are more.
constexpr size_t kWarningsInHint = 40;

// A PDO whose COB-ID is not known shows "-"; a 29-bit one is shown as 8 hex digits.
std::string cobIdOf(const CoPdo& p) {
  if (!p.idKnown) return "-";
  if (!p.extended) return cobIdText(p.id);
  return hexText(p.id, 8);
}

// Each mapped object is shown as its index/sub text, its name when it has one, and its size in
// bits in brackets. Entries are joined by the separator: a comma in the cell, a new line in the
// tooltip.
std::string mappedText(const CoPdo& p, std::string_view separator) {
  std::string out;
  for (const CoMapped& m : p.mapped) {
    if (!out.empty()) out += separator;
    out += coObjectText(m.index, m.sub) + (m.name.empty() ? "" : " " + m.name) + " (" + std::to_string(m.bits) + ")";
  }
  return out;
}

}  // namespace

// ---- PdoListModel

PdoListModel::PdoListModel(QObject* parent, const TextTable& texts) : QAbstractTableModel(parent), texts_(texts) {}

// Ticks carry over by PDO name. One ticked before stays ticked, a name not shown before starts
// ticked, one shown but unticked stays unticked, and an unusable PDO is never ticked. E.g. before
// {TPDO1 ticked, TPDO2 not}, after {TPDO1, TPDO2, TPDO3}: TPDO1 and TPDO3 are ticked.
void PdoListModel::setPdos(std::vector<CoPdo> pdos) {
  // Names are collected before the reset, while the old list and its flags still line up by index.
  std::vector<std::string> wasChecked, wasShown;
  for (size_t i = 0; i < pdos_.size(); ++i) {
    wasShown.push_back(pdos_[i].name);
    if (checked_[i]) wasChecked.push_back(pdos_[i].name);
  }
  beginResetModel();
  pdos_ = std::move(pdos);
  // checked_ is sized with pdos_, so there is always one flag per row.
  checked_.assign(pdos_.size(), false);
  for (size_t i = 0; i < pdos_.size(); ++i) {
    const auto named = [&](const std::vector<std::string>& list) {
      return std::find(list.begin(), list.end(), pdos_[i].name) != list.end();
    };
    checked_[i] = pdos_[i].usable && (named(wasChecked) || !named(wasShown));
  }
  endResetModel();
  // Emitted after the reset, so the chosen count follows the new list.
  emit checksChanged();
}

void PdoListModel::setChecked(size_t pdo, bool checked) {
  // Rows out of range and unusable PDOs are ignored, so setData cannot tick an unusable one
  // either.
  if (pdo >= pdos_.size() || !pdos_[pdo].usable) return;
  checked_[pdo] = checked;
  const QModelIndex cell = index(static_cast<int>(pdo), kCobId);
  emit dataChanged(cell, cell, {Qt::CheckStateRole});
  emit checksChanged();
}

void PdoListModel::setAllChecked(bool checked) {
  // Unusable PDOs end up unticked even when checking all.
  for (size_t i = 0; i < pdos_.size(); ++i) checked_[i] = checked && pdos_[i].usable;
  // Only the check column changes.
  if (!pdos_.empty()) emit dataChanged(index(0, kCobId), index(rowCount() - 1, kCobId), {Qt::CheckStateRole});
  emit checksChanged();
}

std::vector<size_t> PdoListModel::checkedPdos() const {
  std::vector<size_t> out;
  for (size_t i = 0; i < checked_.size(); ++i)
    if (checked_[i]) out.push_back(i);
  return out;
}

void PdoListModel::headersChanged() {
  emit headerDataChanged(Qt::Horizontal, 0, kColumns - 1);
}

int PdoListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(pdos_.size());
}

int PdoListModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : kColumns;
}

QVariant PdoListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return {};
  const size_t i = static_cast<size_t>(index.row());
  const CoPdo& p = pdos_[i];
  // The note is the PDO's reason when it has one, else the SYNC notice when it needs SYNC, else
  // empty.
  const auto note = [&]() -> std::string {
    if (p.reason) return noteText(*p.reason, texts_);
    return p.needsSync ? texts_.message(msg::kCoNeedsSync) : std::string();
  };
  // Only the COB-ID column carries the check box.
  if (role == Qt::CheckStateRole && index.column() == kCobId) return checked_[i] ? Qt::Checked : Qt::Unchecked;
  if (role == Qt::TextAlignmentRole && (index.column() == kLength || index.column() == kTransmission ||
                                        index.column() == kTimer || index.column() == kCobId))
    return QVariant(Qt::AlignRight | Qt::AlignVCenter);
  if (role == Qt::ToolTipRole) {
    if (index.column() == kMapped && !p.mapped.empty()) return plainToolTip(mappedText(p, "\n"));
    if (index.column() == kNote && !note().empty()) return plainToolTip(note());
    // The COB-ID tooltip names the frame format.
    if (index.column() == kCobId) return toQ(p.extended ? "2.0B (29 bits)" : "2.0A (11 bits)");
    return {};
  }
  if (role != Qt::DisplayRole) return {};
  switch (index.column()) {
    case kCobId: return toQ(cobIdOf(p));
    case kPdo: return toQ(p.name);
    case kLength: return p.length;
    // A missing transmission type or event timer leaves the cell empty.
    case kTransmission: return p.transmissionType ? QString::number(*p.transmissionType) : QString();
    case kTimer: return p.eventTimerMs ? QString::number(*p.eventTimerMs) + QStringLiteral(" ms") : QString();
    case kMapped: return toQ(mappedText(p, ", "));
    case kNote: return toQ(note());
    default: return {};
  }
}

bool PdoListModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  // Only ticks in the COB-ID column are accepted; the list is not otherwise editable.
  if (!index.isValid() || index.column() != kCobId || role != Qt::CheckStateRole) return false;
  setChecked(static_cast<size_t>(index.row()), value.toInt() == Qt::Checked);
  return true;
}

QVariant PdoListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  static constexpr std::string_view kHeaders[kColumns] = {msg::kCoColCobId,        msg::kCoColPdo,   msg::kDbcColLength,
                                                          msg::kCoColTransmission, msg::kCoColTimer, msg::kCoColMapped,
                                                          msg::kCoColNote};
  return toQ(texts_.message(kHeaders[section]));
}

Qt::ItemFlags PdoListModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  // A PDO that cannot be used is greyed: not enabled, no check box to tick.
  if (!pdos_[static_cast<size_t>(index.row())].usable) return Qt::ItemIsSelectable;
  Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
  if (index.column() == kCobId) f |= Qt::ItemIsUserCheckable;
  return f;
}

// ---- CanOpenImportDialog

CanOpenImportDialog::CanOpenImportDialog(QWidget* parent, const TextTable& texts, MessageBoxes& messages)
    : KonfexDialog(parent, "TFImportCANopen", texts), messages_(messages) {
  options_ = new QWidget(this);
  options_->setObjectName(QStringLiteral("P_Options"));
  const auto named = [](QWidget* w, const char* name) {
    w->setObjectName(QString::fromLatin1(name));
    return w;
  };
  device_ = new QLabel(options_);
  named(device_, "L_Device");
  nodeLabel_ = new QLabel(options_);
  node_ = new QSpinBox(options_);
  named(node_, "E_Node");
  // Node ids run from 1 to 127.
  node_->setRange(1, 127);
  startLabel_ = new QLabel(options_);
  start_ = new QSpinBox(options_);
  named(start_, "E_Start");
  // The start byte runs from 0 to one below CanFramesEditor::kMaxByte.
  start_->setRange(0, CanFramesEditor::kMaxByte - 1);
  allBytes_ = new QCheckBox(options_);
  named(allBytes_, "CB_AllBytes");
  heartbeat_ = new QCheckBox(options_);
  named(heartbeat_, "CB_Heartbeat");
  checkAll_ = new QPushButton(options_);
  named(checkAll_, "Btn_Check_Shown");
  uncheckAll_ = new QPushButton(options_);
  named(uncheckAll_, "Btn_Uncheck_Shown");
  chosen_ = new QLabel(options_);
  named(chosen_, "L_Chosen");
  warnings_ = new QLabel(options_);
  named(warnings_, "L_Warnings");
  nmt_ = new QLabel(options_);
  named(nmt_, "L_NMT");
  // The two buttons never act as the default, so Enter does not press them.
  for (QPushButton* b : {checkAll_, uncheckAll_}) b->setAutoDefault(false);

  auto* first = new QHBoxLayout;
  first->addWidget(device_, 1);
  first->addSpacing(12);
  first->addWidget(nodeLabel_);
  first->addWidget(node_);
  first->addSpacing(12);
  first->addWidget(startLabel_);
  first->addWidget(start_);
  first->addSpacing(12);
  first->addWidget(allBytes_);
  first->addSpacing(12);
  first->addWidget(heartbeat_);
  auto* second = new QHBoxLayout;
  second->addWidget(checkAll_);
  second->addWidget(uncheckAll_);
  second->addSpacing(12);
  second->addWidget(chosen_);
  second->addStretch(1);
  second->addWidget(warnings_);
  auto* rows = new QVBoxLayout(options_);
  rows->setContentsMargins(8, 4, 8, 4);
  rows->setSpacing(4);
  rows->addLayout(first);
  rows->addLayout(second);
  rows->addWidget(nmt_);

  model_ = new PdoListModel(this, texts);
  list_ = new QTableView(this);
  list_->setObjectName(QStringLiteral("ACG_PDOs"));
  list_->setModel(model_);
  list_->setSelectionBehavior(QAbstractItemView::SelectRows);
  list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  list_->setWordWrap(false);
  list_->verticalHeader()->hide();
  list_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  // Rows are one text line tall and fixed.
  list_->verticalHeader()->setDefaultSectionSize(list_->fontMetrics().height() + 6);
  list_->horizontalHeader()->setStretchLastSection(true);

  // Enter in a number field ends the typing, not the dialog.
  node_->installEventFilter(this);
  start_->installEventFilter(this);
  // A new node number rebuilds the list, since canOpenPdos takes the node.
  connect(node_, &QSpinBox::valueChanged, this, &CanOpenImportDialog::refreshPdos);
  connect(checkAll_, &QPushButton::clicked, this, [this] { model_->setAllChecked(true); });
  connect(uncheckAll_, &QPushButton::clicked, this, [this] { model_->setAllChecked(false); });
  connect(heartbeat_, &QCheckBox::toggled, this, &CanOpenImportDialog::updateChosen);
  connect(model_, &PdoListModel::checksChanged, this, &CanOpenImportDialog::updateChosen);
  // OK runs import().
  connect(okButton_, &QPushButton::clicked, this, &CanOpenImportDialog::import);

  resize(kClientWidth, kClientHeight);
  setLang();
}

bool CanOpenImportDialog::eventFilter(QObject* watched, QEvent* event) {
  // Return or Enter in either spin box moves focus to the list and the key is consumed there.
  if ((watched == node_ || watched == start_) && event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
      list_->setFocus();
      return true;
    }
  }
  return KonfexDialog::eventFilter(watched, event);
}

void CanOpenImportDialog::setLang() {
  const auto m = [this](std::string_view key) { return toQ(texts_.message(key)); };
  setWindowTitle(m(msg::kCoImportTitle));
  titleLabel_->setText(m(msg::kCoImportTitle));
  titleLabel_->adjustSize();
  okButton_->setText(m(msg::kDbcImport));
  cancelButton_->setText(m(msg::kDbcCancel));
  nodeLabel_->setText(m(msg::kCoNode));
  node_->setToolTip(m(msg::kCoNodeHint));
  startLabel_->setText(m(msg::kDbcStart));
  allBytes_->setText(m(msg::kDbcAllBytes));
  allBytes_->setToolTip(m(msg::kDbcAllBytesHint));
  heartbeat_->setText(m(msg::kCoHeartbeat));
  heartbeat_->setToolTip(m(msg::kCoHeartbeatHint));
  checkAll_->setText(m(msg::kDbcCheckShown));
  uncheckAll_->setText(m(msg::kDbcUncheckShown));
  nmt_->setText(m(msg::kCoNmtNote));
  model_->headersChanged();
  // Minimum widths of the columns before Note. Each column takes the larger of this width and its
  // header's size hint, so a longer translated header is not cut.
  const int widths[] = {110, 60, 60, 90, 90, 380};
  for (int c = 0; c < PdoListModel::kNote; ++c)
    list_->setColumnWidth(c, std::max(widths[c], list_->horizontalHeader()->sectionSizeHint(c)));
  updateChosen();
}

void CanOpenImportDialog::setSource(CanOpenFile file, const std::filesystem::path& name, const CanFramesEditor& table,
                                    const CanFramesEditor* otherTable) {
  file_ = std::move(file);
  table_ = &table;
  otherTable_ = otherTable;
  // A new source clears the last result.
  result_ = {};
  setWindowTitle(toQ(texts_.message(msg::kCoImportTitle)) + QStringLiteral(" - ") + toQ(utf8String(name.filename())));
  device_->setText(
      toQ(texts_.message(msg::kCoDevice, {file_.productName.empty() ? utf8String(name.filename()) : file_.productName,
                                          file_.vendorName.empty() ? utf8String(name.filename()) : file_.vendorName})));
  const bool receive = table.direction() == CanFramesEditor::Direction::Receive;
  // The heartbeat option exists only for the receive table, and it starts unticked on every
  // source.
  heartbeat_->setVisible(receive);
  heartbeat_->setChecked(false);
  {
    // The node is set with signals blocked so no refresh runs yet; it is 1 when the file gives no
    // node id, and refreshPdos runs once below.
    const QSignalBlocker quiet(node_);
    node_->setValue(file_.nodeId.value_or(1));
  }
  // Emptying the list first leaves setPdos no previous names, so every usable PDO of the new file
  // starts ticked.
  model_->setPdos({});
  refreshPdos();
  if (file_.warnings.empty()) {
    warnings_->clear();
    warnings_->setToolTip({});
  } else {
    warnings_->setText(toQ(file_.warnings.size() == 1
                               ? texts_.message(msg::kDbcOneWarning)
                               : texts_.message(msg::kDbcWarnings, {std::to_string(file_.warnings.size())})));
    QStringList lines;
    for (size_t i = 0; i < file_.warnings.size() && i < kWarningsInHint; ++i)
      lines << toQ(noteText(file_.warnings[i], texts_));
    if (file_.warnings.size() > kWarningsInHint) lines << QStringLiteral("…");
    warnings_->setToolTip(plainToolTip(lines.join(QLatin1Char('\n'))));
  }
  // Centred on the primary screen.
  if (const QScreen* screen = QGuiApplication::primaryScreen())
    move(screen->availableGeometry().center() - rect().center());
}

void CanOpenImportDialog::setNode(int node) {
  node_->setValue(node);
}

void CanOpenImportDialog::refreshPdos() {
  if (table_ == nullptr) return;
  const bool receive = table_->direction() == CanFramesEditor::Direction::Receive;
  std::vector<CoPdo> pdos;
  // Keeps only PDOs whose transmit flag matches: for the receive table that is the device's
  // transmit PDOs, for the send table its receive PDOs.
  for (CoPdo& p : canOpenPdos(file_, node_->value()))
    if (p.transmit == receive) pdos.push_back(std::move(p));
  model_->setPdos(std::move(pdos));
  // The window is widened after each rebuild, as the notes may have changed.
  fitNotes();
}

// A reason is read whole or not at all: the window grows, as far as the screen allows, until the note column
// holds the longest one.
void CanOpenImportDialog::fitNotes() {
  // The note column needs the widest note plus 16, and at least its header. needed adds the
  // vertical header, the frame, 24 spare and the other columns. The window only grows, and never
  // past the screen's available width; with no screen, room equals needed.
  const QFontMetrics metrics(list_->font());
  int note = list_->horizontalHeader()->sectionSizeHint(PdoListModel::kNote);
  for (int r = 0; r < model_->rowCount(); ++r)
    note = std::max(note, metrics.horizontalAdvance(model_->index(r, PdoListModel::kNote).data().toString()) + 16);
  int needed = list_->verticalHeader()->sizeHint().width() + 2 * list_->frameWidth() + 24 + note;
  for (int c = 0; c < PdoListModel::kNote; ++c) needed += list_->columnWidth(c);
  const QScreen* shown = screen();
  const int room = shown ? shown->availableGeometry().width() : needed;
  if (needed > width()) resize(std::min(needed, room), height());
}

void CanOpenImportDialog::layoutContent() {
  // The options sit under the title, and the list takes the height left above the button panel.
  options_->setGeometry(0, kTitleHeight, width(), kOptionsHeight);
  list_->setGeometry(0, kTitleHeight + kOptionsHeight, width(),
                     height() - kTitleHeight - kOptionsHeight - kButtonPanelHeight);
}

void CanOpenImportDialog::updateChosen() {
  chosen_->setText(toQ(texts_.message(
      msg::kCoChosen, {std::to_string(model_->checkedPdos().size()), std::to_string(model_->pdos().size())})));
}

// All or nothing, as Import DBC: when the chosen PDOs do not fit, the user is told which one and the dialog
// stays open.
void CanOpenImportDialog::import() {
  if (table_ == nullptr) return;
  std::vector<NewFrame> frames;
  // One frame per ticked PDO, in list order, each built with the All bytes setting.
  for (const size_t i : model_->checkedPdos())
    frames.push_back(frameFromPdo(model_->pdos()[i], file_, allBytes_->isChecked()));
  // The heartbeat frame comes last, only when its box is not hidden (receive table) and is ticked.
  if (!heartbeat_->isHidden() && heartbeat_->isChecked()) frames.push_back(heartbeatFrame(file_, node_->value()));
  // Uses the start byte from the spin box, and the other direction's table as for the DBC import.
  result_ = importFrames(*table_, frames, start_->value(), otherTable_);
  // On an error the dialog stays open with its note shown.
  if (result_.error) {
    messages_.error(noteText(*result_.error, texts_));
    return;
  }
  // When nothing was added, the summary is shown as an error and the dialog stays open.
  if (result_.added.empty()) {
    messages_.error(summary());
    return;
  }
  // The dialog closes as Accepted only here; result_ stays for the caller.
  accept();
}

std::string CanOpenImportDialog::summary() const {
  return importSummary(result_, texts_, kSummaryLines);
}

}  // namespace konfex

/*
 * Shows the messages of a DBC file in a filterable table with a check box each, plus the start
 * position, all bytes, and the J1939 source address and priority options. DbcMessagesModel points
 * at the messages held in the dialog's file_ and keeps one checked flag per message. It also keeps
 * a list of the message indices the filter shows, so filtering hides rows without losing checks.
 * setSource must run before the dialog is shown: it takes the file and resets the model and every
 * option. OK turns the checked messages into frames and runs importFrames against the target
 * table; the dialog closes only when frames were added without an error.
 */
#include "gui/editors/dbc_import_dialog.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include <QCheckBox>
#include <QComboBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>
#include <QTableView>

#include "core/candb/j1939.h"
#include "core/io/text.h"
#include "core/lang/messages.h"
#include "gui/app/qt_text.h"

namespace konfex {

namespace {

// The client size is applied once in the constructor. layoutContent reserves kOptionsHeight for
// the option rows, and the warnings tooltip lists at most kWarningsInHint notes, followed by an
// ellipsis.
constexpr int kClientWidth = 1000;
constexpr int kClientHeight = 560;
constexpr int kOptionsHeight = 64;
constexpr size_t kSummaryLines = 20;  // per list; the rest is counted, not shown
constexpr size_t kWarningsInHint = 40;

// The tables' CobID form; the format shows as the cell's hint.
std::string identifierText(const DbcMessage& m) {
  return cobIdText(m.id);
}

bool containsNoCase(std::string_view text, std::string_view part) {
  // Characters are compared one by one through one-character views. An empty part matches any
  // non-empty text, because std::search then returns the start.
  return std::search(text.begin(), text.end(), part.begin(), part.end(), [](char a, char b) {
           return equalsNoCase(std::string_view(&a, 1), std::string_view(&b, 1));
         }) != text.end();
}

}  // namespace

// ---- DbcMessagesModel

DbcMessagesModel::DbcMessagesModel(QObject* parent, const TextTable& texts)
    : QAbstractTableModel(parent), texts_(texts) {}

// A null list empties the model. The pointer is not owned, and the dialog passes &file_.messages,
// which stays valid as long as file_.
void DbcMessagesModel::setMessages(const std::vector<DbcMessage>* messages) {
  beginResetModel();
  messages_ = messages;
  const size_t n = messages ? messages->size() : 0;
  // Every check is reset: usable messages are checked, the others not, and all messages are shown
  // again.
  checked_.assign(n, false);
  shown_.resize(n);
  for (size_t i = 0; i < n; ++i) {
    shown_[i] = i;
    checked_[i] = (*messages)[i].usable;
  }
  endResetModel();
  // Emitted after the reset, so the chosen count shown by the dialog follows the new list.
  emit checksChanged();
}

// Does nothing before a list is set. Checks are kept; only the shown rows change.
void DbcMessagesModel::setFilter(const QString& typed) {
  if (messages_ == nullptr) return;
  const std::string filter = std::string(trim(fromQ(typed)));
  std::string hex = filter;
  // "0x" is dropped only when something follows it. "0x" alone stays, and its 'x' is not a hex
  // digit, so it matches names only.
  if (hex.size() > 2 && hex[0] == '0' && (hex[1] == 'x' || hex[1] == 'X')) hex.erase(0, 2);
  const bool isHex = !hex.empty() && std::all_of(hex.begin(), hex.end(),
                                                 [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
  beginResetModel();
  shown_.clear();
  for (size_t i = 0; i < messages_->size(); ++i) {
    const DbcMessage& m = (*messages_)[i];
    // Names are matched against the whole filter. Identifiers are matched, without their first two
    // characters, only when the rest of the filter is all hex digits. For example, "0x1A" matches
    // a name containing "0x1a" or an identifier containing "1a", in any case.
    if (filter.empty() || containsNoCase(m.name, filter) || (isHex && containsNoCase(identifierText(m).substr(2), hex)))
      shown_.push_back(i);
  }
  endResetModel();
}

void DbcMessagesModel::setChecked(size_t message, bool checked) {
  // message is a message index, not a row. An index out of range, or a message that cannot be
  // used, is ignored.
  if (message >= checked_.size() || !(*messages_)[message].usable) return;
  checked_[message] = checked;
  refreshChecks();
}

void DbcMessagesModel::setShownChecked(bool checked) {
  // Only the messages the filter shows change, and unusable ones stay unchecked. Checks on hidden
  // messages stay as they are.
  for (const size_t i : shown_)
    if ((*messages_)[i].usable) checked_[i] = checked;
  refreshChecks();
}

void DbcMessagesModel::refreshChecks() {
  // Repaints the check column of all shown rows in one signal. It is skipped when no row is shown,
  // because the last index would be row -1.
  if (!shown_.empty()) emit dataChanged(index(0, kId), index(rowCount() - 1, kId), {Qt::CheckStateRole});
  emit checksChanged();
}

// Messages come back in file order whatever the filter shows, so checked messages that are hidden
// are still imported.
std::vector<size_t> DbcMessagesModel::checkedMessages() const {
  std::vector<size_t> out;
  for (size_t i = 0; i < checked_.size(); ++i)
    if (checked_[i]) out.push_back(i);
  return out;
}

// Called after a language change so the view fetches the translated headers.
void DbcMessagesModel::headersChanged() {
  emit headerDataChanged(Qt::Horizontal, 0, kColumns - 1);
}

int DbcMessagesModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(shown_.size());
}

int DbcMessagesModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : kColumns;
}

QVariant DbcMessagesModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || messages_ == nullptr) return {};
  const size_t i = messageOfRow(index.row());
  const DbcMessage& m = (*messages_)[i];
  if (role == Qt::CheckStateRole && index.column() == kId) return checked_[i] ? Qt::Checked : Qt::Unchecked;
  // Every column is right-aligned except name, sender and reason. Tooltips show the name's
  // comment, the full reason, and the frame format for the identifier.
  if (role == Qt::TextAlignmentRole && index.column() != kName && index.column() != kSender &&
      index.column() != kReason)
    return QVariant(Qt::AlignRight | Qt::AlignVCenter);
  if (role == Qt::ToolTipRole) {
    if (index.column() == kName && m.comment) return plainToolTip(*m.comment);
    if (index.column() == kReason && m.reason) return toQ(noteText(*m.reason, texts_));
    if (index.column() == kId) return toQ(m.extended ? "2.0B (29 bits)" : "2.0A (11 bits)");
    return {};
  }
  if (role != Qt::DisplayRole) return {};
  switch (index.column()) {
    case kId: return toQ(identifierText(m));
    case kName: return toQ(m.name);
    case kLength: return m.dlc;
    // Left blank when the message has no cycle time.
    case kCycle: return m.cycleTimeMs ? QString::number(*m.cycleTimeMs) + QStringLiteral(" ms") : QString();
    case kSender: return toQ(m.transmitter);
    case kSignals: return static_cast<int>(m.signalList.size());
    case kReason: return m.reason ? toQ(noteText(*m.reason, texts_)) : QString();
    default: return {};
  }
}

bool DbcMessagesModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  // Only the check state of the identifier column can be set, and an unusable message refuses it.
  if (!index.isValid() || index.column() != kId || role != Qt::CheckStateRole) return false;
  const size_t i = messageOfRow(index.row());
  if (!(*messages_)[i].usable) return false;
  // Anything other than Qt::Checked, including a partial check, counts as unchecked.
  checked_[i] = value.toInt() == Qt::Checked;
  emit dataChanged(index, index, {Qt::CheckStateRole});
  emit checksChanged();
  return true;
}

QVariant DbcMessagesModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  // Indexed by section, so the order must follow the Column enum.
  static constexpr std::string_view kHeaders[kColumns] = {msg::kDbcColId,    msg::kDbcColName,   msg::kDbcColLength,
                                                          msg::kDbcColCycle, msg::kDbcColSender, msg::kDbcColSignals,
                                                          msg::kDbcColReason};
  return toQ(texts_.message(kHeaders[section]));
}

Qt::ItemFlags DbcMessagesModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  // A message the gateway cannot carry is greyed: not enabled, no check box to tick.
  if (!(*messages_)[messageOfRow(index.row())].usable) return Qt::ItemIsSelectable;
  Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
  // Only the identifier column gets a check box.
  if (index.column() == kId) f |= Qt::ItemIsUserCheckable;
  return f;
}

// ---- DbcImportDialog

DbcImportDialog::DbcImportDialog(QWidget* parent, const TextTable& texts, MessageBoxes& messages)
    : KonfexDialog(parent, "TFImportDBC", texts), messages_(messages) {
  // Every option widget is a child of options_. named sets the object name and returns the widget.
  options_ = new QWidget(this);
  options_->setObjectName(QStringLiteral("P_Options"));
  const auto named = [](QWidget* w, const char* name) {
    w->setObjectName(QString::fromLatin1(name));
    return w;
  };
  filterLabel_ = new QLabel(options_);
  filter_ = new QLineEdit(options_);
  named(filter_, "E_Filter");
  filter_->setClearButtonEnabled(true);
  nodeLabel_ = new QLabel(options_);
  node_ = new QComboBox(options_);
  named(node_, "CB_Node");
  node_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  node_->setMinimumContentsLength(12);
  startLabel_ = new QLabel(options_);
  start_ = new QSpinBox(options_);
  named(start_, "E_Start");
  // The start position runs from byte 0 to kMaxByte - 1.
  start_->setRange(0, CanFramesEditor::kMaxByte - 1);
  allBytes_ = new QCheckBox(options_);
  named(allBytes_, "CB_AllBytes");
  sourceLabel_ = new QLabel(options_);
  source_ = new QSpinBox(options_);
  named(source_, "E_SourceAddress");
  // Source address and priority start at -1, shown as "-", which import turns into std::nullopt.
  source_->setRange(-1, 253);
  source_->setSpecialValueText(QStringLiteral("-"));
  priorityLabel_ = new QLabel(options_);
  priority_ = new QSpinBox(options_);
  named(priority_, "E_Priority");
  priority_->setRange(-1, 7);
  priority_->setSpecialValueText(QStringLiteral("-"));
  checkShown_ = new QPushButton(options_);
  named(checkShown_, "Btn_Check_Shown");
  uncheckShown_ = new QPushButton(options_);
  named(uncheckShown_, "Btn_Uncheck_Shown");
  chosen_ = new QLabel(options_);
  named(chosen_, "L_Chosen");
  warnings_ = new QLabel(options_);
  named(warnings_, "L_Warnings");
  // These buttons never become the default button, so Enter does not press them.
  for (QPushButton* b : {checkShown_, uncheckShown_}) b->setAutoDefault(false);

  // The first row holds filter, node, start and all bytes. The second holds the check buttons, the
  // chosen count, the J1939 fields and the warnings.
  auto* first = new QHBoxLayout;
  first->addWidget(filterLabel_);
  first->addWidget(filter_, 1);
  first->addSpacing(12);
  first->addWidget(nodeLabel_);
  first->addWidget(node_);
  first->addSpacing(12);
  first->addWidget(startLabel_);
  first->addWidget(start_);
  first->addSpacing(12);
  first->addWidget(allBytes_);
  auto* second = new QHBoxLayout;
  second->addWidget(checkShown_);
  second->addWidget(uncheckShown_);
  second->addSpacing(12);
  second->addWidget(chosen_);
  second->addStretch(1);
  second->addWidget(sourceLabel_);
  second->addWidget(source_);
  second->addWidget(priorityLabel_);
  second->addWidget(priority_);
  second->addSpacing(12);
  second->addWidget(warnings_);
  auto* rows = new QVBoxLayout(options_);
  rows->setContentsMargins(8, 4, 8, 4);
  rows->setSpacing(4);
  rows->addLayout(first);
  rows->addLayout(second);

  model_ = new DbcMessagesModel(this, texts);
  list_ = new QTableView(this);
  list_->setObjectName(QStringLiteral("ACG_Messages"));
  list_->setModel(model_);
  list_->setSelectionBehavior(QAbstractItemView::SelectRows);
  list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  list_->setWordWrap(false);
  list_->verticalHeader()->hide();
  // Fixed row heights and column widths: nothing is measured per row, so 5000 messages show at once.
  list_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  // Each row is one line of text plus 6 pixels.
  list_->verticalHeader()->setDefaultSectionSize(list_->fontMetrics().height() + 6);
  list_->horizontalHeader()->setStretchLastSection(true);

  // Each typed character filters the list again at once.
  connect(filter_, &QLineEdit::textChanged, model_, &DbcMessagesModel::setFilter);
  // Enter in the filter or the start position ends the typing, not the dialog.
  filter_->installEventFilter(this);
  start_->installEventFilter(this);
  // activated fires only on a user choice, so the clear and addItem calls in setSource do not
  // check messages by node.
  connect(node_, &QComboBox::activated, this, &DbcImportDialog::nodeChosen);
  connect(checkShown_, &QPushButton::clicked, this, [this] { model_->setShownChecked(true); });
  connect(uncheckShown_, &QPushButton::clicked, this, [this] { model_->setShownChecked(false); });
  connect(model_, &DbcMessagesModel::checksChanged, this, &DbcImportDialog::updateChosen);
  // OK only runs import; the dialog closes when import calls accept().
  connect(okButton_, &QPushButton::clicked, this, &DbcImportDialog::import);

  resize(kClientWidth, kClientHeight);
  setLang();
}

bool DbcImportDialog::eventFilter(QObject* watched, QEvent* event) {
  // Return or Enter in these two fields moves focus to the list and is consumed. Every other event
  // goes to the base class.
  if ((watched == filter_ || watched == start_) && event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
      list_->setFocus();
      return true;
    }
  }
  return KonfexDialog::eventFilter(watched, event);
}

void DbcImportDialog::setLang() {
  const auto m = [this](std::string_view key) { return toQ(texts_.message(key)); };
  setWindowTitle(m(msg::kDbcImportTitle));
  titleLabel_->setText(m(msg::kDbcImportTitle));
  titleLabel_->adjustSize();
  okButton_->setText(m(msg::kDbcImport));
  cancelButton_->setText(m(msg::kDbcCancel));
  filterLabel_->setText(m(msg::kDbcFilter));
  filter_->setPlaceholderText(m(msg::kDbcFilterHint));
  filter_->setToolTip(m(msg::kDbcFilterHint));
  nodeLabel_->setText(m(msg::kDbcNode));
  node_->setToolTip(m(msg::kDbcNodeHint));
  // Item 0 is the "all nodes" entry added by setSource.
  if (node_->count() > 0) node_->setItemText(0, m(msg::kDbcAllNodes));
  startLabel_->setText(m(msg::kDbcStart));
  allBytes_->setText(m(msg::kDbcAllBytes));
  allBytes_->setToolTip(m(msg::kDbcAllBytesHint));
  sourceLabel_->setText(m(msg::kDbcJ1939Source));
  source_->setToolTip(m(msg::kDbcJ1939SourceHint));
  priorityLabel_->setText(m(msg::kDbcJ1939Priority));
  priority_->setToolTip(m(msg::kDbcJ1939PriorityHint));
  checkShown_->setText(m(msg::kDbcCheckShown));
  uncheckShown_->setText(m(msg::kDbcUncheckShown));
  model_->headersChanged();
  // Widths fixed per language (nothing measured per row), each at least as wide as its header.
  const int widths[] = {120, 250, 60, 80, 120, 60};
  // The six widths cover the columns before kReason; the reason column takes the rest because the
  // last section stretches.
  for (int c = 0; c < DbcMessagesModel::kReason; ++c)
    list_->setColumnWidth(c, std::max(widths[c], list_->horizontalHeader()->sectionSizeHint(c)));
  updateChosen();
}

void DbcImportDialog::setSource(DbcFile file, const std::filesystem::path& name, const CanFramesEditor& table,
                                const CanFramesEditor* otherTable) {
  file_ = std::move(file);
  table_ = &table;
  otherTable_ = otherTable;
  result_ = {};
  setWindowTitle(toQ(texts_.message(msg::kDbcImportTitle)) + QStringLiteral(" - ") + toQ(utf8String(name.filename())));
  filter_->clear();
  // file_ is moved in before the model is pointed at its messages. Assigning file_ again would
  // require calling setMessages again.
  model_->setMessages(&file_.messages);
  node_->clear();
  node_->addItem(toQ(texts_.message(msg::kDbcAllNodes)));
  for (const std::string& n : file_.nodes) node_->addItem(toQ(n));
  // The source address and priority only for a file with J1939 messages.
  const bool j1939 =
      std::any_of(file_.messages.begin(), file_.messages.end(), [](const DbcMessage& m) { return m.j1939; });
  for (QWidget* w : std::initializer_list<QWidget*>{sourceLabel_, source_, priorityLabel_, priority_})
    w->setVisible(j1939);
  source_->setValue(-1);
  priority_->setValue(-1);
  if (file_.warnings.empty()) {
    warnings_->clear();
    warnings_->setToolTip({});
  } else {
    // The label shows only the count; the tooltip lists the first kWarningsInHint notes.
    warnings_->setText(toQ(file_.warnings.size() == 1
                               ? texts_.message(msg::kDbcOneWarning)
                               : texts_.message(msg::kDbcWarnings, {std::to_string(file_.warnings.size())})));
    QStringList lines;
    for (size_t i = 0; i < file_.warnings.size() && i < kWarningsInHint; ++i)
      lines << toQ(noteText(file_.warnings[i], texts_));
    if (file_.warnings.size() > kWarningsInHint) lines << QStringLiteral("…");
    warnings_->setToolTip(plainToolTip(lines.join(QLatin1Char('\n'))));
  }
  // Subtracting half the dialog's size from the centre of the screen's available area centres the
  // dialog.
  if (const QScreen* screen = QGuiApplication::primaryScreen())
    move(screen->availableGeometry().center() - rect().center());
}

void DbcImportDialog::layoutContent() {
  // From top to bottom: the title strip, the fixed-height option rows, then the list down to the
  // button panel.
  options_->setGeometry(0, kTitleHeight, width(), kOptionsHeight);
  list_->setGeometry(0, kTitleHeight + kOptionsHeight, width(),
                     height() - kTitleHeight - kOptionsHeight - kButtonPanelHeight);
}

void DbcImportDialog::nodeChosen() {
  // "All nodes" (index 0), or no choice at all (-1), checks every message through a predicate that
  // accepts all.
  if (node_->currentIndex() <= 0) {
    model_->checkOnly([](const DbcMessage&) { return true; });
    return;
  }
  const std::string node = fromQ(node_->currentText());
  // Which messages a node takes depends on the table's direction. Receive is used when no table is
  // set yet.
  const auto direction = table_ != nullptr ? table_->direction() : CanFramesEditor::Direction::Receive;
  model_->checkOnly([&](const DbcMessage& m) { return nodeTakes(m, node, direction); });
}

void DbcImportDialog::updateChosen() {
  // The count is checked messages against all messages of the file, not against the shown rows.
  chosen_->setText(toQ(texts_.message(
      msg::kDbcChosen, {std::to_string(model_->checkedMessages().size()), std::to_string(file_.messages.size())})));
}

// All or nothing: when the chosen messages do not fit, the user is told which one, and the dialog stays
// open to choose fewer or another start position.
void DbcImportDialog::import() {
  // Without a target table, OK does nothing.
  if (table_ == nullptr) return;
  std::vector<NewFrame> frames;
  const std::optional<uint8_t> source =
      source_->value() >= 0 ? std::optional<uint8_t>(static_cast<uint8_t>(source_->value())) : std::nullopt;
  const std::optional<int> priority = priority_->value() >= 0 ? std::optional<int>(priority_->value()) : std::nullopt;
  // A J1939 message keeps its identifier unless at least one of source address and priority is
  // set, and then it is rewritten.
  for (const size_t i : model_->checkedMessages()) {
    frames.push_back(frameFromDbc(file_.messages[i], allBytes_->isChecked()));
    if (file_.messages[i].j1939) frames.back().id = rewriteJ1939(frames.back().id, source, priority);
  }
  // The other table is passed so its positions count as taken. result_ is kept for the caller
  // through result().
  result_ = importFrames(*table_, frames, start_->value(), otherTable_);
  if (result_.error) {
    messages_.error(noteText(*result_.error, texts_));
    return;
  }
  // When no frame was added, the summary is shown as an error and the dialog stays open.
  if (result_.added.empty()) {
    messages_.error(summary());
    return;
  }
  accept();
}

std::string DbcImportDialog::summary() const {
  // Each list in the summary shows at most kSummaryLines entries; the rest are only counted.
  return importSummary(result_, texts_, kSummaryLines);
}

}  // namespace konfex

#include "gui/editors/eds_dialog.h"

#include <algorithm>

#include <QCheckBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QTableView>
#include <QTimer>

#include "core/candb/canopen.h"
#include "core/enip/eds_library.h"
#include "core/io/files.h"
#include "core/io/text.h"
#include "core/lang/messages.h"
#include "core/lang/text_ids.h"
#include "gui/app/qt_text.h"

namespace konfex {

namespace {

constexpr int kClientWidth = 1150;
constexpr int kClientHeight = 337;
constexpr int kCloseDelayMs = 10;

}  // namespace

EdsGridModel::EdsGridModel(QObject* parent, const TextTable& texts) : QAbstractTableModel(parent), texts_(texts) {
  rows_.resize(1);
}

void EdsGridModel::setConnections(const std::vector<ConnData>& list) {
  beginResetModel();
  rows_.clear();
  for (const ConnData& c : list) rows_.push_back(edsGridTexts(c));
  if (rows_.empty()) rows_.resize(1);
  endResetModel();
}

const std::array<std::string, kEdsGridColumns>& EdsGridModel::rowTexts(int row) const {
  return rows_.at(static_cast<size_t>(row));
}

void EdsGridModel::headersChanged() {
  emit headerDataChanged(Qt::Horizontal, 0, kEdsGridColumns - 1);
}

int EdsGridModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int EdsGridModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : kEdsGridColumns;
}

QVariant EdsGridModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::ToolTipRole)) return {};
  const std::string& text = rows_[static_cast<size_t>(index.row())][static_cast<size_t>(index.column())];
  if (role == Qt::ToolTipRole) return text.empty() ? QVariant() : QVariant(plainToolTip(text));
  return toQ(text);
}

QVariant EdsGridModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};  // headers show no hint
  return toQ(texts_[txt::kEdsFirstHeader + section]);
}

Qt::ItemFlags EdsGridModel::flags(const QModelIndex& index) const {
  return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}

EdsDialog::EdsDialog(QWidget* parent, const TextTable& texts, MessageBoxes& messages)
    : KonfexDialog(parent, "TFEtherNEtIP_EDS", texts), messages_(messages) {
  model_ = new EdsGridModel(this, texts);
  grid_ = new QTableView(this);
  grid_->setObjectName(QStringLiteral("ACG"));
  grid_->setModel(model_);
  grid_->setSelectionBehavior(QAbstractItemView::SelectRows);
  grid_->setSelectionMode(QAbstractItemView::SingleSelection);
  grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  grid_->verticalHeader()->hide();  // no fixed column
  grid_->horizontalHeader()->setStretchLastSection(true);
  // The whole row is always selected: bold headers of selected columns would only widen every header.
  grid_->horizontalHeader()->setHighlightSections(false);
  // Enter and a double click on a row choose it, as OK does.
  grid_->installEventFilter(this);
  connect(grid_, &QTableView::doubleClicked, this, [this](const QModelIndex& index) {
    if (index.isValid()) okButton_->click();
  });

  closeTimer_ = new QTimer(this);
  closeTimer_->setObjectName(QStringLiteral("TClose"));
  closeTimer_->setSingleShot(true);
  closeTimer_->setInterval(kCloseDelayMs);
  connect(closeTimer_, &QTimer::timeout, this, &EdsDialog::closeTimerFired);
  connect(okButton_, &QPushButton::clicked, this, &QDialog::accept);

  keep_ = new QCheckBox(buttonPanel_);
  keep_->setObjectName(QStringLiteral("CB_Keep_EDS"));
  keep_->setFocusPolicy(Qt::TabFocus);  // the rows keep the keys
  keep_->hide();
  static_cast<QHBoxLayout*>(buttonPanel_->layout())->addWidget(keep_);

  resize(kClientWidth, kClientHeight);
  setLang();
}

void EdsDialog::setAdapter(std::string address, std::string product) {
  adapterAddress_ = std::move(address);
  adapterProduct_ = std::move(product);
  setLang();
}

void EdsDialog::setLang() {
  setFrameTexts(txt::kEdsSelectionFrame);
  // Adding several browsed adapters asks once for each: the caption says which one this is.
  if (!adapterAddress_.empty())
    setWindowTitle(windowTitle() + QStringLiteral(" \u2013 ") +
                   toQ(texts_.message(msg::kEdsForAdapter, {adapterAddress_, adapterProduct_})));
  keep_->setText(toQ(texts_.message(msg::kEdsKeep)));
  keep_->setToolTip(toQ(texts_.message(msg::kEdsKeepHint)));
  model_->headersChanged();
  fitColumns();
}

void EdsDialog::fitColumns() {
  // A long name or help string widens its column only so far; its hint shows the whole text.
  constexpr int kWidestCell = 320;
  QHeaderView* header = grid_->horizontalHeader();
  grid_->ensurePolished();
  for (int c = 0; c < kEdsGridColumns; ++c)
    grid_->setColumnWidth(
        c, std::max(header->sectionSizeHint(c),
                    std::min(static_cast<QAbstractItemView*>(grid_)->sizeHintForColumn(c), kWidestCell)));
}

void EdsDialog::layoutContent() {
  grid_->setGeometry(0, kTitleHeight, width(), height() - kTitleHeight - kButtonPanelHeight);
}

void EdsDialog::showEvent(QShowEvent* event) {
  KonfexDialog::showEvent(event);
  // A window restored by the system is no new showing: the file is not decoded again, the row stays.
  if (event->spontaneous()) return;
  if (const QScreen* screen = QGuiApplication::primaryScreen())
    move(screen->availableGeometry().center() - rect().center());
  // Every showing decodes the file anew; nothing of an earlier import survives.
  list_ = readEdsFile(fileName_);
  keep_->setChecked(false);
  keep_->setVisible(!libraryFolder_.empty() && !list_.empty() && !isInEdsLibrary(libraryFolder_, fileName_));
  showDataInGrid();
  // The keys act on the rows at once: arrows move the choice, Enter takes it.
  grid_->setFocus(Qt::OtherFocusReason);
}

bool EdsDialog::eventFilter(QObject* watched, QEvent* event) {
  if (watched == grid_ && event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
      if (!list_.empty()) okButton_->click();
      return true;
    }
  }
  return KonfexDialog::eventFilter(watched, event);
}

void EdsDialog::done(int result) {
  closeTimer_->stop();  // closed by the user before the message came: no message for a hidden dialog
  KonfexDialog::done(result);
}

void EdsDialog::showDataInGrid() {
  model_->setConnections(list_);
  fitColumns();
  if (list_.empty()) {
    // The message comes once the dialog is on the screen, then the dialog closes with Cancel.
    closeTimer_->start();
    return;
  }
  grid_->selectRow(preselected_ < list_.size() ? static_cast<int>(preselected_) : 0);
  preselected_ = 0;  // for this showing only
}

void EdsDialog::closeTimerFired() {
  closeTimer_->stop();
  // A CANopen description holds no connection either: the user is told where it goes instead.
  std::string text = texts_[txt::kEdsNoConnection];
  try {
    if (descriptionKind(decodeTextFile(readFile(fileName_))) == DescriptionKind::CanOpen)
      text = texts_.message(msg::kEdsIsCanOpen, {utf8String(fileName_.filename())});
  } catch (const FileError&) {
  }
  messages_.error(text);
  reject();
}

std::optional<size_t> EdsDialog::selectedIndex() const {
  if (list_.empty()) return std::nullopt;
  const QModelIndexList selected = grid_->selectionModel()->selectedRows();
  const int row = selected.isEmpty() ? grid_->currentIndex().row() : selected.front().row();
  return row >= 0 && static_cast<size_t>(row) < list_.size() ? static_cast<size_t>(row) : 0;
}

bool EdsDialog::keepInLibrary() const {
  return !keep_->isHidden() && keep_->isChecked();  // the dialog itself is hidden by now
}

std::array<std::string, kEdsGridColumns> EdsDialog::selectedTexts() const {
  if (list_.empty()) return {};
  int row = grid_->currentIndex().row();
  const QModelIndexList selected = grid_->selectionModel()->selectedRows();
  if (!selected.isEmpty()) row = selected.front().row();
  return model_->rowTexts(row < 0 ? 0 : row);
}

}  // namespace konfex

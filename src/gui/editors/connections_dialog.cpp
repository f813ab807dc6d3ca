/*
 * The dialog behind the EtherNet/IP master table, built on TableDialog with four extra buttons and
 * a bottom panel that starts hidden. Import EDS and Browse work the same way: they copy grid rows,
 * overwrite some of their cells, and hand the rows to writeRows as one named step, so only the
 * grid changes. Test Connections plans rows with enip::planConnections and starts the
 * ConnectionTestPanel, whose results come back as cell marks and whose fit requests rewrite a
 * single cell. Watch Inputs closes any earlier watch window before it opens a new one, and hiding
 * the dialog cancels the panel and closes that window.
 */
#include "gui/editors/connections_dialog.h"

#include <algorithm>
#include <vector>

#include <QItemSelectionModel>
#include <QMenu>
#include <QPushButton>

#include "core/editors/eds.h"
#include "core/enip/browse.h"
#include "core/enip/connection.h"
#include "core/enip/eds_library.h"
#include "core/io/text.h"
#include "core/lang/messages.h"
#include "core/lang/text_ids.h"
#include "gui/app/qt_text.h"
#include "gui/editors/eds_dialog.h"
#include "gui/enip/browse_dialog.h"
#include "gui/enip/connection_test_panel.h"
#include "gui/enip/watch_inputs_window.h"

namespace konfex {

namespace {

constexpr TableTexts kTexts{800, 801, 802, 803, 804, 805, 806, 807, 808, 809, 810, 811, 812, 813};

// Joins row numbers with ", ": {2, 5, 7} gives "2, 5, 7", and an empty vector gives an empty
// string. The Test Selected menu entry shows this text.
std::string rowList(const std::vector<int>& rows) {
  std::string text;
  for (const int r : rows) text += (text.empty() ? "" : ", ") + std::to_string(r);
  return text;
}

// The cells Import EDS and Add to Table look at to find free rows; views into the grid.
std::vector<EdsImportRow> importRows(const Grid& grid) {
  // Grid rows are 1-based, so element i of the result describes row i + 1, and callers rely on
  // that order.
  std::vector<EdsImportRow> rows;
  for (int r = 1; r <= grid.rowCount(); ++r)
    rows.push_back({grid.cell(r, ConnectionsEditor::kIpAddress), grid.cell(r, ConnectionsEditor::kInstanceTO)});
  return rows;
}

}  // namespace

ConnectionsDialog::ConnectionsDialog(QWidget* parent, AppState& state, const TextTable& texts, MessageBoxes& messages,
                                     const ItemLists& items, FilePicker* filePicker,
                                     std::function<EdsDialog&()> edsDialog, EnipRunner::Options enip)
    : TableDialog(parent, "TFEtherNetIP_Master_Access", "ACG", state, texts, messages, items,
                  std::make_unique<ConnectionsEditor>(), &ProjectPaths::connections, kTexts, QSize(1180, 337)),
      filePicker_(filePicker),
      edsDialog_(std::move(edsDialog)),
      enip_(std::move(enip)) {
  // After Import EDS and Browse, focus goes back to the grid through returnFocus. Test Connections
  // has no click handler; its menu opens instead.
  importButton_ = addButton("Btn_Import_EDS");
  connect(importButton_, &QPushButton::clicked, this, [this] {
    importEds();
    returnFocus();
  });
  browseButton_ = addButton("Btn_Browse");
  connect(browseButton_, &QPushButton::clicked, this, [this] {
    browse();
    returnFocus();
  });
  browse_ = new BrowseDialog(this, texts_, messages_);
  testButton_ = addButton("Btn_Test_Connections");
  testMenu_ = new QMenu(testButton_);
  testMenu_->setObjectName(QStringLiteral("M_Test_Connections"));
  // The menu is rebuilt on each aboutToShow, so its counts and enabled states follow the grid and
  // selection of that moment.
  connect(testMenu_, &QMenu::aboutToShow, this, &ConnectionsDialog::fillTestMenu);
  testButton_->setMenu(testMenu_);
  watchButton_ = addButton("Btn_Watch_Inputs");
  connect(watchButton_, &QPushButton::clicked, this, [this] { watchInputs(); });

  // The panel stays hidden until the first test. Its results refresh the marks through
  // updateMarks, and its fit requests carry a row, column and value to fit.
  panel_ = new ConnectionTestPanel(this, texts_, enip_);
  panel_->hide();
  setBottomPanel(panel_);
  connect(panel_, &ConnectionTestPanel::resultsChanged, this, &ConnectionsDialog::updateMarks);
  connect(panel_, &ConnectionTestPanel::fitRequested, this, &ConnectionsDialog::fit);
  // Ten rows and their headers fit the client height without scrolling.
  gridView().setCompactRows();
  // setLang sets the text of every button, the browse dialog and the panel, so it can only run
  // once all of them exist.
  setLang();
}

ConnectionsDialog::~ConnectionsDialog() = default;

void ConnectionsDialog::setLang() {
  TableDialog::setLang();
  importButton_->setText(toQ(texts_[txt::kImportEds]));
  importButton_->setToolTip(toQ(texts_[txt::kImportEdsHint]));
  browseButton_->setText(toQ(texts_.message(msg::kBrowseButton)));
  browseButton_->setToolTip(toQ(texts_.message(msg::kBrowseButtonHint)));
  browse_->setLang();
  testButton_->setText(toQ(texts_.message(msg::kConnTestButton)));
  testButton_->setToolTip(toQ(texts_.message(msg::kConnTestHint)));
  watchButton_->setText(toQ(texts_.message(msg::kWatchButton)));
  watchButton_->setToolTip(toQ(texts_.message(msg::kWatchHint)));
  panel_->setLang();
  // watch_ is a QPointer: it is null before the first window and after a window deleted itself on
  // close.
  if (watch_) watch_->setLang();
}

void ConnectionsDialog::modelToControls() {
  // Results of an earlier showing belong to a table that was closed.
  panel_->clear();
  if (!panel_->isHidden()) {
    panel_->hide();
    resize(width(), height() - panel_->sizeHint().height());
  }
  TableDialog::modelToControls();
}

void ConnectionsDialog::hideEvent(QHideEvent* event) {
  // Neither a running test nor a live watch goes on after the dialog is hidden.
  panel_->cancel();
  if (watch_) watch_->close();
  TableDialog::hideEvent(event);
}

std::vector<CellMark> ConnectionsDialog::resultMarks() {
  // The panel gets the current grid first, so the marks match the rows as they stand now.
  panel_->gridChanged(editor().grid());
  return panel_->marks(editor().grid());
}

std::vector<int> ConnectionsDialog::selectedRows() {
  std::vector<int> rows;
  // A row with several selected cells appears several times, and the current cell's row is added
  // as well. Sorting and std::unique reduce this to distinct rows: cells in rows 3, 3 and 5 plus
  // current row 3 give {3, 5}.
  for (const QModelIndex& i : gridView().selectionModel()->selectedIndexes()) rows.push_back(GridModel::dataRow(i));
  rows.push_back(gridView().selectedRow());
  std::sort(rows.begin(), rows.end());
  rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
  return rows;
}

void ConnectionsDialog::fillTestMenu() {
  testMenu_->clear();
  // Committing first makes a half-typed cell count in both plans. The "all" entry counts every row
  // planned from the whole grid. The "selected" entry lists only those selected rows that planning
  // keeps, and each entry is disabled when its list is empty.
  gridView().commitEdit();
  const std::vector<enip::RowPlan> all = enip::planConnections(editor().grid());
  const std::vector<int> selected = selectedRows();
  std::vector<int> testable;
  for (const enip::RowPlan& p : enip::planConnections(editor().grid(), selected)) testable.push_back(p.row);
  QAction* a = testMenu_->addAction(toQ(texts_.message(msg::kConnTestAll, {std::to_string(all.size())})));
  a->setObjectName(QStringLiteral("Act_Test_All"));
  a->setEnabled(!all.empty());
  connect(a, &QAction::triggered, this, [this] { testConnections(false); });
  QAction* s = testMenu_->addAction(toQ(texts_.message(msg::kConnTestSelected, {rowList(testable)})));
  s->setObjectName(QStringLiteral("Act_Test_Selected"));
  s->setEnabled(!testable.empty());
  connect(s, &QAction::triggered, this, [this] { testConnections(true); });
}

bool ConnectionsDialog::testConnections(bool selectedOnly) {
  gridView().commitEdit();
  std::vector<int> only;
  if (selectedOnly) only = selectedRows();
  // The panel gets the EDS library folder before start uses it. When start refuses, the user sees
  // the reason and the panel stays as it was.
  panel_->setLibraryFolder(edsLibraryFolder(state_.folders().program));
  if (!panel_->start(editor().grid(), only)) {
    messages_.warning(texts_.message(msg::kConnTestNothing));
    return false;
  }
  // The first time the panel is shown, the dialog grows by the panel's height unless it is
  // maximized, and layoutContent places the panel.
  if (panel_->isHidden()) {
    panel_->show();
    if (!isMaximized()) resize(width(), height() + panel_->sizeHint().height());
    layoutContent();
  }
  return true;
}

void ConnectionsDialog::fit(int row, int column, uint32_t value) {
  gridView().commitEdit();
  std::vector<std::string> texts = editor().grid().copyRow(row);
  // column is 1-based, so column 3 writes texts[2].
  texts[static_cast<size_t>(column - 1)] = std::to_string(value);
  // A default ConnectionsEditor is built only to read that column's header for the name of the
  // step. simplified() collapses the header's line breaks and runs of spaces.
  const ConnectionsEditor layout;
  const QString name = toQ(texts_.message(
      msg::kConnTestFitStep, {toQ(texts_[layout.grid().column(column).header]).simplified().toStdString()}));
  writeRows({{row, std::move(texts)}}, name);
}

WatchInputsWindow* ConnectionsDialog::watchInputs() {
  gridView().commitEdit();
  const int row = gridView().selectedRow();
  // The current row is planned on its own, as a one-element selection.
  const int rowsOnly[] = {row};
  const std::vector<enip::RowPlan> plans = enip::planConnections(editor().grid(), rowsOnly);
  // There are three refusals, each with a warning and nullptr: the row is not planned, it has a
  // problem instead of a plan, or its outputs have no idle form.
  if (plans.empty()) {
    messages_.warning(texts_.message(msg::kWatchNotListed, {std::to_string(row)}));
    return nullptr;
  }
  const enip::RowPlan& p = plans.front();
  if (!p.plan) {
    // A RowTest is built only so that describe produces the same details text as the test results.
    RowTest t;
    t.row = row;
    t.problem = p.problem;
    messages_.warning(texts_.message(msg::kWatchNotOpened, {std::to_string(row), describe(t, texts_).details}));
    return nullptr;
  }
  if (!p.plan->outputsHaveIdleForm()) {
    messages_.warning(texts_.message(msg::kWatchModeless, {std::to_string(row)}));
    return nullptr;
  }
  if (watch_) watch_->close();
  watch_ = new WatchInputsWindow(this, texts_, enip_, *p.plan);
  // WA_DeleteOnClose frees the window when the user closes it, which also nulls watch_.
  watch_->setAttribute(Qt::WA_DeleteOnClose);
  watch_->show();
  watch_->raise();
  watch_->activateWindow();
  return watch_;
}

// Only the grid changes: the file is written when the user confirms the table with OK.
void ConnectionsDialog::importEds() {
  // Without a file picker, Import EDS does nothing. The picker opens in the EDS library folder.
  if (filePicker_ == nullptr) return;
  gridView().commitEdit();
  const std::filesystem::path library = edsLibraryFolder(state_.folders().program);
  const auto chosen = filePicker_->openFileIn(kEdsFilter, library);
  if (!chosen) return;
  EdsDialog& eds = edsDialog_();
  eds.setFileName(*chosen);
  eds.setLibraryFolder(library);
  if (eds.exec() != QDialog::Accepted) return;
  if (eds.keepInLibrary()) {
    const EdsAddResult kept = addToEdsLibrary(library, *chosen);
    // A failure to keep the file in the library is only reported; the import still goes on.
    if (kept.outcome == EdsAddOutcome::Failed)
      messages_.error(edsAddText(texts_, utf8String(chosen->filename()), kept));
  }

  Grid& grid = editor().grid();
  const int target = edsImportTargetRow(importRows(grid));
  // 0 means that no row is free to receive the import, and nothing is written.
  if (target == 0) return;
  const auto texts = eds.selectedTexts();
  RowWrite write{target, grid.copyRow(target)};
  // tableColumn is 1-based and selectionColumn 0-based: a copy with tableColumn 5 and
  // selectionColumn 2 puts texts[2] into write.texts[4].
  for (const EdsImportCopy& copy : kEdsImportCopies)
    write.texts[static_cast<size_t>(copy.tableColumn - 1)] = texts[static_cast<size_t>(copy.selectionColumn)];
  writeRows({write}, importButton_->text());
}

void ConnectionsDialog::browse() {
  gridView().commitEdit();
  const Grid& grid = editor().grid();
  std::vector<std::string> addresses;
  // The addresses of all rows are passed in row order. The library is loaded again on each Browse,
  // so files added since the last Browse are found.
  for (int r = 1; r <= grid.rowCount(); ++r) addresses.push_back(grid.cell(r, ConnectionsEditor::kIpAddress));
  browse_->prepare(loadEdsLibrary(edsLibraryFolder(state_.folders().program)), std::move(addresses));
  if (browse_->exec() != QDialog::Accepted) return;
  addFromBrowse(browse_->chosen(), browse_->library());
}

void ConnectionsDialog::addFromBrowse(const std::vector<BrowseAnswer>& answers, const EdsLibrary& library) {
  Grid& grid = editor().grid();
  const std::vector<EdsImportRow> rows = importRows(grid);
  // The free rows are computed once. writes.size() is both the number of rows used so far and the
  // index of the next free row. An answer skipped by Cancel uses no row.
  const std::vector<int> free = freeTableRows(rows);
  std::vector<RowWrite> writes;
  std::string left;
  for (const BrowseAnswer& answer : answers) {
    const std::string address = ipv4Text(answer.address);
    // With 2 free rows and 3 answers, the first two are written and the third address goes into
    // one warning at the end.
    if (writes.size() >= free.size()) {
      left += (left.empty() ? "" : ", ") + address;
      continue;
    }
    BrowseAddition addition{address, std::nullopt, {}, std::nullopt, answer.identity.productName};
    const enip::Identity& id = answer.identity;
    // The library EDS is matched by vendor, product code and major revision. Without a match, or
    // when it has no connections, the row gets only the address and product name.
    if (const EdsLibraryFile* eds = findLibraryEds(library, id.vendorId, id.productCode, id.revisionMajor)) {
      const EdsReadResult read = readEdsDescription(eds->path);
      if (!read.connections.empty()) {
        // The selection of Import EDS, with the first exclusive owner chosen already; Cancel skips the adapter.
        EdsDialog& dialog = edsDialog_();
        dialog.setFileName(eds->path);
        dialog.setLibraryFolder({});
        dialog.setPreselected(preselectedConnection(read.connections));
        dialog.setAdapter(address, id.productName);
        const int chosen = dialog.exec();
        dialog.setAdapter({}, {});  // Import EDS chooses for no adapter
        if (chosen != QDialog::Accepted) continue;
        const auto index = dialog.selectedIndex();
        // A cancelled selection, no selection, or an index past the list skips the whole adapter,
        // not just its connection values.
        if (!index || *index >= read.connections.size()) continue;
        const ConnData& connection = read.connections[*index];
        addition.connection = connection;
        addition.sizes = edsConnectionSizes(read.sections, connection);
        addition.rpiMicroseconds = edsDefaultRpiMicroseconds(read.sections, connection);
      }
    }
    const int row = free[writes.size()];
    RowWrite write{row, grid.copyRow(row)};
    applyBrowseAddition(write.texts, addition);
    writes.push_back(std::move(write));
  }
  // All additions go into a single writeRows call, so they form one undo step named after the
  // Browse button.
  if (!writes.empty()) writeRows(writes, browseButton_->text());
  if (!left.empty()) messages_.warning(texts_.message(msg::kBrowseNoFreeRow, {left}));
}

}  // namespace konfex

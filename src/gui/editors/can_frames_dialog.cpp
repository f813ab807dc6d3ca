/*
 * Builds the receive or send CAN frame table dialog on TableDialog, chosen by direction, and adds
 * the Data Map, Bus Monitor, Import DBC and Import CANopen buttons. The two imports and
 * learnFrames all end in writeRows, which changes only the grid. Each of them also loads the other
 * direction's saved table through savedOtherTable and passes it along with this table. The Bus
 * Monitor and import buttons stay hidden until setBusMonitor or setFilePicker gives them something
 * to call. The Data Map window is a child found again by its object name; its double clicks come
 * back through mapCellOf to make a byte cell current.
 */
#include "gui/editors/can_frames_dialog.h"

#include <QPushButton>

#include "core/image/data_map.h"
#include "core/io/files.h"
#include "core/io/text.h"
#include "core/lang/messages.h"
#include "gui/app/qt_text.h"
#include "gui/editors/canopen_import_dialog.h"
#include "gui/editors/dbc_import_dialog.h"
#include "gui/map/data_map_widget.h"
#include "gui/map/data_map_window.h"

namespace konfex {

namespace {

// The texts of each direction's table, handed to TableDialog by the constructor.
constexpr TableTexts kReceiveTexts{1400, 1401, 1402, 1403, 1404, 1405, 1406, 1407, 1423, 1424, 1425, 1426, 1427, 1428};
constexpr TableTexts kSendTexts{1300, 1301, 1302, 1303, 1304, 1305, 1306, 1307, 1325, 1326, 1327, 1328, 1329, 1330};

bool receives(CanFramesDialog::Direction direction) {
  return direction == CanFramesDialog::Direction::Receive;
}

}  // namespace

// The direction picks the form name, grid name, editor direction, project file, texts and size;
// the send table is wider (1100 against 1010).
CanFramesDialog::CanFramesDialog(QWidget* parent, Direction direction, AppState& state, const TextTable& texts,
                                 MessageBoxes& messages, const ItemLists& items)
    : TableDialog(parent, receives(direction) ? "TFReceiveCAN" : "TFTransmitCAN",
                  receives(direction) ? "ACG_CAN_Receive" : "ACG_CAN_Transmit", state, texts, messages, items,
                  std::make_unique<CanFramesEditor>(direction),
                  receives(direction) ? &ProjectPaths::receiveFrames : &ProjectPaths::sendFrames,
                  receives(direction) ? kReceiveTexts : kSendTexts,
                  receives(direction) ? QSize(1010, 337) : QSize(1100, 337)) {
  mapButton_ = addButton("Btn_Data_Map");
  mapButton_->setIcon(dataMapIcon());
  connect(mapButton_, &QPushButton::clicked, this, &CanFramesDialog::showDataMap);
  busMonitorButton_ = addButton("Btn_Bus_Monitor");
  // Hidden until setBusMonitor supplies an opener.
  busMonitorButton_->hide();
  connect(busMonitorButton_, &QPushButton::clicked, this, [this] {
    // The opener receives this dialog itself; with none set, the click does nothing.
    if (openBusMonitor_) openBusMonitor_(*this);
  });
  dbcButton_ = addButton("Btn_Import_DBC");
  // Hidden until setFilePicker gives a picker; both import buttons follow it.
  dbcButton_->hide();
  connect(dbcButton_, &QPushButton::clicked, this, [this] {
    // returnFocus runs after every outcome of the import, including a cancel or an error.
    importDbc();
    returnFocus();
  });
  canOpenButton_ = addButton("Btn_Import_CANopen");
  canOpenButton_->hide();
  connect(canOpenButton_, &QPushButton::clicked, this, [this] {
    importCanOpen();
    returnFocus();
  });
  // Labels the new buttons; setLang's null checks return early for any call made before they
  // existed.
  setLang();
}

void CanFramesDialog::setLang() {
  TableDialog::setLang();
  if (mapButton_ == nullptr) return;  // not yet made
  mapButton_->setText(toQ(texts_.message(msg::kMapButton)));
  mapButton_->setToolTip(toQ(texts_.message(msg::kMapButtonHint)));
  if (busMonitorButton_ == nullptr) return;
  busMonitorButton_->setText(toQ(texts_.message(msg::kBusMonitor)));
  busMonitorButton_->setToolTip(toQ(texts_.message(msg::kBusMonitorHint)));
  if (dbcButton_ == nullptr) return;
  dbcButton_->setText(toQ(texts_.message(msg::kDbcImportButton)));
  dbcButton_->setToolTip(toQ(texts_.message(msg::kDbcImportHint)));
  if (canOpenButton_ == nullptr) return;
  canOpenButton_->setText(toQ(texts_.message(msg::kCoImportButton)));
  canOpenButton_->setToolTip(toQ(texts_.message(msg::kCoImportHint)));
}

void CanFramesDialog::setFilePicker(FilePicker* picker) {
  filePicker_ = picker;
  dbcButton_->setVisible(filePicker_ != nullptr);
  canOpenButton_->setVisible(filePicker_ != nullptr);
}

// Only the grid changes: the file is written when the user confirms the table with OK.
void CanFramesDialog::importDbc() {
  // Without a picker there is nothing to do; the button is hidden then.
  if (filePicker_ == nullptr) return;
  // Commits a cell still being typed in, so the import sees the grid as it stands.
  gridView().commitEdit();
  const auto chosen = filePicker_->openFile(texts_.message(msg::kDbcFileFilter));
  if (!chosen) return;
  DbcFile file;
  try {
    file = readDbcFile(*chosen);
  } catch (const FileError& e) {
    messages_.error(texts_.message(msg::kDbcNotRead, {utf8String(*chosen), e.reason()}));
    return;
  }
  // A readable file without messages is refused before the selection dialog opens.
  if (file.messages.empty()) {
    messages_.error(texts_.message(msg::kDbcNoMessages, {utf8String(*chosen)}));
    return;
  }
  DbcImportDialog selection(this, texts_, messages_);
  // The other direction's table as saved is handed to the selection together with this one; the
  // unique_ptr keeps it alive until the selection dialog is done.
  const std::unique_ptr<CanFramesEditor> other = savedOtherTable(state_.projectPaths(), framesEditor().direction());
  selection.setSource(std::move(file), *chosen, framesEditor(), other.get());
  if (selection.exec() != QDialog::Accepted) return;
  // The chosen rows go in as one editing step, labelled with the button's text.
  writeRows(selection.result().rows, dbcButton_->text());
  // Skipped messages are worth a warning; a clean import is only reported.
  if (selection.result().skipped.empty())
    messages_.information(selection.summary());
  else
    messages_.warning(selection.summary());
}

void CanFramesDialog::importCanOpen() {
  if (filePicker_ == nullptr) return;
  gridView().commitEdit();
  const auto chosen = filePicker_->openFile(texts_.message(msg::kCoFileFilter));
  if (!chosen) return;
  CanOpenFile file;
  try {
    file = readCanOpenFile(*chosen);
  } catch (const CanOpenRefusal& e) {
    messages_.error(texts_.message(msg::kCoNotRead, {utf8String(*chosen), noteText(e.note(), texts_)}));
    return;
  } catch (const FileError& e) {
    messages_.error(texts_.message(msg::kCoNotRead, {utf8String(*chosen), e.reason()}));
    return;
  }
  CanOpenImportDialog selection(this, texts_, messages_);
  const std::unique_ptr<CanFramesEditor> other = savedOtherTable(state_.projectPaths(), framesEditor().direction());
  selection.setSource(std::move(file), *chosen, framesEditor(), other.get());
  // The check comes after setSource, which builds the list for this table's direction.
  if (!selection.hasPdos()) {
    messages_.error(texts_.message(msg::kCoNoPdos, {utf8String(*chosen)}));
    return;
  }
  if (selection.exec() != QDialog::Accepted) return;
  writeRows(selection.result().rows, canOpenButton_->text());
  // Reported the same way as Import DBC: a warning when anything was skipped, otherwise
  // information.
  if (selection.result().skipped.empty())
    messages_.information(selection.summary());
  else
    messages_.warning(selection.summary());
}

// An empty function hides the button again.
void CanFramesDialog::setBusMonitor(std::function<void(CanFramesDialog&)> open) {
  openBusMonitor_ = std::move(open);
  busMonitorButton_->setVisible(static_cast<bool>(openBusMonitor_));
}

ImportResult CanFramesDialog::learnFrames(const std::vector<NewFrame>& frames) {
  const std::unique_ptr<CanFramesEditor> other = savedOtherTable(state_.projectPaths(), framesEditor().direction());
  // Learned frames go in with start 0, and the other direction's saved table is passed as for the
  // imports.
  ImportResult result = importFrames(framesEditor(), frames, 0, other.get());
  const bool receive = framesEditor().direction() == Direction::Receive;
  // Nothing is written on an error or when no row came back.
  if (!result.error && !result.rows.empty()) {
    writeRows(result.rows, toQ(texts_.message(receive ? msg::kBusAddReceive : msg::kBusAddSend)));
    // The rows from the first added one to the last are selected.
    selectRows(result.added.front().row, result.added.back().row);
  }
  return result;
}

// Selects column 1 through the last column of the rows and makes the first row's COB-ID cell
// current without changing that selection. It scrolls to the last row, then the first, so the
// first row stays in view and as much of the range as fits is shown.
void CanFramesDialog::selectRows(int first, int last) {
  GridView& view = gridView();
  const GridModel& model = view.gridModel();
  const QModelIndex top = model.cellIndex(first, CanFramesEditor::kCobId);
  view.selectionModel()->select(
      QItemSelection(model.cellIndex(first, 1), model.cellIndex(last, model.columnCount() - 1)),
      QItemSelectionModel::ClearAndSelect);
  view.selectionModel()->setCurrentIndex(top, QItemSelectionModel::NoUpdate);
  view.scrollTo(model.cellIndex(last, CanFramesEditor::kCobId));
  view.scrollTo(top);
}

std::optional<Grid::Cell> CanFramesDialog::mapCellOf(int position) {
  // Null when the editor is not a frames editor.
  const auto* frames = dynamic_cast<const CanFramesEditor*>(&editor());
  if (frames == nullptr) return std::nullopt;
  const bool send = frames->direction() == Direction::Send;
  // Only an already open Data Map counts; none is opened here.
  auto* open = findChild<DataMapWindow*>(QStringLiteral("TFDataMap"));
  if (open == nullptr) return std::nullopt;
  const PositionUse* use = open->mapWidget().map().useOf(position);
  if (use == nullptr) return std::nullopt;
  // Send table: the rows that take the position; receive table: the rows that put it.
  const std::vector<ByteUse>& users = send ? use->takes : use->puts;
  // A receive position in conflict uses the first conflicting row; otherwise the first user's row
  // is used, or 0 when there is none. E.g. puts on rows 4 and 9 with the conflict listed as 9
  // first gives row 9.
  const int row = !send && use->conflict() ? use->conflictRows.front() : users.empty() ? 0 : users.front().row;
  for (const ByteUse& user : users)
    if (user.row == row) return Grid::Cell{row, frames->byteColumn(user.byte)};
  return std::nullopt;
}

void CanFramesDialog::showDataMap() {
  // One window per dialog; a second click brings it back.
  if (auto* open = findChild<DataMapWindow*>(QStringLiteral("TFDataMap"))) {
    open->refresh();
    open->raise();
    open->activateWindow();
    return;
  }
  gridView().commitEdit();
  MapWindowServices services = qtMapWindowServices(messages_);
  // The map window keeps its DBC files and CANopen nodes in the app state, so they outlast the
  // window.
  services.dbcMemory = &state_.mapDbcFiles;
  services.nodeMemory = &state_.mapCanOpenNodes;
  auto* window = new DataMapWindow(
      this, texts_, std::move(services), [this] { return mapProject(state_.projectPaths(), &editor()); },
      state_.activeFolder());
  // The window deletes itself on close; findChild then no longer finds it, and the next click
  // builds a new one.
  window->setAttribute(Qt::WA_DeleteOnClose);
  // The map asks for the editor whenever it needs the table; any cell being typed in is committed
  // first.
  window->reportEditing([this]() -> const TableEditor* {
    gridView().commitEdit();
    return &editor();
  });
  // A double click on a position: the editor comes to the front with that byte's cell current.
  window->followEditor([this](int position) {
    const auto cell = mapCellOf(position);
    // Grid rows count from 1: a row of 0 or one past the grid is ignored.
    if (!cell || cell->row < 1 || cell->row > editor().grid().rowCount()) return;
    const QModelIndex index = gridView().gridModel().cellIndex(cell->row, cell->col);
    gridView().setCurrentIndex(index);
    gridView().scrollTo(index, QAbstractItemView::PositionAtCenter);
    raise();
    activateWindow();
    gridView().setFocus();
  });
  // A window that has no map is deleted without being shown.
  if (!window->hasMap()) {
    delete window;
    return;
  }
  window->show();
}

}  // namespace konfex

#include "gui/editors/can_frames_dialog.h"

#include <QPushButton>

#include "core/image/data_map.h"
#include "gui/app/qt_text.h"
#include "gui/map/data_map_widget.h"
#include "gui/map/data_map_window.h"

namespace konfex {

namespace {

constexpr TableTexts kReceiveTexts{1400, 1401, 1402, 1403, 1404, 1405, 1406, 1407, 1423, 1424, 1425, 1426, 1427, 1428};
constexpr TableTexts kSendTexts{1300, 1301, 1302, 1303, 1304, 1305, 1306, 1307, 1325, 1326, 1327, 1328, 1329, 1330};

bool receives(CanFramesDialog::Direction direction) {
  return direction == CanFramesDialog::Direction::Receive;
}

}  // namespace

CanFramesDialog::CanFramesDialog(QWidget* parent, Direction direction, AppState& state, const TextTable& texts,
                                 MessageBoxes& messages, const ItemLists& items)
    : TableDialog(parent, receives(direction) ? "TFReceiveCAN" : "TFTransmitCAN",
                  receives(direction) ? "ACG_CAN_Receive" : "ACG_CAN_Transmit", state, texts, messages, items,
                  std::make_unique<CanFramesEditor>(direction),
                  receives(direction) ? &ProjectPaths::receiveFrames : &ProjectPaths::sendFrames,
                  receives(direction) ? kReceiveTexts : kSendTexts,
                  receives(direction) ? QSize(1010, 337) : QSize(1100, 337), true) {
  mapButton_ = addButton("Btn_Data_Map");
  mapButton_->setIcon(dataMapIcon());
  connect(mapButton_, &QPushButton::clicked, this, &CanFramesDialog::showDataMap);
  setLang();
}

void CanFramesDialog::setLang() {
  TableDialog::setLang();
  if (mapButton_ == nullptr) return;  // not yet made
  mapButton_->setText(toQ(texts_.message("MapButton")));
  mapButton_->setToolTip(toQ(texts_.message("MapButtonHint")));
}

int CanFramesDialog::mapRowOf(int position) {
  const auto* frames = dynamic_cast<const CanFramesEditor*>(&editor());
  const bool send = frames != nullptr && frames->direction() == Direction::Send;
  auto* open = findChild<DataMapWindow*>(QStringLiteral("TFDataMap"));
  if (open == nullptr) return 0;
  const PositionUse* use = open->mapWidget().map().useOf(position);
  if (use == nullptr) return 0;
  if (!send && use->conflict()) return use->conflictRows.front();
  const std::vector<ByteUse>& users = send ? use->takes : use->puts;
  return users.empty() ? 0 : users.front().row;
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
  auto* window = new DataMapWindow(
      this, texts_, qtMapWindowServices(messages_),
      [this] { return mapProject(state_.projectPaths(), &editor()); }, state_.activeFolder());
  window->setAttribute(Qt::WA_DeleteOnClose);
  window->followEditor([this](int position) {
    const int row = mapRowOf(position);
    if (row < 1 || row > editor().grid().rowCount()) return;
    const QModelIndex cell = gridView().gridModel().cellIndex(row, CanFramesEditor::kCobId);
    gridView().setCurrentIndex(cell);
    gridView().scrollTo(cell, QAbstractItemView::PositionAtCenter);
  });
  window->show();
}

}  // namespace konfex

// TFReceiveCAN and TFTransmitCAN: the CAN frames the gateway receives (CAN_Rec_Frames.xml) and sends
// (CAN_Send_Frames.xml), 512 rows each. The send table's hidden OnCMD column travels with every row
// operation but is never shown.
#pragma once

#include <functional>
#include <optional>
#include <vector>

#include "core/candb/frame_import.h"
#include "core/editors/editors.h"
#include "gui/editors/table_dialog.h"

namespace konfex {

class CanFramesDialog final : public TableDialog {
  Q_OBJECT

 public:
  using Direction = CanFramesEditor::Direction;

  CanFramesDialog(QWidget* parent, Direction direction, AppState& state, const TextTable& texts, MessageBoxes& messages,
                  const ItemLists& items);

  void setLang() override;
  // Data Map: the table as it stands with the other saved files, in a window beside the dialog; a double
  // click on a position there brings this dialog to the front with the byte cell that uses it current.
  void showDataMap();
  // The cell of the open map's position in this table: the byte cell of the first row that puts it (the
  // first of the rows in conflict), or for the send table the first row that takes it; nullopt when none.
  std::optional<Grid::Cell> mapCellOf(int position);

  CanFramesEditor& framesEditor() { return static_cast<CanFramesEditor&>(editor()); }
  // Bus Monitor: the button opens the monitor through `open`; without one the button is hidden.
  void setBusMonitor(std::function<void(CanFramesDialog&)> open);
  // Appends frames learned from the bus after the list, as one editing step; nothing when it reports an error.
  // The added rows are selected and scrolled into view.
  ImportResult learnFrames(const std::vector<NewFrame>& frames);
  // Import DBC: picks a CAN database through `picker`, lets the user choose its messages and writes them into
  // the grid as one editing step; without a picker the button is hidden.
  void setFilePicker(FilePicker* picker);
  void importDbc();
  // Import CANopen: the same for the PDOs of a CANopen device description (EDS or DCF file).
  void importCanOpen();

 private:
  void selectRows(int first, int last);

  QPushButton* mapButton_ = nullptr;
  QPushButton* busMonitorButton_ = nullptr;
  std::function<void(CanFramesDialog&)> openBusMonitor_;
  QPushButton* dbcButton_ = nullptr;
  QPushButton* canOpenButton_ = nullptr;
  FilePicker* filePicker_ = nullptr;
};

}  // namespace konfex

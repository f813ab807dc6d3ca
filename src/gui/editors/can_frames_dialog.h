// TFReceiveCAN and TFTransmitCAN: the CAN frames the gateway receives (CAN_Rec_Frames.xml) and sends
// (CAN_Send_Frames.xml), 512 rows each. The send table's hidden OnCMD column travels with every row
// operation but is never shown.
#pragma once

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
  // click on a position there makes the row of this table that uses it current.
  void showDataMap();
  // The row of this table a double click on `position` in the map goes to; 0 when none uses it.
  int mapRowOf(int position);

 private:
  QPushButton* mapButton_ = nullptr;
};

}  // namespace konfex

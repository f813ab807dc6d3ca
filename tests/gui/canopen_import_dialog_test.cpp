// Import CANopen in both CAN dialogs, driven as a user drives it: the button, the file picker, the PDO list
// with its node ID, heartbeat and check boxes, then the grid as one editing step.
#include <QAction>
#include <QCheckBox>
#include <QSpinBox>
#include <QTableView>

#include "editors_fixture.h"
#include "gui/editors/can_frames_dialog.h"

namespace konfex::test {
namespace {

namespace fs = std::filesystem;

// The device description that the scripted file picker returns in both tests.
const fs::path kDrive = fs::path(KONFEX_TEST_DATA) / "canopen" / "drive.eds";

// Reaches the two frame dialogs through the main window and reads tables back as text, so whole
// columns or rows can be compared at once.
class CanOpenImportTest : public EditorsTest {
 protected:
  CanFramesDialog& receive() { return static_cast<CanFramesDialog&>(window_->receiveFramesDialog()); }
  CanFramesDialog& send() { return static_cast<CanFramesDialog&>(window_->sendFramesDialog()); }

  // Returns the display text of one column, one entry per row in row order.
  static QStringList column(QTableView* list, int col) {
    QStringList texts;
    for (int r = 0; r < list->model()->rowCount(); ++r) texts << list->model()->index(r, col).data().toString();
    return texts;
  }
  // Starts at column 1, so column 0 is left out of every compared row.
  static QStringList row(GridView& view, int r) {
    QStringList texts;
    for (int c = 1; c < view.model()->columnCount(); ++c) texts << cell(&view, r, c);
    return texts;
  }
};

TEST_F(CanOpenImportTest, ReceiveTableTakesTheTpdosAndTheHeartbeatAsOneStep) {
  startWithConfiguration();
  CanFramesDialog& d = receive();
  d.show();
  GridView& v = d.gridView();
  // Set before the click, so the Import button's picker returns this file and no real dialog
  // opens.
  filePicker_.answer = kDrive;
  // The first lambda opens the modal dialog; the second runs while it is open.
  whileModal([&] { click(&d, "Btn_Import_CANopen"); },
             [&](QWidget* modal) {
               EXPECT_EQ(modal->objectName(), "TFImportCANopen");
               auto* list = find<QTableView>(modal, "ACG_PDOs");
               EXPECT_EQ(column(list, 1), (QStringList{"TPDO1", "TPDO2", "TPDO3", "TPDO4"}));
               // With node 1, TPDO1 reads 0x181; after the node ID becomes 5 below it reads 0x185,
               // so the list follows the spin box.
               EXPECT_EQ(column(list, 0), (QStringList{"0x181", "0x280", "0x381", "0x480"})) << "node 1 until changed";
               EXPECT_EQ(column(list, 6),
                         (QStringList{"", "not valid (COB-ID bit 31 set)", "needs a SYNC producer on the bus",
                                      "sent only on a remote request (transmission type 253)"}));
               // TPDO2's COB-ID has bit 31 set, so its row cannot be enabled or chosen.
               EXPECT_FALSE(list->model()->flags(list->model()->index(1, 0)) & Qt::ItemIsEnabled) << "greyed";
               EXPECT_NE(labelText(modal, "L_NMT").indexOf("NMT"), -1);
               find<QSpinBox>(modal, "E_Node")->setValue(5);
               EXPECT_EQ(column(list, 0)[0], "0x185");
               // Only TPDO1 and TPDO3 are chosen, which matches the two PDO rows in the summary
               // below.
               EXPECT_EQ(labelText(modal, "L_Chosen"), "2 of 4 PDOs chosen");
               find<QCheckBox>(modal, "CB_Heartbeat")->setChecked(true);
               // The first imported byte goes to position 20, and the rest follow on from it.
               find<QSpinBox>(modal, "E_Start")->setValue(20);
               click(modal, "Btn_OK");
             });
  EXPECT_EQ(filePicker_.filters, std::vector<std::string>{"CANopen device description (*.eds *.dcf *.EDS *.DCF)"});
  // TPDO1 has 6 bytes at positions 20-25, TPDO3 takes 26-27, and the heartbeat 0x705 has one byte
  // at 28.
  EXPECT_EQ(row(v, 1), (QStringList{"Y", "0x185", "2.0A (11 bits)", "6", "100", "20", "21", "22", "23", "24", "25", "",
                                    "", "Drive X TPDO1"}));
  EXPECT_EQ(row(v, 3), (QStringList{"Y", "0x705", "2.0A (11 bits)", "1", "300", "28", "", "", "", "", "", "", "",
                                    "Drive X Heartbeat"}));
  // Exactly one summary message lists every added row with its positions.
  ASSERT_EQ(messages_.shown.size(), 1u);
  EXPECT_EQ(messages_.shown[0].text,
            "Frames added: 3\n"
            "  row 1: 0x185 Drive X TPDO1, positions 20-25\n"
            "  row 2: 0x385 Drive X TPDO3, positions 26-27\n"
            "  row 3: 0x705 Drive X Heartbeat, positions 28");
  // A single Undo empties both row 1 and row 3, so the whole import was one editing step.
  find<QAction>(&d, "Act_Undo")->trigger();
  EXPECT_EQ(cell(&v, 1, 2), "");
  EXPECT_EQ(cell(&v, 3, 2), "");
}

TEST_F(CanOpenImportTest, SendTableTakesTheRpdosAndRefusesAnEtherNetIpFile) {
  startWithConfiguration();
  CanFramesDialog& d = send();
  d.show();
  filePicker_.answer = kDrive;
  whileModal([&] { click(&d, "Btn_Import_CANopen"); },
             [&](QWidget* modal) {
               auto* list = find<QTableView>(modal, "ACG_PDOs");
               // The send table is offered only the device's receive PDOs, and the heartbeat check
               // box is hidden.
               EXPECT_EQ(column(list, 1), QStringList{"RPDO1"});
               EXPECT_TRUE(find<QCheckBox>(modal, "CB_Heartbeat")->isHidden());
               click(modal, "Btn_OK");
             });
  EXPECT_EQ(row(d.gridView(), 1), (QStringList{"Y", "0x201", "2.0A (11 bits)", "3", "Y", "N", "Y", "50", "None", "0",
                                               "1", "", "", "", "", "", "Drive X RPDO1"}));

  const fs::path adapter = project() / "adapter.eds";
  // The file has [File] and [Device] sections but is refused, and the message points to Import
  // EDS.
  writeText(adapter, "[File]\nDescText = \"x\";\n[Device]\nVendCode = 1;\n");
  filePicker_.answer = adapter;
  // Cleared, so the one message counted is the refusal.
  messages_.shown.clear();
  click(&d, "Btn_Import_CANopen");
  ASSERT_EQ(messages_.shown.size(), 1u);
  EXPECT_NE(messages_.shown[0].text.find("use Import EDS"), std::string::npos) << messages_.shown[0].text;
}

}  // namespace
}  // namespace konfex::test

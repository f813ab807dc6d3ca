// Import DBC in both CAN dialogs, driven as a user drives it: the button, the file picker, the selection
// dialog with its filter, node, start position and check boxes, then the grid and the report.
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QSpinBox>
#include <QTableView>

#include "editors_fixture.h"
#include "gui/editors/can_frames_dialog.h"
#include "gui/editors/dbc_import_dialog.h"

namespace konfex::test {
namespace {

namespace fs = std::filesystem;

// Every DBC file the tests read comes from the "dbc" folder under KONFEX_TEST_DATA, and each test
// sets one of them as the picker's answer.
const fs::path kDbcFolder = fs::path(KONFEX_TEST_DATA) / "dbc";

// Adds helpers that read the message list and the frames grid through their models, so the checks
// see the data the views hold rather than what is painted.
class DbcImportTest : public EditorsTest {
 protected:
  // Both tables come from the window and are downcast to CanFramesDialog so that gridView() can be
  // reached; the static_cast does no run-time check.
  CanFramesDialog& receive() { return static_cast<CanFramesDialog&>(window_->receiveFramesDialog()); }
  CanFramesDialog& send() { return static_cast<CanFramesDialog&>(window_->sendFramesDialog()); }

  // Reads only the rows the model holds now, so once a filter is set only the matching messages
  // are returned.
  static QStringList column(QTableView* list, int col) {
    QStringList texts;
    for (int r = 0; r < list->model()->rowCount(); ++r) texts << list->model()->index(r, col).data().toString();
    return texts;
  }
  // A message counts as chosen only when column 0's CheckStateRole equals Qt::Checked, and its
  // name is read from column 1.
  static QStringList checkedNames(QTableView* list) {
    QStringList names;
    for (int r = 0; r < list->model()->rowCount(); ++r)
      if (list->model()->index(r, 0).data(Qt::CheckStateRole).toInt() == Qt::Checked)
        names << list->model()->index(r, 1).data().toString();
    return names;
  }
  // The row is 1-based like the grid's numbering, so row 1 writes model row 0; if setData refuses,
  // the failed ASSERT leaves only this helper, not the calling test.
  static void setCell(GridView& view, int row, int col, const QString& text) {
    ASSERT_TRUE(view.model()->setData(view.model()->index(row - 1, col), text));
  }
  // Skips column 0, so for the receive grid the 14 texts line up with what setCell wrote to
  // columns 1 to 14.
  static QStringList row(GridView& view, int r) {
    QStringList texts;
    for (int c = 1; c < view.model()->columnCount(); ++c) texts << cell(&view, r, c);
    return texts;
  }
};

TEST_F(DbcImportTest, ChoosesMessagesAndFillsTheGridAsOneStep) {
  startWithConfiguration();
  CanFramesDialog& d = receive();
  d.show();
  GridView& v = d.gridView();
  // A listed frame: EngineData's identifier, position 0 in use.
  const QStringList first = {"Y", "0x100", "2.0A (11 bits)", "1", "0", "0", "", "", "", "", "", "", "", "old"};
  for (int c = 1; c <= 14; ++c) setCell(v, 1, c, first[c - 1]);

  // The picker returns this path the next time it is opened instead of asking.
  filePicker_.answer = kDbcFolder / "powertrain.dbc";
  whileModal(
      [&] { click(&d, "Btn_Import_DBC"); },
      [&](QWidget* modal) {
        EXPECT_EQ(modal->objectName(), "TFImportDBC");
        auto* list = find<QTableView>(modal, "ACG_Messages");
        EXPECT_EQ(column(list, 1), (QStringList{"EngineData", "GearboxStatus", "DiagResponse", "TestPattern",
                                                "WheelSpeedsFrontAxleAndRearAxle", "Heartbeat"}));
        // The second message has a 29-bit identifier, and it is imported further down as "2.0B (29
        // bits)".
        EXPECT_EQ(column(list, 0)[1], "0x18FEF1FE");
        EXPECT_EQ(column(list, 3)[0], "10 ms");
        EXPECT_EQ(checkedNames(list).size(), 6) << "every usable message is chosen at first";
        EXPECT_EQ(labelText(modal, "L_Chosen"), "6 of 6 messages chosen");

        // Filter by name, then by hexadecimal identifier; the choice survives filtering.
        auto* filter = find<QLineEdit>(modal, "E_Filter");
        filter->setText("wheel");
        EXPECT_EQ(column(list, 1), QStringList{"WheelSpeedsFrontAxleAndRearAxle"});
        filter->setText("0x18fe");
        EXPECT_EQ(column(list, 1), QStringList{"GearboxStatus"});
        // Return in the filter must not accept the dialog, which is why the check that it is still
        // visible follows.
        QTest::keyClick(filter, Qt::Key_Return);  // ends the typing only
        EXPECT_TRUE(modal->isVisible());
        filter->clear();

        // The node preselects the messages it receives (this is the receive table).
        auto* node = find<QComboBox>(modal, "CB_Node");
        EXPECT_EQ(node->itemText(0), "(all nodes)");
        node->setCurrentIndex(node->findText("Dashboard"));
        emit node->activated(node->currentIndex());
        // Dashboard checks three of the six messages. EngineData is one of them, but its 0x100 is
        // already in row 1, so the import skips it.
        EXPECT_EQ(checkedNames(list), (QStringList{"EngineData", "GearboxStatus", "WheelSpeedsFrontAxleAndRearAxle"}));
        // Positions are given out one after another from the start value: GearboxStatus takes 3
        // positions (10-12) and WheelSpeeds takes the next 4 (13-16), as the rows and the report
        // show.
        find<QSpinBox>(modal, "E_Start")->setValue(10);
        click(modal, "Btn_OK");
      });
  EXPECT_EQ(filePicker_.filters, std::vector<std::string>{"CAN database (*.dbc)"});
  // Imported frames go into the rows after the typed row 1, in list order. The unused position
  // cells of GearboxStatus read "None".
  EXPECT_EQ(row(v, 2), (QStringList{"Y", "0x18FEF1FE", "2.0B (29 bits)", "6", "0", "10", "11", "12", "None", "None",
                                    "None", "", "", "GearboxStatus"}));
  EXPECT_EQ(row(v, 3), (QStringList{"Y", "0x500", "2.0A (11 bits)", "4", "0", "13", "14", "15", "16", "", "", "", "",
                                    "WheelSpeedsFrontAxleAndRearAxle"}));
  // The whole import is summed up in one message: added rows with their positions, then the
  // skipped messages with their reasons.
  ASSERT_EQ(messages_.shown.size(), 1u);
  EXPECT_EQ(messages_.shown[0].text,
            "Frames added: 2\n"
            "  row 2: 0x18FEF1FE GearboxStatus, positions 10-12\n"
            "  row 3: 0x500 WheelSpeedsFrontAxleAndRearAxle, positions 13-16\n"
            "Messages skipped: 1\n"
            "  EngineData: identifier already in row 1");
  // The import changes only the grid; the XML file is written by OK, as the end of this test
  // shows.
  EXPECT_FALSE(fs::exists(project() / "CAN_Rec_Frames.xml")) << "only the grid changed";

  // One undo step takes the whole import back.
  find<QAction>(&d, "Act_Undo")->trigger();
  // Both imported rows disappear in one undo step, while the typed row keeps its value.
  EXPECT_EQ(cell(&v, 2, 2), "");
  EXPECT_EQ(cell(&v, 3, 2), "");
  EXPECT_EQ(cell(&v, 1, 14), "old");

  // OK writes the imported rows like typed ones.
  find<QAction>(&d, "Act_Redo")->trigger();
  click(&d, "Btn_OK");
  EXPECT_NE(readText(project() / "CAN_Rec_Frames.xml").find("Mnemonic=\"WheelSpeedsFrontAxleAndRearAxle\""),
            std::string::npos);
}

TEST_F(DbcImportTest, SendTableGreysWhatTheGatewayCannotCarry) {
  startWithConfiguration();
  CanFramesDialog& d = send();
  d.show();
  filePicker_.answer = kDbcFolder / "fd_and_bad.dbc";
  whileModal([&] { click(&d, "Btn_Import_DBC"); },
             [&](QWidget* modal) {
               auto* list = find<QTableView>(modal, "ACG_Messages");
               const QAbstractItemModel* m = list->model();
               // Column 6 gives the reason a message cannot be used. The first message's 64 data
               // bytes exceed the gateway's 8.
               EXPECT_EQ(column(list, 6)[0], "64 data bytes: the gateway carries at most 8");
               // The unusable row is disabled and cannot be checked, and setData on its check
               // state is refused as well.
               EXPECT_FALSE(m->flags(m->index(0, 0)) & Qt::ItemIsEnabled);
               EXPECT_FALSE(m->flags(m->index(0, 0)) & Qt::ItemIsUserCheckable);
               EXPECT_FALSE(list->model()->setData(m->index(0, 0), Qt::Checked, Qt::CheckStateRole));
               EXPECT_EQ(checkedNames(list), (QStringList{"Short", "ShortAgain", "Fine"}));
               // Problems met while parsing are counted in their own label, apart from the
               // messages listed.
               EXPECT_EQ(labelText(modal, "L_Warnings"), "3 warnings while reading the file");
               // The node chooses the messages it sends (this is the send table).
               auto* node = find<QComboBox>(modal, "CB_Node");
               node->setCurrentIndex(node->findText("Gateway"));
               emit node->activated(node->currentIndex());
               // In the send table the Gateway node checks only the messages it sends, so a single
               // one stays checked.
               EXPECT_EQ(checkedNames(list), QStringList{"ShortAgain"});
               find<QCheckBox>(modal, "CB_AllBytes")->setChecked(true);
               click(modal, "Btn_OK");
             });
  EXPECT_EQ(row(d.gridView(), 1), (QStringList{"Y", "0x12D", "2.0A (11 bits)", "2", "Y", "N", "N", "0", "0", "1", "",
                                               "", "", "", "", "", "ShortAgain"}));
}

TEST_F(DbcImportTest, BadFilesAndFailedImportsChangeNothing) {
  startWithConfiguration();
  CanFramesDialog& d = receive();
  d.show();
  GridView& v = d.gridView();

  // nullopt stands for a cancelled picker, which shows no message; the three clicks therefore
  // produce only two messages.
  filePicker_.answer = std::nullopt;  // the user cancels the picker
  click(&d, "Btn_Import_DBC");
  // The file can be read but holds no CAN message, which gives the first message.
  writeText(home_ / "adapter.eds", "[File]\nDescText = \"x\"\n");
  filePicker_.answer = home_ / "adapter.eds";
  click(&d, "Btn_Import_DBC");
  // gone.dbc is never written. Only the start of the text is compared, because the reason after
  // the colon comes from the system.
  filePicker_.answer = home_ / "gone.dbc";
  click(&d, "Btn_Import_DBC");
  ASSERT_EQ(messages_.shown.size(), 2u);
  EXPECT_EQ(messages_.shown[0].text, "The file " + (home_ / "adapter.eds").string() + " lists no CAN message.");
  // rfind(..., 0) == 0 is a starts-with test.
  EXPECT_EQ(messages_.shown[1].text.rfind("The file " + (home_ / "gone.dbc").string() + " could not be read: ", 0), 0u);
  messages_.shown.clear();

  // The chosen messages do not fit from 1497 on: the dialog says which one and stays open; Cancel then
  // leaves the grid as it was.
  filePicker_.answer = kDbcFolder / "powertrain.dbc";
  whileModal([&] { click(&d, "Btn_Import_DBC"); },
             [&](QWidget* modal) {
               // EngineData needs 5 consecutive free positions and they cannot be found from 1497
               // on, so OK reports it and the dialog stays open.
               find<QSpinBox>(modal, "E_Start")->setValue(1497);
               click(modal, "Btn_OK");
               EXPECT_TRUE(modal->isVisible());
               // Checking and then unchecking the shown rows leaves no message chosen.
               click(modal, "Btn_Check_Shown");
               click(modal, "Btn_Uncheck_Shown");
               click(modal, "Btn_OK");  // nothing chosen: nothing imported
               EXPECT_TRUE(modal->isVisible());
               click(modal, "Btn_Cancel");
             });
  // The fit error and "No frame was imported." are the only messages; Cancel adds none.
  ASSERT_EQ(messages_.shown.size(), 2u);
  EXPECT_EQ(messages_.shown[0].text,
            "EngineData does not fit: no 5 consecutive free positions from 1497 on. Nothing was imported.");
  EXPECT_EQ(messages_.shown[1].text, "No frame was imported.");
  for (int r = 1; r <= 3; ++r) EXPECT_EQ(cell(&v, r, 2), "") << r;
  // A disabled Undo shows that the failed attempts pushed no step.
  EXPECT_FALSE(find<QAction>(&d, "Act_Undo")->isEnabled());
}

}  // namespace
}  // namespace konfex::test

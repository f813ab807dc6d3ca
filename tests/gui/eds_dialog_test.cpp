/*
 * Tests the EDS connection dialog and the EDS import through the fixture's window, stubbed file
 * picker and recorded messages. They check its fixed texts and size, how the sample adapter file
 * is decoded into a read-only grid of nine columns, and how a clicked row becomes the nine texts
 * returned. They also check the empty and unreadable cases, keeping an imported file in the EDS
 * library, new texts after a language change, and a damaged settings file at start. Each test
 * calls start() before using window_. The dialog is opened with exec() and acted on inside
 * whileModal's second callback.
 */
#include "gui/editors/eds_dialog.h"

#include <QCheckBox>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QTableView>
#include <QTest>
#include <QTimer>

#include "gui/editors/connections_dialog.h"
#include "gui_fixture.h"

namespace konfex::test {
namespace {

namespace fs = std::filesystem;

using EdsDialogTest = GuiTest;
using SettingsAtStartTest = GuiTest;

// The sample adapter file holds three connections, which the first test expects as three grid
// rows.
const fs::path kAdapter = fs::path(KONFEX_TEST_DATA) / "eds" / "adapter.eds";

// Reads every column of one row in the given role, Qt::DisplayRole by default, so a row's hints
// can be compared with its texts.
QStringList rowTexts(QTableView* grid, int row, int role = Qt::DisplayRole) {
  QStringList texts;
  for (int c = 0; c < grid->model()->columnCount(); ++c) texts << grid->model()->index(row, c).data(role).toString();
  return texts;
}

TEST_F(EdsDialogTest, ListsTheConnectionsAndReturnsTheChosenRow) {
  start();
  EdsDialog& d = window_->edsDialog();
  EXPECT_EQ(d.size(), QSize(1150, 337));
  EXPECT_EQ(d.windowTitle(), "EtherNet/IP EDS Decode - Select the Connection to use");
  EXPECT_EQ(labelText(&d, "L_SW_Code"), "QS40213");
  EXPECT_EQ(labelText(&d, "L_SW_Desc"), "Select the Connection To use");
  EXPECT_EQ(find<QPushButton>(&d, "Btn_OK")->toolTip(), "Confirm the Connection to use with the EtherNet/IP Device");
  EXPECT_EQ(find<QPushButton>(&d, "Btn_Cancel")->text(), "Cancel");

  // The file name is set before exec(); the dialog decodes it each time it is shown, as the second
  // showing below confirms.
  d.setFileName(kAdapter);
  whileModal([&] { EXPECT_EQ(d.exec(), QDialog::Accepted); },
             [&](QWidget* modal) {
               ASSERT_EQ(modal, &d);
               auto* grid = find<QTableView>(&d, "ACG");
               ASSERT_EQ(grid->model()->rowCount(), 3);
               // Quoted EDS values keep their quotes. Row 0 shows "Default" for both header
               // formats, where row 1 has 7.
               EXPECT_EQ(rowTexts(grid, 0), (QStringList{"Connection1", "\"Exclusive Owner\"", "\"\"", "1", "150", "1",
                                                         "100", "Default", "Default"}));
               EXPECT_EQ(rowTexts(grid, 1), (QStringList{"Connection2", "", "", "1", "151", "1", "101", "7", "7"}));
               EXPECT_EQ(rowTexts(grid, 2, Qt::ToolTipRole), rowTexts(grid, 2)) << "each cell's hint is its text";
               QStringList headers;
               for (int c = 0; c < 9; ++c) {
                 headers << grid->model()->headerData(c, Qt::Horizontal).toString();
                 EXPECT_FALSE(grid->model()->headerData(c, Qt::Horizontal, Qt::ToolTipRole).isValid());
               }
               EXPECT_EQ(headers, (QStringList{"Connection", "Connection Name", "Help String", "Instance O > T",
                                               "Conn. Point O > T", "Instance T > O", "Conn. Point T > O",
                                               "Dim Header O > T", "Dim Header T > O"}));
               EXPECT_FALSE(grid->verticalHeader()->isVisible()) << "no fixed column";
               EXPECT_FALSE(grid->model()->flags(grid->model()->index(0, 1)) & Qt::ItemIsEditable);
               EXPECT_EQ(grid->selectionModel()->selectedRows().size(), 1);
               EXPECT_EQ(grid->selectionModel()->selectedRows().front().row(), 0) << "row 1 is selected";
               // A click on a cell selects its whole row.
               const QRect cell = grid->visualRect(grid->model()->index(2, 4));
               QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
               EXPECT_EQ(grid->selectionModel()->selectedRows().front().row(), 2);
               EXPECT_EQ(grid->selectionModel()->selectedIndexes().size(), 9);
               click(&d, "Btn_OK");
             });
  // The texts of the row chosen at OK are returned, quotes included.
  EXPECT_EQ(d.selectedTexts(), (std::array<std::string, 9>{"Connection3", "\"Input Only\"", "\"T>O header 3\"", "5",
                                                           "100", "6", "102", "Default", "3"}));
  EXPECT_TRUE(shownTexts().empty());

  // The next showing decodes again and starts at row 1; Cancel closes with Cancel.
  whileModal([&] { EXPECT_EQ(d.exec(), QDialog::Rejected); },
             [&](QWidget*) {
               // Showing the dialog again resets the selection to the first row.
               EXPECT_EQ(find<QTableView>(&d, "ACG")->selectionModel()->selectedRows().front().row(), 0);
               click(&d, "Btn_Cancel");
             });
  EXPECT_EQ(d.connections().size(), 3u);
}

TEST_F(EdsDialogTest, NothingUsableShowsTheErrorOnceVisibleAndCancels) {
  start();
  EdsDialog& d = window_->edsDialog();
  // empty.eds has one Connection entry the dialog finds no usable connection in, and missing.eds
  // is never written; both must end the same way.
  writeText(home_ / "empty.eds", "[Connection Manager]\nConnection1 = 0x1,0x2,\"20 04 24 01\";\n");
  for (const fs::path& file : {home_ / "empty.eds", home_ / "missing.eds"}) {
    messages_.shown.clear();
    d.setFileName(file);
    bool visibleWithOneEmptyRow = false;
    // The zero-delay timer fires once exec()'s loop runs. It records that the dialog was visible
    // with one blank row before any error was shown.
    QTimer::singleShot(0, [&] {
      auto* grid = find<QTableView>(&d, "ACG");
      visibleWithOneEmptyRow = d.isVisible() && messages_.shown.empty() && grid->model()->rowCount() == 1 &&
                               rowTexts(grid, 0).join("").isEmpty();
    });
    EXPECT_EQ(d.exec(), QDialog::Rejected) << file;
    EXPECT_TRUE(visibleWithOneEmptyRow) << file;
    EXPECT_EQ(shownTexts(), std::vector<std::string>{"Error!! No Valid Connection found"}) << file;
    // After a rejection the nine returned texts are all empty.
    EXPECT_EQ(d.selectedTexts(), (std::array<std::string, 9>{})) << file;
  }
}

TEST_F(EdsDialogTest, ImportStartsInTheLibraryAndKeepsTheChosenFileThereWithOneClick) {
  start();
  // The active configuration needs its folder under PROJECTS.
  fs::create_directories(home_ / "PROJECTS" / "Plant");
  state_->setActiveConfiguration("Plant");
  const fs::path library = home_ / "EDS";
  const fs::path outside = home_ / "downloads" / "adapter.eds";
  fs::create_directories(outside.parent_path());
  fs::copy_file(kAdapter, outside);
  TableDialog& table = window_->connectionsDialog();
  table.show();
  // Each step gives the picked file, whether the keep box should be visible, and whether the test
  // clicks it.
  struct Step {
    fs::path chosen;
    bool offered;
    bool click;
  };
  // Not kept unless asked; kept with one click; a file of the library itself is not offered again.
  for (const Step& step :
       {Step{outside, true, false}, Step{outside, true, true}, Step{library / "adapter.eds", false, false}}) {
    filePicker_.answer = step.chosen;
    whileModal([&] { click(&table, "Btn_Import_EDS"); },
               [&](QWidget* modal) {
                 auto* keep = find<QCheckBox>(modal, "CB_Keep_EDS");
                 EXPECT_EQ(keep->isVisible(), step.offered);
                 EXPECT_FALSE(keep->isChecked());
                 // The click at x = 4, half the box's height, aims at the check indicator on the
                 // left.
                 if (step.click) QTest::mouseClick(keep, Qt::LeftButton, {}, QPoint(4, keep->height() / 2));
                 click(modal, "Btn_OK");
               });
    ASSERT_FALSE(filePicker_.folders.empty());
    EXPECT_EQ(filePicker_.folders.back(), library);
    // For example, step 1 leaves no copy, step 2 copies the file into the library, and step 3
    // picks that library file, which already exists.
    EXPECT_EQ(fs::exists(library / "adapter.eds"), step.click || !step.offered);
  }
  EXPECT_TRUE(shownTexts().empty());
  table.close();
}

TEST_F(EdsDialogTest, TakesItsTextsAgainWhenTheLanguageChanges) {
  start();
  // Text ids 2300 and 2306 get new texts, and changeLanguage() makes the dialog read its title and
  // first header again.
  texts_.set(2300, "EDS-Auswahl");
  texts_.set(2306, "Verbindung");
  window_->changeLanguage();
  EdsDialog& d = window_->edsDialog();
  EXPECT_EQ(d.windowTitle(), "EDS-Auswahl");
  EXPECT_EQ(find<QTableView>(&d, "ACG")->model()->headerData(0, Qt::Horizontal).toString(), "Verbindung");
}

TEST_F(SettingsAtStartTest, ADamagedFileIsReportedAndKeptByTheFirstSave) {
  // The settings text ends with its elements still open, so it cannot be read as XML.
  writeText(home_ / "Konfex.xml", "<Conf_Settings><lastproj>");
  start();
  ASSERT_EQ(messages_.shown.size(), 1u);
  EXPECT_EQ(messages_.shown[0].kind, 'E');
  EXPECT_NE(messages_.shown[0].text.find("Konfex.xml is damaged and was not read: not well-formed XML"),
            std::string::npos)
      << messages_.shown[0].text;
  EXPECT_NE(messages_.shown[0].text.find("line 1, column 25"), std::string::npos) << messages_.shown[0].text;
  // Closing saves the settings: the damaged text is kept as Konfex.xml.bak and Konfex.xml then
  // holds default Settings.
  window_->close();
  EXPECT_EQ(readText(home_ / "Konfex.xml.bak"), "<Conf_Settings><lastproj>");
  EXPECT_EQ(readSettings(home_ / "Konfex.xml"), Settings{});
}

}  // namespace
}  // namespace konfex::test

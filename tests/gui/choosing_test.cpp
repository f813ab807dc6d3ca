// Choosing from a list as users do: Enter or a double click chooses, a window restored after being
// minimised is no new showing, names are shown and opened as they are.
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QScreen>
#include <QTableView>
#include <QTest>

#include "gui/app/options_dialog.h"
#include "gui/editors/eds_dialog.h"
#include "gui/store/open_conf_dialog.h"
#include "gui_fixture.h"

namespace konfex::test {
namespace {

namespace fs = std::filesystem;

using ChoosingTest = GuiTest;

// Copied into the home folder on each pass, because each pass deletes the copy.
const fs::path kAdapter = fs::path(KONFEX_TEST_DATA) / "eds" / "adapter.eds";

// What the system sends when a minimised window is restored.
void restoreFromMinimised(QWidget* window) {
  // The event's argument is the window's old state, so this reports that the window was minimised
  // before; sendEvent delivers it at once.
  QWindowStateChangeEvent restored(Qt::WindowMinimized);
  QApplication::sendEvent(window, &restored);
}

// The three ways a user can confirm a choice, each tried by the tests below.
enum class Choice { Enter, DoubleClick, Ok };

// As the system delivers a double click: press, release, then the double click and its release.
void doubleClick(QWidget* target, QPoint at) {
  QTest::mouseClick(target, Qt::LeftButton, {}, at);
  QTest::mouseDClick(target, Qt::LeftButton, {}, at);
}

TEST_F(ChoosingTest, EdsSelectionCentredDecodedOncePerShowingChosenByEnterOrDoubleClick) {
  start();
  window_->move(0, 0);
  EdsDialog& d = window_->edsDialog();
  const fs::path eds = home_ / "adapter.eds";
  // The copy is made again on each pass, because the previous pass removed it.
  for (const Choice choice : {Choice::Enter, Choice::DoubleClick, Choice::Ok}) {
    fs::copy_file(kAdapter, eds, fs::copy_options::overwrite_existing);
    d.setFileName(eds);
    // Every choice must close the dialog with Accepted.
    whileModal([&] { EXPECT_EQ(d.exec(), QDialog::Accepted); },
               [&](QWidget*) {
                 const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
                 // The main window sits in the corner, so this passes only if the dialog is
                 // centred on the screen, within 4 pixels of Manhattan distance.
                 EXPECT_LE((d.geometry().center() - screen.center()).manhattanLength(), 4);
                 auto* grid = find<QTableView>(&d, "ACG");
                 grid->selectRow(2);
                 // Restored after being minimised: no new decoding (the file is gone meanwhile), the row stays.
                 fs::remove(eds);
                 restoreFromMinimised(&d);
                 EXPECT_EQ(d.connections().size(), 3u);
                 EXPECT_EQ(grid->selectionModel()->selectedRows().front().row(), 2);
                 EXPECT_TRUE(d.isVisible());
                 // The rows have the keys from the start: no click or Tab needed before an arrow or Enter.
                 EXPECT_EQ(d.focusWidget(), grid);
                 if (choice == Choice::Enter) {
                   // Row 1 and then Down lands on row 2, the same row that the other two choices
                   // confirm.
                   grid->selectRow(1);
                   QTest::keyClick(d.focusWidget(), Qt::Key_Down);
                   QTest::keyClick(d.focusWidget(), Qt::Key_Return);
                 }
                 if (choice == Choice::DoubleClick) {
                   // The double click lands at the centre of row 2, column 1.
                   doubleClick(grid->viewport(), grid->visualRect(grid->model()->index(2, 1)).center());
                 }
                 if (choice == Choice::Ok) click(&d, "Btn_OK");
               });
    // Each of the three ways selects the third connection, and no message is shown.
    EXPECT_EQ(d.selectedTexts()[0], "Connection3");
    EXPECT_TRUE(shownTexts().empty());
  }
}

TEST_F(ChoosingTest, EdsColumnsAreAsWideAsTheirHeadersAndCells) {
  start();
  EdsDialog& d = window_->edsDialog();
  d.setFileName(kAdapter);
  whileModal([&] { d.exec(); },
             [&](QWidget*) {
               auto* grid = find<QTableView>(&d, "ACG");
               EXPECT_FALSE(grid->horizontalHeader()->highlightSections()) << "no bold, wider headers";
               for (int c = 0; c < grid->model()->columnCount(); ++c) {
                 EXPECT_GE(grid->columnWidth(c), grid->horizontalHeader()->sectionSizeHint(c)) << c;
                 // The cast to the base class is needed because QTableView declares
                 // sizeHintForColumn protected, while QAbstractItemView makes it public.
                 EXPECT_GE(grid->columnWidth(c), static_cast<QAbstractItemView*>(grid)->sizeHintForColumn(c))
                     << c << ": no cell is cut";
               }
             });
}

TEST_F(ChoosingTest, OpenConfigurationByEnterOrDoubleClickAndTheExactFolder) {
  // The last byte of this name is not valid UTF-8.
  const std::string latin1 = "Anlage \xFC";  // no UTF-8: a folder from an old archive
  for (const std::string& name : {std::string("Exist"), std::string("exist"), latin1})
    fs::create_directories(home_ / "PROJECTS" / name);
  // The settings name "exist" as the last project, so pressing OK with no row picked opens it.
  writeText(home_ / "Konfex.xml", "<C><lastproj><projectname>exist</projectname></lastproj></C>");
  MainWindow& w = start();
  struct Case {
    Choice choice;
    int row;
    std::string opened;
  };
  // A row of -1 leaves the remembered selection alone; the other cases pick row 0 or row 1 first.
  const Case cases[] = {{Choice::Ok, -1, "exist"}, {Choice::Enter, 0, latin1}, {Choice::DoubleClick, 1, "Exist"}};
  for (const Case& c : cases) {
    whileModal([&] { click(&w, "Btn_Open"); },
               [&](QWidget* dialog) {
                 auto* list = find<QListWidget>(dialog, "ListBox1");
                 ASSERT_EQ(list->count(), 3);
                 // The name that is not UTF-8 sorts first and is shown with a replacement
                 // character.
                 EXPECT_EQ(list->item(0)->text(), QString::fromUtf8("Anlage \xEF\xBF\xBD")) << "shown with U+FFFD";
                 if (c.row >= 0) list->setCurrentRow(c.row);
                 restoreFromMinimised(dialog);
                 // When no row was set, this compares the row with itself, so the check only
                 // applies to the Enter and double-click cases.
                 EXPECT_EQ(list->currentRow(), c.row >= 0 ? c.row : list->currentRow());
                 if (c.choice == Choice::Ok) {
                   // The remembered name is matched exactly, not by ignoring case.
                   EXPECT_EQ(list->currentItem()->text(), "exist") << "the exact name, not Exist";
                   click(dialog, "Btn_OK");
                 }
                 if (c.choice == Choice::Enter) {
                   EXPECT_EQ(dialog->focusWidget(), list) << "the list has the keys from the start";
                   // Down and then Up returns to row 0, so Return opens the name that is not
                   // UTF-8.
                   QTest::keyClick(dialog->focusWidget(), Qt::Key_Down);
                   QTest::keyClick(dialog->focusWidget(), Qt::Key_Up);
                   QTest::keyClick(dialog->focusWidget(), Qt::Key_Return);
                 }
                 if (c.choice == Choice::DoubleClick)
                   doubleClick(list->viewport(), list->visualItemRect(list->item(c.row)).center());
               });
    // The opened name and folder keep the original bytes, not the shown text, and the folder must
    // exist on disk.
    EXPECT_EQ(state_->activeName(), c.opened);
    EXPECT_EQ(state_->activeFolder(), home_ / "PROJECTS" / c.opened);
    EXPECT_TRUE(fs::is_directory(state_->activeFolder()));
  }
}

// Names and texts from files are shown as they are, never read as markup.
TEST_F(ChoosingTest, NamesShowAsPlainText) {
  fs::create_directories(home_ / "PROJECTS" / "<b>Plant");
  // The settings file stores the name with XML entities; the label must show the decoded
  // characters as text.
  writeText(home_ / "Konfex.xml", "<C><lastproj><projectname>&lt;b&gt;Plant</projectname></lastproj></C>");
  fs::create_directories(home_ / "LANGUAGE");
  // Both the language file's name and its text contain markup characters.
  writeText(home_ / "LANGUAGE" / "<i>Test.lng", "STR0304 = <u>Sprache</u>:\n");
  MainWindow& w = start();
  auto* name = find<QLabel>(&w, "L_Name_Conf_L2");
  EXPECT_EQ(name->text(), "<b>Plant");
  EXPECT_EQ(name->textFormat(), Qt::PlainText);
  QWidget& options = w.softOptionsDialog();
  options.show();
  // The language file is listed by name without its extension.
  EXPECT_EQ(labelText(&options, "L_L1"), "<i>Test");
  EXPECT_EQ(find<QLabel>(&options, "L_L1")->textFormat(), Qt::PlainText);
  EXPECT_EQ(find<QLabel>(&options, "L_Sel_Lang")->textFormat(), Qt::PlainText);
  options.hide();
  // Every label of every window but About, whose texts are the program's own.
  for (QWidget* top : QApplication::topLevelWidgets())
    for (QLabel* label : top->findChildren<QLabel*>()) {
      const QString window = label->window()->objectName();
      // Skipped: the About window, labels whose names start with LL_, and empty labels.
      if (window == "TFAbout" || label->objectName().startsWith("LL_") || label->text().isEmpty()) continue;
      EXPECT_EQ(label->textFormat(), Qt::PlainText) << window.toStdString() << "/" << label->objectName().toStdString();
    }
}

}  // namespace
}  // namespace konfex::test

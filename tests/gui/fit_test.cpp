// Every window in every shipped language: no caption, label, header, tab or button text is wider than its
// control or runs out of its window; and Qt's own texts (question buttons, file dialogs) follow the language.
#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSet>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include "core/io/text.h"
#include "gui/editors/eds_dialog.h"
#include "gui_fixture.h"

namespace konfex::test {
namespace {

namespace fs = std::filesystem;

const fs::path kShipped = utf8Path(KONFEX_LANGUAGE_DIR);
const fs::path kAdapter = fs::path(KONFEX_TEST_DATA) / "eds" / "adapter.eds";
const char* const kLanguages[] = {"English", "Deutsch", "Espa\u00f1ol", "Fran\u00e7ais", "Italiano"};
// Room the window manager takes from a title bar for the icon and the buttons.
constexpr int kTitleBarButtons = 120;

// Collects every text that does not fit, with where it is and how much room it needs and has.
class FitCheck {
 public:
  void window(QWidget* window) {
    const QString name = window->objectName();
    const int title = window->fontMetrics().horizontalAdvance(window->windowTitle()) + kTitleBarButtons;
    if (title > window->width()) report(name, QStringLiteral("caption"), window->windowTitle(), title, window->width());
    for (QWidget* w : window->findChildren<QWidget*>()) {
      if (!w->isVisibleTo(window) || w->window() != window) continue;
      if (auto* label = qobject_cast<QLabel*>(w)) checkLabel(name, label);
      if (auto* button = qobject_cast<QPushButton*>(w)) checkButton(name, button);
      if (auto* box = qobject_cast<QCheckBox*>(w)) checkSized(name, box, box->text(), box->sizeHint().width());
      if (auto* group = qobject_cast<QGroupBox*>(w))
        checkSized(name, group, group->title(), group->fontMetrics().horizontalAdvance(group->title()) + 16);
      if (auto* combo = qobject_cast<QComboBox*>(w)) checkCombo(name, combo);
      if (auto* header = qobject_cast<QHeaderView*>(w)) checkHeader(name, header);
      if (auto* tabs = qobject_cast<QTabBar*>(w)) checkTabs(name, tabs);
    }
  }
  const QStringList& problems() const { return problems_; }

 private:
  void report(const QString& window, const QString& control, const QString& text, int need, int have) {
    problems_ << QStringLiteral("%1/%2 \"%3\": needs %4, has %5").arg(window, control, text).arg(need).arg(have);
  }

  // The text needs `need` pixels of the control's width, and the control must lie inside its window.
  void checkSized(const QString& window, QWidget* w, const QString& text, int need) {
    if (text.isEmpty()) return;
    if (need > w->width()) report(window, w->objectName(), text, need, w->width());
    // Not cut by the window's edge (a scrolled-away part of a scroll area is no cut: only the width counts).
    const int right = w->mapTo(w->window(), QPoint(std::min(need, w->width()), 0)).x();
    if (right > w->window()->width())
      report(window, w->objectName() + QStringLiteral(" (window edge)"), text, right, w->window()->width());
  }

  void checkLabel(const QString& window, QLabel* label) {
    if (label->text().isEmpty()) return;
    if (label->wordWrap()) {
      const int height = label->heightForWidth(label->width());
      if (height > label->height()) report(window, label->objectName(), label->text(), height, label->height());
      return;
    }
    checkSized(window, label, label->text(), label->sizeHint().width());
    // A label that starts inside a drawn frame (the main window's box around the configuration) ends inside it.
    if (label->parentWidget() == nullptr) return;
    for (QFrame* frame : label->parentWidget()->findChildren<QFrame*>(Qt::FindDirectChildrenOnly)) {
      if (std::string_view(frame->metaObject()->className()) != "QFrame" || !frame->isVisible() ||
          !frame->geometry().contains(label->geometry().topLeft()))
        continue;
      const int right = label->x() + label->sizeHint().width();
      if (right > frame->geometry().right())
        report(window, label->objectName() + QStringLiteral(" (in ") + frame->objectName() + ')', label->text(), right,
               frame->geometry().right());
    }
  }

  void checkButton(const QString& window, QPushButton* button) {
    if (button->text().isEmpty()) return;
    QStyleOptionButton opt;
    opt.initFrom(button);
    opt.rect = button->rect();
    opt.text = button->text();
    opt.icon = button->icon();
    opt.iconSize = button->iconSize();
    const QRect contents = button->style()->subElementRect(QStyle::SE_PushButtonContents, &opt, button);
    const int text = button->fontMetrics().horizontalAdvance(button->text());
    const int icon = button->icon().isNull() ? 0 : button->iconSize().width() + 4;
    // What the contents leave beside the text must hold the icon and the style's padding.
    const int need = button->width() - contents.width() + icon + text;
    checkSized(window, button, button->text(), need);
  }

  void checkCombo(const QString& window, QComboBox* combo) {
    QStyleOptionComboBox opt;
    opt.initFrom(combo);
    opt.rect = combo->rect();
    opt.editable = combo->isEditable();
    opt.frame = combo->hasFrame();
    const QRect field = combo->style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, combo);
    for (int i = 0; i < combo->count(); ++i) {
      const int need = combo->width() - field.width() + combo->fontMetrics().horizontalAdvance(combo->itemText(i)) + 4;
      checkSized(window, combo, combo->itemText(i), need);
    }
  }

  void checkHeader(const QString& window, QHeaderView* header) {
    if (header->orientation() != Qt::Horizontal || !header->isVisible()) return;
    for (int i = 0; i < header->count(); ++i) {
      if (header->isSectionHidden(i)) continue;
      const QString text = header->model()->headerData(i, Qt::Horizontal).toString();
      int need = header->sectionSizeHint(i);
      if (header->highlightSections()) {
        // The header of a selected column is drawn in bold.
        QFont bold = header->font();
        bold.setBold(true);
        need += QFontMetrics(bold).horizontalAdvance(text) - header->fontMetrics().horizontalAdvance(text);
      }
      if (need > header->sectionSize(i))
        report(window, header->parentWidget()->objectName() + QStringLiteral(" column %1").arg(i), text, need,
               header->sectionSize(i));
    }
  }

  void checkTabs(const QString& window, QTabBar* tabs) {
    for (int i = 0; i < tabs->count(); ++i) {
      const QRect tab = tabs->tabRect(i);
      const int need = tabs->fontMetrics().horizontalAdvance(tabs->tabText(i)) + 8;
      if (need > tab.width() || tab.right() >= tabs->width())
        report(window, QStringLiteral("tab %1").arg(i), tabs->tabText(i), std::max(need, tab.right() + 1),
               std::min(tab.width(), tabs->width()));
    }
  }

  QStringList problems_;
};

// A window with every page of its page controls.
void checkAllPages(FitCheck& check, QWidget* window) {
  check.window(window);
  for (QTabWidget* pages : window->findChildren<QTabWidget*>()) {
    for (int i = 1; i < pages->count(); ++i) {
      pages->setCurrentIndex(i);
      check.window(window);
    }
    pages->setCurrentIndex(0);
  }
}

// Buttons that change data, start work or only page: they open no window worth a look.
bool opensNothing(const QPushButton* button) {
  static const QStringList kSkipped = {"Btn_OK",           "Btn_Cancel",   "Btn_DelRow", "Btn_InsRow",
                                       "Btn_CopyRow",      "Btn_PasteRow", "Btn_Update", "Btn_Close",
                                       "Btn_Check_Update", "Btn_Prev",     "Btn_Next",   "Btn_Test_Connections"};
  return button->objectName().isEmpty() || kSkipped.contains(button->objectName()) || !button->isVisible() ||
         !button->isEnabled() || button->isCheckable();
}

class FitTest : public GuiTest {
 protected:
  // A program folder with the shipped languages, the language chosen and a configuration open.
  MainWindow& startIn(const std::string& language) {
    fs::create_directories(home_ / "LANGUAGE");
    for (const auto& entry : fs::directory_iterator(kShipped))
      fs::copy_file(entry.path(), home_ / "LANGUAGE" / entry.path().filename(), fs::copy_options::overwrite_existing);
    fs::create_directories(home_ / "PROJECTS" / "Plant" / "bin");
    writeText(home_ / "Konfex.xml",
              "<C><lastlang><language>" + language +
                  "</language></lastlang><lastproj><projectname>Plant</projectname></lastproj></C>");
    return start();
  }

  // Clicks the button and checks the window it opens (modal or not), then what that window's own buttons open;
  // windows already looked at are not looked at again.
  void checkWhatOpens(FitCheck& check, QPushButton* button, QSet<QString>& seen, int depth) {
    if (depth > 3 || opensNothing(button)) return;
    const QString name = button->objectName();
    filePicker_.answer = std::nullopt;
    if (name.contains("EDS")) filePicker_.answer = kAdapter;
    if (name.contains("DBC")) filePicker_.answer = fs::path(KONFEX_TEST_DATA) / "dbc" / "powertrain.dbc";
    QWidget* owner = button->window();
    const auto look = [&](QWidget* opened) {
      if (opened == nullptr || opened == owner || !opened->isVisible()) return;
      // Qt's own dialogs (files, printing) are Qt's business.
      const bool ours = QString::fromLatin1(opened->metaObject()->className()).startsWith("konfex::");
      // By class and name: a dialog made for one showing is gone afterwards, and its address may come again.
      const QString which = QString::fromLatin1(opened->metaObject()->className()) + '/' + opened->objectName();
      if (ours && !seen.contains(which)) {
        seen.insert(which);
        checkAllPages(check, opened);
        for (QPushButton* inner : opened->findChildren<QPushButton*>())
          if (inner->window() == opened) checkWhatOpens(check, inner, seen, depth + 1);
      }
      opened->hide();  // ends a modal dialog's loop without asking anything
    };
    bool looked = false;
    QTimer::singleShot(0, [&] {
      looked = true;
      look(QApplication::activeModalWidget());
    });
    QSet<QWidget*> visibleBefore;
    for (QWidget* top : QApplication::topLevelWidgets())
      if (top->isVisible()) visibleBefore.insert(top);
    button->click();
    if (!looked) QApplication::processEvents();
    // Windows that open without blocking.
    for (QWidget* top : QApplication::topLevelWidgets())
      if (top->isVisible() && !visibleBefore.contains(top) && qobject_cast<QMessageBox*>(top) == nullptr) look(top);
  }

  void checkEveryWindow(MainWindow& w, FitCheck& check);
};

// Every window the main window owns, and what their buttons open.
void FitTest::checkEveryWindow(MainWindow& w, FitCheck& check) {
  std::vector<QWidget*> windows;
  for (QWidget* top : QApplication::topLevelWidgets())
    if (top != &w && top->parentWidget() == &w && qobject_cast<QDialog*>(top) != nullptr) windows.push_back(top);
  EXPECT_GE(windows.size(), 10u) << "every dialog the main window creates";
  for (QWidget* window : windows) {
    window->show();
    QApplication::processEvents();
    checkAllPages(check, window);
    window->hide();
  }
  // And what the buttons open on demand, one level and more deep (an EDS file, a CAN database to choose from).
  QSet<QString> seen;
  for (QPushButton* button : w.findChildren<QPushButton*>())
    if (button->window() == &w) checkWhatOpens(check, button, seen, 0);
  EXPECT_GE(seen.size(), windows.size()) << "every dialog a step opens";
}

TEST_F(FitTest, EveryTextFitsItsControlInEveryShippedLanguage) {
  for (const char* language : kLanguages) {
    MainWindow& w = startIn(language);
    ASSERT_EQ(state_->settings().language, language);
    w.edsDialog().setFileName(kAdapter);  // listed connections, not the empty grid of a missing file
    w.show();
    FitCheck check;
    check.window(&w);
    // The main window also without a configuration, whose labels then say how to get one.
    state_->setActiveConfiguration("");
    w.changeLanguage();
    check.window(&w);
    state_->setActiveConfiguration("Plant");
    w.changeLanguage();
    checkEveryWindow(w, check);
    EXPECT_TRUE(check.problems().isEmpty()) << language << ":\n" << check.problems().join('\n').toStdString();
    messages_.shown.clear();
  }
}

// Texts grow when the user picks another language while the windows exist: every window makes room then too,
// not only when it is built.
TEST_F(FitTest, EveryTextFitsAfterTheLanguageIsSwitchedAtRunTime) {
  MainWindow& w = startIn("English");
  w.edsDialog().setFileName(kAdapter);
  w.show();
  FitCheck english;
  checkEveryWindow(w, english);  // every window built and laid out in English first
  ASSERT_TRUE(english.problems().isEmpty()) << english.problems().join('\n').toStdString();
  for (const char* language : {"Deutsch", "Espa\u00f1ol", "Fran\u00e7ais", "Italiano", "English"}) {
    loadLanguage(texts_, home_ / "LANGUAGE", language);
    w.changeLanguage();
    FitCheck check;
    check.window(&w);
    checkEveryWindow(w, check);
    EXPECT_TRUE(check.problems().isEmpty()) << "switched to " << language << ":\n"
                                            << check.problems().join('\n').toStdString();
    messages_.shown.clear();
  }
}

QString yesButton() {
  QMessageBox box(QMessageBox::Question, QString(), QString(), QMessageBox::Yes | QMessageBox::No);
  return box.button(QMessageBox::Yes)->text();
}

// Qt's own texts take the locale the language file names; a file without one, and English, keep Qt's English.
TEST_F(FitTest, QtsOwnTextsFollowTheLanguage) {
  ASSERT_TRUE(fs::exists(fs::path("/usr/share/qt6/translations/qtbase_de.qm")))
      << "Debian's qt6-translations-l10n provides Qt's translations";
  MainWindow& w = startIn("Deutsch");
  writeText(home_ / "LANGUAGE" / "Klingon.lng", "STR0000 = Begin\n");
  writeText(home_ / "LANGUAGE" / "Bad.lng", "MSG.Locale = ../../de\n");
  EXPECT_EQ(texts_.message("Locale"), "de");
  EXPECT_EQ(yesButton(), "&Ja");
  struct Case {
    const char* language;
    const char* yes;
  };
  for (const Case& c : {Case{"Fran\u00e7ais", "&Oui"}, Case{"Klingon", "&Yes"}, Case{"Italiano", "&S\u00ec"},
                        Case{"Bad", "&Yes"}, Case{"Espa\u00f1ol", "&S\u00ed"}, Case{"English", "&Yes"}}) {
    loadLanguage(texts_, home_ / "LANGUAGE", c.language);
    w.changeLanguage();
    EXPECT_EQ(yesButton(), QString::fromUtf8(c.yes)) << c.language;
  }
}

}  // namespace
}  // namespace konfex::test

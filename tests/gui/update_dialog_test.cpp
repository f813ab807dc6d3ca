/*
 * Tests the dialog behind "Update Device UDP": its layout and texts, how each showing refills the
 * address fields and options from the application state, and what pressing Update does. An update
 * first sends echo requests to the address in the four fields through a fake ICMP sender. Only a
 * check that gets an answer stores the address and options, writes the updater's job file and
 * starts the updater through a fake launcher. The dialog then stays open and shows the updater's
 * result in a panel that makes the window taller, until the next update or a close. Failures are
 * checked through the messages the fixture records.
 */
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QTest>

#include "core/lang/messages.h"
#include "core/update/job_file.h"
#include "gui/update/boot_dialog.h"
#include "gui_fixture.h"

namespace konfex::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class UpdateDialogTest : public GuiTest {
 protected:
  // Creates the project folder "Line" with its bin folder, and a Konfex.xml that names it as the
  // last project, before starting, so the main window opens with that project; the launcher's poll
  // is then replaced to count each poll and report the updater as ended at once.
  MainWindow& startWithConfiguration() {
    fs::create_directories(home_ / "PROJECTS" / "Line" / "bin");
    writeText(home_ / "Konfex.xml", "<C><lastproj><projectname>Line</projectname></lastproj></C>");
    MainWindow& w = start();
    launcher_.onPoll = [this] {
      ++updaterPolls_;
      return true;
    };
    return w;
  }
  // Opens the dialog through "Update Device UDP" and runs `action` on it.
  void inDialog(MainWindow& w, const std::function<void(BootDialog&)>& action) {
    // whileModal runs the first lambda, which opens the dialog modally through the main window,
    // and hands the modal widget to the second; the window is activated and awaited so that focus
    // and key clicks reach it.
    whileModal([&] { EXPECT_TRUE(w.updateDevice()); },
               [&](QWidget* modal) {
                 auto* dialog = qobject_cast<BootDialog*>(modal);
                 ASSERT_NE(dialog, nullptr) << modal->objectName().toStdString();
                 dialog->activateWindow();
                 EXPECT_TRUE(QTest::qWaitForWindowActive(dialog));
                 action(*dialog);
               });
  }
  QLineEdit* field(QWidget* d, int n) { return find<QLineEdit>(d, ("E_IP" + std::to_string(n)).c_str()); }
  void setAddress(QWidget* d, const char* a, const char* b, const char* c, const char* e) {
    field(d, 1)->setText(a);
    field(d, 2)->setText(b);
    field(d, 3)->setText(c);
    field(d, 4)->setText(e);
  }
  // Stays 0 unless an updater was launched and polled; tests that replace onPoll stop it counting.
  int updaterPolls_ = 0;
};

TEST_F(UpdateDialogTest, IsLaidOutWithItsTexts) {
  MainWindow& w = startWithConfiguration();
  inDialog(w, [&](BootDialog& d) {
    EXPECT_EQ(d.objectName(), "TFBoot");
    EXPECT_EQ(d.formType(), 1);
    // The four panels stack from the top without gaps: 69 + 49 + 72 + 40 = 230, so P_Button starts
    // at 190 and ends at the dialog's bottom.
    EXPECT_EQ(d.size(), QSize(449, 230));
    EXPECT_EQ(find(&d, "P_Title")->geometry(), QRect(0, 0, 449, 69));
    EXPECT_EQ(find(&d, "P_IP_Address")->geometry(), QRect(0, 69, 449, 49));
    EXPECT_EQ(find(&d, "P_Options")->geometry(), QRect(0, 118, 449, 72));
    EXPECT_EQ(find(&d, "P_Button")->geometry(), QRect(0, 190, 449, 40));
    EXPECT_EQ(d.windowTitle(), "Update Device by Ethernet (UDP)");
    EXPECT_EQ(labelText(&d, "L_SW_Code"), "QS40213");
    EXPECT_EQ(labelText(&d, "L_SW_Desc"), "Update Device Using the Ethernet Port");
    EXPECT_EQ(labelText(&d, "L_IP_Address"), "Insert the IP Address of Device");
    EXPECT_EQ(labelText(&d, "L_Update_Option"), "Select Update Options");
    auto* options = find<QComboBox>(&d, "CB_Update_Options");
    EXPECT_FALSE(options->isEditable());
    ASSERT_EQ(options->count(), 3);
    EXPECT_EQ(options->itemText(0), "Firmware + Configuration");
    EXPECT_EQ(options->itemText(1), "Firmware");
    EXPECT_EQ(options->itemText(2), "Configuration");
    EXPECT_EQ(options->toolTip(), "Select the operation to do in update");
    auto* readBack = find<QCheckBox>(&d, "CB_Update_Option_Read_Back");
    EXPECT_EQ(readBack->text(), "Read Back");
    EXPECT_EQ(readBack->toolTip(), "Enable or disable the possibility to read back the Firmware/Configuration");
    EXPECT_EQ(find<QPushButton>(&d, "Btn_Cancel")->text(), "Cancel");
    EXPECT_EQ(find<QPushButton>(&d, "Btn_Cancel")->toolTip(), "Exit without to do the Update");
    EXPECT_EQ(find<QPushButton>(&d, "Btn_Update")->text(), "Execute Update Firmware");
    EXPECT_EQ(find<QPushButton>(&d, "Btn_Update")->toolTip(), "Start the update of Device");
    EXPECT_EQ(d.findChild<QPushButton*>("Btn_OK"), nullptr);
    const char* hints[] = {"Insert first byte of IP Address", "Insert second byte of IP Address",
                           "Insert third byte of IP Address", "Insert fourth byte of IP Address"};
    for (int n = 1; n <= 4; ++n) EXPECT_EQ(field(&d, n)->toolTip(), hints[n - 1]);

    // Tab order: the address fields, the options, then Cancel and Update.
    std::vector<std::string> order;
    // Starts from whatever holds the focus on showing, expected to be E_IP1, and presses Tab seven
    // times to collect eight names; an ASSERT failure here leaves only the lambda.
    for (QWidget* at = QApplication::focusWidget(); order.size() < 8; at = QApplication::focusWidget()) {
      ASSERT_NE(at, nullptr);
      order.push_back(at->objectName().toStdString());
      QTest::keyClick(at, Qt::Key_Tab);
    }
    EXPECT_EQ(order, (std::vector<std::string>{"E_IP1", "E_IP2", "E_IP3", "E_IP4", "CB_Update_Options",
                                               "CB_Update_Option_Read_Back", "Btn_Cancel", "Btn_Update"}));
  });
}

TEST_F(UpdateDialogTest, EachShowingAppliesTheTextsAndTheRememberedValues) {
  MainWindow& w = startWithConfiguration();
  inDialog(w, [&](BootDialog& d) {
    // The default last address fills the fields of the first showing.
    for (int n = 1; n <= 4; ++n) EXPECT_EQ(field(&d, n)->text(), QString::number(std::vector{192, 168, 2, 205}[n - 1]));
    EXPECT_EQ(find<QComboBox>(&d, "CB_Update_Options")->currentIndex(), 0);
    EXPECT_TRUE(find<QCheckBox>(&d, "CB_Update_Option_Read_Back")->isChecked());
    EXPECT_EQ(QApplication::focusWidget(), field(&d, 1));
    // The dialog closes without an update, so these texts stay in the fields but nothing is
    // stored; the state set below decides the next showing.
    setAddress(&d, "10", "0", "0", "x");
  });
  // Spaces around the parts and a hex fourth part: the next showing writes the parts back trimmed
  // and joined by points.
  state_->settings().lastDeviceIp = " 10 . 1 . 2 . 0x0A ";
  state_->updateOptionIndex = 2;
  state_->readBack = false;
  // Text 1002 is the dialog's title, so a changed text shows at the next showing without a new
  // dialog.
  texts_.set(1002, "Geraet aktualisieren");
  inDialog(w, [&](BootDialog& d) {
    EXPECT_EQ(d.windowTitle(), "Geraet aktualisieren");
    EXPECT_EQ(d.addressText(), "10.1.2.0x0A") << "the parts as the address rule returns them, trimmed";
    EXPECT_EQ(find<QComboBox>(&d, "CB_Update_Options")->currentIndex(), 2);
    EXPECT_FALSE(find<QCheckBox>(&d, "CB_Update_Option_Read_Back")->isChecked());
    setAddress(&d, "1", "2", "3", "4");
  });
  state_->settings().lastDeviceIp = "1.2.3";  // refused by the address rule: the fields keep their texts
  inDialog(w, [&](BootDialog& d) { EXPECT_EQ(d.addressText(), "1.2.3.4"); });
  EXPECT_TRUE(icmp_.sent.empty());
}

TEST_F(UpdateDialogTest, APointMovesToTheNextFieldAndIsNeverTyped) {
  MainWindow& w = startWithConfiguration();
  inDialog(w, [&](BootDialog& d) {
    setAddress(&d, "", "", "", "");
    for (int n = 1; n <= 4; ++n) {
      QTest::keyClicks(field(&d, n), "12");
      // A point is never inserted: it moves the focus on, and in the fourth field it leaves the
      // focus there.
      QTest::keyClick(field(&d, n), '.');
      EXPECT_EQ(field(&d, n)->text(), "12") << n;
      EXPECT_EQ(QApplication::focusWidget(), field(&d, n < 4 ? n + 1 : 4)) << n;
    }
    QTest::keyClicks(field(&d, 2), "a,b");
    EXPECT_EQ(field(&d, 2)->text(), "12a,b") << "every other key reaches the field";
  });
}

TEST_F(UpdateDialogTest, AnAnsweringAddressIsRememberedAndTheUpdaterGetsItsJob) {
  MainWindow& w = startWithConfiguration();
  inDialog(w, [&](BootDialog& d) {
    setAddress(&d, "10", "0", "0", "9");
    find<QComboBox>(&d, "CB_Update_Options")->setCurrentIndex(2);
    find<QCheckBox>(&d, "CB_Update_Option_Read_Back")->setChecked(false);
    click(&d, "Btn_Update");
    EXPECT_TRUE(d.isVisible()) << "the dialog stays open";
  });
  EXPECT_TRUE(messages_.shown.empty());
  EXPECT_EQ(icmp_.sent, std::vector<std::string>(2, "10.0.0.9"));
  EXPECT_EQ(state_->settings().lastDeviceIp, "10.0.0.9");
  EXPECT_EQ(state_->updateOptionIndex, 2);
  EXPECT_FALSE(state_->readBack);
  // The job file lies in the home folder and holds the address, the chosen option (index 2 is
  // Configuration), the read-back flag, the simulation file under MASTER and the bank file in the
  // project's bin folder.
  EXPECT_EQ(readText(home_ / "Ethernet_Update.xml"),
            jobFileXml({"10.0.0.9", UpdateOption::Configuration, false, home_ / "MASTER" / "Sim40213.sim",
                        home_ / "PROJECTS" / "Line" / "bin" / "bank.bin"}));
  EXPECT_GT(updaterPolls_, 0) << "the updater was started and awaited";
}

TEST_F(UpdateDialogTest, AFailedCheckShowsWhyAndStoresNothing) {
  struct Case {
    const char* name;
    FakeIcmp::Answer answer;
    char kind;
    std::string text;
  };
  // A silent device gives a warning; an echo request that could not be sent gives an error that
  // puts the sender's reason after the fixed first line.
  const Case cases[] = {
      {"never answers", FakeIcmp::silent(), 'W', "Device Not Found!"},
      {"no usable address", FakeIcmp::failing("\"1.x.3.4\" is no dotted IPv4 address"), 'E',
       "Error!!! Check the Ip Address\nThe echo request could not be sent: \"1.x.3.4\" is no dotted IPv4 address"},
      {"no ICMP socket", FakeIcmp::failing("no ICMP socket could be opened"), 'E',
       "Error!!! Check the Ip Address\nThe echo request could not be sent: no ICMP socket could be opened"},
  };
  for (const Case& c : cases) {
    messages_.shown.clear();
    // A fresh start for each case, so the state checked below holds only what this case stored.
    MainWindow& w = startWithConfiguration();
    icmp_.script = {c.answer};
    inDialog(w, [&](BootDialog& d) {
      setAddress(&d, "1", "x", "3", "4");
      // Option 1 is chosen, but because the check fails the stored index stays 0.
      find<QComboBox>(&d, "CB_Update_Options")->setCurrentIndex(1);
      click(&d, "Btn_Update");
    });
    ASSERT_EQ(messages_.shown.size(), 1u) << c.name;
    EXPECT_EQ(messages_.shown[0].kind, c.kind) << c.name;
    EXPECT_EQ(messages_.shown[0].text, c.text) << c.name;
    EXPECT_EQ(state_->settings().lastDeviceIp, "192.168.2.205") << c.name;
    EXPECT_EQ(state_->updateOptionIndex, 0) << c.name;
    EXPECT_FALSE(fs::exists(home_ / "Ethernet_Update.xml")) << c.name;
    EXPECT_EQ(updaterPolls_, 0) << c.name;
  }
}

TEST_F(UpdateDialogTest, AJobFileThatCannotBeWrittenStopsTheUpdate) {
  MainWindow& w = startWithConfiguration();
  // A folder at the job file's path makes the write fail.
  fs::create_directory(home_ / "Ethernet_Update.xml");  // nothing can replace a folder
  inDialog(w, [&](BootDialog&) { click(QApplication::activeModalWidget(), "Btn_Update"); });
  ASSERT_EQ(messages_.shown.size(), 1u);
  EXPECT_EQ(messages_.shown[0].kind, 'E');
  // rfind from position 0 can match only at the start, so this checks that the message begins with
  // the fixed text and the path; whatever follows the path is left open.
  EXPECT_EQ(messages_.shown[0].text.rfind("The job file of the updater could not be written; the updater was not "
                                          "started.\n" +
                                              (home_ / "Ethernet_Update.xml").string(),
                                          0),
            0u)
      << messages_.shown[0].text;
  EXPECT_EQ(updaterPolls_, 0);
}

// Builds the dialog directly, without the main window, with its own state and texts; the launch
// function records the program and reports NotStarted.
TEST_F(UpdateDialogTest, AnUpdaterThatCannotStartIsReported) {
  AppState state(home_.path());
  TextTable texts;
  bool busy = false;
  std::filesystem::path started;
  BootDialog d(nullptr, state, texts,
               {messages_, &icmp_, clock_,
                [&](const fs::path& program, const std::string&, bool) {
                  started = program;
                  return StartOutcome::NotStarted;
                },
                busy});
  d.show();
  click(&d, "Btn_Update");
  // The updater is the program Ethernet_Update in the home folder, beside its job file.
  EXPECT_EQ(started, home_ / "Ethernet_Update");
  EXPECT_EQ(shownTexts(),
            std::vector<std::string>{"The updater could not be started: " + (home_ / "Ethernet_Update").string()});
}

// Once the updater has ended the dialog says how it went, until the next update or until it is closed.
TEST_F(UpdateDialogTest, TheResultOfTheUpdaterStaysShown) {
  // Long enough to need more than three lines in the result label at the dialog's width.
  const std::string kLongLine =
      "The update failed: operation 1: no answer from 127.0.0.1 on port 2008 (nothing listens there) or 2007 "
      "(nothing listens there) to the write of 0x8000, after five tries of two seconds each, and the device did not "
      "answer the read-back either";
  struct Case {
    const char* name;
    bool ends;
    std::optional<int> exitCode;
    std::string lastLine;
    QString shown;
  };
  // The updater's last line appears under the heading without its own "The update failed: " prefix
  // (19 characters, hence substr(19)), so the failure is said once; a run that never ends is
  // reported after 150 s.
  const Case cases[] = {
      {"success", true, 0, "The update succeeded.", "The update succeeded: the device was updated."},
      {"failure", true, 3, "The update failed: no answer from 10.0.0.9",
       "The update failed (exit code 3).\nno answer from 10.0.0.9"},
      {"failure without a word", true, 1, "", "The update failed (exit code 1)."},
      {"no exit code", true, std::nullopt, "", "The updater has ended without a result."},
      {"still running", false, std::nullopt, "", "The updater is still running after 150 s; its result is not known."},
      {"a long last message", true, 1, kLongLine,
       "The update failed (exit code 1).\n" + QString::fromStdString(kLongLine.substr(19))},  // said once
  };
  for (const Case& c : cases) {
    MainWindow& w = startWithConfiguration();
    // Replaces the counting poll, so updaterPolls_ is not used here; c is captured by reference
    // and lives through the iteration.
    launcher_.onPoll = [&c] { return c.ends; };
    launcher_.exitCode = c.exitCode;
    launcher_.lastLine = c.lastLine;
    inDialog(w, [&](BootDialog& d) {
      EXPECT_EQ(d.resultText(), "") << c.name;
      click(&d, "Btn_Update");
      EXPECT_EQ(d.resultText(), c.shown) << c.name;
      QWidget* panel = find(&d, "P_Update_Result");
      EXPECT_TRUE(panel->isVisible()) << c.name;
      // Below the options, above the buttons, as high as its text needs (at least three lines).
      EXPECT_EQ(panel->y(), 190) << c.name;
      EXPECT_EQ(find(&d, "P_Button")->geometry(), QRect(0, panel->geometry().bottom() + 1, 449, 40)) << c.name;
      EXPECT_EQ(d.height(), 230 + panel->height()) << c.name;
      auto* label = find<QLabel>(&d, "L_Update_Result");
      EXPECT_LE(label->heightForWidth(label->width()), label->height()) << c.name << ": no line is cut";
      if (c.lastLine == kLongLine) {
        EXPECT_GT(panel->height(), 56) << "grown for the long message";
      } else {
        EXPECT_EQ(panel->height(), 56) << c.name;
      }
      // Nothing else ends it: a later look still finds it.
      QTest::qWait(20);
      EXPECT_EQ(d.resultText(), c.shown) << c.name;
    });
    EXPECT_TRUE(messages_.shown.empty()) << c.name;
    // Reopening shows an empty result and the original height of 230.
    inDialog(w, [&](BootDialog& d) {
      EXPECT_EQ(d.resultText(), "") << c.name << ": closed, the result went with it";
      EXPECT_EQ(d.height(), 230) << c.name;
    });
  }
}

TEST_F(UpdateDialogTest, TheNextUpdateClearsTheResultAndItsTextsAreTranslated) {
  MainWindow& w = startWithConfiguration();
  launcher_.exitCode = 2;
  launcher_.lastLine = "no answer";
  // %1 takes the exit code, and the updater's last line follows on a new line.
  texts_.setMessage(msg::kUpdateFailed, "Fehlgeschlagen (%1).");
  inDialog(w, [&](BootDialog& d) {
    click(&d, "Btn_Update");
    EXPECT_EQ(d.resultText(), "Fehlgeschlagen (2).\nno answer");
    // The second update's check gets no answer, so no updater runs and the first result is
    // cleared, not kept.
    icmp_.script = {FakeIcmp::silent()};
    click(&d, "Btn_Update");
    EXPECT_EQ(d.resultText(), "") << "the check of the next update failed: no old result stays";
  });
}

TEST_F(UpdateDialogTest, NothingElseStartsWhileACheckRuns) {
  MainWindow& w = startWithConfiguration();
  // An answer that takes 200 ms keeps the check running long enough for the timer below to fire
  // inside it.
  icmp_.script = {FakeIcmp::answered(200ms)};
  inDialog(w, [&](BootDialog& d) {
    bool looked = false;
    // A zero-delay timer fires only when events are processed, which happens while the check waits
    // for its answer.
    QTimer::singleShot(0, [&] {
      // Inside the check: its pumping runs this.
      looked = true;
      EXPECT_TRUE(w.busy());
      EXPECT_TRUE(d.running());
      EXPECT_FALSE(find<QPushButton>(&d, "Btn_Update")->isEnabled());
      EXPECT_FALSE(find<QPushButton>(&d, "Btn_Cancel")->isEnabled());
      click(&d, "Btn_Update");
      QTest::keyClick(&d, Qt::Key_Escape);
      d.close();
      EXPECT_TRUE(d.isVisible()) << "neither Escape nor the close box ends the dialog meanwhile";
    });
    click(&d, "Btn_Update");
    EXPECT_TRUE(looked);
    EXPECT_FALSE(w.busy());
    EXPECT_TRUE(find<QPushButton>(&d, "Btn_Update")->isEnabled());
    EXPECT_TRUE(find<QPushButton>(&d, "Btn_Cancel")->isEnabled());
  });
  // Each check sends two echo requests, so two means the clicks made inside the check started
  // none; one poll means one updater, since the counting poll ends it at its first poll.
  EXPECT_EQ(icmp_.sent.size(), 2u) << "one check only";
  EXPECT_EQ(updaterPolls_, 1) << "one updater only";
}

}  // namespace
}  // namespace konfex::test

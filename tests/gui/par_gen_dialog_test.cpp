/*
 * Drives the communication-settings dialog that the main window owns, through the shared editors
 * fixture, and checks what the user sees and what lands in ParGen.xml in the project directory.
 * Each test first calls startWithConfiguration, then shows the dialog, acts on its widgets by
 * object name and clicks OK or Cancel. Expected file contents come from ParGenModel::toXml, so the
 * tests compare against the core model's output rather than a hand-written document. Message boxes
 * go to messages_, and prepared answers in it stand in for the user. Texts set on texts_ change
 * what the next language change picks up.
 */
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QWheelEvent>

#include "core/editors/editors.h"
#include "core/io/text.h"
#include "core/lang/messages.h"
#include "editors_fixture.h"
#include "gui/editors/collapsible_panel.h"
#include "gui/editors/par_gen_dialog.h"

namespace konfex::test {
namespace {

namespace fs = std::filesystem;

class ParGenDialogTest : public EditorsTest {
 protected:
  // The same dialog instance comes back on every call, so its widgets and the file it reads
  // persist across showings within one test.
  ParGenDialog& dialog() { return window_->parGenDialog(); }
  QLineEdit* field(const char* name) { return find<QLineEdit>(&dialog(), name); }
  // Tests write, read and remove this path directly to control what the dialog loads and to see
  // what OK wrote.
  fs::path file() const { return project() / "ParGen.xml"; }

  // What OK must write for these values: the core model's own output.
  static std::string expectedXml(const std::array<std::string, 12>& bytes, bool gateway, int bitRate) {
    // The arguments fill the model exactly as the dialog would, so a -1 bit rate stands for a
    // combo box that shows no item.
    ParGenModel model;
    model.bytes = bytes;
    model.gatewayEnabled = gateway;
    model.bitRateIndex = bitRate;
    return model.toXml();
  }
  // The order is IP1 to IP4, then SM1 to SM4, then GAT1 to GAT4. It matches the index order of
  // ParGenModel::bytes as filled by expectedXml, so index 8 to 11 are the gateway bytes.
  static constexpr std::array<const char*, 12> kFields = {
      "E_EtherNetIP_Master_IP1",  "E_EtherNetIP_Master_IP2",  "E_EtherNetIP_Master_IP3",  "E_EtherNetIP_Master_IP4",
      "E_EtherNetIP_Master_SM1",  "E_EtherNetIP_Master_SM2",  "E_EtherNetIP_Master_SM3",  "E_EtherNetIP_Master_SM4",
      "E_EtherNetIP_Master_GAT1", "E_EtherNetIP_Master_GAT2", "E_EtherNetIP_Master_GAT3", "E_EtherNetIP_Master_GAT4"};
  // Reads the twelve byte fields in kFields order, so the result compares directly with the arrays
  // handed to expectedXml.
  std::array<std::string, 12> shownBytes() {
    std::array<std::string, 12> out;
    for (size_t i = 0; i < kFields.size(); ++i) out[i] = fromQ(field(kFields[i])->text());
    return out;
  }
};

// Checks names, fixed size, captions, panel stacking, the ten baud-rate items, the fixed port
// field, the dot labels between byte fields and the button row.
TEST_F(ParGenDialogTest, LaidOutAsTheProductHasIt) {
  startWithConfiguration();
  ParGenDialog& d = dialog();
  EXPECT_EQ(d.objectName(), "TFParGen");
  EXPECT_EQ(d.size(), QSize(460, 700));
  EXPECT_EQ(d.windowTitle(), "Set Communication");
  EXPECT_EQ(labelText(&d, "L_SW_Code"), "QS40213");
  EXPECT_EQ(labelText(&d, "L_SW_Desc"), "Set Communication Setting");
  d.show();

  auto* can = find<CollapsiblePanel>(&d, "CP_CAN");
  auto* eth = find<CollapsiblePanel>(&d, "CP_EtherNetIP_Master");
  EXPECT_EQ(can->caption(), "1. CAN");
  EXPECT_EQ(eth->caption(), "2. EtherNet/IP Master");
  EXPECT_EQ(can->y(), 0);
  // Together with the shared parent checked next, this means the two panels are stacked with no
  // gap.
  EXPECT_EQ(eth->y(), can->height()) << "directly below CP_CAN";
  EXPECT_EQ(can->parentWidget(), eth->parentWidget());
  EXPECT_NE(find<QScrollArea>(&d, "CPG"), nullptr);

  auto* rate = find<QComboBox>(&d, "CB_CAN_Baudrate");
  QStringList items;
  for (int i = 0; i < rate->count(); ++i) items << rate->itemText(i);
  // "1000K" is the tenth item, index 9, which the default-file test expects as the written bit
  // rate.
  EXPECT_EQ(items, (QStringList{"10K", "20K", "50K", "62.5K", "100K", "125K", "250K", "500K", "800K", "1000K"}));
  EXPECT_FALSE(rate->isEditable());
  // Each panel is as high as its lowest control, plus the header and 12 pixels.
  EXPECT_EQ(can->height(), CollapsiblePanel::kHeaderHeight + rate->geometry().bottom() + 1 + 12);
  // geometry().bottom() is inclusive, so the +1 gives the first row below the control. A control
  // at y 40 and 22 high has bottom 61, so the panel is kHeaderHeight + 62 + 12 high.
  auto* port = field("E_EtherNetIP_Master_Port");
  EXPECT_EQ(eth->height(), CollapsiblePanel::kHeaderHeight + port->geometry().bottom() + 1 + 12);
  EXPECT_FALSE(port->isEnabled());
  EXPECT_EQ(port->text(), "44818");

  EXPECT_EQ(labelText(&d, "L_CAN_Baudrate"), "Baudrate");
  EXPECT_EQ(labelText(&d, "L_EtherNetIP_Master_IP"), "IP Address");
  EXPECT_EQ(labelText(&d, "L_EtherNetIP_Master_SM"), "SubNet Mask");
  EXPECT_EQ(labelText(&d, "L_EtherNetIP_Master_TunnelPort"), "Port");
  auto* gateway = find<QCheckBox>(&d, "CB_EtherNetIP_Master_GAT");
  EXPECT_EQ(gateway->text(), "Gateway");
  EXPECT_EQ(gateway->toolTip(), "Enable/disable the Default Gateway");
  EXPECT_EQ(rate->toolTip(), "Select Baudrate to use in CAN port");
  EXPECT_EQ(port->toolTip(), "Insert the Port of EtherNet/IP (fixed to 44818)");
  EXPECT_EQ(field("E_EtherNetIP_Master_IP1")->toolTip(), "Insert First byte of IP Address");
  EXPECT_EQ(field("E_EtherNetIP_Master_SM4")->toolTip(), "Insert Fourth byte of SubNet Mask");
  EXPECT_EQ(field("E_EtherNetIP_Master_GAT3")->toolTip(), "Insert Third byte of Default Gateway");
  // The byte fields of a row stand left to right, a "." between each two.
  for (const char* row : {"IP", "SM", "GAT"}) {
    for (int k = 1; k <= 3; ++k) {
      // After the first arg the template still holds %2, which the later arg(k) and arg(k + 1)
      // fill. For row "SM" and k 2 this pairs SM2 with SM3 and the dot label L_Dot_SM2.
      const QString name = QStringLiteral("E_EtherNetIP_Master_%1%2").arg(QLatin1String(row));
      QWidget* left = find(&d, fromQ(name.arg(k)).c_str());
      QWidget* right = find(&d, fromQ(name.arg(k + 1)).c_str());
      auto* dot = find<QLabel>(&d, fromQ(QStringLiteral("L_Dot_%1%2").arg(QLatin1String(row)).arg(k)).c_str());
      EXPECT_EQ(dot->text(), ".");
      // Strict comparisons mean the dot may not overlap either field, not even by its edge pixel.
      EXPECT_LT(left->geometry().right(), dot->x());
      EXPECT_LT(dot->geometry().right(), right->x());
      EXPECT_EQ(left->y(), right->y());
    }
  }
  auto* ok = find<QPushButton>(&d, "Btn_OK");
  auto* cancel = find<QPushButton>(&d, "Btn_Cancel");
  EXPECT_EQ(ok->text(), "OK");
  EXPECT_EQ(ok->toolTip(), "Confirm and Save the current configuration");
  EXPECT_EQ(cancel->toolTip(), "Exit and Discard the current configuration");
  EXPECT_LT(ok->x(), cancel->x());
  EXPECT_GT(ok->x(), d.width() / 2) << "the buttons stand at the right";

  // The width stays; the height follows the user.
  d.resize(600, 800);
  // Asking for 600 by 800 gives 460 by 800, so only the height follows a resize.
  EXPECT_EQ(d.size(), QSize(460, 800));
  d.close();
}

// The three texts are set after the start, so only what reads its text again on changeLanguage
// shows them. The baud-rate label does; the two panel captions keep the texts they were built
// with.
TEST_F(ParGenDialogTest, PanelCaptionsKeepTheLanguageOfTheStart) {
  startWithConfiguration();
  texts_.set(540, "Bus");
  texts_.set(406, "Scanner");
  texts_.set(541, "Bit rate");
  window_->changeLanguage();
  EXPECT_EQ(find<CollapsiblePanel>(&dialog(), "CP_CAN")->caption(), "1. CAN");
  EXPECT_EQ(find<CollapsiblePanel>(&dialog(), "CP_EtherNetIP_Master")->caption(), "2. EtherNet/IP Master");
  EXPECT_EQ(labelText(&dialog(), "L_CAN_Baudrate"), "Bit rate");
}

TEST_F(ParGenDialogTest, PanelsFoldUnderTheirHeader) {
  startWithConfiguration();
  ParGenDialog& d = dialog();
  d.show();
  auto* can = find<CollapsiblePanel>(&d, "CP_CAN");
  auto* eth = find<CollapsiblePanel>(&d, "CP_EtherNetIP_Master");
  const int open = can->height();
  // The click goes to the header child, not to the panel, because that is the widget that toggles
  // folding.
  QWidget* header = can->findChild<QWidget*>(QStringLiteral("Header"));
  ASSERT_NE(header, nullptr);
  QTest::mouseClick(header, Qt::LeftButton);
  // Processing events lets the layout move the panel below before its position is checked.
  QApplication::processEvents();
  EXPECT_FALSE(can->isExpanded());
  EXPECT_EQ(can->height(), CollapsiblePanel::kHeaderHeight);
  EXPECT_FALSE(find(&d, "CB_CAN_Baudrate")->isVisible());
  // The EtherNet/IP panel follows the folded CAN panel up to just below its header.
  EXPECT_EQ(eth->y(), CollapsiblePanel::kHeaderHeight);
  QTest::mouseClick(header, Qt::LeftButton);
  QApplication::processEvents();
  EXPECT_EQ(can->height(), open);
  EXPECT_TRUE(find(&d, "CB_CAN_Baudrate")->isVisible());
  d.close();
}

TEST_F(ParGenDialogTest, WithoutAFileShowsTheDefaultsAndOkWritesThem) {
  startWithConfiguration();
  ParGenDialog& d = dialog();
  d.show();
  // Twelve bytes in kFields order, IP then subnet mask then gateway, as shown when ParGen.xml does
  // not exist.
  const std::array<std::string, 12> defaults = {"192", "168", "0",   "5",   "255", "255",
                                                "255", "0",   "192", "168", "0",   "1"};
  EXPECT_EQ(shownBytes(), defaults);
  EXPECT_FALSE(find<QCheckBox>(&d, "CB_EtherNetIP_Master_GAT")->isChecked());
  EXPECT_EQ(find<QComboBox>(&d, "CB_CAN_Baudrate")->currentText(), "1000K");
  click(&d, "Btn_OK");
  EXPECT_FALSE(d.isVisible());
  EXPECT_EQ(d.result(), QDialog::Accepted);
  EXPECT_TRUE(messages_.shown.empty());
  // Bit rate 9 is the index of "1000K", the default selection.
  EXPECT_EQ(readText(file()), expectedXml(defaults, false, 9));
}

// A gateway outside the subnet gets a quiet mark with its reason; OK saves it all the same.
TEST_F(ParGenDialogTest, AGatewayOutsideTheSubnetIsMarkedButSaved) {
  startWithConfiguration();
  ParGenDialog& d = dialog();
  d.show();
  auto* mark = find<QLabel>(&d, "L_Gateway_Outside_Subnet");
  auto* gateway = find<QCheckBox>(&d, "CB_EtherNetIP_Master_GAT");
  // isVisibleTo asks about the mark relative to the dialog, so it reports the mark's own state
  // whatever the dialog's.
  EXPECT_FALSE(mark->isVisibleTo(&d));
  field("E_EtherNetIP_Master_GAT3")->setText("7");
  EXPECT_FALSE(mark->isVisibleTo(&d)) << "the gateway is off";
  gateway->setChecked(true);
  EXPECT_TRUE(mark->isVisibleTo(&d));
  EXPECT_EQ(mark->toolTip(), QString::fromStdString(texts_.message(msg::kGatewayOutsideSubnet)));
  field("E_EtherNetIP_Master_SM3")->setText("0");
  EXPECT_FALSE(mark->isVisibleTo(&d)) << "a wider mask takes the gateway in";
  field("E_EtherNetIP_Master_SM3")->setText("255");
  click(&d, "Btn_OK");
  // The mark does not block saving: OK shows no message and closes.
  EXPECT_TRUE(messages_.shown.empty());
  EXPECT_FALSE(d.isVisible());
  EXPECT_NE(readText(file()).find("<EtherNetIP_Master_GAT3>7<"), std::string::npos);
  // The next showing marks what the file holds.
  d.show();
  // The file now holds an enabled gateway and GAT3 7, so reloading at this showing brings the mark
  // back.
  EXPECT_TRUE(mark->isVisibleTo(&d));
  d.close();
}

TEST_F(ParGenDialogTest, ShowsTheFileAndWritesTheFieldsAsTyped) {
  startWithConfiguration();
  // CAN_BAUDRATE 12 is past the ten items, the port 502 is ignored in favour of the fixed 44818,
  // IP2 is absent, and GAT2 holds text that is not a number.
  writeText(file(),
            "<Par_Gen><CAN_BAUDRATE>12</CAN_BAUDRATE><EtherNetIP_Master_IP1>10</EtherNetIP_Master_IP1>"
            "<EtherNetIP_Master_EN_GAT>1</EtherNetIP_Master_EN_GAT><EtherNetIP_Master_Port>502</EtherNetIP_Master_Port>"
            "<EtherNetIP_Master_GAT2>abc</EtherNetIP_Master_GAT2></Par_Gen>");
  ParGenDialog& d = dialog();
  d.show();
  EXPECT_EQ(field("E_EtherNetIP_Master_IP1")->text(), "10");
  EXPECT_EQ(field("E_EtherNetIP_Master_IP2")->text(), "168") << "a missing element shows its default";
  EXPECT_EQ(field("E_EtherNetIP_Master_Port")->text(), "44818");
  EXPECT_TRUE(find<QCheckBox>(&d, "CB_EtherNetIP_Master_GAT")->isChecked());
  // An index with no item leaves the combo box empty, -1, rather than falling back to the default.
  EXPECT_EQ(find<QComboBox>(&d, "CB_CAN_Baudrate")->currentIndex(), -1);

  // The checked gateway is validated: "abc" fails with 459 and nothing is written.
  const std::string before = readText(file());
  // The snapshot taken before this click lets the test prove that a failed validation writes
  // nothing.
  click(&d, "Btn_OK");
  EXPECT_TRUE(d.isVisible());
  EXPECT_EQ(shownTexts(),
            std::vector<std::string>{"Error EtherNet/IP Master!! GATEWAY IP 2 must be between 0 and 255"});
  EXPECT_EQ(readText(file()), before);

  // Unchecked, the gateway bytes are not looked at and go to the file as typed.
  find<QCheckBox>(&d, "CB_EtherNetIP_Master_GAT")->setChecked(false);
  // A hexadecimal text in IP4 passes validation here and is written as typed, like the unchecked
  // "abc" in GAT2.
  field("E_EtherNetIP_Master_IP4")->setText("0x0A");
  click(&d, "Btn_OK");
  EXPECT_FALSE(d.isVisible());
  EXPECT_EQ(readText(file()),
            expectedXml({"10", "168", "0", "0x0A", "255", "255", "255", "0", "192", "abc", "0", "1"}, false, -1));
}

// Each case sets one or more fields, sets the gateway box and presses OK. The second case has two
// bad fields but expects only the IP4 message, which shows that the check stops at the first
// failure.
TEST_F(ParGenDialogTest, ValidationReportsTheFirstFailingFieldOnly) {
  struct Case {
    std::vector<std::pair<const char*, const char*>> fields;
    bool gateway;
    // The fifth and sixth cases differ only in the gateway box, so the same "x" in GAT4 is ignored
    // when unchecked and rejected when checked.
    const char* message;  // nullptr: passes
  };
  const Case cases[] = {
      {{{"E_EtherNetIP_Master_IP1", ""}}, false, "Error EtherNet/IP Master!! IP Address 1 must be between 0 and 255"},
      {{{"E_EtherNetIP_Master_IP4", "256"}, {"E_EtherNetIP_Master_SM1", "300"}},
       false,
       "Error EtherNet/IP Master!! IP Address 4 must be between 0 and 255"},
      {{{"E_EtherNetIP_Master_IP4", "255"}}, false, nullptr},
      {{{"E_EtherNetIP_Master_SM1", "-1"}},
       false,
       "Error EtherNet/IP Master!! SUBNET Mask 1 must be between 0 and 255"},
      {{{"E_EtherNetIP_Master_GAT4", "x"}}, false, nullptr},
      {{{"E_EtherNetIP_Master_GAT4", "x"}}, true, "Error EtherNet/IP Master!! GATEWAY IP 4 must be between 0 and 255"},
  };
  startWithConfiguration();
  ParGenDialog& d = dialog();
  for (const Case& c : cases) {
    const std::string name = std::string(c.fields[0].first) + "=" + c.fields[0].second;
    // Removing the file before each showing lets passing cases prove that OK wrote it, and failing
    // cases prove that nothing did.
    fs::remove(file());
    messages_.shown.clear();
    d.show();
    for (const auto& [f, text] : c.fields) field(f)->setText(QString::fromUtf8(text));
    find<QCheckBox>(&d, "CB_EtherNetIP_Master_GAT")->setChecked(c.gateway);
    click(&d, "Btn_OK");
    // A passing case is closed by OK itself; a failing one leaves the dialog open and is closed by
    // hand at the end of the branch.
    if (c.message == nullptr) {
      EXPECT_FALSE(d.isVisible()) << name;
      EXPECT_TRUE(messages_.shown.empty()) << name;
      EXPECT_TRUE(fs::exists(file())) << name;
    } else {
      EXPECT_EQ(shownTexts(), std::vector<std::string>{c.message}) << name;
      EXPECT_TRUE(d.isVisible()) << name;
      EXPECT_EQ(field(c.fields[0].first)->text(), QString::fromUtf8(c.fields[0].second)) << "the edits stay";
      EXPECT_FALSE(fs::exists(file())) << name;
      d.close();
    }
  }
}

// The edits to IP1 and the baud rate must neither reach the file nor survive into the next
// showing.
TEST_F(ParGenDialogTest, CancelDiscardsAndTheNextShowingReloads) {
  startWithConfiguration();
  writeText(file(), "<Par_Gen><EtherNetIP_Master_IP1>10</EtherNetIP_Master_IP1></Par_Gen>");
  ParGenDialog& d = dialog();
  d.show();
  field("E_EtherNetIP_Master_IP1")->setText("11");
  find<QComboBox>(&d, "CB_CAN_Baudrate")->setCurrentIndex(0);
  // The one prepared answer is consumed by the question Cancel asks when there are edits.
  messages_.answers = {true};  // yes, discard the edits
  click(&d, "Btn_Cancel");
  EXPECT_FALSE(d.isVisible());
  EXPECT_EQ(d.result(), QDialog::Rejected);
  EXPECT_EQ(readText(file()), "<Par_Gen><EtherNetIP_Master_IP1>10</EtherNetIP_Master_IP1></Par_Gen>");
  d.show();
  EXPECT_EQ(field("E_EtherNetIP_Master_IP1")->text(), "10");
  // The file has no CAN_BAUDRATE element, so the reload shows the default "1000K" again.
  EXPECT_EQ(find<QComboBox>(&d, "CB_CAN_Baudrate")->currentText(), "1000K");
  d.close();
}

// Each "." moves the focus on to the next byte field in kFields order instead of being typed. The
// final dot after GAT4 has nowhere to go; the field's later text "1,a" shows it was not inserted
// either.
TEST_F(ParGenDialogTest, ThePointMovesToTheNextByteField) {
  startWithConfiguration();
  ParGenDialog& d = dialog();
  showActive(&d);
  // Clearing every field first makes the typed digits the whole content of each field.
  for (const char* name : kFields) field(name)->clear();
  field("E_EtherNetIP_Master_IP1")->setFocus();
  typeIntoFocus("192.168.0.5.255.255.255.0.10.0.0.1.");
  EXPECT_EQ(shownBytes(),
            (std::array<std::string, 12>{"192", "168", "0", "5", "255", "255", "255", "0", "10", "0", "0", "1"}));
  EXPECT_EQ(QApplication::focusWidget(), field("E_EtherNetIP_Master_GAT4")) << "the last field keeps the focus";
  // Other characters pass unchanged, whatever they are.
  typeIntoFocus(",a");
  EXPECT_EQ(field("E_EtherNetIP_Master_GAT4")->text(), "1,a");
  d.close();
}

TEST_F(ParGenDialogTest, TheWheelScrollsThePanelsByTheSystemsLinesWhereverTheMouseIs) {
  startWithConfiguration();
  ParGenDialog& d = dialog();
  d.show();
  d.resize(460, 69 + 40 + 90);  // the panels no longer fit
  QApplication::processEvents();
  auto* group = find<QScrollArea>(&d, "CPG");
  QScrollBar* bar = group->verticalScrollBar();
  // The bar must have room for more than three notches so that the scroll steps below are not cut
  // short at the maximum.
  ASSERT_GT(bar->maximum(), 3 * QApplication::wheelScrollLines() * bar->singleStep());
  auto* rate = find<QComboBox>(&d, "CB_CAN_Baudrate");
  const int index = rate->currentIndex();

  const auto turn = [](QWidget* over, int delta) {
    const QPoint local = over->rect().center();
    // The arguments are the position, global position, empty pixel delta, angle delta, no buttons,
    // no modifiers, no scroll phase and no inverted direction. 120 is one standard notch; a
    // negative value turns away from the user.
    QWheelEvent wheel(local, over->mapToGlobal(local), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(over, &wheel);
    return wheel.isAccepted();
  };
  // One notch scrolls by the system's wheel lines times the bar's single step, for example 3 lines
  // times 20 pixels is 60.
  const int notch = QApplication::wheelScrollLines() * bar->singleStep();
  // The event is sent to the combo box yet the group scrolls, and the combo box does not change
  // its selection.
  EXPECT_TRUE(turn(rate, -120));
  EXPECT_EQ(bar->value(), notch);
  EXPECT_EQ(rate->currentIndex(), index) << "the list under the mouse keeps its choice";
  turn(group->viewport(), -1);  // any turn away from the user counts as one notch
  EXPECT_EQ(bar->value(), 2 * notch);
  turn(group->viewport(), 120);
  EXPECT_EQ(bar->value(), notch);
  // Outside the panel group the form leaves the wheel alone.
  turn(find(&d, "P_Title"), -120);
  // A turn over the title panel reaches no scroll area, so the value stays one notch down.
  EXPECT_EQ(bar->value(), notch);
  d.close();
}

TEST_F(ParGenDialogTest, ADamagedFileIsReportedAndKeptUntilOk) {
  startWithConfiguration();
  // The closing tag is cut off on the third line, so the parser reports an error there.
  const std::string damaged = "<Par_Gen>\n<EtherNetIP_Master_IP1>10</EtherNetIP_Master_IP1>\n</Par_Ge";
  writeText(file(), damaged);
  ParGenDialog& d = dialog();
  d.show();
  // Loading shows exactly one error message, kind 'E', which names the file and gives the line and
  // column.
  ASSERT_EQ(messages_.shown.size(), 1u);
  EXPECT_EQ(messages_.shown[0].kind, 'E');
  const std::string& text = messages_.shown[0].text;
  EXPECT_NE(text.find(utf8String(file())), std::string::npos) << text;
  EXPECT_NE(text.find("line 3"), std::string::npos) << text;
  EXPECT_NE(text.find("column"), std::string::npos) << text;
  EXPECT_EQ(field("E_EtherNetIP_Master_IP1")->text(), "192") << "the defaults";
  // Cancel leaves the damaged file untouched and creates no backup.
  click(&d, "Btn_Cancel");
  EXPECT_EQ(readText(file()), damaged);
  EXPECT_FALSE(fs::exists(project() / "ParGen.xml.bak"));

  d.show();
  click(&d, "Btn_OK");
  EXPECT_FALSE(d.isVisible());
  // Saving over a damaged file first keeps its old content as ParGen.xml.bak, then writes a fresh
  // document.
  EXPECT_EQ(readText(project() / "ParGen.xml.bak"), damaged);
  EXPECT_EQ(readText(file()).rfind("<Par_Gen>", 0), 0u);
}

TEST_F(ParGenDialogTest, ASaveThatFailsIsReportedAndTheDialogStaysOpen) {
  startWithConfiguration();
  ParGenDialog& d = dialog();
  d.show();
  field("E_EtherNetIP_Master_IP1")->setText("11");
  // Removing the whole project directory makes the write fail.
  fs::remove_all(project());
  click(&d, "Btn_OK");
  EXPECT_TRUE(d.isVisible());
  ASSERT_EQ(messages_.shown.size(), 1u);
  // The message starts with this sentence and may carry further detail after the newline.
  EXPECT_EQ(messages_.shown[0].text.rfind("The file could not be saved; nothing was changed.\n", 0), 0u)
      << messages_.shown[0].text;
  EXPECT_EQ(field("E_EtherNetIP_Master_IP1")->text(), "11");
  d.close();
}

}  // namespace
}  // namespace konfex::test

// The byte fields of an address, typed as a user types over an address already shown: the point key moves
// on and the next field's text is replaced, not appended to.
#include <QLineEdit>
#include <QTest>

#include "editors_fixture.h"
#include "gui/editors/par_gen_dialog.h"
#include "gui/update/boot_dialog.h"

namespace konfex::test {
namespace {

using AddressFieldsTest = EditorsTest;

QString joined(const std::vector<QLineEdit*>& fields) {
  QStringList parts;
  for (QLineEdit* f : fields) parts << f->text();
  return parts.join(QLatin1Char('|'));
}

TEST_F(AddressFieldsTest, TypingOverAnAddressReplacesEveryByte) {
  struct Case {
    const char* name;
    bool boot;  // the update dialog; else the communication parameters' IP address
    QString shown;
    QString typed;
    QString expected;
  };
  const Case cases[] = {
      {"longer bytes", false, "192|168|0|5", "127.0.0.10", "127|0|0|10"},
      {"same lengths", false, "10|1|1|1", "10.1.1.2", "10|1|1|2"},
      {"update dialog", true, "192|168|0|5", "127.0.0.10", "127|0|0|10"},
      {"update dialog, same lengths", true, "10|1|1|1", "10.1.1.2", "10|1|1|2"},
  };
  for (const Case& c : cases) {
    MainWindow& w = startWithConfiguration();
    QDialog* dialog = c.boot ? static_cast<QDialog*>(&w.bootDialog()) : &w.parGenDialog();
    const char* names[4] = {"E_IP1", "E_IP2", "E_IP3", "E_IP4"};
    std::vector<QLineEdit*> fields;
    for (int i = 0; i < 4; ++i) {
      const std::string name = c.boot ? names[i] : std::string("E_EtherNetIP_Master_IP") + std::to_string(i + 1);
      fields.push_back(find<QLineEdit>(dialog, name.c_str()));
    }
    showActive(dialog);
    const QStringList shown = c.shown.split(QLatin1Char('|'));
    for (int i = 0; i < 4; ++i) fields[static_cast<size_t>(i)]->setText(shown[i]);
    // The program gives the first field the focus (the update dialog does so when shown; Tab does the same).
    fields[3]->setFocus(Qt::MouseFocusReason);
    fields[0]->setFocus(c.boot ? Qt::OtherFocusReason : Qt::TabFocusReason);
    EXPECT_TRUE(fields[0]->hasSelectedText()) << c.name;
    typeIntoFocus(c.typed);
    EXPECT_EQ(joined(fields), c.expected) << c.name;
    dialog->hide();
  }
}

TEST_F(AddressFieldsTest, TheUpdateDialogShowsItsFirstFieldSelected) {
  MainWindow& w = startWithConfiguration();
  state_->settings().lastDeviceIp = "192.168.2.205";
  whileModal([&] { w.bootDialog().exec(); },
             [&](QWidget* d) {
               d->activateWindow();
               ASSERT_TRUE(QTest::qWaitForWindowActive(d));
               typeIntoFocus("10.0.0.7");
               std::vector<QLineEdit*> fields;
               for (const char* name : {"E_IP1", "E_IP2", "E_IP3", "E_IP4"}) fields.push_back(find<QLineEdit>(d, name));
               EXPECT_EQ(joined(fields), "10|0|0|7");
             });
}

// Tab and Backtab select; a click places the caret where it lands, so typing inserts there.
TEST_F(AddressFieldsTest, KeyboardFocusSelectsAndAClickPlacesTheCaret) {
  startWithConfiguration();
  ParGenDialog& d = window_->parGenDialog();
  showActive(&d);
  auto* ip1 = find<QLineEdit>(&d, "E_EtherNetIP_Master_IP1");
  auto* ip2 = find<QLineEdit>(&d, "E_EtherNetIP_Master_IP2");
  ip1->setFocus(Qt::MouseFocusReason);
  ip1->deselect();
  QTest::keyClick(ip1, Qt::Key_Tab);
  ASSERT_TRUE(ip2->hasFocus());
  EXPECT_EQ(ip2->selectedText(), "168");
  QTest::keyClick(ip2, Qt::Key_Backtab);
  ASSERT_TRUE(ip1->hasFocus());
  EXPECT_EQ(ip1->selectedText(), "192");

  QTest::mouseClick(ip2, Qt::LeftButton, Qt::NoModifier, QPoint(ip2->width() - 4, ip2->height() / 2));
  ASSERT_TRUE(ip2->hasFocus());
  EXPECT_FALSE(ip2->hasSelectedText());
  typeIntoFocus("9");
  EXPECT_EQ(ip2->text(), "1689");
  d.hide();
}

}  // namespace
}  // namespace konfex::test

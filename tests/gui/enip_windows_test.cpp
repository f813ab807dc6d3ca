// Test Connections and Watch Inputs in the connection editor, against simulated adapters
// (konfex-devsim --adapter) on loopback addresses of this process's own: the editor's results, marks and
// fit step, and the watch window's live bytes, figures and a dropped connection.
#include <unistd.h>
#include <QAbstractItemModel>
#include <QAction>
#include <QElapsedTimer>
#include <QLabel>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QTableView>
#include <QTableWidget>
#include <QTcpServer>
#include <QTcpSocket>

#include "core/editors/editors.h"
#include "editors_fixture.h"
#include "gui/editors/connections_dialog.h"
#include "gui/editors/table_status.h"
#include "gui/enip/connection_test_panel.h"
#include "gui/enip/watch_inputs_window.h"

namespace konfex::test {
namespace {

using Col = ConnectionsEditor::Column;

// 127.X.Y.0/24 with X.Y from the process id: test programs running side by side use other addresses
// (and so other UDP 2222 sockets).
std::string address(int host) {
  const auto pid = static_cast<unsigned>(getpid());
  return "127.23." + std::to_string(1 + pid % 250) + "." + std::to_string(host);
}

// One simulated adapter; killed when the test ends.
class Adapter {
 public:
  explicit Adapter(std::string address, QStringList extra = {}) : address_(std::move(address)) { start(extra); }
  ~Adapter() { kill(); }
  void start(const QStringList& extra) {
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process_.start(QStringLiteral(KONFEX_DEVSIM_PATH),
                   QStringList{"--adapter", QString::fromStdString(address_)} + extra);
    ASSERT_TRUE(process_.waitForStarted(5000));
    // Ready once it takes TCP connections.
    for (int i = 0; i < 100; ++i) {
      QTcpSocket probe;
      probe.connectToHost(QString::fromStdString(address_), 44818);
      if (probe.waitForConnected(100)) return;
      QTest::qWait(50);
    }
    FAIL() << "the adapter at " << address_ << " did not listen";
  }
  void kill() {
    if (process_.state() == QProcess::NotRunning) return;
    process_.kill();
    process_.waitForFinished(5000);
  }

 private:
  std::string address_;
  QProcess process_;
};

class EnipWindowsTest : public EditorsTest {
 protected:
  ConnectionsDialog& openEditor() {
    enip_.localAddress = parseIpv4(address(1));
    startWithConfiguration();
    auto* d = window_->findChild<ConnectionsDialog*>(QStringLiteral("TFEtherNetIP_Master_Access"));
    EXPECT_NE(d, nullptr);
    showActive(d);
    return *d;
  }
  // A row the default simulated adapter accepts: 32 bytes each way, formats Default, 10 ms.
  static void putRow(ConnectionsDialog& d, int row, const std::string& ip,
                     std::vector<std::pair<int, std::string>> cells = {}) {
    std::vector<std::string> texts = {"Y", ip,    "0", "32",  "0",       "32",      "10",
                                      "1", "100", "1", "101", "Default", "Default", ""};
    for (const auto& [c, v] : cells) texts[static_cast<size_t>(c - 1)] = v;
    d.writeRows({{row, texts}}, QStringLiteral("put"));
  }
  static bool waitFor(const std::function<bool()>& done, int ms) { return QTest::qWaitFor(done, ms); }
  static bool testEnds(ConnectionsDialog& d) {
    return waitFor([&] { return !d.testPanel().running(); }, 10000);
  }
  static const RowTest* resultOf(ConnectionsDialog& d, int row) {
    for (const RowTest& t : d.testPanel().tests())
      if (t.row == row) return &t;
    return nullptr;
  }
  static QVariant markOf(ConnectionsDialog& d, int row, int col) {
    return d.gridView().model()->index(row - 1, col).data(GridModel::MarkKindRole);
  }
};

// Side by side: an accepted row, a refused one, one without adapter and a disabled one; each answer in
// the panel and as a mark on the cell it concerns, the status line counting them.
TEST_F(EnipWindowsTest, TestsEveryEnabledRowSideBySide) {
  Adapter adapter(address(2));
  ConnectionsDialog& d = openEditor();
  putRow(d, 1, address(2));
  putRow(d, 2, address(2), {{Col::kConnPointTO, "150"}});
  putRow(d, 3, address(3));  // nobody there
  putRow(d, 4, address(2), {{Col::kEnable, "N"}});
  ASSERT_TRUE(d.testConnections(false));
  EXPECT_TRUE(d.testPanel().isVisible());
  ASSERT_TRUE(testEnds(d));

  struct Expected {
    int row;
    enip::Outcome outcome;
    int markColumn;
    MarkKind mark;
  };
  const Expected expected[] = {
      {1, enip::Outcome::Accepted, Col::kIpAddress, MarkKind::Accepted},
      {2, enip::Outcome::Refused, Col::kConnPointTO, MarkKind::Refused},
      {3, enip::Outcome::NoAnswer, Col::kIpAddress, MarkKind::Refused},
  };
  ASSERT_EQ(d.testPanel().tests().size(), 3u);  // the disabled row is not asked
  for (const Expected& e : expected) {
    SCOPED_TRACE(e.row);
    const RowTest* t = resultOf(d, e.row);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->result.outcome, e.outcome) << t->result.detail;
    EXPECT_EQ(markOf(d, e.row, e.markColumn).toInt(), static_cast<int>(e.mark));
  }
  const RowTest& accepted = *resultOf(d, 1);
  EXPECT_GT(accepted.result.inputPackets, 0u);
  EXPECT_EQ(accepted.result.toApiUs, 10000u);
  const std::string details = describe(accepted, texts_).details;
  EXPECT_NE(details.find("O > T 38 bytes, actual interval 10 ms; T > O 34 bytes, actual interval 10 ms"),
            std::string::npos)
      << details;
  EXPECT_NE(describe(*resultOf(d, 3), texts_).details.find("no answer on TCP 44818"), std::string::npos);
  EXPECT_TRUE(find<QLabel>(&d, "L_Test_Summary")->text().startsWith(QStringLiteral("1 of 3")));
  EXPECT_TRUE(d.status().text().contains(QStringLiteral("tested: 1 accepted, 2 not accepted")))
      << d.status().text().toStdString();

  // Only the selection: row 3's cell is current.
  d.gridView().goToCell(3, Col::kIpAddress);
  ASSERT_TRUE(d.testConnections(true));
  ASSERT_TRUE(testEnds(d));
  ASSERT_EQ(d.testPanel().tests().size(), 1u);
  EXPECT_EQ(d.testPanel().tests()[0].row, 3);
}

// The adapter produces 32 bytes, the row asks for 16: the refusal says so in the row's terms, and the fit
// button sets Num Input as one step that Undo takes back.
TEST_F(EnipWindowsTest, WrongSizeIsExplainedAndFittedInOneStep) {
  Adapter adapter(address(4));
  ConnectionsDialog& d = openEditor();
  putRow(d, 1, address(4), {{Col::kNumInput, "16"}});
  ASSERT_TRUE(d.testConnections(false));
  ASSERT_TRUE(testEnds(d));
  const RowTest& t = *resultOf(d, 1);
  ASSERT_EQ(t.result.outcome, enip::Outcome::Refused) << t.result.detail;
  const std::string details = describe(t, texts_).details;
  EXPECT_NE(details.find("0x0128"), std::string::npos) << details;
  EXPECT_NE(details.find("the adapter produces 32 data bytes; this row asks for Start Input 0 + Num Input 16"),
            std::string::npos)
      << details;
  EXPECT_EQ(markOf(d, 1, Col::kNumInput).toInt(), static_cast<int>(MarkKind::Refused));

  auto* fit = find<QPushButton>(&d, "Btn_Fit_Row_1");
  ASSERT_NE(fit, nullptr);
  EXPECT_EQ(fit->text(), QStringLiteral("Set Num Input to 32"));
  const int steps = d.undoStack().count();
  fit->click();
  EXPECT_EQ(cell(&d.gridView(), 1, Col::kNumInput), QStringLiteral("32"));
  EXPECT_EQ(d.undoStack().count(), steps + 1);
  EXPECT_FALSE(markOf(d, 1, Col::kNumInput).isValid());  // the result was for the row as it stood
  EXPECT_FALSE(find<QPushButton>(&d, "Btn_Fit_Row_1")->isEnabled());
  d.undoStack().undo();
  EXPECT_EQ(cell(&d.gridView(), 1, Col::kNumInput), QStringLiteral("16"));
  EXPECT_EQ(markOf(d, 1, Col::kNumInput).toInt(), static_cast<int>(MarkKind::Refused));
  d.undoStack().redo();

  ASSERT_TRUE(d.testConnections(false));
  ASSERT_TRUE(testEnds(d));
  EXPECT_EQ(resultOf(d, 1)->result.outcome, enip::Outcome::Accepted) << resultOf(d, 1)->result.detail;
}

// Watch: live bytes with the stored ones placed in the gateway's input area, figures without losses;
// the adapter killed: the drop is reported and Reopen brings the connection back.
TEST_F(EnipWindowsTest, WatchShowsLiveInputsAndADroppedConnection) {
  auto adapter = std::make_unique<Adapter>(address(5), QStringList{"--count"});
  ConnectionsDialog& d = openEditor();
  putRow(d, 1, address(6), {{Col::kNumInput, "10"}});  // before it in the input area
  putRow(d, 2, address(5), {{Col::kStartInput, "4"}, {Col::kNumInput, "28"}});
  d.gridView().goToCell(2, Col::kIpAddress);
  WatchInputsWindow* w = d.watchInputs();
  ASSERT_NE(w, nullptr);
  ASSERT_TRUE(waitFor([&] { return w->model().rowCount() == 32 && w->stats().packets > 20; }, 10000))
      << w->status().toStdString();
  InputBytesModel& m = w->model();
  const auto at = [&m](int row, int col) { return m.data(m.index(row, col), Qt::DisplayRole); };
  EXPECT_FALSE(at(3, InputBytesModel::kGateway).isValid());
  EXPECT_EQ(at(4, InputBytesModel::kGateway).toInt(), 10);
  EXPECT_EQ(at(31, InputBytesModel::kGateway).toInt(), 37);
  EXPECT_EQ(at(0, InputBytesModel::kHex).toString(),
            QStringLiteral("%1").arg(at(0, InputBytesModel::kDecimal).toInt(), 2, 16, QLatin1Char('0')).toUpper());
  bool changing = false;
  for (int i = 0; i < 32; ++i) changing = changing || m.highlighted(i);
  EXPECT_TRUE(changing);  // --count changes the bytes with every packet
  EXPECT_EQ(w->stats().lost, 0u);
  EXPECT_GT(w->stats().packetsPerSecond, 50.0);

  adapter->kill();
  ASSERT_TRUE(waitFor([&] { return w->outcome() == enip::Outcome::Dropped; }, 5000)) << w->status().toStdString();
  EXPECT_TRUE(w->status().startsWith(QStringLiteral("Connection dropped"))) << w->status().toStdString();
  auto* reopen = find<QPushButton>(w, "Btn_Reopen");
  EXPECT_TRUE(reopen->isVisible());

  adapter = std::make_unique<Adapter>(address(5), QStringList{"--count"});
  reopen->click();
  ASSERT_TRUE(waitFor([&] { return w->stats().packets > 5; }, 10000)) << w->status().toStdString();
  EXPECT_FALSE(reopen->isVisible());
  w->close();
}

// A host that takes the TCP connection but never answers: the test can be cancelled at once, and left
// alone it ends as "no answer" after the 2 s time-out, with the reason.
TEST_F(EnipWindowsTest, SilentAdapterCanBeCancelledOrTimesOut) {
  QTcpServer silent;
  ASSERT_TRUE(silent.listen(QHostAddress(QString::fromStdString(address(8))), 44818));
  ConnectionsDialog& d = openEditor();
  putRow(d, 1, address(8));
  ASSERT_TRUE(d.testConnections(false));
  QTest::qWait(200);
  ASSERT_TRUE(d.testPanel().running());
  click(&d, "Btn_Cancel_Test");
  ASSERT_TRUE(waitFor([&] { return !d.testPanel().running(); }, 1000));
  EXPECT_EQ(resultOf(d, 1)->result.outcome, enip::Outcome::Cancelled);
  EXPECT_FALSE(markOf(d, 1, Col::kIpAddress).isValid());

  QElapsedTimer clock;
  clock.start();
  ASSERT_TRUE(d.testConnections(false));
  ASSERT_TRUE(testEnds(d));
  EXPECT_GE(clock.elapsed(), 1900);
  EXPECT_EQ(resultOf(d, 1)->result.outcome, enip::Outcome::NoAnswer);
  EXPECT_FALSE(resultOf(d, 1)->result.detail.empty());
}

// A modeless O > T has no idle form: the watch is refused with the reason, and nothing opens.
TEST_F(EnipWindowsTest, WatchRefusesAModelessOutput) {
  ConnectionsDialog& d = openEditor();
  putRow(d, 1, address(7), {{Col::kDimHeaderOT, "0"}});
  d.gridView().goToCell(1, Col::kIpAddress);
  EXPECT_EQ(d.watchInputs(), nullptr);
  ASSERT_EQ(shownTexts().size(), 1u);
  EXPECT_NE(shownTexts()[0].find("modeless"), std::string::npos);
}

}  // namespace
}  // namespace konfex::test

// Test Connections, Watch Inputs and Browse in the connection editor, against simulated adapters
// (konfex-devsim --adapter) on loopback addresses of this process's own: the editor's results, marks and
// fit step, and the watch window's live bytes, figures and a dropped connection.
#include <unistd.h>
#include <QAbstractItemModel>
#include <QAction>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QTableView>
#include <QTableWidget>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include "core/editors/editors.h"
#include "editors_fixture.h"
#include "gui/editors/connections_dialog.h"
#include "gui/editors/table_status.h"
#include "gui/enip/browse_dialog.h"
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

// ---- Browse and Add to Table ----

std::string edsText(int product, const char* name, const char* outSize) {
  return "[Device]\nVendCode = 77;\nVendName = \"Acme\";\nProdType = 12;\nProdCode = " + std::to_string(product) +
         ";\nMajRev = 2;\nMinRev = 1;\nProdName = \"" + name +
         "\";\n[Connection Manager]\n"
         "Connection1 = 0x02010002, 0x44640405, 20000,, Assem150, 20000,, Assem100,,,,,\"Listen Only\", \"\", "
         "\"20 04 24 01 2C 97 2C 65\";\n"
         "Connection2 = 0x04010002, 0x44640405, 2500," +
         std::string(outSize) +
         ", Assem150, 2500,, Assem100,,,,,\"Exclusive Owner\", \"\", \"20 04 24 01 2C 96 2C 64\";\n"
         "[Assembly]\nAssem100 = \"In\",, 12,,,;\nAssem150 = \"Out\",,,,,, 32, , 16, ;\n";
}

// Three adapters asked as a typed range (no interface is offered, so nothing is broadcast): listed with the
// row that has the address already and the library EDS; added to the free rows with the connection chosen
// in the EDS selection and the sizes of its assemblies, as one undo step; then tested and accepted.
TEST_F(EnipWindowsTest, BrowseFindsARangeAndAddsTheAdaptersWithTheValuesOfTheirEds) {
  writeText(home_ / "EDS" / "valve.eds", edsText(10, "Valve block", "6"));
  writeText(home_ / "EDS" / "drive.eds", edsText(11, "Drive", ""));
  writeText(home_ / "plant" / "valve.eds", edsText(10, "Valve block", "6"));
  writeText(home_ / "plant" / "drive.eds", edsText(11, "Drive", ""));
  writeText(home_ / "plant" / "io.eds", edsText(12, "IO station", ""));  // not in the library
  Adapter valve(address(22), {"--eds", QString::fromStdString((home_ / "plant" / "valve.eds").string())});
  Adapter drive(address(23), {"--eds", QString::fromStdString((home_ / "plant" / "drive.eds").string())});
  Adapter io(address(24), {"--eds", QString::fromStdString((home_ / "plant" / "io.eds").string())});
  ConnectionsDialog& d = openEditor();
  putRow(d, 1, address(23), {{Col::kMnemonic, "known"}});
  const QString enableBefore = cell(&d.gridView(), 4, Col::kEnable);  // a row with gaps keeps it
  BrowseDialog& browse = d.browseDialog();
  browse.setInterfaceSource([] { return std::vector<NetInterface>{}; });
  // Each adapter with a library EDS asks for its connection: the first exclusive owner is chosen already.
  std::vector<QString> preselected, captions;
  QTimer acceptEds;
  QObject::connect(&acceptEds, &QTimer::timeout, [&] {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal == nullptr || modal->objectName() != "TFEtherNEtIP_EDS" || !modal->isVisible()) return;
    auto* grid = find<QTableView>(modal, "ACG");
    const QModelIndexList rows = grid->selectionModel()->selectedRows();
    preselected.push_back(rows.isEmpty() ? QString() : grid->model()->index(rows.front().row(), 1).data().toString());
    captions.push_back(modal->windowTitle());
    click(modal, "Btn_OK");
  });
  acceptEds.start(20);
  whileModal([&] { click(&d, "Btn_Browse"); },
             [&](QWidget* modal) {
               find<QLineEdit>(modal, "E_Range")->setText(QString::fromStdString(address(20) + "-" + address(29)));
               click(modal, "Btn_Search");
               EXPECT_TRUE(browse.searching());
               EXPECT_TRUE(waitFor([&] { return !browse.searching(); }, 10000));
               BrowseModel& m = browse.model();
               ASSERT_EQ(m.rowCount(), 3);
               const auto text = [&](int r, int c) { return m.index(r, c).data().toString().toStdString(); };
               const std::vector<std::string> first = {address(22), "77",          "Acme",   "12", "10",       "2.1",
                                                       text(0, 6),  "Valve block", "0x0000", "",   "valve.eds"};
               for (int c = 0; c < BrowseModel::kColumns; ++c) EXPECT_EQ(text(0, c), first[static_cast<size_t>(c)]);
               EXPECT_EQ(text(1, 9), "row 1");
               EXPECT_EQ(text(2, 2), "");
               EXPECT_EQ(text(2, 10), "no EDS in the library");
               browse.list().selectAll();
               click(modal, "Btn_OK");
             });
  acceptEds.stop();
  EXPECT_EQ(preselected, (std::vector<QString>{"\"Exclusive Owner\"", "\"Exclusive Owner\""}));
  // Each selection says which adapter it is for.
  ASSERT_EQ(captions.size(), 2u);
  EXPECT_TRUE(captions[0].endsWith(QString::fromStdString("for " + address(22) + " (Valve block)")))
      << captions[0].toStdString();
  EXPECT_TRUE(captions[1].endsWith(QString::fromStdString("for " + address(23) + " (Drive)")))
      << captions[1].toStdString();
  GridView& v = d.gridView();
  // Row 1 keeps its adapter; rows 2 to 4 get the three found, in address order. Sizes: O > T 6 bytes (field
  // 4, or Assem150's members 32 + 16 bits), T > O 12 (Assem100); RPI 2500 us gives 3 ms.
  EXPECT_EQ(cell(&v, 1, Col::kMnemonic), "known");
  const QString a22 = QString::fromStdString(address(22)), a23 = QString::fromStdString(address(23)),
                a24 = QString::fromStdString(address(24));
  const std::vector<std::vector<QString>> expected = {
      {"Y", a22, "0", "12", "0", "6", "3", "1", "100", "1", "150", "Valve block"},
      {"Y", a23, "0", "12", "0", "6", "3", "1", "100", "1", "150", "Drive"},
      {enableBefore, a24, "", "", "", "", "", "", "", "", "", "IO station"}};
  for (int r = 0; r < 3; ++r) {
    SCOPED_TRACE(r);
    std::vector<QString> got;
    for (const int c :
         {Col::kEnable, Col::kIpAddress, Col::kStartInput, Col::kNumInput, Col::kStartOutput, Col::kNumOutput,
          Col::kTimePoll, Col::kInstanceTO, Col::kConnPointTO, Col::kInstanceOT, Col::kConnPointOT, Col::kMnemonic})
      got.push_back(cell(&v, r + 2, c));
    EXPECT_EQ(got, expected[static_cast<size_t>(r)]);
  }
  EXPECT_FALSE(std::filesystem::exists(project() / "EtherNetIP_Master_Rules.xml"));  // written only by OK
  // The simulated adapters accept the rows as added.
  ASSERT_TRUE(d.testConnections(false));
  ASSERT_TRUE(testEnds(d));
  for (const int row : {2, 3}) {
    const RowTest* t = resultOf(d, row);
    ASSERT_NE(t, nullptr) << row;
    EXPECT_EQ(t->result.outcome, enip::Outcome::Accepted) << row << " " << t->result.detail;
  }
  // Each adapter also said who it is; the rows added match their EDS, row 1 (typed by hand for the drive)
  // does not, and the check names its cells.
  const auto details = [&](int row) {
    const QTableWidget* results = d.testPanel().findChild<QTableWidget*>(QStringLiteral("G_Test_Results"));
    for (int i = 0; i < results->rowCount(); ++i)
      if (results->item(i, 0)->text() == QString::number(row)) return results->item(i, 3)->text().toStdString();
    return std::string();
  };
  ASSERT_TRUE(waitFor(
      [&] {
        const auto& tests = d.testPanel().tests();
        return std::all_of(tests.begin(), tests.end(), [](const RowTest& t) { return !t.plan || t.identity; });
      },
      5000));
  EXPECT_NE(details(2).find("Valve block (vendor 77, product code 10, revision 2.1); as in valve.eds, connection "
                            "Exclusive Owner"),
            std::string::npos)
      << details(2);
  EXPECT_NE(details(1).find("differs from drive.eds, connection Exclusive Owner: Num Input 32 (EDS 12), Num Output "
                            "32 (EDS 6), Conn. Point O > T 101 (EDS 150)"),
            std::string::npos)
      << details(1);
  // One undo step takes all three rows back.
  d.undoStack().undo();
  for (const int row : {2, 3, 4}) EXPECT_EQ(cell(&v, row, Col::kIpAddress), "") << row;
  EXPECT_EQ(cell(&v, 1, Col::kMnemonic), "known");
}

}  // namespace
}  // namespace konfex::test

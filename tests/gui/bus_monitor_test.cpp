// The Bus Monitor on Qt's virtual CAN bus, with its server on a free loopback port: counts, periods and
// matches of frames the test sends, learning into both tables, logging, sending, faults.
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QProcess>
#include <QTableView>
#include <QTcpServer>
#include <QToolButton>

#include "core/bus/monitor.h"
#include "core/io/files.h"
#include "editors_fixture.h"
#include "gui/bus/bus_monitor_dialog.h"
#include "gui/editors/can_frames_dialog.h"
#include "platform/qt_can_bus.h"

namespace konfex::test {
namespace {

namespace fs = std::filesystem;

std::string freeBus() {
  QTcpServer probe;
  EXPECT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
  return "virtualcan:tcp://127.0.0.1:" + std::to_string(probe.serverPort()) + "/can0";
}

// The virtual bus serves one port per process, started by the first device opened on it: every test of
// this process shares it.
const std::string& sharedBus() {
  static const std::string bus = freeBus();
  return bus;
}

// A bus that hands out what the test gives it: the error frames a virtual bus cannot carry.
class ScriptedBuses final : public CanBusProvider {
 public:
  std::vector<std::string> availableBuses() override { return {"scripted:can0"}; }
  OpenedBus open(const BusName& name, const BusOptions&, BusCallbacks given) override {
    struct Bus final : CanBus {
      BusName busName;
      const BusName& name() const override { return busName; }
      bool write(const CanFrame&, std::string*) override { return true; }
      int64_t pendingWrites() const override { return 0; }
      bool listeningOnly() const override { return false; }
    };
    callbacks = std::move(given);
    auto bus = std::make_unique<Bus>();
    bus->busName = name;
    return {std::move(bus), {}};
  }
  BusCallbacks callbacks;
};

class BusMonitorTest : public EditorsTest {
 protected:
  MainWindow& startWithBus(CanBusProvider& buses) {
    std::filesystem::create_directories(home_ / "PROJECTS" / "Plant" / "bin");
    state_ = std::make_unique<AppState>(home_.path());
    MainWindow::Services services{messages_, browser_, launcher_, clock_};
    services.filePicker = &filePicker_;
    services.canBuses = &buses;
    window_ = std::make_unique<MainWindow>(*state_, texts_, services, "http://maker.test");
    state_->setActiveConfiguration("Plant");
    return *window_;
  }

  // Sends from a second device on the same bus, `times` times, `gapMs` apart, and waits until the monitor
  // has counted them all.
  void sendFrames(BusMonitorDialog& m, CanBus& peer, const std::vector<std::string>& texts, int times, int gapMs) {
    const uint64_t before = m.stats().totalFrames();
    for (int i = 0; i < times; ++i) {
      for (const std::string& text : texts) ASSERT_TRUE(peer.write(*parseFrameText(text).frame));
      QTest::qWait(gapMs);
    }
    const uint64_t sent = static_cast<uint64_t>(times) * texts.size();
    ASSERT_TRUE(QTest::qWaitFor([&] { return m.stats().totalFrames() >= before + sent; }, 5000))
        << m.stats().totalFrames() - before << " of " << sent << " frames arrived";
  }

  static QString cell(BusMonitorDialog& m, int row, int column) {
    return m.model().data(m.model().index(row, column), Qt::DisplayRole).toString();
  }
  static int rowOf(BusMonitorDialog& m, uint32_t id) {
    for (int r = 0; r < m.model().rowCount(); ++r)
      if (m.model().keyAt(r).id == id) return r;
    return -1;
  }

  QtCanBusProvider buses_{texts_};
};

TEST_F(BusMonitorTest, CountsMatchesAndLearnsIntoTheReceiveTable) {
  MainWindow& w = startWithBus(buses_);
  writeText(project() / "CAN_Rec_Frames.xml",
            R"x(<Receive_Frames><row Enable="Y" COBID="0x100" CAN_Type="2.0A (11 bits)" Dim="2" TimeOut="0" )x"
            R"x(Byte1="10" Byte2="11"/></Receive_Frames>)x");
  const std::string& bus = sharedBus();
  OpenedBus peer = buses_.open(*parseBusName(bus), {}, {});
  ASSERT_TRUE(peer.bus) << peer.error;
  const std::filesystem::path log = home_ / "bus.log";

  // The main window's button, beside the others without covering one.
  auto* button = find<QPushButton>(&w, "Btn_Bus_Monitor");
  ASSERT_TRUE(button->isVisibleTo(&w));
  for (QPushButton* other : w.findChildren<QPushButton*>()) {
    if (other == button || !other->isVisibleTo(&w)) continue;
    EXPECT_FALSE(other->geometry().intersects(button->geometry())) << other->objectName().toStdString();
  }
  EXPECT_LE(button->geometry().right(), w.width());

  whileModal([&] { button->click(); },
             [&](QWidget* modal) {
               auto& m = *qobject_cast<BusMonitorDialog*>(modal);
               find<QComboBox>(&m, "CB_Bus")->setCurrentText(QString::fromStdString(bus));
               find<QLineEdit>(&m, "E_Log_File")->setText(QString::fromStdString(log.string()));
               find<QCheckBox>(&m, "CB_Log")->setChecked(true);
               click(&m, "Btn_Start");
               ASSERT_TRUE(m.monitoring()) << shownTexts().front();
               QTest::qWait(200);  // the bus's server takes the new device in on its next turn
               sendFrames(m, *peer.bus, {"100#0102", "321#AABBCC", "00000321#01"}, 6, 10);
               m.refresh();
               ASSERT_EQ(m.model().rowCount(), 3);
               const int known = rowOf(m, 0x100), unknown = rowOf(m, 0x321);
               EXPECT_EQ(cell(m, known, BusMonitorModel::kCount), "6");
               EXPECT_EQ(cell(m, known, BusMonitorModel::kReceive), "1");
               EXPECT_EQ(cell(m, known, BusMonitorModel::kPositions), "10=01 11=02");
               EXPECT_EQ(cell(m, unknown, BusMonitorModel::kReceive), "not in the tables");
               EXPECT_EQ(cell(m, unknown, BusMonitorModel::kData), "AABBCC");
               const FrameLine* line = m.stats().find({0x321, false});
               ASSERT_TRUE(line && line->periodMs());
               EXPECT_GT(*line->periodMs(), 8.0);
               EXPECT_LT(*line->periodMs(), 60.0);

               // Learn the 11-bit 0x321: the receive editor opens with the row added; its OK saves.
               m.view().selectRow(unknown);
               int64_t timeout = learnedTimeoutMs(*line->periodMs());
               QString rowCobId, rowTimeOut;
               QTimer::singleShot(100, [&] {
                 QWidget* editor = QApplication::activeModalWidget();
                 ASSERT_NE(editor, nullptr);
                 auto& d = *qobject_cast<CanFramesDialog*>(editor);
                 rowCobId = QString::fromStdString(d.editor().grid().cell(2, 2));
                 rowTimeOut = QString::fromStdString(d.editor().grid().cell(2, 5));
                 click(editor, "Btn_OK");
               });
               click(&m, "Btn_Add_Receive");
               EXPECT_EQ(rowCobId, "0x321");
               EXPECT_EQ(rowTimeOut.toLongLong(), timeout);
               EXPECT_TRUE(m.status().startsWith("1 added")) << m.status().toStdString();
               m.refresh();
               EXPECT_EQ(cell(m, unknown, BusMonitorModel::kReceive), "2");  // matched from now on

               // The 29-bit 0x321 into the editor, which is cancelled: nothing is said to be added.
               const int extended = [&] {
                 for (int r = 0; r < m.model().rowCount(); ++r)
                   if (m.model().keyAt(r) == FrameKey{0x321, true}) return r;
                 return -1;
               }();
               m.view().clearSelection();
               m.view().selectRow(extended);
               const QString before = m.status();
               messages_.answers = {true};  // yes, discard
               QTimer::singleShot(100, [&] { click(QApplication::activeModalWidget(), "Btn_Cancel"); });
               click(&m, "Btn_Add_Receive");
               EXPECT_EQ(m.status(), before);
               m.refresh();
               EXPECT_EQ(cell(m, extended, BusMonitorModel::kReceive), "not in the tables");

               // Send: a malformed frame is refused with the reason; a good one reaches the peer.
               find<QLineEdit>(&m, "E_Send_Frame")->setText("12#1");
               click(&m, "Btn_Send");
               ASSERT_FALSE(messages_.shown.empty());
               EXPECT_NE(messages_.shown.back().text.find("12#1: the identifier"), std::string::npos);
               // A good one is listed on a line of its own, marked as sent, and logged.
               find<QLineEdit>(&m, "E_Send_Frame")->setText("7FF#AA");
               click(&m, "Btn_Send");
               m.refresh();
               ASSERT_EQ(m.model().rowCount(), 4);
               EXPECT_TRUE(m.model().sentAt(3));
               EXPECT_EQ(cell(m, 3, BusMonitorModel::kFormat), "11-bit, sent");
               EXPECT_EQ(cell(m, 3, BusMonitorModel::kData), "AA");
               m.stopMonitoring();
             });
  const std::string saved = readText(project() / "CAN_Rec_Frames.xml");
  EXPECT_NE(saved.find(R"(COBID="0x321")"), std::string::npos) << saved;
  EXPECT_EQ(saved.find("2.0B"), std::string::npos) << saved;  // the cancelled one
  // The log holds every frame in the log-line form.
  const std::string logged = readText(log);
  std::vector<std::string> lines;
  for (size_t at = 0; at < logged.size();) {
    const size_t end = logged.find('\n', at);
    ASSERT_NE(end, std::string::npos);
    lines.push_back(logged.substr(at, end - at));
    EXPECT_TRUE(parseLogLine(lines.back())) << lines.back();
    at = end + 1;
  }
  ASSERT_EQ(lines.size(), 19u);
  EXPECT_TRUE(lines.back().ends_with(" can0 7FF#AA T")) << lines.back();
  // Every line carries its frame's own time, to the microsecond.
  for (const std::string& line : lines) EXPECT_GT(parseLogLine(line)->timeUs, 1700000000000000) << line;
}

TEST_F(BusMonitorTest, FromTheSendEditorLearnsIntoItsRowsAndSendsFrames) {
  MainWindow& w = startWithBus(buses_);
  // The receive table puts 0 and 1: a learned send frame must not take them.
  writeText(project() / "CAN_Rec_Frames.xml",
            R"x(<Receive_Frames><row Enable="Y" COBID="0x100" CAN_Type="2.0A (11 bits)" Dim="2" TimeOut="0" )x"
            R"x(Byte1="0" Byte2="1"/></Receive_Frames>)x");
  const std::string& bus = sharedBus();
  std::vector<CanFrame> heard;
  OpenedBus peer =
      buses_.open(*parseBusName(bus), {},
                  {[&](std::span<const CanFrame> f) { heard.insert(heard.end(), f.begin(), f.end()); }, {}});
  ASSERT_TRUE(peer.bus) << peer.error;
  CanFramesDialog& send = w.sendFramesDialog();
  whileModal(
      [&] { send.exec(); },
      [&](QWidget*) {
        QTimer::singleShot(0, [&] {
          auto& m = *qobject_cast<BusMonitorDialog*>(QApplication::activeModalWidget());
          find<QComboBox>(&m, "CB_Bus")->setCurrentText(QString::fromStdString(bus));
          click(&m, "Btn_Start");
          QTest::qWait(200);
          sendFrames(m, *peer.bus, {"1ABCDEF0#0102030405060708"}, 5, 20);
          m.refresh();
          m.view().selectRow(0);
          click(&m, "Btn_Add_Send");
          find<QLineEdit>(&m, "E_Send_Frame")->setText("7FF#11.22");
          click(&m, "Btn_Send");
          QTest::qWait(100);
          m.close();
        });
        click(&send, "Btn_Bus_Monitor");
        const Grid& g = send.editor().grid();
        EXPECT_EQ(g.cell(1, 2), "0x1ABCDEF0");
        EXPECT_EQ(g.cell(1, 3), "2.0B (29 bits)");
        EXPECT_EQ(g.cell(1, 4), "8");
        EXPECT_EQ(g.cell(1, 7), "Y");  // OnTimer with the period seen
        EXPECT_GE(std::stoi(g.cell(1, 8)), 15);
        EXPECT_EQ(g.cell(1, 9), "2");  // all 8 bytes mapped, positions 2..9: the receive frame puts 0 and 1
        EXPECT_EQ(g.cell(1, 16), "9");
        // The learned row is selected, its identifier cell current.
        EXPECT_EQ(send.gridView().currentIndex().row(), 0);
        for (const int column : {2, 16})
          EXPECT_TRUE(send.gridView().selectionModel()->isSelected(send.gridView().gridModel().cellIndex(1, column)))
              << column;
        messages_.answers = {true};  // throw the learned rows away
        click(&send, "Btn_Cancel");
      });
  EXPECT_FALSE(std::filesystem::exists(project() / "CAN_Send_Frames.xml"));  // Cancel saved nothing
  ASSERT_EQ(heard.size(), 1u);
  EXPECT_EQ(frameText(heard[0]), "7FF#1122");
}

TEST_F(BusMonitorTest, ABusThatCannotOpenOrGoesAwayKeepsTheCounts) {
  MainWindow& w = startWithBus(buses_);
  const std::string bus = freeBus();
  // The simulator in another process hosts the virtual bus, a sender puts frames on it; ending the host takes
  // the bus away.
  QProcess host;
  host.start(QString::fromStdString(KONFEX_DEVSIM_PATH),
             {"--app-port", "0", "--boot-port", "0", "--can", QString::fromStdString(bus)});
  QByteArray hostOut;
  while (!hostOut.contains("listening") && host.waitForReadyRead(10000)) hostOut += host.readAllStandardOutput();
  ASSERT_TRUE(hostOut.contains("listening")) << host.readAllStandardError().toStdString();
  QProcess sender;
  sender.start(QString::fromStdString(KONFEX_CLI_PATH),
               {"send", "--bus", QString::fromStdString(bus), "123#01", "--every", "5"});
  ASSERT_TRUE(sender.waitForStarted());
  whileModal([&] { w.openBusMonitor(nullptr); },
             [&](QWidget* modal) {
               auto& m = *qobject_cast<BusMonitorDialog*>(modal);
               find<QComboBox>(&m, "CB_Bus")->setCurrentText("nothing:can0");
               click(&m, "Btn_Start");
               ASSERT_EQ(messages_.shown.size(), 1u);
               EXPECT_NE(messages_.shown[0].text.find("The bus nothing:can0 could not be opened: no CAN plugin"),
                         std::string::npos);
               EXPECT_FALSE(m.monitoring());

               find<QComboBox>(&m, "CB_Bus")->setCurrentText(QString::fromStdString(bus));
               click(&m, "Btn_Start");
               ASSERT_TRUE(m.monitoring());
               QTRY_VERIFY_WITH_TIMEOUT(m.stats().totalFrames() > 10, 10000);
               host.kill();
               host.waitForFinished();
               QTRY_VERIFY_WITH_TIMEOUT(!m.monitoring(), 5000);
               EXPECT_TRUE(m.status().contains("went away")) << m.status().toStdString();
               m.refresh();
               ASSERT_EQ(m.model().rowCount(), 1);
               EXPECT_GT(m.stats().totalFrames(), 10u);
               EXPECT_EQ(cell(m, 0, BusMonitorModel::kCount).toULongLong(), m.stats().totalFrames());
             });
  sender.kill();
  sender.waitForFinished();
}

TEST_F(BusMonitorTest, ErrorFramesAreCountedAndDbcSignalsShown) {
  ScriptedBuses buses;
  MainWindow& w = startWithBus(buses);
  whileModal([&] { w.openBusMonitor(nullptr); },
             [&](QWidget* modal) {
               auto& m = *qobject_cast<BusMonitorDialog*>(modal);
               find<QComboBox>(&m, "CB_Bus")->setCurrentText("scripted:can0");
               click(&m, "Btn_Start");
               CanFrame error;
               error.error = true;
               error.id = 0x40;
               const std::vector<CanFrame> frames{error, *parseFrameText("100#01").frame, error};
               buses.callbacks.frames(frames);
               m.refresh();
               EXPECT_EQ(m.stats().errorFrames(), 2u);
               EXPECT_EQ(m.model().rowCount(), 1);
               const QString counts = find<QLabel>(&m, "L_Counts")->text();
               EXPECT_TRUE(counts.startsWith("Frames: 3, error frames: 2")) << counts.toStdString();
               EXPECT_TRUE(counts.contains("20000040#")) << counts.toStdString();

               // With a DBC loaded, the signals of a known message.
               writeText(home_ / "plant.dbc",
                         "BO_ 256 Status: 1 ECU\n SG_ Speed : 0|8@1+ (0.5,0) [0|127.5] \"km/h\" Vector__XXX\n"
                         " SG_ Mode : 8|4@1+ (1,0) [0|15] \"\" Vector__XXX\n");
               filePicker_.answer = home_ / "plant.dbc";
               click(&m, "Btn_DBC");
               buses.callbacks.frames(std::vector<CanFrame>{*parseFrameText("100#1403").frame});
               m.refresh();
               EXPECT_EQ(cell(m, 0, BusMonitorModel::kSignals), "Speed=10 km/h; Mode=3");
               // Longer than its column: the hint holds it whole.
               EXPECT_EQ(m.model().data(m.model().index(0, BusMonitorModel::kSignals), Qt::ToolTipRole).toString(),
                         "Speed=10 km/h; Mode=3");
               // A remote frame asks for a length and carries no data to decode.
               buses.callbacks.frames(std::vector<CanFrame>{*parseFrameText("100#R1").frame});
               m.refresh();
               EXPECT_EQ(cell(m, 0, BusMonitorModel::kData), "R");
               EXPECT_EQ(cell(m, 0, BusMonitorModel::kLength), "1");
               EXPECT_EQ(cell(m, 0, BusMonitorModel::kSignals), "");
               // Its line cannot be learned: the status says why, and no editor opens.
               m.view().selectRow(0);
               click(&m, "Btn_Add_Receive");
               EXPECT_EQ(m.status(), "0x100: a frame without data bytes cannot be added");
               EXPECT_FALSE(std::filesystem::exists(project() / "CAN_Rec_Frames.xml"));
               find<QLineEdit>(&m, "E_Log_File")->setText("traffic.log");
             });
  // The next opening offers the bus last used first and takes up the database and the log file again.
  whileModal([&] { w.openBusMonitor(nullptr); },
             [&](QWidget* modal) {
               auto& m = *qobject_cast<BusMonitorDialog*>(modal);
               EXPECT_EQ(find<QComboBox>(&m, "CB_Bus")->itemText(0), "scripted:can0");
               EXPECT_EQ(find<QLineEdit>(&m, "E_Log_File")->text(), "traffic.log");
               EXPECT_EQ(find<QLabel>(&m, "L_DBC")->text(), "DBC: plant.dbc, messages: 1");
               click(&m, "Btn_Start");
               buses.callbacks.frames(std::vector<CanFrame>{*parseFrameText("100#1403").frame});
               m.refresh();
               EXPECT_EQ(cell(m, 0, BusMonitorModel::kSignals), "Speed=10 km/h; Mode=3");
               // A second database: both are used, the first for a message both describe.
               writeText(home_ / "body.dbc",
                         "BO_ 256 Other: 1 ECU\n SG_ X : 0|8@1+ (1,0) [0|0] \"\" ECU\n"
                         "BO_ 512 Door: 1 ECU\n SG_ Open : 0|1@1+ (1,0) [0|1] \"\" ECU\n");
               filePicker_.answer = home_ / "body.dbc";
               click(&m, "Btn_DBC");
               buses.callbacks.frames(std::vector<CanFrame>{*parseFrameText("200#01").frame});
               m.refresh();
               EXPECT_EQ(find<QLabel>(&m, "L_DBC")->text(), "DBC: 2 files, messages: 3");
               EXPECT_EQ(cell(m, 0, BusMonitorModel::kSignals), "Speed=10 km/h; Mode=3");
               EXPECT_EQ(cell(m, 1, BusMonitorModel::kSignals), "Open=1");
               find<QToolButton>(&m, "Btn_DBC_Clear")->click();
               EXPECT_EQ(cell(m, 1, BusMonitorModel::kSignals), "");
             });
}

// On the virtual bus: the J1939 columns on their switch; a frame with another source address, priority or
// destination than the database's message decodes by its PGN; a CANopen file's PDOs decode as messages.
TEST_F(BusMonitorTest, J1939PartsAndMatchesByPgnAndCanOpenSignals) {
  MainWindow& w = startWithBus(buses_);
  const std::string& bus = sharedBus();
  OpenedBus peer = buses_.open(*parseBusName(bus), {}, {});
  ASSERT_TRUE(peer.bus) << peer.error;
  writeText(home_ / "engine.dbc",
            "BA_DEF_ \"ProtocolType\" STRING;\nBA_ \"ProtocolType\" \"J1939\";\n"
            "BO_ 2364540158 EEC1: 8 Engine\n SG_ EngineSpeed : 24|16@1+ (0.125,0) [0|8031.875] \"rpm\" Vector__XXX\n"
            "BO_ 2565800190 PropA: 8 Engine\n SG_ Command : 0|8@1+ (1,0) [0|255] \"\" Vector__XXX\n");
  whileModal(
      [&] { w.openBusMonitor(nullptr); },
      [&](QWidget* modal) {
        auto& m = *qobject_cast<BusMonitorDialog*>(modal);
        // The columns wait for their switch.
        for (int c = BusMonitorModel::kFirstJ1939; c <= BusMonitorModel::kLastJ1939; ++c)
          EXPECT_TRUE(m.view().isColumnHidden(c)) << c;
        filePicker_.answer = home_ / "engine.dbc";
        click(&m, "Btn_DBC");
        ASSERT_TRUE(m.addDbc(fs::path(KONFEX_TEST_DATA) / "canopen" / "drive.eds", 5));
        EXPECT_EQ(find<QLabel>(&m, "L_DBC")->text(), "DBC: 2 files, messages: 7");
        find<QComboBox>(&m, "CB_Bus")->setCurrentText(QString::fromStdString(bus));
        click(&m, "Btn_Start");
        ASSERT_TRUE(m.monitoring()) << shownTexts().front();
        QTest::qWait(200);
        sendFrames(m, *peer.bus, {"0CF00417#000000401F000000", "18EF2A17#07", "185#3706E8030000", "100#01"}, 1, 0);
        find<QCheckBox>(&m, "CB_J1939")->click();
        m.refresh();
        for (int c = BusMonitorModel::kFirstJ1939; c <= BusMonitorModel::kLastJ1939; ++c)
          EXPECT_FALSE(m.view().isColumnHidden(c)) << c;
        struct Case {
          uint32_t id;
          QStringList j1939;  // priority, PGN, source, destination
          QString signalsText;
        };
        const Case cases[] = {
            {0x0CF00417, {"3", "0xF004", "0x17", ""}, "EngineSpeed=1000 rpm"},
            {0x18EF2A17, {"6", "0xEF00", "0x17", "0x2A"}, "Command=7"},
            {0x185, {"", "", "", ""}, "Statusword=1591; Velocity actual value=1000"},
            {0x100, {"", "", "", ""}, ""},
        };
        for (const Case& c : cases) {
          const int row = rowOf(m, c.id);
          ASSERT_GE(row, 0) << std::hex << c.id;
          QStringList parts;
          for (int col = BusMonitorModel::kFirstJ1939; col <= BusMonitorModel::kLastJ1939; ++col)
            parts << cell(m, row, col);
          EXPECT_EQ(parts, c.j1939) << std::hex << c.id;
          EXPECT_EQ(cell(m, row, BusMonitorModel::kSignals), c.signalsText) << std::hex << c.id;
        }
        m.stopMonitoring();
      });
  // The switch and the CANopen file's node are remembered for the next opening.
  whileModal([&] { w.openBusMonitor(nullptr); },
             [&](QWidget* modal) {
               auto& m = *qobject_cast<BusMonitorDialog*>(modal);
               EXPECT_TRUE(find<QCheckBox>(&m, "CB_J1939")->isChecked());
               EXPECT_FALSE(m.view().isColumnHidden(BusMonitorModel::kPgn));
               EXPECT_EQ(find<QLabel>(&m, "L_DBC")->text(), "DBC: 2 files, messages: 7");
             });
}

}  // namespace
}  // namespace konfex::test

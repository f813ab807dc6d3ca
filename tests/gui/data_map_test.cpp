#include <QImage>
#include <QListWidget>
#include <QPointer>
#include <QPrinter>
#include <QPushButton>
#include <QTest>
#include <algorithm>

#include "core/editors/editors.h"
#include "core/report/report.h"
#include "editors_fixture.h"
#include "gui/editors/can_frames_dialog.h"
#include "gui/map/data_map_widget.h"
#include "gui/map/data_map_window.h"
#include "gui/map/report_pdf.h"

namespace konfex::test {
namespace {

namespace fs = std::filesystem;

class DataMapTest : public EditorsTest {
 protected:
  void writeProject() {
    writeText(project() / "CAN_Rec_Frames.xml",
              "<Receive_Frames>"
              "<row Enable=\"Y\" COBID=\"0x100\" CAN_Type=\"2.0A (11 bits)\" Dim=\"2\" Byte1=\"10\" Byte2=\"11\" "
              "Mnemonic=\"Speed\"/>"
              "<row Enable=\"Y\" COBID=\"0x101\" CAN_Type=\"2.0A (11 bits)\" Dim=\"1\" Byte1=\"60\" Mnemonic=\"Temp\"/>"
              "</Receive_Frames>");
    writeText(project() / "CAN_Send_Frames.xml",
              "<Transmit_Frames><row Enable=\"Y\" COBID=\"0x200\" CAN_Type=\"2.0A (11 bits)\" Dim=\"2\" Byte1=\"11\" "
              "Byte2=\"30\" Mnemonic=\"Set\"/></Transmit_Frames>");
    writeText(project() / "EtherNetIP_Master_Rules.xml",
              "<EtherNetIP_Master_Access><row Enable=\"Y\" IP_Address=\"10.0.0.7\" Num_Input=\"400\" "
              "Num_Output=\"8\" Mnemonic=\"Valves\"/></EtherNetIP_Master_Access>");
  }

  // A window on the saved files with scripted dialogs.
  std::unique_ptr<DataMapWindow> window() {
    MapWindowServices services{messages_, {}, {}, {}, {}, &dbcMemory, &nodeMemory};
    services.saveFile = [this](QWidget*, const std::string&, const std::vector<std::string>& filters,
                               const fs::path& start) {
      offered = filters;
      proposed = start;
      return saveAnswer;
    };
    services.openFile = [this](QWidget*, const std::string&) { return openAnswer; };
    services.openResult = [this](const fs::path& file) {
      opened.push_back(file);
      return canOpen;
    };
    const ProjectPaths paths = ProjectPaths::in(project());
    return std::make_unique<DataMapWindow>(
        nullptr, texts_, services, [paths] { return mapProject(paths); }, project());
  }

  std::optional<std::pair<fs::path, int>> saveAnswer;
  std::optional<fs::path> openAnswer;
  std::vector<std::string> offered;
  fs::path proposed;
  std::vector<fs::path> opened;
  bool canOpen = true;
  std::vector<fs::path> dbcMemory;
  std::map<fs::path, int> nodeMemory;
};

TEST_F(DataMapTest, TheMainWindowsButtonRefusesWithoutAConfigurationAndShowsTheSavedFiles) {
  MainWindow& w = start();
  click(&w, "Btn_Data_Map");
  EXPECT_EQ(shownTexts(), std::vector<std::string>{"Error! Project not Valid"});
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);

  // Beside the two frame steps, clear of every control of the main window.
  auto* button = find<QPushButton>(&w, "Btn_Data_Map");
  EXPECT_EQ(button->text(), "Data Map");
  for (QPushButton* other : w.findChildren<QPushButton*>())
    if (other != button) {
      EXPECT_FALSE(other->geometry().intersects(button->geometry())) << fromQ(other->objectName());
    }
  EXPECT_TRUE(w.rect().contains(button->geometry()));

  state_->setActiveConfiguration("Plant");
  std::filesystem::create_directories(project() / "bin");
  writeProject();
  bool shown = false;
  whileModal([&] { click(&w, "Btn_Data_Map"); },
             [&](QWidget* modal) {
               ASSERT_EQ(modal->objectName(), "TFDataMap");
               const DataMapWidget& map = static_cast<DataMapWindow*>(modal)->mapWidget();
               EXPECT_EQ(map.classAt(10), PositionClass::Put);
               EXPECT_EQ(map.classAt(11), PositionClass::PutAndTaken);
               EXPECT_EQ(map.classAt(30), PositionClass::TakenNotPut);
               EXPECT_EQ(map.count(PositionClass::Free), 1496u);
               shown = true;
             });
  EXPECT_TRUE(shown);

  // A damaged file: its message, and no window.
  writeText(project() / "CAN_Send_Frames.xml", "<Transmit_Frames><row");
  messages_.shown.clear();
  click(&w, "Btn_Data_Map");
  ASSERT_EQ(messages_.shown.size(), 1u);
  EXPECT_NE(messages_.shown[0].text.find("CAN_Send_Frames.xml"), std::string::npos) << messages_.shown[0].text;
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST_F(DataMapTest, HoverClickExportsAndReportWork) {
  startWithConfiguration();
  writeProject();
  auto w = window();
  DataMapWidget& map = w->mapWidget();
  EXPECT_EQ(map.sizeHint(), map.size());
  EXPECT_EQ(map.findChildren<QWidget*>().size(), 0);  // one widget paints every cell

  EXPECT_EQ(map.toolTipAt(map.cellCentre(11)),
            "Position 11: Put and taken (CAN to CAN)\nReceive row 1, CobID 0x100, byte 2: Speed\n"
            "Send row 1, CobID 0x200, byte 1: Set");
  EXPECT_EQ(map.toolTipAt(map.cellCentre(1499)), "Position 1499: Free");
  map.hoverAt(map.cellCentre(60));
  EXPECT_EQ(map.hoveredPosition(), 60);
  // The input bar: the connection's 400 bytes start at its left end.
  bool barFound = false;
  for (int y = 0; y < map.height() && !barFound; y += 2) {
    const QString tip = map.toolTipAt(QPoint(60, y));
    if (tip.startsWith("Connection 1")) {
      EXPECT_EQ(tip, "Connection 1, 10.0.0.7: input offset 0, 400 bytes: Valves");
      barFound = true;
    }
  }
  EXPECT_TRUE(barFound);

  QTest::mouseClick(&map, Qt::LeftButton, {}, map.cellCentre(60));
  EXPECT_EQ(map.selectedPosition(), 60);
  ASSERT_EQ(w->usersList().count(), 2);
  EXPECT_EQ(w->usersList().item(1)->text(), "Receive row 2, CobID 0x101, byte 1: Temp");

  // PNG and SVG through the buttons, the extension added when the name lacks it.
  saveAnswer = std::make_pair(home_ / "map", 0);
  click(w.get(), "Btn_Export_PNG");
  const QImage png(QString::fromStdString((home_ / "map.png").string()));
  EXPECT_EQ(png.width(), 2 * map.width());
  EXPECT_EQ(offered, std::vector<std::string>{"PNG picture (*.png)"});
  EXPECT_EQ(proposed, project() / "map.png");
  // The configuration and the day go with the picture, under the map and in its description.
  const QString caption = QString::fromStdString("Configuration Plant, " + todayText());
  EXPECT_EQ(png.text(QStringLiteral("Description")), caption);
  EXPECT_GT(png.height(), 2 * map.height());
  click(w.get(), "Btn_Export_SVG");
  const std::string svg = readText(home_ / "map.svg");
  EXPECT_NE(svg.find("<svg"), std::string::npos);
  EXPECT_NE(svg.find("Conflict: 0"), std::string::npos);
  EXPECT_NE(svg.find(caption.toStdString()), std::string::npos);

  // Print: the map on a page (a PDF printer stands in for the paper one).
  QPrinter printer(QPrinter::HighResolution);
  printer.setOutputFormat(QPrinter::PdfFormat);
  printer.setOutputFileName(QString::fromStdString((home_ / "printed.pdf").string()));
  w->printTo(printer);
  EXPECT_EQ(readText(home_ / "printed.pdf").substr(0, 4), "%PDF");

  // Report: the three formats offered, the chosen one written and opened; a database adds its signals.
  writeText(home_ / "plant.dbc", "BO_ 256 Motion: 2 ECU\n SG_ Speed : 0|16@1+ (1,0) [0|0] \"rpm\" ECU\n");
  openAnswer = home_ / "plant.dbc";
  click(w.get(), "Btn_Dbc");
  ASSERT_EQ(w->dbcs().size(), 1u);
  EXPECT_EQ(dbcMemory, std::vector<fs::path>{home_ / "plant.dbc"});
  EXPECT_EQ(window()->dbcs().size(), 1u) << "the next window loads it again for its report";
  // A file that holds no CAN message is refused with the reason; a second database is added.
  writeText(home_ / "notes.dbc", "just notes\n");
  openAnswer = home_ / "notes.dbc";
  messages_.shown.clear();
  click(w.get(), "Btn_Dbc");
  ASSERT_EQ(messages_.shown.size(), 1u);
  EXPECT_NE(messages_.shown[0].text.find("notes.dbc lists no CAN message"), std::string::npos);
  writeText(home_ / "body.dbc", "BO_ 512 Door: 1 ECU\n SG_ Open : 0|1@1+ (1,0) [0|1] \"\" ECU\n");
  openAnswer = home_ / "body.dbc";
  click(w.get(), "Btn_Dbc");
  ASSERT_EQ(w->dbcs().size(), 2u);
  // A CANopen file where a database goes: a DCF names its node; an EDS's node comes with it.
  writeText(home_ / "drive.dcf",
            readText(fs::path(KONFEX_TEST_DATA) / "canopen" / "drive.eds") + "[DeviceComissioning]\nNodeID=5\n");
  openAnswer = home_ / "drive.dcf";
  click(w.get(), "Btn_Dbc");
  ASSERT_TRUE(w->loadDbc(fs::path(KONFEX_TEST_DATA) / "canopen" / "drive.eds", 7));
  ASSERT_EQ(w->dbcs().size(), 4u);
  for (const auto& [file, id] : {std::pair{2, 0x185u}, std::pair{3, 0x187u}}) {
    const auto& pdos = w->dbcs()[static_cast<size_t>(file)].messages;
    ASSERT_FALSE(pdos.empty()) << file;
    EXPECT_EQ(pdos.front().id, id);
    EXPECT_EQ(pdos.front().signalList.front().name, "Statusword");
  }
  EXPECT_EQ(window()->dbcs().size(), 4u) << "the next window reads the EDS with its node again";
  EXPECT_EQ(window()->dbcs()[3].messages.front().id, 0x187u);
  messages_.shown.clear();
  saveAnswer = std::make_pair(home_ / "sheet", 2);
  click(w.get(), "Btn_Report");
  EXPECT_EQ(offered, (std::vector<std::string>{"HTML page (*.html)", "PDF document (*.pdf)", "CSV table (*.csv)"}));
  EXPECT_EQ(opened, std::vector<fs::path>{home_ / "sheet.csv"});
  EXPECT_NE(readText(home_ / "sheet.csv").find("receive,1,0x100,Motion,Speed,10 11,0,16,intel,N,1,0,rpm"),
            std::string::npos);
  EXPECT_EQ(proposed, project() / "report") << "the configuration's folder, named report";
  EXPECT_EQ(shownTexts().back(), "The report was written to " + (home_ / "sheet.csv").string() + ".");
  // The extension typed decides, whichever filter is chosen.
  saveAnswer = std::make_pair(home_ / "sheet.pdf", 0);
  click(w.get(), "Btn_Report");
  EXPECT_EQ(readText(home_ / "sheet.pdf").substr(0, 4), "%PDF");
  EXPECT_FALSE(fs::exists(home_ / "sheet.pdf.html"));
  EXPECT_EQ(opened.back(), home_ / "sheet.pdf");
  // No program for it: said, with where the file is.
  canOpen = false;
  saveAnswer = std::make_pair(home_ / "sheet.HTML", 2);
  click(w.get(), "Btn_Report");
  EXPECT_NE(readText(home_ / "sheet.HTML").find("<html"), std::string::npos);
  EXPECT_EQ(shownTexts().back(), "The report was written to " + (home_ / "sheet.HTML").string() +
                                     ".\nNo program on this computer opens this kind of file; open it from there.");

  // A place that cannot be written: a message, nothing opened.
  saveAnswer = std::make_pair(home_ / "none" / "sheet.html", 0);
  click(w.get(), "Btn_Report");
  EXPECT_EQ(opened.size(), 3u);
  ASSERT_FALSE(messages_.shown.empty());
  EXPECT_NE(messages_.shown.back().text.find("sheet.html"), std::string::npos);
}

// No header or short cell text breaks inside a word: a column takes the room its words need from wider
// ones, and a hyphenated header breaks after its hyphen ("Eingangs-" / "Offset", not "Eingangs-O" / "ffset").
// A column of names to read whole (signals) holds its longest name.
TEST(ReportPdf, ColumnsHoldTheirWords) {
  Report report;
  report.title = "Inbetriebnahmebericht";
  report.configuration = "Linie";
  report.pageFormat = "Seite %1 von %2";
  ReportSection section;
  section.heading = "EtherNet/IP-Verbindungen";
  section.table = ReportTable{{"Zeile", "Adapteradresse", "Eingang Bytes", "Eingangs-Offset", "Ausgang Bytes",
                               "Ausgangs-Offset", "Abfragezeit (ms)", "Mnemonic"},
                              {{"1", "10.0.0.7", "16", "0", "8", "0", "10", "Ventile"}},
                              {5, 14, 10, 10, 10, 10, 11, 30},
                              {}};
  report.sections.push_back(section);
  section.heading = "Liste des signaux";
  section.table = ReportTable{
      {"Table", "Ligne", "CobID", "Message", "Signal", "Positions", "Bit de départ", "Bits", "Ordre des octets",
       "Signé", "Facteur", "Décalage", "Unité"},
      {{"réception", "1", "0x100", "Moteur", "Vitesse", "0 1", "0", "16", "motorola", "N", "0.125", "-40", "km/h"},
       // A signal's name is read whole, however long.
       {"réception", "1", "0x100", "Moteur", "TemperatureRefroidissement", "2", "0", "8", "intel", "N", "1", "-40",
        "°C"}},
      {7, 5, 9, 13, 13, 12, 5.5f, 4.5f, 8, 6.5f, 6.5f, 6.5f, 6},
      {false, false, false, false, true}};
  report.sections.push_back(section);
  TempDir dir;
  const fs::path pdf = dir / "report.pdf";
  writeReportPdf(report, pdf);
  FILE* pipe = popen(("pdftotext -raw '" + pdf.string() + "' -").c_str(), "r");  // -raw: no joined hyphens
  ASSERT_NE(pipe, nullptr);
  std::string text;
  char buffer[4096];
  for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) text.append(buffer, n);
  ASSERT_EQ(pclose(pipe), 0);
  EXPECT_NE(text.find("Eingangs-\nOffset"), std::string::npos) << text;
  EXPECT_NE(text.find("Ausgangs-\nOffset"), std::string::npos) << text;
  for (const char* word :
       {"réception", "Ligne", "départ", "Facteur", "Décalage", "motorola", "TemperatureRefroidissement"})
    EXPECT_NE(text.find(word), std::string::npos) << word << " broken in:\n" << text;
}

// A heading never ends a page: it stays with its paragraphs (however long they wrap, as German ones do) and
// the header of the table after them, wherever the section before it ends.
TEST(ReportPdf, HeadingsStayWithTheirContent) {
  TempDir dir;
  for (int filler = 20; filler <= 80; filler += 4) {
    Report report;
    report.title = "Inbetriebnahmebericht";
    report.pageFormat = "Seite %1 von %2";
    ReportSection before;
    before.heading = "Vorher";
    before.table = ReportTable{{"Zeile"}, {}, {10}, {}};
    for (int r = 0; r < filler; ++r) before.table->rows.push_back({std::to_string(r + 1)});
    report.sections.push_back(before);
    ReportSection section;
    section.heading = "Zweiter Abschnitt";
    for (int p = 0; p < 3; ++p)
      section.paragraphs.push_back(
          "Die Positionen im internen Feld werden von den Empfangsrahmen beschrieben und von den Senderahmen "
          "gelesen; eine Position, die zweimal beschrieben wird, ist ein Konflikt, der vor dem Laden des "
          "Geraets behoben werden muss, damit die Steuerung die richtigen Werte erhaelt.");
    section.table = ReportTable{{"Kopfspalte"}, {{"Inhalt"}}, {10}, {}};
    report.sections.push_back(section);
    const fs::path pdf = dir / "headings.pdf";
    writeReportPdf(report, pdf);
    FILE* pipe = popen(("pdftotext -raw '" + pdf.string() + "' -").c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string text;
    char buffer[4096];
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) text.append(buffer, n);
    ASSERT_EQ(pclose(pipe), 0);
    const auto pageOf = [&](const std::string& word) {
      const size_t at = text.find(word);
      return at == std::string::npos ? -1 : static_cast<int>(std::count(text.begin(), text.begin() + at, '\f'));
    };
    EXPECT_EQ(pageOf("Zweiter Abschnitt"), pageOf("Kopfspalte")) << filler << " rows before:\n" << text;
  }
}

TEST_F(DataMapTest, FromAnEditorTheMapShowsTheUnsavedTableAndADoubleClickGoesToItsRow) {
  MainWindow& w = startWithConfiguration();
  writeProject();
  CanFramesDialog& dialog = w.receiveFramesDialog();
  showActive(&dialog);
  EXPECT_EQ(find<QPushButton>(&dialog, "Btn_Data_Map")->text(), "Data Map");
  const int byte1 = static_cast<CanFramesEditor&>(dialog.editor()).byteColumn(1);
  dialog.editor().grid().setCell(2, byte1, "10");  // row 2 now also puts 10

  click(&dialog, "Btn_Data_Map");
  auto* window = dialog.findChild<DataMapWindow*>("TFDataMap");
  ASSERT_NE(window, nullptr);
  EXPECT_FALSE(window->isModal());
  DataMapWidget& map = window->mapWidget();
  EXPECT_EQ(map.classAt(10), PositionClass::Conflict);
  EXPECT_EQ(map.classAt(60), PositionClass::Free);
  EXPECT_NE(readText(project() / "CAN_Rec_Frames.xml").find("Byte1=\"60\""), std::string::npos);

  dialog.gridView().setCurrentIndex(dialog.gridView().model()->index(4, 2));
  QTest::mouseDClick(&map, Qt::LeftButton, {}, map.cellCentre(30));  // taken only: no row of this table
  EXPECT_EQ(GridModel::dataRow(dialog.gridView().currentIndex()), 5);
  QTest::mouseDClick(&map, Qt::LeftButton, {}, map.cellCentre(10));
  EXPECT_EQ(GridModel::dataRow(dialog.gridView().currentIndex()), 1);  // the first of the rows in conflict
  EXPECT_EQ(dialog.gridView().currentIndex().column(), byte1) << "the byte cell that puts the position";
  EXPECT_EQ(QApplication::focusWidget(), &dialog.gridView());
  dialog.editor().grid().setCell(2, byte1, "61");
  window->refresh();
  QTest::mouseDClick(&map, Qt::LeftButton, {}, map.cellCentre(11));  // byte 2 of row 1
  EXPECT_EQ(dialog.gridView().currentIndex().column(), byte1 + 1);
  QTest::mouseDClick(&map, Qt::LeftButton, {}, map.cellCentre(61));
  EXPECT_EQ(GridModel::dataRow(dialog.gridView().currentIndex()), 2);

  // A file damaged behind the window's back: one message when the window comes back, and it closes.
  writeText(project() / "CAN_Send_Frames.xml", "<Transmit_Frames><row");
  messages_.shown.clear();
  QEvent activate(QEvent::WindowActivate);
  QCoreApplication::sendEvent(window, &activate);
  QCoreApplication::sendEvent(window, &activate);
  EXPECT_EQ(messages_.shown.size(), 1u);
  EXPECT_FALSE(window->isVisible());

  const QPointer<DataMapWindow> open(window);
  messages_.answers = {true};  // discard the edits
  dialog.reject();             // the map closes with its editor
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(open.isNull() || !open->isVisible());
}

}  // namespace
}  // namespace konfex::test

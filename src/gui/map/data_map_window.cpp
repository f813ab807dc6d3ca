/*
 * Hosts the map widget beside a list of the clicked position's users, with buttons to export,
 * print, load CAN databases and write the report. The map comes from source_, which is called at
 * construction and, once followEditor is set, whenever the window is activated. Every dialog and
 * the desktop opener come through MapWindowServices function objects; a button whose service is
 * empty does nothing. Loaded databases are kept in two parallel vectors, dbcPaths_ and dbcs_, with
 * one index per file. After each successful load these vectors are copied into the services'
 * optional memories, and buildReport reads them with the folder, the day and the edited table.
 */
#include "gui/map/data_map_window.h"

#include <algorithm>
#include <cctype>

#include <QBuffer>
#include <QDesktopServices>
#include <QEvent>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QIcon>
#include <QImage>
#include <QInputDialog>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPixmap>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QSvgGenerator>
#include <QUrl>

#include "core/candb/canopen.h"
#include "core/io/files.h"
#include "core/io/text.h"
#include "core/lang/messages.h"
#include "core/report/report.h"
#include "gui/app/qt_text.h"
#include "gui/map/data_map_widget.h"
#include "gui/map/map_painter.h"
#include "gui/map/report_pdf.h"

namespace konfex {

namespace fs = std::filesystem;

namespace {

// Space between the map, the users list, the title and the button panel.
constexpr int kMargin = 8;
// Width the users list gets in the window's starting size.
constexpr int kUsersWidth = 270;

// "Name (*.ext)" -> ".ext"
std::string extensionOf(const std::string& filter) {
  // For "Pictures (*.png)", star is 9 and end is 15, so substr(11, 4) gives ".png". An empty
  // result means the filter has no "(*...)" part.
  const size_t star = filter.find("(*");
  const size_t end = filter.find(')', star);
  // find(')', npos) also returns npos, so a filter without "(*" fails this one check.
  if (star == std::string::npos || end == std::string::npos) return {};
  return filter.substr(star + 2, end - star - 2);
}

// The report format a file name's extension names, in any letter case.
std::optional<DataMapWindow::ReportFormat> reportFormatOf(const fs::path& file) {
  std::string extension = utf8String(file.extension());
  // Lower-cased first so that "REPORT.PDF" or ".Htm" are recognised too.
  for (char& ch : extension) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  if (extension == ".html" || extension == ".htm") return DataMapWindow::ReportFormat::Html;
  if (extension == ".pdf") return DataMapWindow::ReportFormat::Pdf;
  if (extension == ".csv") return DataMapWindow::ReportFormat::Csv;
  return std::nullopt;
}

fs::path withExtension(fs::path file, const std::string& extension) {
  // The extension is appended only when the file does not already end with it, ignoring case.
  // "map" becomes "map.png" and "map.PNG" is kept, while "map.txt" becomes "map.txt.png".
  if (!extension.empty() && !equalsNoCase(utf8String(file.extension()), extension)) file += utf8Path(extension);
  return file;
}

}  // namespace

QIcon dataMapIcon() {
  // Draws a 4×4 grid of cells 6×5 px on a 7×6 pitch from (3,4). For example, i = 5 falls in column
  // 1, row 1, at (10,10). A grey frame is drawn round the grid.
  QPixmap pm(32, 32);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  const std::array<PositionClass, 16> cells = {
      PositionClass::Put,         PositionClass::Put,         PositionClass::Free,        PositionClass::TakenNotPut,
      PositionClass::PutAndTaken, PositionClass::Free,        PositionClass::Put,         PositionClass::TakenNotPut,
      PositionClass::Free,        PositionClass::Conflict,    PositionClass::PutAndTaken, PositionClass::Free,
      PositionClass::Put,         PositionClass::PutAndTaken, PositionClass::Free,        PositionClass::Put};
  for (size_t i = 0; i < cells.size(); ++i) {
    const Rgb c = classColour(cells[i]);
    p.fillRect(QRect(3 + static_cast<int>(i % 4) * 7, 4 + static_cast<int>(i / 4) * 6, 6, 5), QColor(c.r, c.g, c.b));
  }
  p.setPen(QPen(QColor(90, 90, 90), 1));
  p.drawRect(QRect(2, 3, 28, 24));
  return QIcon(pm);
}

MapWindowServices qtMapWindowServices(MessageBoxes& messages) {
  // Only the messages and the four dialogs are filled here; dbcMemory and nodeMemory stay nullptr,
  // so nothing is remembered between windows.
  MapWindowServices s{messages, {}, {}, {}, {}, nullptr};
  s.saveFile = [](QWidget* parent, const std::string& caption, const std::vector<std::string>& filters,
                  const fs::path& start) -> std::optional<std::pair<fs::path, int>> {
    QStringList list;
    for (const std::string& f : filters) list << toQ(f);
    // Starting from the first filter preselects it. If the dialog hands back a filter not in the
    // list, indexOf gives -1, which max turns into 0.
    QString chosen = list.value(0);
    const QString file = QFileDialog::getSaveFileName(parent, toQ(caption), toQ(utf8String(start)),
                                                      list.join(QStringLiteral(";;")), &chosen);
    if (file.isEmpty()) return std::nullopt;
    return std::make_pair(utf8Path(fromQ(file)), std::max(0, static_cast<int>(list.indexOf(chosen))));
  };
  s.openFile = [](QWidget* parent, const std::string& filter) -> std::optional<fs::path> {
    const QString file = QFileDialog::getOpenFileName(parent, QString(), QString(), toQ(filter));
    if (file.isEmpty()) return std::nullopt;
    return utf8Path(fromQ(file));
  };
  s.openResult = [](const fs::path& file) {
    // Returns openUrl's result, which is false when no program opens the file.
    return QDesktopServices::openUrl(QUrl::fromLocalFile(toQ(utf8String(file))));
  };
  s.printDialog = [](QWidget* parent, QPrinter& printer) {
    QPrintDialog dialog(&printer, parent);
    return dialog.exec() == QDialog::Accepted;
  };
  return s;
}

DataMapWindow::DataMapWindow(QWidget* parent, const TextTable& texts, MapWindowServices services,
                             std::function<ProjectMap()> source, fs::path folder)
    : KonfexDialog(parent, "TFDataMap", texts),
      services_(std::move(services)),
      source_(std::move(source)),
      folder_(std::move(folder)) {
  // Widgets, buttons and connections come first, then setLang, then refresh, which builds the
  // first map. Remembered databases are loaded last, so their load messages come after the map has
  // been built.
  map_ = new DataMapWidget(this, texts_);
  users_ = new QListWidget(this);
  users_->setObjectName(QStringLiteral("LB_Users"));
  users_->setWordWrap(true);
  // Only the cancel button stays; setLang relabels it as the window's Close.
  okButton_->hide();
  reportButton_ = addButton("Btn_Report");
  dbcButton_ = addButton("Btn_Dbc");
  pngButton_ = addButton("Btn_Export_PNG");
  svgButton_ = addButton("Btn_Export_SVG");
  printButton_ = addButton("Btn_Print");
  connect(map_, &DataMapWidget::positionClicked, this, &DataMapWindow::showUsers);
  // A double click also selects the position's users. activate_ is empty until followEditor sets
  // it.
  connect(map_, &DataMapWidget::positionActivated, this, [this](int position) {
    showUsers(position);
    if (activate_) activate_(position);
  });
  connect(reportButton_, &QPushButton::clicked, this, &DataMapWindow::reportClicked);
  connect(dbcButton_, &QPushButton::clicked, this, &DataMapWindow::dbcClicked);
  connect(pngButton_, &QPushButton::clicked, this, [this] { exportClicked(false); });
  connect(svgButton_, &QPushButton::clicked, this, [this] { exportClicked(true); });
  connect(printButton_, &QPushButton::clicked, this, &DataMapWindow::printClicked);
  setLang();
  refresh();
  if (services_.dbcMemory != nullptr && !services_.dbcMemory->empty()) {
    // Copied because each successful loadDbc overwrites *dbcMemory, which would otherwise change
    // the vector being iterated.
    const std::vector<fs::path> remembered = *services_.dbcMemory;
    // One gone or damaged since: the report goes without it, and the next window does not try again.
    for (const fs::path& file : remembered) loadDbc(file);
    *services_.dbcMemory = dbcPaths_;
  }
  // Three margins across the map and the users list; down, the title, two margins, the map and the
  // button panel.
  resize(kMargin + map_->width() + kMargin + kUsersWidth + kMargin,
         kTitleHeight + kMargin + map_->height() + kMargin + kButtonPanelHeight);
}

void DataMapWindow::followEditor(std::function<void(int position)> activate) {
  activate_ = std::move(activate);
  // Not modal, so the editor stays usable beside the map.
  setModal(false);
  // The map belongs to the editor's showing: it closes with the editor.
  if (parentWidget() != nullptr) parentWidget()->installEventFilter(this);
}

bool DataMapWindow::eventFilter(QObject* watched, QEvent* event) {
  // Hiding the editor closes the map. The event is still passed on unchanged.
  if (watched == parentWidget() && event->type() == QEvent::Hide) close();
  return KonfexDialog::eventFilter(watched, event);
}

void DataMapWindow::setLang() {
  setWindowTitle(toQ(texts_.message(msg::kMapTitle)));
  // The title names the configuration by the last part of its folder path.
  titleLabel_->setText(toQ(texts_.message(msg::kMapTitle) + ": " + utf8String(folder_.filename())));
  titleLabel_->adjustSize();
  cancelButton_->setText(toQ(texts_.message(msg::kMapClose)));
  cancelButton_->setToolTip(QString());
  const auto caption = [this](QPushButton* b, std::string_view text, std::string_view hint) {
    b->setText(toQ(texts_.message(text)));
    b->setToolTip(toQ(texts_.message(hint)));
  };
  caption(reportButton_, msg::kMapReport, msg::kMapReportHint);
  caption(dbcButton_, msg::kMapDbc, msg::kMapDbcHint);
  caption(pngButton_, msg::kMapExportPng, msg::kMapExportPngHint);
  caption(svgButton_, msg::kMapExportSvg, msg::kMapExportSvgHint);
  caption(printButton_, msg::kMapPrint, msg::kMapPrintHint);
  std::string names;
  // Each loaded file's name is put on its own line under the hint. Because loadDbc calls setLang
  // after every success, the tooltip stays up to date.
  for (const fs::path& path : dbcPaths_) names += "\n" + utf8String(path.filename());
  if (!names.empty()) dbcButton_->setToolTip(toQ(texts_.message(msg::kMapDbcHint) + names));
}

void DataMapWindow::layoutContent() {
  const int top = kTitleHeight + kMargin;
  map_->move(kMargin, top);
  // The map keeps its fixed size at the left; the users list takes the rest of the width and
  // height, at least 80 px each way.
  users_->setGeometry(map_->x() + map_->width() + kMargin, top, std::max(80, width() - map_->width() - 3 * kMargin),
                      std::max(80, height() - top - kMargin - kButtonPanelHeight));
}

bool DataMapWindow::event(QEvent* event) {
  // From an editor the table may have changed while the window was in the background. A file that can no
  // longer be read is told once (its message box takes the activation and gives it back) and the map closes.
  if (event->type() == QEvent::WindowActivate && activate_ && hasMap_ && !refreshing_) {
    // refreshing_ makes the activation that returns after the error box ignored. hasMap_ keeps a
    // window whose last build failed from trying again.
    refreshing_ = true;
    const bool built = refresh();
    refreshing_ = false;
    if (!built) close();
  }
  return KonfexDialog::event(event);
}

bool DataMapWindow::refresh() {
  try {
    // source_ is called afresh on each refresh. Only FileError is turned into a message; other
    // exceptions pass on to the caller.
    map_->setMap(source_().map);
  } catch (const FileError& e) {
    services_.messages.error(texts_.message(msg::kMapNotShown, {e.what()}));
    hasMap_ = false;
    return false;
  }
  hasMap_ = true;
  // The widget keeps its selected position across setMap, so the list is rebuilt for it from the
  // new map's data.
  showUsers(map_->selectedPosition());
  return true;
}

void DataMapWindow::showUsers(int position) {
  users_->clear();
  // A negative position means nothing is selected yet, so the list shows the hint instead.
  if (position < 0) {
    users_->addItem(toQ(texts_.message(msg::kMapClickHint)));
    return;
  }
  for (const std::string& line : map_->linesAt(position)) users_->addItem(toQ(line));
}

bool DataMapWindow::writeOrComplain(const fs::path& file, const std::string& bytes) {
  try {
    writeFileAtomically(file, bytes);
    return true;
  } catch (const FileError& e) {
    // Names the file, then gives the error's reason on a second line.
    services_.messages.error(texts_.message(msg::kMapExportFailed, {utf8String(file)}) + "\n" + e.reason());
    return false;
  }
}

QString DataMapWindow::exportCaption() const {
  return toQ(texts_.message(msg::kMapExportCaption, {utf8String(folder_.filename()), todayText()}));
}

// The configuration and the day under the map, so that a picture passed on says what it shows.
void DataMapWindow::paintExport(QPainter& painter) const {
  const MapPicture& picture = map_->picture();
  // paintMapPicture is called without a clip rectangle, unlike in the widget's paint event.
  paintMapPicture(painter, picture);
  painter.setPen(Qt::black);
  // The caption strip lies directly under the picture, kExportCaptionHeight high and inset by
  // kExportMargin on both sides.
  painter.drawText(QRectF(kExportMargin, picture.height, picture.width - 2 * kExportMargin, kExportCaptionHeight),
                   Qt::AlignLeft | Qt::AlignVCenter, exportCaption());
}

bool DataMapWindow::exportPng(const fs::path& file) {
  const MapPicture& picture = map_->picture();
  // Twice the screen size, so that the numbers stay sharp when the picture is enlarged.
  QImage image(static_cast<int>(picture.width * 2), static_cast<int>((picture.height + kExportCaptionHeight) * 2),
               QImage::Format_RGB32);
  image.fill(Qt::white);
  image.setText(QStringLiteral("Title"), toQ(texts_.message(msg::kMapTitle)));
  image.setText(QStringLiteral("Description"), exportCaption());
  {
    QPainter painter(&image);
    painter.setRenderHint(QPainter::TextAntialiasing);
    // Scaling by 2 lets paintExport draw in picture units and still fill the doubled image.
    painter.scale(2, 2);
    paintExport(painter);
  }
  // The image is encoded into memory first so that writeOrComplain writes the whole file in one
  // atomic step.
  QBuffer buffer;
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return writeOrComplain(file, buffer.data().toStdString());
}

bool DataMapWindow::exportSvg(const fs::path& file) {
  const MapPicture& picture = map_->picture();
  QBuffer buffer;
  buffer.open(QIODevice::WriteOnly);
  {
    QSvgGenerator svg;
    svg.setOutputDevice(&buffer);
    const qreal height = picture.height + kExportCaptionHeight;
    svg.setSize(QSize(static_cast<int>(picture.width), static_cast<int>(height)));
    // The view box equals the size, so one SVG unit is one picture unit.
    svg.setViewBox(QRectF(0, 0, picture.width, height));
    svg.setTitle(toQ(texts_.message(msg::kMapTitle)));
    svg.setDescription(exportCaption());
    QPainter painter(&svg);
    paintExport(painter);
  }
  return writeOrComplain(file, buffer.data().toStdString());
}

void DataMapWindow::printTo(QPrinter& printer) {
  const MapPicture& picture = map_->picture();
  QPainter painter(&printer);
  const QRectF page = printer.pageLayout().paintRectPixels(printer.resolution());
  // Fits the whole picture on the page and keeps its proportions. For a 3000×2000 page and a
  // 1000×800 picture, the scale is min(3, 2.5) = 2.5. Printing draws the picture without the
  // export caption.
  const qreal scale = std::min(page.width() / picture.width, page.height() / picture.height);
  painter.scale(scale, scale);
  paintMapPicture(painter, picture);
}

bool DataMapWindow::loadDbc(const fs::path& file, std::optional<int> node) {
  // A node given by the caller wins. Otherwise the node remembered for this file is used, if any.
  if (!node && services_.nodeMemory != nullptr) {
    const auto known = services_.nodeMemory->find(file);
    if (known != services_.nodeMemory->end()) node = known->second;
  }
  DbcFile dbc;
  try {
    dbc = readSignalFile(file, node);
  } catch (const FileError& e) {
    services_.messages.error(texts_.message(msg::kMapDbcNotRead, {utf8String(file), e.reason()}));
    return false;
  }
  // A file that is no CAN database at all would give an empty sheet without a word.
  if (dbc.messages.empty()) {
    services_.messages.error(texts_.message(msg::kDbcNoMessages, {utf8String(file)}));
    return false;
  }
  // Loading the same path again replaces its entry at the same index, keeping the order. A new
  // path is appended to both vectors together, so they stay the same length.
  const auto at = std::find(dbcPaths_.begin(), dbcPaths_.end(), file);
  if (at != dbcPaths_.end()) {
    dbcs_[static_cast<size_t>(at - dbcPaths_.begin())] = std::move(dbc);
  } else {
    dbcPaths_.push_back(file);
    dbcs_.push_back(std::move(dbc));
  }
  // The memories are written only after a file has loaded, so a refused file is never remembered.
  if (services_.dbcMemory != nullptr) *services_.dbcMemory = dbcPaths_;
  if (services_.nodeMemory != nullptr && node) (*services_.nodeMemory)[file] = *node;
  // setLang refreshes the database button's tooltip with the new file list.
  setLang();
  return true;
}

void DataMapWindow::reportEditing(std::function<const TableEditor*()> editing) {
  editing_ = std::move(editing);
}

bool DataMapWindow::writeReport(const fs::path& file, ReportFormat format) {
  try {
    // editing_ is asked at write time, so the report shows the editor's table as it is now;
    // without it the entry is nullptr.
    ReportInput input{folder_, todayText(), {}, editing_ ? editing_() : nullptr};
    // The entries point into dbcs_, which does not change while buildReport runs.
    for (size_t i = 0; i < dbcs_.size(); ++i) input.dbcs.push_back({&dbcs_[i], utf8String(dbcPaths_[i].filename())});
    const Report report = buildReport(input, texts_);
    if (format == ReportFormat::Pdf) {
      // PDF is written by writeReportPdf itself; its FileError is caught below and reported as a
      // report not written. HTML and CSV go through writeOrComplain, which reports its own
      // failures.
      writeReportPdf(report, file);
      return true;
    }
    return writeOrComplain(file, format == ReportFormat::Html ? reportHtml(report) : reportCsv(report));
  } catch (const FileError& e) {
    services_.messages.error(texts_.message(msg::kReportNotWritten, {e.what()}));
    return false;
  }
}

void DataMapWindow::exportClicked(bool svg) {
  if (!services_.saveFile) return;
  const std::string filter = texts_.message(svg ? msg::kMapFilterSvg : msg::kMapFilterPng);
  const auto chosen = services_.saveFile(this, texts_.message(svg ? msg::kMapExportSvgHint : msg::kMapExportPngHint),
                                         {filter}, folder_ / (svg ? "map.svg" : "map.png"));
  if (!chosen) return;
  // The extension comes from the filter's "(*...)" part and is added only when the chosen name
  // lacks it.
  const fs::path file = withExtension(chosen->first, extensionOf(filter));
  svg ? exportSvg(file) : exportPng(file);
}

void DataMapWindow::printClicked() {
  if (!services_.printDialog) return;
  QPrinter printer(QPrinter::HighResolution);
  // Landscape is proposed by default; the print dialog may still change it.
  printer.setPageOrientation(QPageLayout::Landscape);
  if (services_.printDialog(this, printer)) printTo(printer);
}

void DataMapWindow::dbcClicked() {
  if (!services_.openFile) return;
  // The filter lists both letter cases of each extension.
  const auto file = services_.openFile(this, "DBC, CANopen EDS/DCF (*.dbc *.DBC *.eds *.EDS *.dcf *.DCF)");
  if (!file) return;
  std::optional<int> node;
  // A read failure here is swallowed, because loadDbc reads the file again and reports the fault
  // itself.
  if (looksLikeCanOpenName(*file)) {
    // An EDS states its COB-IDs as $NODEID+...: the device's node is asked for (a DCF names its own).
    try {
      if (needsNodeId(readCanOpenFile(*file))) {
        bool ok = false;
        // The node defaults to 1 and is limited to 1–127. Cancelling drops the whole load.
        node = QInputDialog::getInt(this, toQ(texts_.message(msg::kCoNode)),
                                    toQ(texts_.message(msg::kBusNodeId, {utf8String(file->filename())})), 1, 1, 127, 1,
                                    &ok);
        if (!ok) return;
      }
    } catch (const FileError&) {
      // loadDbc names the fault.
    }
  }
  loadDbc(*file, node);
}

void DataMapWindow::reportClicked() {
  if (!services_.saveFile) return;
  const std::vector<std::string> filters = {texts_.message(msg::kMapFilterHtml), texts_.message(msg::kMapFilterPdf),
                                            texts_.message(msg::kMapFilterCsv)};
  // The proposed name "report" has no extension, so the chosen filter normally decides the format.
  const auto chosen = services_.saveFile(this, texts_.message(msg::kMapReportHint), filters, folder_ / "report");
  if (!chosen) return;
  // The extension typed decides the format; without one, the filter chosen does and gives its extension.
  fs::path file = chosen->first;
  std::optional<ReportFormat> format = reportFormatOf(file);
  if (!format) {
    // The index is clamped to 0–2, the order of both the filters and ReportFormat. For example,
    // "audit" saved with the second filter becomes Pdf, with that filter's extension added.
    const int index = std::clamp(chosen->second, 0, 2);
    format = static_cast<ReportFormat>(index);
    file = withExtension(file, extensionOf(filters[static_cast<size_t>(index)]));
  }
  if (!writeReport(file, *format)) return;
  // A missing openResult counts as not opened; the message then says only that the report was
  // written.
  const bool opened = services_.openResult && services_.openResult(file);
  services_.messages.information(
      texts_.message(opened ? msg::kReportWritten : msg::kReportWrittenNotOpened, {utf8String(file)}));
}

}  // namespace konfex

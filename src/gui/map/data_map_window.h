// The Data Map window: the map widget, the users of the clicked position, and the buttons to export the
// map (PNG, SVG), print it, choose a CAN database and save the commissioning report. Opened from the main
// window (the saved files) and from the two CAN frame editors (the editor's table as it stands, with the
// other saved files); from an editor a double click on a position makes its row current there.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/app/seams.h"
#include "core/candb/dbc.h"
#include "core/image/data_map.h"
#include "gui/app/konfex_dialog.h"

class QIcon;
class QListWidget;
class QPainter;
class QPrinter;
class QPushButton;

namespace konfex {

class DataMapWidget;

// The dialogs the window needs from the system; tests script them.
struct MapWindowServices {
  MessageBoxes& messages;
  // A save dialog offering `filters`, proposing the file `start`: the chosen path and the index of the chosen
  // filter, or nullopt.
  std::function<std::optional<std::pair<std::filesystem::path, int>>(QWidget* parent, const std::string& caption,
                                                                     const std::vector<std::string>& filters,
                                                                     const std::filesystem::path& start)>
      saveFile;
  // An open dialog with one filter.
  std::function<std::optional<std::filesystem::path>(QWidget* parent, const std::string& filter)> openFile;
  // Shows a written report with the desktop's program for it; false when no program takes it.
  std::function<bool(const std::filesystem::path&)> openResult;
  // The print dialog; false when the user cancelled.
  std::function<bool(QWidget* parent, QPrinter& printer)> printDialog;
  // Where the window keeps the CAN database it last loaded, for the next window; nullptr: nowhere.
  std::vector<std::filesystem::path>* dbcMemory = nullptr;
  // The node IDs given for CANopen files among them; nullptr: nowhere.
  std::map<std::filesystem::path, int>* nodeMemory = nullptr;
};
// The icon of the buttons that open the window: a small grid of coloured cells.
QIcon dataMapIcon();

// The real ones: Qt's file and print dialogs and the desktop's default programs.
MapWindowServices qtMapWindowServices(MessageBoxes& messages);

class DataMapWindow final : public KonfexDialog {
  Q_OBJECT

 public:
  enum class ReportFormat { Html, Pdf, Csv };

  // `source` builds the map (again at every refresh); `folder` is the configuration the report describes.
  DataMapWindow(QWidget* parent, const TextTable& texts, MapWindowServices services, std::function<ProjectMap()> source,
                std::filesystem::path folder);

  // From an editor: the map follows the editor's table whenever the window becomes active, and a double
  // click on a position calls `activate` with it.
  void followEditor(std::function<void(int position)> activate);
  // From an editor: the report describes the table `editing` gives (as it stands, before OK) instead of its
  // saved file, and says so.
  void reportEditing(std::function<const TableEditor*()> editing);

  void setLang() override;
  // Builds the map again from its source; false (after a message) when a file cannot be read.
  bool refresh();
  // Whether the last refresh built the map; a window that could not build one is not worth showing.
  bool hasMap() const { return hasMap_; }

  DataMapWidget& mapWidget() { return *map_; }
  QListWidget& usersList() { return *users_; }
  // The CAN databases of the signal sheet, in the order chosen.
  const std::vector<DbcFile>& dbcs() const { return dbcs_; }

  // The work of the buttons, without their dialogs.
  bool exportPng(const std::filesystem::path& file);
  bool exportSvg(const std::filesystem::path& file);
  void printTo(QPrinter& printer);
  // Adds a database (the same file again is read anew in its place); a file that cannot be read or holds no
  // message is refused with a message.
  bool loadDbc(const std::filesystem::path& file, std::optional<int> node = std::nullopt);
  bool writeReport(const std::filesystem::path& file, ReportFormat format);

 protected:
  void layoutContent() override;
  bool event(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void showUsers(int position);
  void exportClicked(bool svg);
  void printClicked();
  void dbcClicked();
  void reportClicked();
  bool writeOrComplain(const std::filesystem::path& file, const std::string& bytes);
  QString exportCaption() const;
  void paintExport(QPainter& painter) const;

  static constexpr qreal kExportCaptionHeight = 22;
  static constexpr qreal kExportMargin = 8;

  MapWindowServices services_;
  std::function<ProjectMap()> source_;
  std::filesystem::path folder_;
  std::function<void(int)> activate_;
  std::function<const TableEditor*()> editing_;
  std::vector<DbcFile> dbcs_;
  std::vector<std::filesystem::path> dbcPaths_;
  bool hasMap_ = false;
  bool refreshing_ = false;

  DataMapWidget* map_;
  QListWidget* users_;
  QPushButton* reportButton_;
  QPushButton* dbcButton_;
  QPushButton* pngButton_;
  QPushButton* svgButton_;
  QPushButton* printButton_;
};

}  // namespace konfex

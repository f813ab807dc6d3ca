// TFEtherNetIP_Master_Access: the EtherNet/IP adapters the gateway polls (EtherNetIP_Master_Rules.xml),
// with Import EDS filling a free row's instances, connection points and header sizes from an EDS file,
// Browse finding the adapters on the network and adding them with the values of their library EDS,
// Test Connections asking the adapters whether they accept the rows as they stand, and Watch Inputs
// showing the selected row's input bytes live.
#pragma once

#include <functional>
#include <vector>

#include <QPointer>

#include "core/app/seams.h"
#include "core/editors/editors.h"
#include "gui/editors/table_dialog.h"
#include "gui/enip/watch_inputs_window.h"
#include "platform/enip_net.h"

class QMenu;

namespace konfex {

class BrowseDialog;
class ConnectionTestPanel;
class EdsDialog;
struct BrowseAnswer;
struct EdsLibrary;

class ConnectionsDialog final : public TableDialog {
  Q_OBJECT

 public:
  static constexpr const char* kEdsFilter = "EtherNet/IP EDS (*.eds)";

  // The selection dialog is created after this one, so it is reached when Import EDS is pressed.
  // `enip` says from which local address the adapters are asked (default: the one the system picks).
  ConnectionsDialog(QWidget* parent, AppState& state, const TextTable& texts, MessageBoxes& messages,
                    const ItemLists& items, FilePicker* filePicker, std::function<EdsDialog&()> edsDialog,
                    EnipRunner::Options enip = {});
  ~ConnectionsDialog() override;
  void setLang() override;

  // What the Test Connections menu does: every enabled row, or the rows of the selection (with the
  // current cell's row). False when there was no row to test (the reason was shown).
  bool testConnections(bool selectedOnly);
  // The rows the selection covers, ascending.
  std::vector<int> selectedRows();
  ConnectionTestPanel& testPanel() { return *panel_; }
  // Watch Inputs on the current cell's row; the window, or nullptr when the row has nothing to watch.
  WatchInputsWindow* watchInputs();
  WatchInputsWindow* watchWindow() { return watch_; }
  BrowseDialog& browseDialog() { return *browse_; }

 protected:
  void modelToControls() override;
  void hideEvent(QHideEvent* event) override;
  std::vector<CellMark> resultMarks() override;

 private:
  void importEds();
  void browse();
  // A row per answer in the first free rows, as one undo step; the file is written by OK.
  void addFromBrowse(const std::vector<BrowseAnswer>& answers, const EdsLibrary& library);
  void fit(int row, int column, uint32_t value);
  void fillTestMenu();

  FilePicker* filePicker_;
  std::function<EdsDialog&()> edsDialog_;
  EnipRunner::Options enip_;
  QPushButton* importButton_;
  QPushButton* testButton_;
  QPushButton* watchButton_;
  QPushButton* browseButton_;
  BrowseDialog* browse_;
  QMenu* testMenu_;
  ConnectionTestPanel* panel_;
  QPointer<WatchInputsWindow> watch_;
};

}  // namespace konfex

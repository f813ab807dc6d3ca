// The EDS selection dialog (TFEtherNEtIP_EDS): lists the connections decoded from the EDS file the caller
// names and lets the user choose one; Import EDS then copies six cells of the chosen row.
#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <QAbstractTableModel>

#include "core/app/seams.h"
#include "core/editors/eds.h"
#include "gui/app/konfex_dialog.h"

class QCheckBox;
class QTableView;
class QTimer;

namespace konfex {

// The selection grid's rows, read only: each cell's hint is its own text, the headers have none.
class EdsGridModel final : public QAbstractTableModel {
  Q_OBJECT

 public:
  EdsGridModel(QObject* parent, const TextTable& texts);
  // One row per connection; an empty list shows one empty row.
  void setConnections(const std::vector<ConnData>& list);
  const std::array<std::string, kEdsGridColumns>& rowTexts(int row) const;
  void headersChanged();

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

 private:
  const TextTable& texts_;
  std::vector<std::array<std::string, kEdsGridColumns>> rows_;
};

class EdsDialog final : public KonfexDialog {
  Q_OBJECT

 public:
  EdsDialog(QWidget* parent, const TextTable& texts, MessageBoxes& messages);
  void setLang() override;

  // EDS_FileName: the file the next showing decodes.
  void setFileName(const std::filesystem::path& file) { fileName_ = file; }
  // The EDS library: a file from elsewhere gets the offer to be kept there (unchecked at every showing).
  void setLibraryFolder(const std::filesystem::path& folder) { libraryFolder_ = folder; }
  bool keepInLibrary() const;
  // The row selected when the next showing lists the connections (0: the first).
  void setPreselected(size_t row) { preselected_ = row; }
  // The adapter the next showing chooses for (address, product name), named in the caption; empty: none.
  void setAdapter(std::string address, std::string product);
  // The index in connections() of the chosen row; nullopt when nothing is listed.
  std::optional<size_t> selectedIndex() const;
  const std::filesystem::path& fileName() const { return fileName_; }
  // The nine cell texts of the selected row, as the grid shows them (empty texts when nothing is listed).
  std::array<std::string, kEdsGridColumns> selectedTexts() const;
  // List_Conn: the connections of the last showing.
  const std::vector<ConnData>& connections() const { return list_; }

 protected:
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void done(int result) override;
  void layoutContent() override;

 private:
  void showDataInGrid();
  void closeTimerFired();
  // Every column as wide as its header (and its widest cell), so no header is cut.
  void fitColumns();

  MessageBoxes& messages_;
  EdsGridModel* model_;
  QTableView* grid_;
  QTimer* closeTimer_;
  QCheckBox* keep_;
  std::filesystem::path fileName_;
  std::filesystem::path libraryFolder_;
  size_t preselected_ = 0;
  std::string adapterAddress_;
  std::string adapterProduct_;
  std::vector<ConnData> list_;
};

}  // namespace konfex

// The selection dialog of Import CANopen (TFImportCANopen): the PDOs of a CANopen device that the open
// table takes (the TPDOs into the receive table, the RPDOs into the send table) with a check box each, the
// node ID that resolves $NODEID, the start position, "all bytes" and, for the receive table, the heartbeat
// row. OK runs the frame allocator against the open table; the caller writes the rows into its grid.
#pragma once

#include <filesystem>
#include <optional>
#include <vector>

#include <QAbstractTableModel>

#include "core/app/seams.h"
#include "core/candb/canopen.h"
#include "core/candb/frame_import.h"
#include "gui/app/konfex_dialog.h"

class QCheckBox;
class QLabel;
class QPushButton;
class QSpinBox;
class QTableView;

namespace konfex {

// The PDOs as rows; column 0 carries the check box. PDOs that cannot be used are greyed with their reason.
class PdoListModel final : public QAbstractTableModel {
  Q_OBJECT

 public:
  enum Column { kCobId, kPdo, kLength, kTransmission, kTimer, kMapped, kNote, kColumns };

  PdoListModel(QObject* parent, const TextTable& texts);
  // Keeps the checks of PDOs by name across a new list (another node ID); new ones are checked when usable.
  void setPdos(std::vector<CoPdo> pdos);
  void setChecked(size_t pdo, bool checked);
  void setAllChecked(bool checked);
  std::vector<size_t> checkedPdos() const;
  const std::vector<CoPdo>& pdos() const { return pdos_; }
  void headersChanged();

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

 signals:
  void checksChanged();

 private:
  const TextTable& texts_;
  std::vector<CoPdo> pdos_;
  std::vector<bool> checked_;
};

class CanOpenImportDialog final : public KonfexDialog {
  Q_OBJECT

 public:
  CanOpenImportDialog(QWidget* parent, const TextTable& texts, MessageBoxes& messages);
  void setLang() override;

  // The file's PDOs for the table the import goes into; preselects every usable one.
  // `otherTable`: the other direction's table, whose positions are not free either.
  void setSource(CanOpenFile file, const std::filesystem::path& name, const CanFramesEditor& table,
                 const CanFramesEditor* otherTable = nullptr);
  // PDOs of the file for this table (none: the caller tells the user and does not show the dialog).
  bool hasPdos() const { return model_->rowCount() > 0; }
  const ImportResult& result() const { return result_; }
  std::string summary() const;

  PdoListModel& model() { return *model_; }
  void setNode(int node);

 protected:
  void layoutContent() override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void import();
  void refreshPdos();
  void updateChosen();
  void fitNotes();

  MessageBoxes& messages_;
  CanOpenFile file_;
  const CanFramesEditor* table_ = nullptr;
  const CanFramesEditor* otherTable_ = nullptr;
  ImportResult result_;

  QWidget* options_;
  QLabel* device_;
  QLabel* nodeLabel_;
  QSpinBox* node_;
  QLabel* startLabel_;
  QSpinBox* start_;
  QCheckBox* allBytes_;
  QCheckBox* heartbeat_;
  QPushButton* checkAll_;
  QPushButton* uncheckAll_;
  QLabel* chosen_;
  QLabel* warnings_;
  QLabel* nmt_;
  PdoListModel* model_;
  QTableView* list_;
};

}  // namespace konfex

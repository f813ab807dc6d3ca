// The selection dialog of Import DBC (TFImportDBC): the messages of a CAN database with a check box each,
// a filter, the node the gateway stands in for, the start position and "all bytes". OK runs the frame
// allocator against the open table; the caller writes the rows into its grid, so nothing reaches the file
// before the table dialog's own OK.
#pragma once

#include <filesystem>
#include <vector>

#include <QAbstractTableModel>

#include "core/app/seams.h"
#include "core/candb/dbc.h"
#include "core/candb/frame_import.h"
#include "gui/app/konfex_dialog.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTableView;

namespace konfex {

// The messages as rows (only those the filter lets through); column 0 carries the check box. Messages
// the gateway cannot carry are greyed and cannot be checked.
class DbcMessagesModel final : public QAbstractTableModel {
  Q_OBJECT

 public:
  enum Column { kId, kName, kLength, kCycle, kSender, kSignals, kReason, kColumns };

  DbcMessagesModel(QObject* parent, const TextTable& texts);
  void setMessages(const std::vector<DbcMessage>* messages);
  // Name (any case) or hexadecimal identifier, as typed; empty shows every message.
  void setFilter(const QString& text);
  void setChecked(size_t message, bool checked);
  // Checks or unchecks every usable message the filter shows.
  void setShownChecked(bool checked);
  // Checks exactly the usable messages `take` accepts.
  template <typename Take>
  void checkOnly(Take take) {
    for (size_t i = 0; i < checked_.size(); ++i) checked_[i] = (*messages_)[i].usable && take((*messages_)[i]);
    refreshChecks();
  }
  std::vector<size_t> checkedMessages() const;
  size_t messageOfRow(int row) const { return shown_.at(static_cast<size_t>(row)); }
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
  void refreshChecks();

  const TextTable& texts_;
  const std::vector<DbcMessage>* messages_ = nullptr;
  std::vector<bool> checked_;
  std::vector<size_t> shown_;  // message indexes in file order
};

class DbcImportDialog final : public KonfexDialog {
  Q_OBJECT

 public:
  DbcImportDialog(QWidget* parent, const TextTable& texts, MessageBoxes& messages);
  void setLang() override;

  // The file's messages for the table the import goes into; preselects every usable message.
  // `otherTable`: the other direction's table, whose positions are not free either.
  void setSource(DbcFile file, const std::filesystem::path& name, const CanFramesEditor& table,
                 const CanFramesEditor* otherTable = nullptr);
  // What OK decided: rows to write, frames added and skipped. Meaningful after the dialog was accepted.
  const ImportResult& result() const { return result_; }
  // The text that tells the user what the import added and skipped.
  std::string summary() const;

  DbcMessagesModel& model() { return *model_; }

 protected:
  void layoutContent() override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void import();
  void nodeChosen();
  void updateChosen();

  MessageBoxes& messages_;
  DbcFile file_;
  const CanFramesEditor* table_ = nullptr;
  const CanFramesEditor* otherTable_ = nullptr;
  ImportResult result_;

  QWidget* options_;
  QLabel* filterLabel_;
  QLineEdit* filter_;
  QLabel* nodeLabel_;
  QComboBox* node_;
  QLabel* startLabel_;
  QSpinBox* start_;
  QCheckBox* allBytes_;
  QLabel* sourceLabel_;
  QSpinBox* source_;  // -1: the file's source address
  QLabel* priorityLabel_;
  QSpinBox* priority_;
  QPushButton* checkShown_;
  QPushButton* uncheckShown_;
  QLabel* chosen_;
  QLabel* warnings_;
  DbcMessagesModel* model_;
  QTableView* list_;
};

}  // namespace konfex

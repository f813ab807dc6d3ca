// Browse: the adapters that answer ListIdentity on a chosen interface of this PC (and on a typed address
// range), listed with the table row that has their address and the library EDS that matches them. OK is
// "Add to Table": the connection dialog then fills a free row per chosen adapter.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include <QAbstractTableModel>

#include "core/app/seams.h"
#include "core/enip/browse.h"
#include "gui/app/konfex_dialog.h"
#include "platform/identity_scan.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSocketNotifier;
class QTableView;
class QTimer;

namespace konfex {

class BrowseModel final : public QAbstractTableModel {
  Q_OBJECT

 public:
  static constexpr int kColumns = 11;
  BrowseModel(QObject* parent, const TextTable& texts);
  void clear();
  // Adds the row of an answer, or refreshes the row of its address.
  void answerChanged(const BrowseAnswer& answer, const EdsLibrary& library,
                     const std::vector<std::string>& tableAddresses);
  const BrowseRow& row(int r) const { return rows_.at(static_cast<size_t>(r)); }
  const BrowseAnswer& answer(int r) const { return answers_.at(static_cast<size_t>(r)); }

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

 private:
  const TextTable& texts_;
  std::vector<BrowseRow> rows_;
  std::vector<BrowseAnswer> answers_;
};

class BrowseDialog final : public KonfexDialog {
  Q_OBJECT

 public:
  BrowseDialog(QWidget* parent, const TextTable& texts, MessageBoxes& messages);
  ~BrowseDialog() override;
  void setLang() override;
  // Where the interfaces of this PC come from (tests offer none, so that nothing is broadcast).
  void setInterfaceSource(std::function<std::vector<NetInterface>()> source) { interfaces_source_ = std::move(source); }

  // What the list matches against, set before each showing.
  void prepare(EdsLibrary library, std::vector<std::string> tableAddresses);
  // Starts a browse with the chosen interface and the typed range; false (with a message) when it cannot.
  bool search();
  bool searching() const { return scan_ != nullptr; }
  // The answers the user chose, in list order.
  std::vector<BrowseAnswer> chosen() const;
  const EdsLibrary& library() const { return library_; }
  BrowseModel& model() { return *model_; }
  QTableView& list() { return *list_; }

 protected:
  void layoutContent() override;
  void done(int result) override;

 private:
  void step();
  void finish();
  void updateStatus();
  void fitColumns();

  MessageBoxes& messages_;
  std::function<std::vector<NetInterface>()> interfaces_source_ = ipv4Interfaces;
  std::vector<NetInterface> interfaces_;
  QLabel* interfaceLabel_;
  QComboBox* interface_;
  QLabel* rangeLabel_;
  QLineEdit* range_;
  QPushButton* searchButton_;
  QLabel* status_;
  QTableView* list_;
  BrowseModel* model_;
  QTimer* pace_;
  QSocketNotifier* notifier_ = nullptr;
  std::unique_ptr<IdentityScan> scan_;
  EdsLibrary library_;
  std::vector<std::string> tableAddresses_;
  size_t lastDropped_ = 0;
};

}  // namespace konfex

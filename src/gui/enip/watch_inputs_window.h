// Watch Inputs: holds one row's connection open and shows the adapter's input bytes live. Packets are
// taken as they arrive (by the runner on the event loop); the table and the figures are redrawn a few
// times a second, so a 1 ms packet interval never reaches the display path packet by packet. The bytes
// the row stores are marked with their place in the gateway's input area; a dropped connection says why
// and offers to reopen it.
#pragma once

#include <string>
#include <vector>

#include <QAbstractTableModel>

#include "core/enip/connection.h"
#include "core/enip/session.h"
#include "core/lang/text_table.h"
#include "gui/app/konfex_dialog.h"
#include "platform/enip_net.h"

class QLabel;
class QPushButton;
class QTableView;
class QTimer;

namespace konfex {

class EnipLoop;

// The adapter's data bytes, one line each: index, hex, decimal and, for the bytes the row stores, their
// position in the gateway's input area. A byte that changed lately is highlighted.
class InputBytesModel final : public QAbstractTableModel {
  Q_OBJECT

 public:
  enum Column { kIndex, kHex, kDecimal, kGateway, kColumns };
  // How long a changed byte stays highlighted.
  static constexpr std::chrono::milliseconds kHighlight{1000};
  // Background of a byte the row stores.
  static QColor storedTint();
  static QColor changedTint();

  InputBytesModel(const TextTable& texts, const enip::ConnectionPlan& plan, QObject* parent);

  // The latest bytes and when each changed; rows come and go with the data's length.
  void update(const std::string& data, const std::vector<enip::TimePoint>& changedAt, enip::TimePoint now);
  void setTexts();
  // The byte was changed within the highlight time at the last update.
  bool highlighted(int index) const;
  bool stored(int index) const;

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

 private:
  const TextTable& texts_;
  uint32_t storedFirst_, storedCount_, inputOffset_;
  std::string data_;
  std::vector<bool> highlighted_;
  QStringList headers_;
};

class WatchInputsWindow final : public KonfexDialog {
  Q_OBJECT

 public:
  // How often the table and the figures are redrawn.
  static constexpr int kRefreshMs = 200;

  WatchInputsWindow(QWidget* parent, const TextTable& texts, const EnipRunner::Options& options,
                    enip::ConnectionPlan plan);
  ~WatchInputsWindow() override;

  void setLang() override;
  // Opens the connection again (after a drop, or to start over).
  void reopen();
  // What the refresh timer does.
  void refresh();

  const enip::ConnectionPlan& plan() const { return plan_; }
  InputBytesModel& model() { return *model_; }
  QTableView& view() { return *view_; }
  // The session's result so far (Pending while open).
  enip::Outcome outcome() const;
  // The figures of the inputs at the last refresh.
  const enip::InputStats& stats() const { return stats_; }
  QString status() const;

 protected:
  void layoutContent() override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void sessionChanged(int session);
  void showState();
  void stopSession();

  enip::ConnectionPlan plan_;
  EnipRunner::Options options_;
  EnipLoop* loop_ = nullptr;
  int session_ = -1;
  enip::InputStats stats_;
  InputBytesModel* model_;
  QWidget* content_;
  QLabel* statusLabel_;
  QLabel* figuresLabel_;
  QLabel* storedLabel_;
  QPushButton* reopenButton_;
  QTableView* view_;
  QTimer* refreshTimer_;
};

}  // namespace konfex

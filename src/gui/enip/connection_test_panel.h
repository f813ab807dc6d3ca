// The test of the connection table as it stands: every row asked is opened against its adapter side by
// side (all on the event loop, so the editor stays usable), and the panel under the table lists what each
// adapter said. A result belongs to its row only while the row still reads as it did when tested: the
// row's mark then goes away and its fit button is disabled.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QWidget>

#include "core/editors/grid.h"
#include "core/editors/live_marks.h"
#include "core/enip/browse.h"
#include "core/enip/connection.h"
#include "core/enip/session.h"
#include "core/lang/text_table.h"
#include "platform/enip_net.h"

class QLabel;
class QPushButton;
class QSocketNotifier;
class QTableWidget;
class QTimer;

namespace konfex {

class EnipLoop;
class IdentityScan;

// One tested row: what it read when the test began, and what came back.
struct RowTest {
  int row = 0;
  std::vector<std::string> texts;  // columns 1..C-1 as they stood
  std::optional<enip::ConnectionPlan> plan;
  std::optional<enip::RowProblem> problem;  // nothing was sent for the row
  int session = -1;
  enip::SessionResult result;             // Pending while the adapter is being asked
  std::optional<IdentityCheck> identity;  // once the adapter told who it is
};

// The words of a result in the language of the texts: its short name and the sentence of details.
struct RowTestTexts {
  std::string outcome;
  std::string details;
};
RowTestTexts describe(const RowTest& test, const TextTable& texts);

class ConnectionTestPanel final : public QWidget {
  Q_OBJECT

 public:
  ConnectionTestPanel(QWidget* parent, const TextTable& texts, EnipRunner::Options options);
  ~ConnectionTestPanel() override;
  // The EDS library the adapters' identities are matched with (none: no identity is asked).
  void setLibraryFolder(const std::filesystem::path& folder) { libraryFolder_ = folder; }

  // Tests these rows of the grid as it stands (`only` empty: every enabled row); a running test is
  // cancelled first. False when no row could be planned (nothing started).
  bool start(const Grid& grid, const std::vector<int>& only);
  void cancel();
  bool running() const { return loop_ != nullptr && pending_ > 0; }
  const std::vector<RowTest>& tests() const { return tests_; }
  // The marks of the rows that still read as tested.
  std::vector<CellMark> marks(const Grid& grid) const;
  // The grid changed: results of rows that no longer read as tested lose their mark and fit button.
  void gridChanged(const Grid& grid);
  void setLang();
  // Forgets every result (a new showing of the table).
  void clear();
  // Room for a few results; the dialog gives it when the panel is shown.
  QSize sizeHint() const override;

 signals:
  // A row's result arrived (or the test ended): the marks are due.
  void resultsChanged();
  void runningChanged(bool running);
  // The fit button of a row: set `column` of `row` to `value`.
  void fitRequested(int row, int column, uint32_t value);

 private:
  void sessionChanged(int session);
  void showRow(int index);
  void showSummary();
  bool stillTested(const RowTest& test, const Grid& grid) const;
  // ListIdentity to every tested address, beside the sessions; each answer is checked against the library.
  void startIdentities();
  void identityStep();
  void stopIdentities();

  const TextTable& texts_;
  EnipRunner::Options options_;
  EnipLoop* loop_ = nullptr;
  std::vector<RowTest> tests_;
  std::map<int, size_t> bySession_;
  std::vector<bool> current_;  // per test: the row still reads as tested
  int pending_ = 0;
  bool cancelled_ = false;
  QLabel* summary_;
  QPushButton* cancelButton_;
  QTableWidget* table_;
  std::filesystem::path libraryFolder_;
  EdsLibrary library_;
  std::unique_ptr<IdentityScan> identities_;
  QSocketNotifier* identityNotifier_ = nullptr;
  QTimer* identityTimer_;
};

}  // namespace konfex

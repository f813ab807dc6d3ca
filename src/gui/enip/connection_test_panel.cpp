/*
 * Runs the connection test on chosen grid rows and lists each adapter's answer in a table under
 * the grid. start plans the rows and opens one session per planned row on a fresh EnipLoop. Beside
 * the sessions it runs a ListIdentity scan of the tested addresses. The loop's changed signal
 * reaches sessionChanged, which copies a finished session's result into its RowTest and redraws
 * that line and the summary. describe turns a result into an outcome word and a detail sentence,
 * for the panel lines and for the cell marks that marks builds. tests_, current_ and the table
 * lines share one index, and bySession_ maps a session id back to that index.
 */
#include "gui/enip/connection_test_panel.h"

#include <algorithm>

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSocketNotifier>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "core/editors/editors.h"
#include "core/enip/cip.h"
#include "core/lang/messages.h"
#include "gui/app/qt_text.h"
#include "gui/enip/enip_loop.h"
#include "platform/identity_scan.h"

namespace konfex {

namespace {

using Col = ConnectionsEditor::Column;
// Columns of the results table. kFit holds a row's fit button and begins zero wide. kPanelColumns
// is the column count.
enum PanelColumn { kRow, kAdapter, kOutcome, kDetails, kFit, kPanelColumns };

std::string number(uint64_t value) {
  return std::to_string(value);
}

// Microseconds as milliseconds, with a decimal only where one says something.
std::string ms(uint32_t us) {
  // Whole milliseconds lose the decimal: 2000 us gives "2", while 1500 us gives "1.5".
  if (us % 1000 == 0) return number(us / 1000);
  return QString::number(static_cast<double>(us) / 1000.0, 'f', 1).toStdString();
}

// sessionChanged relies on this to take a session's result only once.
bool isFinal(enip::Outcome outcome) {
  return outcome != enip::Outcome::Pending;
}

// The column header as one line ("Num Input"), for the sentences that name a cell.
std::string header(const TextTable& texts, int column) {
  // A default ConnectionsEditor is built only to read its column headers. simplified() folds line
  // breaks and runs of spaces into single spaces.
  const ConnectionsEditor editor;
  return toQ(texts[editor.grid().column(column).header]).simplified().toStdString();
}

// With no refusal record, the session's own detail text stands. Otherwise the CIP status text is
// extended in one of two ways. When a size fix was proposed and a plan exists, the terms name the
// adapter's data size and the plan's range: the T->O range for the input column, the O->T range
// for any other. For the ownership-conflict extended status, an ownership note is added instead.
std::string refusalDetails(const RowTest& test, const TextTable& texts) {
  const enip::SessionResult& r = test.result;
  if (!r.refusal) return r.detail;
  const enip::Refusal& refusal = *r.refusal;
  std::string text = enip::statusText(refusal.generalStatus, refusal.extendedStatus);
  std::string terms;
  if (r.fix && test.plan) {
    const enip::ConnectionPlan& plan = *test.plan;
    terms = r.fix->column == Col::kNumInput
                ? texts.message(msg::kConnTestProduces,
                                {number(r.fix->adapterDataBytes), number(plan.to.start), number(plan.to.count)})
                : texts.message(msg::kConnTestConsumes,
                                {number(r.fix->adapterDataBytes), number(plan.ot.start), number(plan.ot.count)});
  } else if (refusal.extendedStatus == enip::extended::kOwnershipConflict) {
    terms = texts.message(msg::kConnTestOwned);
  }
  // The separator and terms are added only when there are terms.
  if (!terms.empty()) text += " \xE2\x80\x94 " + terms;
  return text;
}

// Each handled kind is phrased from the problem's column header and value. Any kind the switch
// does not return for gives the problem's own text.
std::string problemDetails(const enip::RowProblem& problem, const TextTable& texts) {
  switch (problem.kind) {
    case enip::RowProblem::Kind::BadCell: return texts.message(msg::kConnTestBadCell, {header(texts, problem.column)});
    case enip::RowProblem::Kind::UnknownFormat:
      return texts.message(msg::kConnTestUnknownFormat, {header(texts, problem.column), number(problem.value)});
    case enip::RowProblem::Kind::TooLarge: return texts.message(msg::kConnTestTooLarge, {number(problem.value)});
  }
  return problem.text;
}

}  // namespace

// A row with a problem was never sent, so it reads "not tested" whatever its result holds.
// Accepted reads the plan's O->T and T->O sizes with their measured intervals in milliseconds and
// the count of input packets. It also adds a note when outputs were skipped.
RowTestTexts describe(const RowTest& test, const TextTable& texts) {
  if (test.problem) return {texts.message(msg::kConnTestNotTested), problemDetails(*test.problem, texts)};
  const enip::SessionResult& r = test.result;
  switch (r.outcome) {
    case enip::Outcome::Pending: return {texts.message(msg::kConnTestTesting), {}};
    case enip::Outcome::Accepted: {
      const enip::ConnectionPlan& plan = *test.plan;
      std::string details = texts.message(
          msg::kConnTestAcceptedDetails,
          {number(plan.ot.size), ms(r.otApiUs), number(plan.to.size), ms(r.toApiUs), number(r.inputPackets)});
      if (r.outputsSkipped) details += "; " + texts.message(msg::kConnTestModeless);
      return {texts.message(msg::kConnTestAccepted), details};
    }
    case enip::Outcome::AcceptedNoInput:
      return {texts.message(msg::kConnTestNoInputs), texts.message(msg::kConnTestNoInputsDetails)};
    case enip::Outcome::Refused: return {texts.message(msg::kConnTestRefused), refusalDetails(test, texts)};
    case enip::Outcome::NoAnswer:
      return {texts.message(msg::kConnTestNoAnswer), r.detail};  // the reason, as the system or the session gives it
    case enip::Outcome::BadReply:
      return {texts.message(msg::kConnTestBadReply), texts.message(msg::kConnTestBadReplyDetails, {r.detail})};
    case enip::Outcome::Cancelled: return {texts.message(msg::kConnTestCancelled), {}};
    case enip::Outcome::WatchRefused:
    case enip::Outcome::Dropped:
    case enip::Outcome::Stopped: break;  // a watch's ends, never a test's
  }
  // Fallback for the outcomes the switch leaves, such as WatchRefused when the watch window calls
  // describe: the untranslated outcome name with the session's detail.
  return {std::string(enip::outcomeName(r.outcome)), r.detail};
}

// Builds a summary line with a hidden cancel button above a read-only, row-selecting results
// table. The details column stretches, and row heights follow the wrapped text. The identity timer
// is single-shot because identityStep rearms it on each step.
ConnectionTestPanel::ConnectionTestPanel(QWidget* parent, const TextTable& texts, EnipRunner::Options options)
    : QWidget(parent), texts_(texts), options_(std::move(options)) {
  setObjectName(QStringLiteral("P_Connection_Test"));
  summary_ = new QLabel(this);
  summary_->setObjectName(QStringLiteral("L_Test_Summary"));
  summary_->setTextFormat(Qt::PlainText);
  cancelButton_ = new QPushButton(this);
  cancelButton_->setObjectName(QStringLiteral("Btn_Cancel_Test"));
  cancelButton_->setVisible(false);
  connect(cancelButton_, &QPushButton::clicked, this, &ConnectionTestPanel::cancel);
  table_ = new QTableWidget(0, kPanelColumns, this);
  table_->setObjectName(QStringLiteral("G_Test_Results"));
  table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table_->setSelectionBehavior(QAbstractItemView::SelectRows);
  table_->verticalHeader()->setVisible(false);
  table_->setWordWrap(true);
  table_->horizontalHeader()->setSectionResizeMode(kDetails, QHeaderView::Stretch);
  table_->horizontalHeader()->setSectionResizeMode(kFit, QHeaderView::Fixed);
  // The fit column stays zero wide until showRow puts a button in it.
  table_->setColumnWidth(kFit, 0);
  table_->verticalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
  table_->setColumnWidth(kRow, 44);
  table_->setColumnWidth(kAdapter, 120);
  table_->setColumnWidth(kOutcome, 110);
  identityTimer_ = new QTimer(this);
  identityTimer_->setSingleShot(true);
  connect(identityTimer_, &QTimer::timeout, this, &ConnectionTestPanel::identityStep);

  auto* top = new QHBoxLayout;
  top->setContentsMargins(0, 0, 0, 0);
  top->addWidget(summary_, 1);
  top->addWidget(cancelButton_);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(6, 4, 6, 4);
  column->setSpacing(4);
  column->addLayout(top);
  column->addWidget(table_, 1);
  // Fills the header labels and button text. With no tests yet, no line is drawn.
  setLang();
}

ConnectionTestPanel::~ConnectionTestPanel() {
  // Cancels the runner's sessions before the loop, a child of this panel, is destroyed along with
  // it.
  if (loop_ != nullptr) loop_->runner().cancelAll();
}

// Each address is asked once, even when several rows share it, because the find keeps duplicates
// out. Without a library folder, or with no planned row, no scan starts.
void ConnectionTestPanel::startIdentities() {
  stopIdentities();
  if (libraryFolder_.empty()) return;
  ScanOptions options;
  for (const RowTest& t : tests_)
    if (t.plan &&
        std::find(options.addresses.begin(), options.addresses.end(), t.plan->address) == options.addresses.end())
      options.addresses.push_back(t.plan->address);
  if (options.addresses.empty()) return;
  // Listens at least as long as a session waits for an answer, and never under 500 ms. For
  // example, a 200 ms answerTimeout gives 500 ms, and a 2 s one gives 2 s.
  options.listen = std::max<std::chrono::milliseconds>(options_.session.answerTimeout, std::chrono::milliseconds(500));
  options.responseDelay = std::chrono::milliseconds(0);  // each is asked alone
  try {
    identities_ = std::make_unique<IdentityScan>(options);
  } catch (const SocketError&) {
    return;  // the test itself says what the network does
  }
  // The library is read from the folder each time a scan starts, and only once the scan was
  // created.
  library_ = loadEdsLibrary(libraryFolder_);
  // The notifier wakes identityStep whenever the scan's socket is readable. The first step runs at
  // once instead of waiting for the socket or the timer.
  identityNotifier_ = new QSocketNotifier(identities_->fd(), QSocketNotifier::Read, this);
  connect(identityNotifier_, &QSocketNotifier::activated, this, &ConnectionTestPanel::identityStep);
  identityStep();
}

// Checks each answer received so far against the library for every test row at that address, since
// several rows may share one, and redraws those rows. If the scan is done, it is torn down.
// Otherwise the timer is rearmed for the sooner of the scan's end and its next due time, clamped
// to 0–1000 ms. A due time 40 ms away waits 40 ms, one already past waits 0 ms, and an end 3 s
// away waits 1000 ms.
void ConnectionTestPanel::identityStep() {
  if (!identities_) return;
  for (const BrowseAnswer& answer : identities_->step()) {
    for (size_t i = 0; i < tests_.size(); ++i) {
      RowTest& t = tests_[i];
      if (!t.plan || t.plan->address != answer.address) continue;
      t.identity = checkIdentity(answer.identity, library_, *t.plan);
      showRow(static_cast<int>(i));
    }
  }
  // stopIdentities returns void, so this ends the step with the scan torn down.
  if (identities_->done()) return stopIdentities();
  auto until = identities_->end();
  if (const auto next = identities_->nextDue()) until = std::min(until, *next);
  const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(until - IdentityScan::Clock::now()).count();
  identityTimer_->start(static_cast<int>(std::clamp<int64_t>(wait, 0, 1000)));
}

// Also fine when no scan runs: stopping an idle timer and deleting a null notifier do nothing. The
// notifier goes before the scan whose descriptor it watches.
void ConnectionTestPanel::stopIdentities() {
  identityTimer_->stop();
  delete identityNotifier_;
  identityNotifier_ = nullptr;
  identities_.reset();
}

// Only the height is fixed; the width stays the widget's own hint.
QSize ConnectionTestPanel::sizeHint() const {
  return {QWidget::sizeHint().width(), 170};
}

// cancel runs while bySession_ still maps the sessions, so finished results are taken before
// everything is emptied. Signals after that find no session and are ignored. resultsChanged lets
// the grid drop its marks.
void ConnectionTestPanel::clear() {
  cancel();
  tests_.clear();
  bySession_.clear();
  current_.clear();
  table_->setRowCount(0);
  summary_->clear();
  emit resultsChanged();
}

// Nothing changes when no row can be planned. Otherwise the running test is cancelled and its loop
// replaced, so signals of old sessions cannot reach the new tests. Each plan becomes a RowTest
// holding a copy of its row's text, which stillTested later compares against.
bool ConnectionTestPanel::start(const Grid& grid, const std::vector<int>& only) {
  const std::vector<enip::RowPlan> plans = enip::planConnections(grid, only);
  if (plans.empty()) return false;
  cancel();
  // Deleting the old loop also drops its connection to sessionChanged.
  delete loop_;
  loop_ = new EnipLoop(options_, this);
  connect(loop_, &EnipLoop::changed, this, &ConnectionTestPanel::sessionChanged);
  tests_.clear();
  bySession_.clear();
  pending_ = 0;
  cancelled_ = false;
  for (const enip::RowPlan& p : plans) {
    RowTest t;
    t.row = p.row;
    t.texts = grid.copyRow(p.row);
    t.plan = p.plan;
    t.problem = p.problem;
    tests_.push_back(std::move(t));
  }
  // Every row starts as current, since the grid was just read.
  current_.assign(tests_.size(), true);
  table_->setRowCount(0);  // the lines of the last test go, with their buttons
  table_->setRowCount(static_cast<int>(tests_.size()));
  for (size_t i = 0; i < tests_.size(); ++i) {
    RowTest& t = tests_[i];
    if (t.plan) {
      // Only rows with a plan get a session and count as pending; rows with a problem are done
      // from the start.
      ++pending_;
      t.session = loop_->runner().start(*t.plan, enip::Mode::Test);
      bySession_[t.session] = i;
    }
    showRow(static_cast<int>(i));
  }
  startIdentities();
  showSummary();
  emit runningChanged(running());
  emit resultsChanged();
  // A session the runner could not even begin is done at once.
  for (const auto& [session, index] : std::map<int, size_t>(bySession_)) sessionChanged(session);
  return true;
}

// Stops the identity scan even when no session is pending. With sessions pending, cancelled_ makes
// the summary read as stopped. Each session is then checked at once: those already done take their
// result, and the rest are taken when their signal comes.
void ConnectionTestPanel::cancel() {
  stopIdentities();
  if (!running()) return;
  cancelled_ = true;
  loop_->runner().cancelAll();
  for (const auto& [session, index] : std::map<int, size_t>(bySession_)) sessionChanged(session);
}

// Ignores ids that belong to no current test, and any signal after the loop is gone. A session
// that is not yet done, or a test whose outcome is already final, is left alone, so pending_ drops
// once per session. A done session still reporting Pending is recorded as Cancelled.
void ConnectionTestPanel::sessionChanged(int session) {
  const auto found = bySession_.find(session);
  if (found == bySession_.end() || loop_ == nullptr) return;
  const enip::ConnectionSession* s = loop_->runner().session(session);
  if (s == nullptr) return;
  RowTest& t = tests_[found->second];
  // A result is final once the session is done (after its Forward_Close).
  if (!s->done() || isFinal(t.result.outcome)) return;
  t.result = s->result();
  if (!isFinal(t.result.outcome)) t.result.outcome = enip::Outcome::Cancelled;
  --pending_;
  showRow(static_cast<int>(found->second));
  showSummary();
  emit resultsChanged();
  // runningChanged(false) is sent only when the last pending session ends.
  if (pending_ == 0) emit runningChanged(false);
}

// Row numbers are 1-based. A row deleted since the test, or edited so its text differs from the
// copy, no longer counts as tested.
bool ConnectionTestPanel::stillTested(const RowTest& test, const Grid& grid) const {
  return test.row >= 1 && test.row <= grid.rowCount() && grid.copyRow(test.row) == test.texts;
}

// Only rows whose state flips are redrawn. Editing row 3 back to its tested text makes it current
// again, which restores its tint and enables its fit button.
void ConnectionTestPanel::gridChanged(const Grid& grid) {
  for (size_t i = 0; i < tests_.size(); ++i) {
    const bool now = stillTested(tests_[i], grid);
    if (now == current_[i]) continue;
    current_[i] = now;
    showRow(static_cast<int>(i));
  }
}

// Builds one cell mark per row that still reads as tested. A mark starts as a refusal on the IP
// address cell, carrying the outcome and details. A problem moves it to the problem's column when
// that column is positive. Accepted turns it into an accepted mark, and Pending or Cancelled give
// no mark. A size fix points at the column to change, and a refusal points at the column
// enip::refusedColumn names.
std::vector<CellMark> ConnectionTestPanel::marks(const Grid& grid) const {
  std::vector<CellMark> out;
  for (const RowTest& t : tests_) {
    if (!stillTested(t, grid)) continue;
    const RowTestTexts words = describe(t, texts_);
    CellMark m{t.row, Col::kIpAddress, MarkKind::Refused, words.outcome};
    if (!words.details.empty()) m.text += ": " + words.details;
    if (t.problem) {
      if (t.problem->column > 0) m.col = t.problem->column;
    } else if (t.result.outcome == enip::Outcome::Accepted) {
      m.kind = MarkKind::Accepted;
    } else if (t.result.outcome == enip::Outcome::Pending || t.result.outcome == enip::Outcome::Cancelled) {
      continue;
    } else if (t.result.fix) {
      m.col = t.result.fix->column;
    } else if (t.result.refusal) {
      m.col = enip::refusedColumn(*t.result.refusal);
    }
    out.push_back(std::move(m));
  }
  return out;
}

// Rewrites all cells of one line from its RowTest, so it can be called again after any change of
// result, identity, language or grid. The identity check is appended to the details. A row no
// longer current gets the row-changed note in front, grey text, no outcome tint and a disabled fit
// button.
void ConnectionTestPanel::showRow(int index) {
  const RowTest& t = tests_[static_cast<size_t>(index)];
  const RowTestTexts words = describe(t, texts_);
  const bool current = current_[static_cast<size_t>(index)];
  std::string details = words.details;
  if (t.identity) details += (details.empty() ? "" : " \xE2\x80\x94 ") + identityCheckText(*t.identity, texts_);
  if (!current)
    details = texts_.message(msg::kConnTestRowChanged) + (details.empty() ? "" : " \xE2\x80\x94 " + details);
  const auto put = [this, index, current](int column, const std::string& text) {
    auto* item = new QTableWidgetItem(toQ(text));
    item->setToolTip(item->text());
    if (!current) item->setForeground(QColor(128, 128, 128));
    table_->setItem(index, column, item);
  };
  put(kRow, number(static_cast<uint64_t>(t.row)));
  // A row without a plan shows the text it copied at index 1, or a blank when the copy is shorter.
  put(kAdapter, t.plan ? t.plan->addressText : std::string(t.texts.size() > 1 ? t.texts[1] : std::string()));
  put(kOutcome, words.outcome);
  put(kDetails, details);
  QColor tint;
  switch (t.result.outcome) {
    case enip::Outcome::Accepted: tint = QColor(210, 245, 215); break;
    case enip::Outcome::Pending:
    case enip::Outcome::Cancelled: break;
    default: tint = QColor(240, 215, 245); break;
  }
  // A problem always tints the outcome cell, although its result is still Pending.
  if (t.problem) tint = QColor(240, 215, 245);
  if (tint.isValid() && current) table_->item(index, kOutcome)->setBackground(tint);

  // The fit button is kept across redraws, with only its text and enabled state refreshed. It is
  // removed when the result holds no fix.
  auto* fit = qobject_cast<QPushButton*>(table_->cellWidget(index, kFit));
  if (!t.result.fix) {
    if (fit != nullptr) table_->removeCellWidget(index, kFit);
    return;
  }
  const enip::SizeFix fix = *t.result.fix;
  if (fit == nullptr) {
    fit = new QPushButton(table_);
    fit->setObjectName(QStringLiteral("Btn_Fit_Row_%1").arg(t.row));
    fit->setAutoDefault(false);
    // The click reads the test again, so it sends the fix as it stands then. The index stays valid
    // because start and clear empty the table, and its buttons with it, before tests_ is rebuilt.
    connect(fit, &QPushButton::clicked, this, [this, index] {
      const RowTest& clicked = tests_[static_cast<size_t>(index)];
      if (clicked.result.fix) emit fitRequested(clicked.row, clicked.result.fix->column, clicked.result.fix->value);
    });
    table_->setCellWidget(index, kFit, fit);
  }
  fit->setText(toQ(texts_.message(msg::kConnTestFit, {header(texts_, fix.column), number(fix.value)})));
  fit->setEnabled(current);
  // The fit column only widens, to the widest button so far plus 8 pixels.
  table_->setColumnWidth(kFit, std::max(table_->columnWidth(kFit), fit->sizeHint().width() + 8));
}

// While sessions are pending, the summary gives total and done. After a cancel it gives done out
// of total, and otherwise accepted out of total. Rows with a problem count as done because they
// never add to pending_. For example, with 5 rows, 1 of them with a problem and 2 answered,
// pending_ is 2 and done is 3.
void ConnectionTestPanel::showSummary() {
  const int total = static_cast<int>(tests_.size());
  int accepted = 0;
  for (const RowTest& t : tests_)
    if (t.result.outcome == enip::Outcome::Accepted) ++accepted;
  const int done = total - pending_;
  std::string text;
  if (pending_ > 0)
    text = texts_.message(msg::kConnTestRunning,
                          {number(static_cast<uint64_t>(total)), number(static_cast<uint64_t>(done))});
  else if (cancelled_)
    text = texts_.message(msg::kConnTestStopped,
                          {number(static_cast<uint64_t>(done)), number(static_cast<uint64_t>(total))});
  else
    text = texts_.message(msg::kConnTestSummary,
                          {number(static_cast<uint64_t>(accepted)), number(static_cast<uint64_t>(total))});
  summary_->setText(toQ(text));
  // Cancel is offered only while a session is pending.
  cancelButton_->setVisible(pending_ > 0);
}

// The fit column's header is left blank. Every line and the summary are redrawn so results read in
// the new language. No summary is shown before the first test.
void ConnectionTestPanel::setLang() {
  table_->setHorizontalHeaderLabels(
      {toQ(texts_.message(msg::kConnTestColRow)), toQ(texts_.message(msg::kConnTestColAdapter)),
       toQ(texts_.message(msg::kConnTestColResult)), toQ(texts_.message(msg::kConnTestColDetails)), QString()});
  cancelButton_->setText(toQ(texts_.message(msg::kConnTestCancel)));
  for (int i = 0; i < static_cast<int>(tests_.size()); ++i) showRow(i);
  if (!tests_.empty()) showSummary();
}

}  // namespace konfex

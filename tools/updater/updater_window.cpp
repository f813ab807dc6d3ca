/*
 * Builds the updater window and starts the job's update on a worker thread as soon as a usable job
 * is given. The worker reports through a WindowReport, which posts each change to the window's
 * thread with QMetaObject::invokeMethod, so widgets are only touched there. When the worker ends
 * it posts finished(), which joins it, sets the exit code and closes the window after a success.
 * Closing while running first sets cancel_ and waits for the worker, so the window never goes away
 * under it.
 */
#include "updater_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QListWidget>
#include <QMetaObject>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <iostream>

namespace konfex {

namespace {

constexpr int kCloseAfterSuccessMs = 1500;

QString q(const std::string& s) {
  return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

// Every line the window shows also goes to the output stream, whose last line the configurator shows
// once the updater has ended.
void print(const std::string& line) {
  // std::endl flushes each line, so it has left the buffer before the process exits.
  std::cout << line << std::endl;
}

// Hands the worker's reports to the window's thread.
class WindowReport final : public UpdateReport {
 public:
  WindowReport(QWidget* window, QListWidget* list, QProgressBar* bar, QLabel* status)
      : window_(window), list_(list), bar_(bar), status_(status) {}
  void step(const std::string& line) override {
    print(line);
    // The label pointer and the converted text are captured by value, and the lambda runs on the
    // window's thread rather than the worker's.
    QMetaObject::invokeMethod(window_, [s = this->status_, text = q(line)] { s->setText(text); });
  }
  void progress(uint64_t done, uint64_t total) override {
    // The bar counts in thousandths, which fits its int range whatever the sizes.
    const int value = total == 0 ? 1000 : static_cast<int>(done * 1000 / total);
    QMetaObject::invokeMethod(window_, [b = bar_, value] { b->setValue(value); });
  }
  void operation(size_t index, OperationState state) override {
    QMetaObject::invokeMethod(window_, [l = list_, index, state] {
      QListWidgetItem* item = l->item(static_cast<int>(index));
      if (item == nullptr) return;
      // Indexed by the state's integer value; the mark is put before the plain text kept under
      // UserRole, so marks never pile up.
      static const char* const marks[] = {"", "\u25B6 ", "\u2714 ", "\u2718 "};
      QString text = item->data(Qt::UserRole).toString();
      item->setText(QString::fromUtf8(marks[static_cast<int>(state)]) + text);
    });
  }

 private:
  QWidget* window_;
  QListWidget* list_;
  QProgressBar* bar_;
  QLabel* status_;
};

}  // namespace

UpdaterWindow::UpdaterWindow(std::optional<UpdateJob> job, const std::string& problem) : job_(std::move(job)) {
  setObjectName(QStringLiteral("Ethernet_Update"));
  setWindowTitle(job_ && !job_->title.empty() ? q(job_->title) : QStringLiteral("Ethernet Update"));
  auto* layout = new QVBoxLayout(this);
  operations_ = new QListWidget(this);
  operations_->setObjectName(QStringLiteral("Operations"));
  progress_ = new QProgressBar(this);
  progress_->setObjectName(QStringLiteral("Progress"));
  progress_->setRange(0, 1000);
  progress_->setTextVisible(false);
  status_ = new QLabel(this);
  status_->setObjectName(QStringLiteral("Status"));
  status_->setTextFormat(Qt::PlainText);  // steps and problems carry file paths, which may hold any name
  status_->setWordWrap(true);
  status_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  close_ = new QPushButton(QStringLiteral("Cancel"), this);
  close_->setObjectName(QStringLiteral("Close"));
  layout->addWidget(operations_);
  layout->addWidget(progress_);
  layout->addWidget(status_);
  layout->addWidget(close_, 0, Qt::AlignRight);
  resize(560, 300);
  connect(close_, &QPushButton::clicked, this, &QWidget::close);

  if (!job_) {
    print("The update was not started: " + problem);
    status_->setText(q("The update was not started: " + problem));
    close_->setText(QStringLiteral("Close"));
    return;
  }
  int widest = 0;
  for (size_t i = 0; i < job_->operations.size(); ++i) {
    auto* item = new QListWidgetItem(q(describe(*job_, i)), operations_);
    // The unmarked text is kept for operation() to rebuild each line from.
    item->setData(Qt::UserRole, item->text());
    // Room for the longest line with its state mark, so no operation is cut off.
    widest = std::max(widest, operations_->fontMetrics().horizontalAdvance(QStringLiteral("\u2718 ") + item->text()));
  }
  fitWidth(widest);
  running_ = true;
  // The report lives on the worker's stack; runUpdate polls cancel_ to give up early.
  worker_ = std::thread([this] {
    WindowReport report(this, operations_, progress_, status_);
    const UpdateResult result = runUpdate(*job_, report, cancel_);
    // Posted back, so finished() and its widget changes run on the window's thread.
    QMetaObject::invokeMethod(this, [this, result] { finished(result); });
  });
}

void UpdaterWindow::fitWidth(int lineWidth) {
  const QMargins m = layout()->contentsMargins();
  const int wanted = lineWidth + m.left() + m.right() + 2 * operations_->frameWidth() +
                     operations_->style()->pixelMetric(QStyle::PM_ScrollBarExtent) + 8;
  int limit = wanted;
  if (const QScreen* s = screen()) limit = s->availableGeometry().width() * 9 / 10;
  // The window never shrinks, and grows at most to 90% of the screen: at width 560 with a
  // 1920-pixel screen, a wanted 700 gives 700 and a wanted 2000 gives 1728. With no screen it
  // grows to exactly what is wanted.
  resize(std::clamp(wanted, width(), std::max(width(), limit)), height());
}

UpdaterWindow::~UpdaterWindow() {
  // Cancel and join before members are destroyed, because the worker still uses this window and
  // its job.
  cancel_ = true;
  if (worker_.joinable()) worker_.join();
}

void UpdaterWindow::finished(const UpdateResult& result) {
  running_ = false;
  // The worker has already posted this call, so the join waits only for its thread to end.
  if (worker_.joinable()) worker_.join();
  close_->setText(QStringLiteral("Close"));
  if (result.ok) {
    exitCode_ = 0;
    print("The update succeeded.");
    status_->setText(QStringLiteral("The update succeeded."));
    // Shown briefly, then the window goes by itself.
    QTimer::singleShot(kCloseAfterSuccessMs, this, &QWidget::close);
  } else {
    exitCode_ = 1;
    const std::string line = std::string(kUpdaterFailedLead) + result.reason;
    print(line);
    status_->setText(q(line));
  }
}

void UpdaterWindow::closeEvent(QCloseEvent* event) {
  if (running_) {
    // Stop the transfer first; the window closes once the worker has given up.
    cancel_ = true;
    close_->setEnabled(false);
    status_->setText(QStringLiteral("Cancelling..."));
    event->ignore();
    // Deferred so this handler returns first; the join then blocks the window until the worker has
    // given up.
    QTimer::singleShot(0, this, [this] {
      if (worker_.joinable()) worker_.join();
      running_ = false;
      exitCode_ = 1;
      print("The update was cancelled.");
      // running_ is now false, so this second close is accepted.
      close();
    });
    return;
  }
  event->accept();
}

}  // namespace konfex

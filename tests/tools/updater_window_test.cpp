// The updater's window shows the job's problems and steps as they are: they carry file paths, and a
// configuration's folder may have any name, also one that looks like markup.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QListWidget>

#include "updater_window.h"

namespace konfex {
namespace {

class UpdaterWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  }
  int argc_ = 1;
  char name_[20] = "updater_window_test";
  char* argv_[2] = {name_, nullptr};
};

TEST_F(UpdaterWindowTest, ShowsAPathThatLooksLikeMarkupAsItIs) {
  QApplication app(argc_, argv_);

  const std::string problem = "Operation 1: the file to send cannot be read: /home/PROJECTS/<b>Plant/bin/bank.bin";
  UpdaterWindow window(std::nullopt, problem);
  auto* status = window.findChild<QLabel*>(QStringLiteral("Status"));
  ASSERT_NE(status, nullptr);
  EXPECT_EQ(status->text(), QString::fromStdString("The update was not started: " + problem));
  EXPECT_EQ(status->textFormat(), Qt::PlainText) << "as rich text the <b> would vanish and bolden the rest";
}

// Operation lines name the whole file path; the window opens wide enough to show them whole.
TEST_F(UpdaterWindowTest, OpensWideEnoughForItsOperationLines) {
  QApplication app(argc_, argv_);
  UpdateJob job;
  job.device = {127, 0, 0, 1};
  JobOperation op;
  op.address = job.device;
  op.port = 1;  // nothing answers there; the window is cancelled long before it would give up
  op.fileName = "/home/integrator/PROJECTS/Line 4 north/bin/bank.bin";
  op.data = std::string(100, 'x');
  op.startAddressText = "CONFIGURATION";
  job.operations = {op};
  UpdaterWindow window(job, "");
  auto* list = window.findChild<QListWidget*>(QStringLiteral("Operations"));
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->count(), 1);
  window.show();
  EXPECT_GE(list->viewport()->width(), list->fontMetrics().horizontalAdvance(list->item(0)->text()))
      << list->viewport()->width() << " for " << list->item(0)->text().toStdString();
}

}  // namespace
}  // namespace konfex

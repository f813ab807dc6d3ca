// The updater's window shows the job's problems and steps as they are: they carry file paths, and a
// configuration's folder may have any name, also one that looks like markup.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>

#include "updater_window.h"

namespace konfex {
namespace {

TEST(UpdaterWindow, ShowsAPathThatLooksLikeMarkupAsItIs) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  int argc = 1;
  char name[] = "updater_window_test";
  char* argv[] = {name, nullptr};
  QApplication app(argc, argv);

  const std::string problem = "Operation 1: the file to send cannot be read: /home/PROJECTS/<b>Plant/bin/bank.bin";
  UpdaterWindow window(std::nullopt, problem);
  auto* status = window.findChild<QLabel*>(QStringLiteral("Status"));
  ASSERT_NE(status, nullptr);
  EXPECT_EQ(status->text(), QString::fromStdString("The update was not started: " + problem));
  EXPECT_EQ(status->textFormat(), Qt::PlainText) << "as rich text the <b> would vanish and bolden the rest";
}

}  // namespace
}  // namespace konfex

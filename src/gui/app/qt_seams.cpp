/*
 * Implements the message-box, browser and file-picker seams on Qt's standard dialogs, plus
 * InputBlocker, an application-wide filter that swallows user input while it exists. Every box and
 * file dialog is modal and parented to whichever window is active, so each call returns only after
 * the user answers. InputBlocker installs itself on construction and removes itself in its
 * destructor. A scope holding one therefore keeps the windows painting while they refuse clicks,
 * keys and close requests.
 */
#include "gui/app/qt_seams.h"

#include <QApplication>
#include <QDesktopServices>
#include <QEvent>
#include <QFileDialog>
#include <QMessageBox>
#include <QUrl>

#include "core/io/text.h"
#include "gui/app/qt_text.h"

namespace konfex {

namespace {

QMessageBox::StandardButton showBox(QMessageBox::Icon icon, const std::string& text,
                                    QMessageBox::StandardButtons buttons,
                                    QMessageBox::StandardButton defaultButton = QMessageBox::NoButton) {
  // With no active window the box has no parent and is shown on its own.
  QMessageBox box(icon, QStringLiteral("Konfex"), toQ(text), buttons, QApplication::activeWindow());
  box.setTextFormat(Qt::PlainText);  // messages carry names and file texts, shown as they are
  if (defaultButton != QMessageBox::NoButton) box.setDefaultButton(defaultButton);
  // For standard buttons, exec returns the value of the button pressed.
  return static_cast<QMessageBox::StandardButton>(box.exec());
}

}  // namespace

void QtMessageBoxes::error(const std::string& text) {
  showBox(QMessageBox::Critical, text, QMessageBox::Ok);
}

void QtMessageBoxes::warning(const std::string& text) {
  showBox(QMessageBox::Warning, text, QMessageBox::Ok);
}

void QtMessageBoxes::information(const std::string& text) {
  showBox(QMessageBox::Information, text, QMessageBox::Ok);
}

bool QtMessageBoxes::question(const std::string& text) {
  // Only Yes gives true; No or closing the box gives false.
  return showBox(QMessageBox::Question, text, QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

bool QtMessageBoxes::questionDefaultNo(const std::string& text) {
  // This is the same question, but with No as the default, so pressing Enter declines.
  return showBox(QMessageBox::Question, text, QMessageBox::Yes | QMessageBox::No, QMessageBox::No) == QMessageBox::Yes;
}

void QtBrowser::open(const std::string& url) {
  QDesktopServices::openUrl(QUrl(toQ(url)));
}

std::optional<std::filesystem::path> QtFilePicker::openFile(const std::string& filter) {
  const QString chosen = QFileDialog::getOpenFileName(QApplication::activeWindow(), QString(), QString(), toQ(filter));
  // A cancelled dialog returns an empty string, which is reported as no file.
  if (chosen.isEmpty()) return std::nullopt;
  return utf8Path(fromQ(chosen));
}

std::optional<std::filesystem::path> QtFilePicker::openFileIn(const std::string& filter,
                                                              const std::filesystem::path& folder) {
  std::error_code ec;
  // The error_code overload keeps a missing or unreadable folder from throwing; the dialog then
  // opens at its default place.
  const QString start = std::filesystem::is_directory(folder, ec) ? toQ(utf8String(folder)) : QString();
  const QString chosen = QFileDialog::getOpenFileName(QApplication::activeWindow(), QString(), start, toQ(filter));
  if (chosen.isEmpty()) return std::nullopt;
  return utf8Path(fromQ(chosen));
}

InputBlocker::InputBlocker() {
  qApp->installEventFilter(this);
}

InputBlocker::~InputBlocker() {
  qApp->removeEventFilter(this);
}

bool InputBlocker::eventFilter(QObject* /*watched*/, QEvent* event) {
  switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::Shortcut:
    case QEvent::ShortcutOverride:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::Close:
    // Input and close requests are ignored and consumed, so no widget sees them; paint, timer and
    // all other events pass through untouched.
    case QEvent::ContextMenu: event->ignore(); return true;
    default: return false;
  }
}

}  // namespace konfex

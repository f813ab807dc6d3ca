#include "gui/editors/editor_dialog.h"

#include <QAction>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>

#include "core/io/files.h"
#include "core/io/text.h"
#include "core/lang/messages.h"

namespace konfex {

EditorDialog::EditorDialog(QWidget* parent, const char* objectName, AppState& state, const TextTable& texts,
                           MessageBoxes& messages, std::unique_ptr<EditorModel> model, FileOf file)
    : KonfexDialog(parent, objectName, texts),
      state_(state),
      messages_(messages),
      model_(std::move(model)),
      file_(file) {
  connect(okButton_, &QPushButton::clicked, this, &EditorDialog::okClicked);
  // Ctrl+Return confirms from any control, a cell being edited included.
  auto* confirm = new QAction(this);
  confirm->setObjectName(QStringLiteral("Act_Confirm"));
  confirm->setShortcuts({QKeySequence(Qt::CTRL | Qt::Key_Return), QKeySequence(Qt::CTRL | Qt::Key_Enter)});
  confirm->setShortcutContext(Qt::WidgetWithChildrenShortcut);
  connect(confirm, &QAction::triggered, okButton_, &QPushButton::click);
  addAction(confirm);
}

void EditorDialog::showEvent(QShowEvent* event) {
  KonfexDialog::showEvent(event);
  // A window restored by the system is no new showing: the edits stay.
  if (event->spontaneous()) return;
  if (const QScreen* screen = QGuiApplication::primaryScreen())
    move(screen->availableGeometry().center() - rect().center());
  const std::filesystem::path path = file();
  const LoadResult loaded = model_->load(path);
  if (loaded.status == LoadResult::Status::Malformed)
    messages_.error(texts_.message(msg::kFileMalformed, {utf8String(path), loaded.error}));
  modelToControls();
  // Taken as the controls read the model back, so that a value the controls cannot show (a bit-rate
  // index beyond the list) does not count as a change.
  controlsToModel();
  loaded_ = contentSnapshot();
}

bool EditorDialog::contentChanged() {
  controlsToModel();
  return contentSnapshot() != loaded_;
}

void EditorDialog::closeEvent(QCloseEvent* event) {
  closedByProgram_ = !event->spontaneous();
  KonfexDialog::closeEvent(event);
  closedByProgram_ = false;
}

// Escape, Cancel and the close box all end here.
void EditorDialog::reject() {
  if (!closedByProgram_ && isVisible() && contentChanged() &&
      !messages_.questionDefaultNo(texts_.message(msg::kDiscardChanges))) {
    returnFocus();
    return;
  }
  KonfexDialog::reject();
}

void EditorDialog::okClicked() {
  controlsToModel();
  if (const auto message = model_->validate(texts_)) {
    messages_.error(*message);
    returnFocus();
    return;
  }
  // Yes loses rows: a stray Enter must keep them.
  if (const auto question = model_->dropQuestion(texts_); question && !messages_.questionDefaultNo(*question)) {
    returnFocus();
    return;
  }
  try {
    model_->save(file());
  } catch (const FileError& e) {
    messages_.error(texts_.message(msg::kFileNotSaved, {e.what()}));
    returnFocus();
    return;
  }
  accept();
}

}  // namespace konfex

/*
 * Asks for a new configuration's name, creates it in the projects folder and makes it the active
 * configuration. The OK button and Enter in the name field both go through okClicked. When
 * creation fails, an error text chosen by the outcome is shown and the dialog stays open for
 * another try. Each show event starts with an empty, focused name field.
 */
#include "gui/store/new_project_dialog.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "core/lang/text_ids.h"
#include "core/store/configurations.h"
#include "gui/app/qt_text.h"

namespace konfex {

NewProjectDialog::NewProjectDialog(QWidget* parent, AppState& state, const TextTable& texts, MessageBoxes& messages)
    : KonfexDialog(parent, "TFNew_Project", texts), state_(state), messages_(messages) {
  label_ = new QLabel(this);
  label_->setTextFormat(Qt::PlainText);
  label_->setObjectName(QStringLiteral("Label1"));
  label_->move(16, 70);
  nameEdit_ = new QLineEdit(this);
  nameEdit_->setObjectName(QStringLiteral("E_New_Proj"));
  // The height comes from the size hint, so the field keeps its style's natural height at a fixed
  // width.
  nameEdit_->setGeometry(16, 94, 297, nameEdit_->sizeHint().height());
  nameEdit_->installEventFilter(this);
  connect(okButton_, &QPushButton::clicked, this, &NewProjectDialog::okClicked);
  resize(331, 162);
  setFixedSize(size());
  setLang();
}

void NewProjectDialog::setLang() {
  setFrameTexts(txt::kNewConfigurationFrame);
  label_->setText(toQ(texts_[txt::kNewConfigurationName]));
  label_->adjustSize();
  nameEdit_->setToolTip(toQ(texts_[txt::kNewConfigurationNameHint]));
}

void NewProjectDialog::showEvent(QShowEvent* event) {
  KonfexDialog::showEvent(event);
  // Clearing here means the name from an earlier showing is never offered again.
  nameEdit_->clear();
  nameEdit_->setFocus();
}

// Enter in the name field runs OK, whatever button has the default role.
bool NewProjectDialog::eventFilter(QObject* watched, QEvent* event) {
  if (watched == nameEdit_ && event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
      okClicked();
      // Consuming the key keeps it from also reaching the dialog's default-button handling, so OK
      // runs only once.
      return true;
    }
  }
  return KonfexDialog::eventFilter(watched, event);
}

void NewProjectDialog::okClicked() {
  const std::string name = fromQ(nameEdit_->text());
  // The name is passed exactly as typed. Only Created counts as success.
  const CreateOutcome outcome = createConfiguration(state_.folders().projects, name);
  if (outcome != CreateOutcome::Created) {
    messages_.error(texts_[messageTextFor(outcome)]);
    return;
  }
  // The active configuration changes only after the folder was created, then accept closes the
  // dialog.
  state_.setActiveConfiguration(name);
  accept();
}

}  // namespace konfex

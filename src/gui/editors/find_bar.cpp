/*
 * Holds the find bar's widgets in one row: a label, the text field, the previous and next arrow
 * buttons, a red result label and a close button. The bar stays hidden until open() shows it. The
 * next and previous buttons and the field's Enter become find(forward) signals; the bar never
 * searches itself and shows "not found" only when setNotFound tells it to. Escape, the close
 * button and dismiss() all clear the result, hide the bar and emit closed(). setLang rereads every
 * text from the text table, including a result that is showing.
 */
#include "gui/editors/find_bar.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>

#include "core/lang/messages.h"
#include "gui/app/qt_text.h"

namespace konfex {

FindBar::FindBar(QWidget* parent, const TextTable& texts) : QWidget(parent), texts_(texts) {
  setObjectName(QStringLiteral("P_Find"));
  label_ = new QLabel(this);
  label_->setObjectName(QStringLiteral("L_Find"));
  label_->setTextFormat(Qt::PlainText);
  field_ = new QLineEdit(this);
  field_->setObjectName(QStringLiteral("E_Find"));
  field_->setClearButtonEnabled(true);
  // The filter lets eventFilter take Enter and Escape before the line edit handles them.
  field_->installEventFilter(this);
  const auto tool = [this](const char* name, Qt::ArrowType arrow) {
    auto* b = new QToolButton(this);
    b->setObjectName(QString::fromLatin1(name));
    b->setArrowType(arrow);
    b->setAutoRaise(true);
    return b;
  };
  previous_ = tool("Btn_Find_Previous", Qt::UpArrow);
  next_ = tool("Btn_Find_Next", Qt::DownArrow);
  close_ = tool("Btn_Find_Close", Qt::NoArrow);
  close_->setText(QStringLiteral("\u00D7"));
  result_ = new QLabel(this);
  result_->setObjectName(QStringLiteral("L_Find_Result"));
  result_->setTextFormat(Qt::PlainText);
  result_->setStyleSheet(QStringLiteral("color: #b00000;"));

  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(6, 2, 6, 2);
  row->setSpacing(4);
  row->addWidget(label_);
  row->addWidget(field_, 1);
  row->addWidget(previous_);
  row->addWidget(next_);
  row->addWidget(result_, 1);
  row->addWidget(close_);

  connect(next_, &QToolButton::clicked, this, [this] { emit find(true); });
  connect(previous_, &QToolButton::clicked, this, [this] { emit find(false); });
  connect(close_, &QToolButton::clicked, this, &FindBar::dismiss);
  // An edit clears the last "not found", since that result was about the old text.
  connect(field_, &QLineEdit::textEdited, this, [this] { setNotFound(false); });
  setLang();
  hide();
}

void FindBar::setLang() {
  label_->setText(toQ(texts_.message(msg::kFindLabel)));
  field_->setPlaceholderText(toQ(texts_.message(msg::kFindPlaceholder)));
  previous_->setToolTip(toQ(texts_.message(msg::kFindPrevious)));
  next_->setToolTip(toQ(texts_.message(msg::kFindNext)));
  close_->setToolTip(toQ(texts_.message(msg::kFindClose)));
  // The result is either empty or the "not found" text, so a non-empty result is written again in
  // the new language.
  if (!result_->text().isEmpty()) setNotFound(true);
}

void FindBar::open() {
  show();
  field_->setFocus(Qt::ShortcutFocusReason);
  // With the old text selected, typing replaces it, while Enter searches for it again.
  field_->selectAll();
}

QString FindBar::text() const {
  return field_->text();
}

void FindBar::setNotFound(bool notFound) {
  result_->setText(notFound ? toQ(texts_.message(msg::kFindNotFound)) : QString());
}

void FindBar::dismiss() {
  setNotFound(false);
  hide();
  emit closed();
}

// Enter and Escape belong to the bar: they must never reach the dialog, where Escape would close it.
bool FindBar::eventFilter(QObject* watched, QEvent* event) {
  if (watched == field_ && event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
      // Shift turns the direction round: Enter gives find(true) and Shift+Enter gives find(false).
      emit find(!(key->modifiers() & Qt::ShiftModifier));
      return true;
    }
    if (key->key() == Qt::Key_Escape) {
      dismiss();
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

void FindBar::keyPressEvent(QKeyEvent* event) {
  // Escape that reaches the bar itself, not through the field's filter, also closes it; other keys
  // go on to QWidget.
  if (event->key() == Qt::Key_Escape) {
    dismiss();
    return;
  }
  QWidget::keyPressEvent(event);
}

}  // namespace konfex

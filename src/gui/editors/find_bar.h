// The find bar under a table: Ctrl+F opens it, Enter or F3 finds the next cell, Shift+Enter or Shift+F3
// the one before, Escape closes it. It only takes the text and tells the result; the table dialog
// searches its grid with the core's find rule.
#pragma once

#include <QWidget>

#include "core/lang/text_table.h"

class QLabel;
class QLineEdit;
class QToolButton;

namespace konfex {

class FindBar final : public QWidget {
  Q_OBJECT

 public:
  FindBar(QWidget* parent, const TextTable& texts);

  void setLang();
  // Shows the bar with its text selected, ready for typing.
  void open();
  QString text() const;
  // "Not found" after a search that found nothing; cleared by the next search or edit.
  void setNotFound(bool notFound);
  QLineEdit& field() { return *field_; }
  // Hides the bar and says so (closed()).
  void dismiss();

 signals:
  void find(bool forward);
  void closed();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  const TextTable& texts_;
  QLabel* label_;
  QLineEdit* field_;
  QToolButton* previous_;
  QToolButton* next_;
  QLabel* result_;
  QToolButton* close_;
};

}  // namespace konfex

// The status line under a table: how many frames (or connections) the list holds, how many cells are
// marked as errors, how many positions are in conflict, and the rows saving would drop. A click on it
// goes to the first marked cell. Beside it, small Undo and Redo buttons.
#pragma once

#include <QIcon>
#include <QWidget>

#include "core/editors/live_marks.h"
#include "core/lang/text_table.h"

class QLabel;
class QToolButton;
class QAction;

namespace konfex {

// A curved arrow drawn in code, pointing back (undo) or forward (redo).
QIcon stepIcon(bool forward);

class TableStatus final : public QWidget {
  Q_OBJECT

 public:
  // `framesKey` names the list's rows ("%1 frames" or "%1 connections").
  TableStatus(QWidget* parent, const TextTable& texts, std::string_view framesKey, QAction* undo, QAction* redo);

  void show(const TableMarks& marks);
  QString text() const;

 signals:
  void clicked();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  const TextTable& texts_;
  std::string_view framesKey_;
  QLabel* label_;
};

}  // namespace konfex

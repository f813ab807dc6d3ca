/*
 * Builds the status line under a table and the curved step icons that its Undo and Redo buttons
 * share with the dialog's actions. show() rebuilds the whole line from a TableMarks on each call,
 * adding the optional parts only when their counts are above zero. The line turns red while
 * errors, conflicts or duplicate identifiers exist. Clicks on the label reach clicked() through an
 * event filter, since QLabel has no click signal of its own.
 */
#include "gui/editors/table_status.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>

#include "core/lang/messages.h"
#include "gui/app/qt_text.h"

namespace konfex {

namespace {

// The button takes its icon, enabled state and tooltip from the shared action, so it changes
// whenever the action does.
QToolButton* stepButton(QWidget* parent, const char* name, QAction* action) {
  auto* b = new QToolButton(parent);
  b->setObjectName(QString::fromLatin1(name));
  b->setDefaultAction(action);
  b->setAutoRaise(true);
  b->setToolButtonStyle(Qt::ToolButtonIconOnly);
  b->setIconSize(QSize(14, 14));
  return b;
}

}  // namespace

// The arrow is drawn on a 32x32 pixmap that the buttons show at 14x14. For forward, the transform
// maps x to 32 - x, so the arrowhead point at x=3 lands at x=29.
QIcon stepIcon(bool forward) {
  QPixmap pixmap(32, 32);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  if (forward) p.setTransform(QTransform(-1, 0, 0, 1, 32, 0));  // the mirror image
  p.setPen(QPen(QColor(40, 70, 130), 3.5, Qt::SolidLine, Qt::RoundCap));
  QPainterPath arc;
  arc.moveTo(9, 13);
  arc.cubicTo(15, 5, 29, 8, 27, 20);
  arc.cubicTo(26, 25, 21, 27, 17, 27);
  p.drawPath(arc);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(40, 70, 130));
  p.drawPolygon(QPolygonF({QPointF(3, 7), QPointF(14, 9), QPointF(6, 18)}));
  p.end();
  return QIcon(pixmap);
}

TableStatus::TableStatus(QWidget* parent, const TextTable& texts, std::string_view framesKey, QAction* undo,
                         QAction* redo)
    : QWidget(parent), texts_(texts), framesKey_(framesKey) {
  setObjectName(QStringLiteral("P_Table_Status"));
  label_ = new QLabel(this);
  label_->setObjectName(QStringLiteral("L_Table_Status"));
  label_->setTextFormat(Qt::PlainText);
  label_->setCursor(Qt::PointingHandCursor);
  // The filter makes a left-button release on the label emit clicked().
  label_->installEventFilter(this);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(8, 0, 4, 0);
  row->setSpacing(2);
  row->addWidget(label_, 1);
  row->addWidget(stepButton(this, "Btn_Undo", undo));
  row->addWidget(stepButton(this, "Btn_Redo", redo));
}

void TableStatus::show(const TableMarks& marks) {
  // Parts are separated by three spaces. The frames, errors and conflict-position parts always
  // appear. Duplicates and unsaved rows are added only when above zero, and tests only when
  // accepted plus refused is above zero; for example, 2 accepted and 0 refused shows the tests
  // part.
  QString text = toQ(texts_.message(framesKey_, {std::to_string(marks.listed())})) + QStringLiteral("   ") +
                 toQ(texts_.message(msg::kStatusErrors, {std::to_string(marks.errors())})) + QStringLiteral("   ") +
                 toQ(texts_.message(msg::kStatusConflicts, {std::to_string(marks.conflictPositions())}));
  if (marks.duplicateIds() > 0)
    text += QStringLiteral("   ") + toQ(texts_.message(msg::kStatusDuplicates, {std::to_string(marks.duplicateIds())}));
  if (marks.notSavedRows() > 0)
    text += QStringLiteral("   ") + toQ(texts_.message(msg::kStatusNotSaved, {std::to_string(marks.notSavedRows())}));
  if (marks.accepted() + marks.refused() > 0)
    text += QStringLiteral("   ") +
            toQ(texts_.message(msg::kStatusTests, {std::to_string(marks.accepted()), std::to_string(marks.refused())}));
  label_->setText(text);
  // The red tint follows only errors, conflicts and duplicates; rows that saving would drop leave
  // the line plain.
  const bool faults = marks.errors() > 0 || marks.conflicts() > 0 || marks.duplicateIds() > 0;
  label_->setStyleSheet(faults ? QStringLiteral("color: #b00000;") : QString());
  // The tooltip appears only when there is a marked cell to go to.
  label_->setToolTip(marks.first() != nullptr ? toQ(texts_.message(msg::kStatusGoToFirst)) : QString());
}

QString TableStatus::text() const {
  return label_->text();
}

bool TableStatus::eventFilter(QObject* watched, QEvent* event) {
  if (watched == label_ && event->type() == QEvent::MouseButtonRelease &&
      static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
    emit clicked();
    // Returning true consumes the release, so the label does nothing more with it.
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace konfex

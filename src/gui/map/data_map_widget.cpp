/*
 * Paints a prebuilt picture of a DataMap and draws frames over the selected and hovered cells on
 * top of it. setMap rebuilds the texts and the picture, then fixes the widget to the picture's
 * size. Mouse moves, presses and double clicks turn a point into a position through positionAt,
 * where a negative value means no cell. Hover and selection changes repaint only the old and the
 * new cell's rectangle. Tooltip events are answered from toolTipAt, which gives a position's lines
 * or, between cells, the text of the connection bar under the mouse.
 */
#include "gui/map/data_map_widget.h"

#include <QHelpEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QToolTip>

#include "gui/app/qt_text.h"
#include "gui/map/map_painter.h"

namespace konfex {

DataMapWidget::DataMapWidget(QWidget* parent, const TextTable& texts) : QWidget(parent), texts_(texts) {
  setObjectName(QStringLiteral("DataMap"));
  setMouseTracking(true);
  setAttribute(Qt::WA_OpaquePaintEvent);
  // Starts from an empty map so that picture_ and the fixed size are valid before the first real
  // map arrives.
  setMap(DataMap{});
}

void DataMapWidget::setMap(DataMap map) {
  map_ = std::move(map);
  mapTexts_ = mapTexts(map_, texts_);
  picture_ = drawMapPicture(map_, mapTexts_);
  // The widget is not resizable; the window lays out around this fixed size.
  setFixedSize(sizeHint());
  update();
}

QSize DataMapWidget::sizeHint() const {
  // Rounds to the nearest pixel, e.g. a picture 812.6 wide gives 813.
  return QSize(static_cast<int>(picture_.width + 0.5f), static_cast<int>(picture_.height + 0.5f));
}

std::vector<std::string> DataMapWidget::linesAt(int position) const {
  return positionLines(map_, position, texts_);
}

QString DataMapWidget::toolTipAt(QPoint point) const {
  std::string text;
  if (const int p = positionAt(point); p >= 0) {
    for (const std::string& line : linesAt(p)) text += (text.empty() ? "" : "\n") + line;
  } else if (const auto bar = mapBarAt(map_, static_cast<float>(point.x()), static_cast<float>(point.y()))) {
    text = connectionText(map_.connections[bar->connection], bar->input, texts_);
  }
  return toQ(text);
}

int DataMapWidget::positionAt(QPoint point) const {
  // Adding 0.5 asks about the centre of the pixel under the mouse, not its top-left corner.
  return mapPositionAt(static_cast<float>(point.x()) + 0.5f, static_cast<float>(point.y()) + 0.5f);
}

QRect DataMapWidget::cellRect(int position) const {
  const MapRect r = mapCellRect(position);
  // Grown by 2 px on each side so that the 2 px selection frame, drawn half a pixel outside the
  // cell, falls inside the repainted area.
  return QRectF(r.x, r.y, r.w, r.h).toAlignedRect().adjusted(-2, -2, 2, 2);
}

QPoint DataMapWidget::cellCentre(int position) const {
  const MapRect r = mapCellRect(position);
  return QPointF(r.x + r.w / 2, r.y + r.h / 2).toPoint();
}

void DataMapWidget::hoverAt(QPoint point) {
  const int p = positionAt(point);
  // Returning when nothing changed keeps mouse moves within one cell from causing repaints.
  if (p == hovered_) return;
  if (hovered_ >= 0) update(cellRect(hovered_));
  hovered_ = p;
  if (hovered_ >= 0) update(cellRect(hovered_));
}

void DataMapWidget::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  const QRect dirty = event->rect();
  // With WA_OpaquePaintEvent Qt does not clear the background, so the dirty area is filled white
  // before the picture is drawn over it.
  painter.fillRect(dirty, Qt::white);
  paintMapPicture(painter, picture_, QRectF(dirty));
  // Selected is drawn first and hovered second. A cell whose frame lies outside the dirty area is
  // skipped.
  for (const int p : {selected_, hovered_}) {
    if (p < 0 || !dirty.intersects(cellRect(p))) continue;
    const MapRect r = mapCellRect(p);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(p == selected_ ? QColor(0, 0, 0) : QColor(60, 60, 60), p == selected_ ? 2 : 1));
    painter.drawRect(QRectF(r.x - 0.5, r.y - 0.5, r.w, r.h));
  }
}

void DataMapWidget::mouseMoveEvent(QMouseEvent* event) {
  hoverAt(event->position().toPoint());
  QWidget::mouseMoveEvent(event);
}

void DataMapWidget::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
  const int p = positionAt(event->position().toPoint());
  // A click outside any cell keeps the current selection.
  if (p < 0) return;
  if (selected_ >= 0) update(cellRect(selected_));
  selected_ = p;
  update(cellRect(p));
  emit positionClicked(p);
}

void DataMapWidget::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QWidget::mouseDoubleClickEvent(event);
  const int p = positionAt(event->position().toPoint());
  if (p >= 0) emit positionActivated(p);
}

void DataMapWidget::leaveEvent(QEvent* event) {
  if (hovered_ >= 0) update(cellRect(hovered_));
  hovered_ = -1;
  QWidget::leaveEvent(event);
}

bool DataMapWidget::event(QEvent* event) {
  if (event->type() == QEvent::ToolTip) {
    auto* help = static_cast<QHelpEvent*>(event);
    const QString text = toolTipAt(help->pos());
    if (text.isEmpty())
      QToolTip::hideText();
    else
      QToolTip::showText(help->globalPos(), plainToolTip(text), this);
    // Returning true stops the base class from showing a tooltip of its own. An empty text hides
    // any tooltip already shown.
    return true;
  }
  return QWidget::event(event);
}

}  // namespace konfex

// The data map drawn by one widget: it paints the 1500 cells, the legend and the EtherNet/IP bars itself
// (no child widget per cell) from the map's picture, shows who uses a position on hover, and reports clicks.
// Its model of positions is the core DataMap: class, users and counts are read from there, not from pixels.
#pragma once

#include <QWidget>

#include "core/image/data_map.h"
#include "core/lang/text_table.h"
#include "core/report/map_picture.h"

namespace konfex {

class DataMapWidget final : public QWidget {
  Q_OBJECT

 public:
  DataMapWidget(QWidget* parent, const TextTable& texts);

  void setMap(DataMap map);
  const DataMap& map() const { return map_; }
  const MapPicture& picture() const { return picture_; }

  // The model of positions, as the cells show it.
  PositionClass classAt(int position) const { return map_.classOf(position); }
  uint32_t count(PositionClass c) const { return map_.count(c); }
  // The tooltip's lines for a position: the position and its class, then who uses it.
  std::vector<std::string> linesAt(int position) const;
  // What the mouse points at: a tooltip's text, empty when nothing.
  QString toolTipAt(QPoint point) const;

  int hoveredPosition() const { return hovered_; }
  int selectedPosition() const { return selected_; }
  // The widget point at the centre of a position's cell.
  QPoint cellCentre(int position) const;
  // Moves the highlight as a mouse over `point` would; repaints only the two cells involved.
  void hoverAt(QPoint point);

  QSize sizeHint() const override;

 signals:
  void positionClicked(int position);
  void positionActivated(int position);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;
  bool event(QEvent* event) override;

 private:
  int positionAt(QPoint point) const;
  QRect cellRect(int position) const;

  const TextTable& texts_;
  DataMap map_;
  MapTexts mapTexts_;
  MapPicture picture_;
  int hovered_ = -1;
  int selected_ = -1;
};

}  // namespace konfex

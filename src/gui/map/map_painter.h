// Paints the data map's picture (core/report/map_picture.h) with Qt: in the window, into PNG and SVG
// exports, on the printer and in the report's PDF, always as the same vector shapes.
#pragma once

#include <QRectF>

#include "core/report/map_picture.h"

class QPainter;

namespace konfex {

// Paints in the picture's own units (one unit a pixel on screen); shapes outside `visible` are skipped
// when it is valid, so a repaint of a few cells costs a few shapes.
void paintMapPicture(QPainter& painter, const MapPicture& picture, const QRectF& visible = QRectF());

}  // namespace konfex

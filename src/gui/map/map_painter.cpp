/*
 * Draws a map picture's shapes with a QPainter: filled rectangles, some with a thin grey border,
 * and text aligned inside its box. One loop walks the shapes in order and skips those outside the
 * visible area. Across shapes it keeps the current brush and a small cache of fonts, so repeated
 * state changes are avoided. The painter's state is saved first and restored last, so the caller's
 * pen, brush and font come back unchanged.
 */
#include "gui/map/map_painter.h"

#include <array>

#include <QFont>
#include <QPainter>

namespace konfex {

namespace {

QColor colour(Rgb c) {
  return QColor(c.r, c.g, c.b);
}

QRectF rectOf(const MapRect& r) {
  return QRectF(r.x, r.y, r.w, r.h);
}

}  // namespace

void paintMapPicture(QPainter& painter, const MapPicture& picture, const QRectF& visible) {
  painter.save();
  const QPen border(QColor(153, 153, 153), 0.5);
  std::array<QFont, 16> fonts;  // by pixel size; few sizes are used
  std::array<bool, 16> made{};
  // The start value never decides anything: `filling` is false, so the first rectangle always sets
  // the brush.
  Rgb fill{1, 2, 3};
  bool filling = false;
  for (const MapShape& s : picture.shapes) {
    const QRectF box = rectOf(s.box);
    // The one-unit margin keeps a shape whose edge or border only touches the visible area. A
    // default, invalid rect paints everything.
    if (visible.isValid() && !visible.intersects(box.adjusted(-1, -1, 1, 1))) continue;
    if (s.kind == MapShape::Kind::Rect) {
      // Cells without a border are most shapes: keep the brush while the colour stays.
      if (!filling || s.fill.r != fill.r || s.fill.g != fill.g || s.fill.b != fill.b) {
        painter.setBrush(colour(s.fill));
        fill = s.fill;
        filling = true;
      }
      painter.setPen(s.stroke ? border : QPen(Qt::NoPen));
      painter.drawRect(box);
      continue;
    }
    // Rounds to the nearest pixel and caps at the last slot. For example, 7.4 gives 7, 7.5 gives 8
    // and 20 gives 15.
    const size_t size = std::min<size_t>(static_cast<size_t>(s.fontSize + 0.5f), fonts.size() - 1);
    if (!made[size]) {
      fonts[size] = QFont(QStringLiteral("DejaVu Sans"));
      fonts[size].setStyleHint(QFont::SansSerif);
      fonts[size].setPixelSize(static_cast<int>(size));
      fonts[size].setLetterSpacing(QFont::AbsoluteSpacing, 0.02);  // no ligatures in exported text
      made[size] = true;
    }
    painter.setFont(fonts[size]);
    painter.setPen(colour(s.fill));
    const Qt::Alignment align = s.align == MapShape::Align::Left    ? Qt::AlignLeft
                                : s.align == MapShape::Align::Right ? Qt::AlignRight
                                                                    : Qt::AlignHCenter;
    // TextDontClip lets a text that is wider than its box run over the edge instead of being cut.
    painter.drawText(box, static_cast<int>(align | Qt::AlignVCenter) | Qt::TextDontClip,
                     QString::fromUtf8(s.text.data(), static_cast<qsizetype>(s.text.size())));
  }
  painter.restore();
}

}  // namespace konfex

/*
 * Paints the program's icons with QPainter on transparent 32-pixel pixmaps, and gives windows,
 * labels, buttons and line edits their shared font, background and behaviour. glyphIcon picks
 * shapes for each Glyph and uses drawArrow and drawGear for the arrows and the gear. The label
 * helpers start from baseFont, so their sizes follow it. Nothing is kept between calls: each call
 * builds its pixmap, font or widget afresh, and selectTextOnFocus leaves a filter object parented
 * to the field.
 */
#include "gui/app/style.h"

#include <cmath>
#include <numbers>

#include <QEvent>
#include <QFocusEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPolygonF>
#include <QPushButton>

#include "gui/app/qt_text.h"

namespace konfex {

namespace {

// Edge length in pixels of the pixmap glyphIcon paints; every coordinate in its switch assumes
// this 32 by 32 square.
constexpr int kIconSize = 32;

// Draws the shaft, then a filled triangular head at `to`. d is the unit direction and n its
// perpendicular, so the back corners lie 6 px behind the tip and 4 px to either side. From (16,2)
// to (16,22): d=(0,1), n=(-1,0), corners (12,16) and (20,16). The two points must differ, or the
// length is zero and the head's points become non-finite.
void drawArrow(QPainter& p, QPointF from, QPointF to) {
  p.drawLine(from, to);
  const QPointF d = (to - from) / std::hypot(to.x() - from.x(), to.y() - from.y());
  const QPointF n(-d.y(), d.x());
  QPolygonF head;
  head << to << to - d * 6 + n * 4 << to - d * 6 - n * 4;
  p.drawPolygon(head);
}

// Outlines 16 points, one every pi/8 (22.5 degrees), alternating between radius r and 0.72 r,
// which gives 8 teeth. With r=12 the teeth reach 12 px and the gaps 8.64 px. A white hub of radius
// 0.3 r is drawn last, and the brush stays white afterwards.
void drawGear(QPainter& p, QPointF c, double r) {
  QPainterPath path;
  for (int i = 0; i < 16; ++i) {
    const double a = i * std::numbers::pi / 8;
    const double rr = (i % 2 == 0) ? r : r * 0.72;
    const QPointF pt(c.x() + rr * std::cos(a), c.y() + rr * std::sin(a));
    // The first point starts the subpath; each later point extends it.
    i == 0 ? path.moveTo(pt) : path.lineTo(pt);
  }
  path.closeSubpath();
  p.drawPath(path);
  p.setBrush(Qt::white);
  p.drawEllipse(c, r * 0.3, r * 0.3);
}

}  // namespace

QIcon glyphIcon(Glyph glyph) {
  QPixmap pm(kIconSize, kIconSize);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  const QColor blue(38, 104, 170), green(46, 139, 87), orange(214, 120, 30), red(190, 50, 50), grey(90, 90, 90);
  // Grey 2-pixel pen for outlines; cases that want a coloured stroke set their own pen.
  QPen pen(grey, 2);
  p.setPen(pen);
  switch (glyph) {
    case Glyph::New:
      p.setBrush(Qt::white);
      p.drawRect(7, 4, 16, 22);
      p.setPen(QPen(green, 3));
      p.drawLine(QPointF(22, 16), QPointF(22, 28));
      p.drawLine(QPointF(16, 22), QPointF(28, 22));
      break;
    case Glyph::Open:
      p.setBrush(QColor(240, 200, 90));
      p.drawRect(4, 10, 24, 16);
      p.drawRect(4, 7, 10, 4);
      break;
    case Glyph::Parameters:
      p.setBrush(blue);
      for (int i = 0; i < 3; ++i) {
        p.drawLine(6, 8 + 8 * i, 26, 8 + 8 * i);
        p.drawEllipse(QPointF(10 + 6 * i, 8 + 8 * i), 3, 3);
      }
      break;
    case Glyph::Network:
      p.setBrush(blue);
      p.drawLine(16, 9, 16, 16);
      p.drawLine(7, 16, 25, 16);
      p.drawLine(7, 16, 7, 22);
      p.drawLine(25, 16, 25, 22);
      p.drawRect(11, 3, 10, 7);
      p.drawRect(3, 22, 8, 7);
      p.drawRect(21, 22, 8, 7);
      break;
    case Glyph::Receive:
      p.drawRect(4, 16, 24, 12);
      p.setPen(QPen(green, 3));
      p.setBrush(green);
      drawArrow(p, QPointF(16, 2), QPointF(16, 22));
      break;
    case Glyph::Send:
      p.drawRect(4, 16, 24, 12);
      p.setPen(QPen(orange, 3));
      p.setBrush(orange);
      drawArrow(p, QPointF(16, 24), QPointF(16, 4));
      break;
    case Glyph::Bus:  // a frame's bits on the bus line
      p.drawLine(3, 27, 29, 27);
      p.setPen(QPen(blue, 2.5));
      p.drawPolyline(QPolygonF({QPointF(3, 20), QPointF(8, 20), QPointF(8, 8), QPointF(13, 8), QPointF(13, 20),
                                QPointF(17, 20), QPointF(17, 8), QPointF(24, 8), QPointF(24, 20), QPointF(29, 20)}));
      break;
    case Glyph::Update:
      p.setBrush(QColor(60, 60, 60));
      p.drawRect(8, 8, 16, 16);
      for (int i = 0; i < 3; ++i) {
        p.drawLine(4, 11 + 5 * i, 8, 11 + 5 * i);
        p.drawLine(24, 11 + 5 * i, 28, 11 + 5 * i);
      }
      p.setPen(QPen(green, 2));
      p.setBrush(green);
      drawArrow(p, QPointF(16, 22), QPointF(16, 11));
      break;
    case Glyph::Info:
      p.setBrush(blue);
      // No outline, so the white dot and bar inside the blue disc form the letter.
      p.setPen(Qt::NoPen);
      p.drawEllipse(3, 3, 26, 26);
      p.setBrush(Qt::white);
      p.drawEllipse(QPointF(16, 10), 2.2, 2.2);
      p.drawRect(14, 14, 4, 10);
      break;
    case Glyph::Options:
      p.setBrush(grey);
      drawGear(p, QPointF(16, 16), 12);
      break;
    // Both values share the same red cross.
    case Glyph::Close:
    case Glyph::Cancel:
      p.setPen(QPen(red, 4, Qt::SolidLine, Qt::RoundCap));
      p.drawLine(8, 8, 24, 24);
      p.drawLine(24, 8, 8, 24);
      break;
    case Glyph::Ok:
      p.setPen(QPen(green, 4, Qt::SolidLine, Qt::RoundCap));
      p.drawLine(6, 17, 13, 24);
      p.drawLine(13, 24, 26, 8);
      break;
  }
  return QIcon(pm);
}

// Verdana may not be installed; the SansSerif hint lets Qt choose a sans-serif font in its place.
QFont baseFont() {
  QFont font(QStringLiteral("Verdana"), 8);
  font.setStyleHint(QFont::SansSerif);
  return font;
}

// Without auto-fill the palette's Window colour is not painted behind the window's children.
void applyWindowLook(QWidget* window) {
  window->setFont(baseFont());
  QPalette pal = window->palette();
  pal.setColor(QPalette::Window, kBackground);
  window->setPalette(pal);
  window->setAutoFillBackground(true);
}

namespace {

// Shared by the code and title labels: a bold base font at the given size, with kTitleGrey set as
// the palette's text colour.
void styleGreyBold(QLabel* label, int pointSize) {
  QFont f = baseFont();
  f.setPointSize(pointSize);
  f.setBold(true);
  label->setFont(f);
  QPalette pal = label->palette();
  pal.setColor(QPalette::WindowText, kTitleGrey);
  label->setPalette(pal);
}

}  // namespace

void styleCodeLabel(QLabel* label) {
  styleGreyBold(label, 20);
}

// Same point size as the base font, so only the weight and colour set it apart.
void styleTitleLabel(QLabel* label) {
  styleGreyBold(label, baseFont().pointSize());
}

// The 32-pixel glyph is shown at 24 by 24, left-aligned. With auto-default off, pressing Enter in
// a dialog does not trigger this button.
QPushButton* makeImageButton(QWidget* parent, const char* objectName, Glyph glyph) {
  auto* b = new QPushButton(parent);
  b->setObjectName(QString::fromLatin1(objectName));
  b->setIcon(glyphIcon(glyph));
  b->setIconSize(QSize(24, 24));
  b->setStyleSheet(QStringLiteral("QPushButton { text-align: left; padding-left: 6px; }"));
  b->setAutoDefault(false);
  return b;
}

// Placed by absolute position, not by a layout, so its size is fitted only when setLabel gives it
// text.
QLabel* makeLabel(QWidget* parent, const QString& objectName, int left, int top) {
  auto* label = new QLabel(parent);
  label->setObjectName(objectName);
  label->setTextFormat(Qt::PlainText);  // names and texts from files are shown as they are
  label->move(left, top);
  return label;
}

QLabel* makeLabel(QWidget* parent, const char* objectName, int left, int top) {
  return makeLabel(parent, QString::fromLatin1(objectName), left, top);
}

// The format is set again because the label may have been made elsewhere. adjustSize is needed
// because fixed-position labels have no layout to size them.
void setLabel(QLabel* label, const std::string& text) {
  label->setTextFormat(Qt::PlainText);
  label->setText(toQ(text));
  label->adjustSize();
}

namespace {

// Installed only by selectTextOnFocus, on a QLineEdit, which is what makes the static_cast of
// watched below hold.
class SelectOnFocus final : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::FocusIn) {
      const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
      // A click places the caret itself; a window that comes back to the front keeps what the user had.
      if (reason != Qt::MouseFocusReason && reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason)
        static_cast<QLineEdit*>(watched)->selectAll();
    }
    // Returning false lets the field handle the focus event as usual.
    return false;
  }
};

}  // namespace

// The filter is parented to the field, so it is deleted along with it.
void selectTextOnFocus(QLineEdit* field) {
  field->installEventFilter(new SelectOnFocus(field));
}

}  // namespace konfex

#include "gui/map/report_pdf.h"

#include <cstdio>
#include <functional>
#include <utility>

#include <QBuffer>
#include <QFont>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QRegularExpression>

#include "core/io/files.h"
#include "gui/map/map_painter.h"

namespace konfex {

namespace {

constexpr int kResolution = 600;

QString q(const std::string& s) {
  return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

QFont font(double points, bool bold = false) {
  QFont f(QStringLiteral("DejaVu Sans"));
  f.setStyleHint(QFont::SansSerif);
  f.setPointSizeF(points);
  f.setBold(bold);
  // A letter spacing turns the shaper's ligatures off: "fl" stays two letters that a reader can find.
  f.setLetterSpacing(QFont::AbsoluteSpacing, 0.02);
  return f;
}

// Greedy word wrap; a word wider than the line is cut after its last hyphen, underscore or slash that fits
// ("Eingangs-" / "Offset"), else between characters. At most `maxLines` lines: a text
// that needs more (a hand-edited Mnemonic of pages) ends in an ellipsis; the HTML and CSV forms keep it whole.
QStringList wrap(const QString& text, const QFontMetricsF& fm, qreal width, qsizetype maxLines) {
  if (text.size() < 512 && fm.horizontalAdvance(text) <= width) return {text};
  QStringList lines;
  QString line;
  bool cut = false;
  const auto add = [&](const QString& l) {
    if (lines.size() >= maxLines) {
      cut = true;
      return false;
    }
    lines << l;
    return true;
  };
  for (const QString& word : text.split(QLatin1Char(' '))) {
    if (cut) break;
    const QString candidate = line.isEmpty() ? word : line + QLatin1Char(' ') + word;
    if (candidate.size() < 512 && fm.horizontalAdvance(candidate) <= width) {
      line = candidate;
      continue;
    }
    if (!line.isEmpty() && !add(std::exchange(line, QString()))) break;
    QString rest = word;
    while (!rest.isEmpty()) {
      qsizetype n = 1;
      while (n < rest.size() && fm.horizontalAdvance(rest.left(n + 1)) <= width) ++n;
      if (n == rest.size()) break;  // the rest fits: it starts the next line
      for (qsizetype k = n; k > 1; --k) {
        const QChar c = rest[k - 1];
        if (c == QLatin1Char('-') || c == QLatin1Char('_') || c == QLatin1Char('/')) {
          n = k;
          break;
        }
      }
      if (!add(rest.left(n))) break;
      rest = rest.mid(n);
    }
    line = cut ? QString() : rest;
  }
  if (!line.isEmpty()) add(line);
  if (lines.isEmpty()) lines << QString();
  if (cut) lines.last() = fm.elidedText(lines.last() + QStringLiteral(" \u2026"), Qt::ElideRight, width);
  return lines;
}

// A table laid out once: every cell's lines and every row's height, in device units.
struct TableLayout {
  std::vector<qreal> columnX, columnW;
  std::vector<std::vector<QStringList>> cells;  // row 0 is the header
  std::vector<qreal> heights;
};

class PdfReport {
 public:
  PdfReport(QPdfWriter& writer, const Report& report) : writer_(writer), report_(report) {}

  void run() {
    layoutTables();
    // The first pass only counts the pages, so that every footer can say "of m".
    painter_ = nullptr;
    flow();
    pages_ = page_;
    QPainter painter(&writer_);
    painter_ = &painter;
    flow();
  }

 private:
  qreal pt(qreal points) const { return points * kResolution / 72.0; }
  qreal width() const { return writer_.width(); }
  qreal bottom() const { return writer_.height() - pt(16); }

  // The table's relative widths on the page, each column widened to hold the longest word of its header
  // (a hyphenated word counts by its parts) and its short body words (a word's own text such as
  // "réception", not a long name, which wraps anyway), so that none breaks inside a word; a column whose
  // cells are names to read whole (signals) holds its longest cell. The room comes from the columns that
  // have more than they need. When not all can fit, the whole names come first; when not even they fit,
  // the relative widths stand.
  std::vector<qreal> columnWidths(const ReportTable& rt, const QFontMetricsF& head, const QFontMetricsF& body,
                                  qreal pad) const {
    const size_t n = rt.headers.size();
    qreal total = 0;
    for (size_t c = 0; c < n; ++c) total += c < rt.widths.size() ? rt.widths[c] : 1;
    std::vector<qreal> widths(n), least(n);
    for (size_t c = 0; c < n; ++c) {
      widths[c] = width() * (c < rt.widths.size() ? rt.widths[c] : 1) / total;
      for (const QString& word : q(rt.headers[c]).split(QLatin1Char(' ')))
        for (const QString& part : word.split(QRegularExpression(QStringLiteral("(?<=-)"))))
          least[c] = std::max(least[c], head.horizontalAdvance(part) + 2 * pad + 1);
    }
    constexpr qsizetype kShortWord = 12;
    const auto whole = [&rt](size_t c) { return c < rt.whole.size() && rt.whole[c]; };
    std::vector<qreal> wholeOnly(n);
    for (const auto& row : rt.rows)
      for (size_t c = 0; c < n && c < row.size(); ++c) {
        if (whole(c)) {
          wholeOnly[c] = std::max(wholeOnly[c], body.horizontalAdvance(q(row[c])) + 2 * pad + 1);
          least[c] = std::max(least[c], wholeOnly[c]);
        } else if (row[c].size() <= 4 * kShortWord) {
          for (const QString& word : q(row[c]).split(QLatin1Char(' ')))
            if (word.size() <= kShortWord) least[c] = std::max(least[c], body.horizontalAdvance(word) + 2 * pad + 1);
        }
      }
    // Widens the columns to `need` with room from the others; false when there is not enough room.
    const auto fit = [&widths, n](const std::vector<qreal>& need) {
      qreal missing = 0, spare = 0;
      for (size_t c = 0; c < n; ++c) {
        if (widths[c] < need[c])
          missing += need[c] - widths[c];
        else
          spare += widths[c] - need[c];
      }
      if (missing <= 0) return true;
      if (missing > spare) return false;
      const qreal take = missing / spare;
      for (size_t c = 0; c < n; ++c)
        widths[c] = widths[c] < need[c] ? need[c] : widths[c] - (widths[c] - need[c]) * take;
      return true;
    };
    if (fit(least)) return widths;
    // Not all fit: the whole names first; the other columns share the rest in proportion to their need.
    qreal wholeSum = 0, otherNeed = 0;
    for (size_t c = 0; c < n; ++c) {
      if (whole(c))
        wholeSum += wholeOnly[c];
      else
        otherNeed += least[c];
    }
    if (wholeSum <= 0 || wholeSum >= width() || otherNeed <= 0) return widths;
    for (size_t c = 0; c < n; ++c) widths[c] = whole(c) ? wholeOnly[c] : least[c] * (width() - wholeSum) / otherNeed;
    return widths;
  }

  void layoutTables() {
    const QFontMetricsF body(font(7), &writer_);
    const QFontMetricsF head(font(7, true), &writer_);
    for (const ReportSection& s : report_.sections) {
      tables_.emplace_back();
      if (!s.table) continue;
      TableLayout& t = tables_.back();
      const ReportTable& rt = *s.table;
      const qreal pad = pt(2);
      const std::vector<qreal> widths = columnWidths(rt, head, body, pad);
      qreal x = 0;
      for (const qreal w : widths) {
        t.columnX.push_back(x);
        t.columnW.push_back(w);
        x += w;
      }
      const auto addRow = [&](const std::vector<std::string>& row, const QFontMetricsF& fm) {
        std::vector<QStringList> lines;
        int most = 1;
        for (size_t c = 0; c < t.columnW.size(); ++c) {
          lines.push_back(wrap(c < row.size() ? q(row[c]) : QString(), fm, t.columnW[c] - 2 * pad, 12));
          most = std::max(most, static_cast<int>(lines.back().size()));
        }
        t.cells.push_back(std::move(lines));
        t.heights.push_back(most * fm.lineSpacing() + 2 * pad);
      };
      addRow(rt.headers, head);
      for (const auto& row : rt.rows) addRow(row, body);
    }
  }

  void newPage() {
    if (painter_ != nullptr) {
      footer();
      writer_.newPage();
    }
    ++page_;
    y_ = 0;
  }

  void footer() {
    QPainter& p = *painter_;
    p.setFont(font(7));
    p.setPen(QColor(110, 110, 110));
    const QRectF line(0, writer_.height() - pt(10), width(), pt(10));
    p.drawText(line, Qt::AlignLeft | Qt::AlignVCenter, q(report_.title + " - " + report_.configuration));
    const QString page = q(report_.pageFormat)
                             .replace(QStringLiteral("%1"), QString::number(page_))
                             .replace(QStringLiteral("%2"), QString::number(pages_));
    p.drawText(line, Qt::AlignRight | Qt::AlignVCenter, page);
  }

  // Makes room for `height` on this page, else starts the next one.
  void need(qreal height) {
    if (y_ + height > bottom() && y_ > 0) newPage();
  }

  qreal textBlock(const QString& text, const QFont& f, qreal indent = 0, bool draw = true) {
    const QFontMetricsF fm(f, &writer_);
    const QStringList lines = wrap(text, fm, width() - indent, 40);
    const qreal h = static_cast<qreal>(lines.size()) * fm.lineSpacing();
    if (!draw) return h;
    need(h);
    if (painter_ != nullptr) {
      painter_->setFont(f);
      painter_->setPen(Qt::black);
      qreal ly = y_;
      for (const QString& l : lines) {
        painter_->drawText(QPointF(indent, ly + fm.ascent()), l);
        ly += fm.lineSpacing();
      }
    }
    y_ += h;
    return h;
  }

  void flow() {
    page_ = 1;
    y_ = 0;
    textBlock(q(report_.title), font(16, true));
    y_ += pt(8);
    for (size_t i = 0; i < report_.sections.size(); ++i) section(report_.sections[i], tables_[i]);
    if (painter_ != nullptr) footer();
  }

  void section(const ReportSection& s, const TableLayout& t) {
    if (!s.heading.empty()) {
      const QFont h = font(11.5, true);
      y_ += pt(10);
      need(textBlock(q(s.heading), h, 0, false) + leadHeight(s, t));
      textBlock(q(s.heading), h);
      if (painter_ != nullptr) {
        painter_->setPen(QPen(QColor(150, 150, 150), pt(0.5)));
        painter_->drawLine(QPointF(0, y_ + pt(1)), QPointF(width(), y_ + pt(1)));
      }
      y_ += pt(5);
    }
    fields(s);
    for (const std::string& para : s.paragraphs) {
      textBlock(q(para), font(9));
      y_ += pt(2);
    }
    if (s.mapPicture) picture();
    if (s.table && !s.table->rows.empty()) table(t);
    for (const std::string& n : s.notes) {
      y_ += pt(3);
      textBlock(q(n), font(9));
    }
  }

  // What a heading keeps on its page: the first fields, the paragraphs as they wrap (longer in some
  // languages than in others), and then the map or the table's header and first row.
  qreal leadHeight(const ReportSection& s, const TableLayout& t) {
    const qreal fieldLine = QFontMetricsF(font(9, true), &writer_).lineSpacing();
    qreal lead = fieldLine * static_cast<qreal>(std::min<size_t>(s.fields.size(), 3));
    for (const std::string& para : s.paragraphs) lead += textBlock(q(para), font(9), 0, false) + pt(2);
    if (s.mapPicture) {
      const MapPicture pic = drawMapPicture(report_.map, report_.mapTexts);
      lead += pic.height * width() / pic.width + pt(8);
    } else if (s.table && !s.table->rows.empty() && !t.heights.empty()) {
      lead += pt(3) + t.heights[0] + (t.heights.size() > 1 ? t.heights[1] : 0);
    } else if (s.paragraphs.empty() && s.fields.empty()) {
      lead += pt(30);
    }
    return lead;
  }

  void fields(const ReportSection& s) {
    if (s.fields.empty()) return;
    const QFont label = font(9, true);
    const QFont value = font(9);
    const QFontMetricsF fm(label, &writer_);
    qreal labelWidth = 0;
    for (const auto& f : s.fields) labelWidth = std::max(labelWidth, fm.horizontalAdvance(q(f.first)));
    labelWidth += pt(12);
    for (const auto& [l, v] : s.fields) {
      need(fm.lineSpacing());
      const qreal top = y_;
      if (painter_ != nullptr) {
        painter_->setFont(label);
        painter_->setPen(Qt::black);
        painter_->drawText(QPointF(0, top + fm.ascent()), q(l));
      }
      textBlock(q(v), value, labelWidth);
      y_ = std::max(y_, top + fm.lineSpacing());
    }
  }

  void picture() {
    const MapPicture pic = drawMapPicture(report_.map, report_.mapTexts);
    const qreal scale = width() / pic.width;
    const qreal h = pic.height * scale;
    y_ += pt(4);
    need(h);
    if (painter_ != nullptr) {
      painter_->save();
      painter_->translate(0, y_);
      painter_->scale(scale, scale);
      paintMapPicture(*painter_, pic);
      painter_->restore();
    }
    y_ += h + pt(4);
  }

  void row(const TableLayout& t, size_t r) {
    const bool header = r == 0;
    const QFont f = font(7, header);
    const QFontMetricsF fm(f, &writer_);
    const qreal h = t.heights[r];
    if (painter_ != nullptr) {
      QPainter& p = *painter_;
      if (header) p.fillRect(QRectF(0, y_, width(), h), QColor(235, 235, 235));
      p.setFont(f);
      p.setPen(Qt::black);
      const qreal pad = pt(2);
      for (size_t c = 0; c < t.columnW.size(); ++c) {
        qreal ly = y_ + pad;
        for (const QString& l : t.cells[r][c]) {
          p.drawText(QPointF(t.columnX[c] + pad, ly + fm.ascent()), l);
          ly += fm.lineSpacing();
        }
      }
      p.setPen(QPen(QColor(190, 190, 190), pt(0.4)));
      p.drawLine(QPointF(0, y_ + h), QPointF(width(), y_ + h));
    }
    y_ += h;
  }

  void table(const TableLayout& t) {
    y_ += pt(3);
    need(t.heights[0] + (t.heights.size() > 1 ? t.heights[1] : 0));
    row(t, 0);
    for (size_t r = 1; r < t.heights.size(); ++r) {
      if (y_ + t.heights[r] > bottom()) {
        newPage();
        row(t, 0);  // the header again on every page
      }
      row(t, r);
    }
  }

  QPdfWriter& writer_;
  const Report& report_;
  std::vector<TableLayout> tables_;
  QPainter* painter_ = nullptr;
  int page_ = 0;
  int pages_ = 0;
  qreal y_ = 0;
};

}  // namespace

std::string reportPdf(const Report& report) {
  if (QGuiApplication::instance() == nullptr) {
    // konfex-cli: an application for the fonts, for the time it takes, without a screen by default.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    int argc = 1;
    char name[] = "konfex";
    char* argv[] = {name, nullptr};
    // Its notes about the environment (no runtime folder, no session) are no business of a command's output.
    const QtMessageHandler previous =
        qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
          if (type == QtCriticalMsg || type == QtFatalMsg) std::fprintf(stderr, "%s\n", qPrintable(text));
        });
    std::string bytes;
    {
      const QGuiApplication app(argc, argv);
      bytes = reportPdf(report);
    }
    qInstallMessageHandler(previous);
    return bytes;
  }
  QBuffer buffer;
  buffer.open(QIODevice::WriteOnly);
  {
    QPdfWriter writer(&buffer);
    writer.setResolution(kResolution);
    writer.setTitle(q(report.title));
    writer.setCreator(QStringLiteral("Konfex"));
    writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(15, 15, 15, 12),
                                     QPageLayout::Millimeter));
    PdfReport(writer, report).run();
  }
  return buffer.data().toStdString();
}

void writeReportPdf(const Report& report, const std::filesystem::path& file) {
  writeFileAtomically(file, reportPdf(report));
}

}  // namespace konfex

/*
 * Turns a data map into a flat list of rectangles and texts, and answers where positions and bar
 * segments lie on that picture. mapTexts builds the translated captions first. drawMapPicture lays
 * out the grid, legend, summary and the two area bars from fixed layout constants, and
 * mapCellRect, mapPositionAt and mapBarAt reuse those constants, so hit tests match what was
 * drawn. mapPictureSvg writes the shapes in list order, so later shapes paint over earlier ones.
 * The remaining functions build the lines that describe positions, byte users and connections.
 */
#include "core/report/map_picture.h"

#include <cstdio>

#include "core/bus/can_frame.h"
#include "core/io/format.h"
#include "core/io/text.h"
#include "core/lang/messages.h"

namespace konfex {

namespace {

// Layout is in picture units: each grid cell is a 13 by 13 square, and each block below the grid
// is placed from the one above it, so changing one height moves everything that follows.
constexpr float kCell = 13;
constexpr float kGridLeft = 40;
constexpr float kGridTop = 18;
constexpr float kGridWidth = kCell * kMapColumns;
constexpr float kGridHeight = kCell * kMapRows;
constexpr float kLegendTop = kGridTop + kGridHeight + 10;
constexpr float kLegendRow = 18;
// Two entries a row: the longest legend texts (with their counts, in every shipped language) need half the
// grid's width.
constexpr int kLegendPerRow = 2;
// Rounded-up division, so an odd class count still gets a last row holding one entry.
constexpr int kLegendRows = (kPositionClassCount + kLegendPerRow - 1) / kLegendPerRow;
constexpr float kSummaryTop = kLegendTop + kLegendRows * kLegendRow;
constexpr float kBarsTop = kSummaryTop + kLegendRow + 8;
constexpr float kBarCaption = 16;
constexpr float kBarHeight = 22;
constexpr float kBarPitch = kBarCaption + kBarHeight + 8;
// Both EtherNet/IP areas hold at most 1438 bytes; the bars are drawn to that scale.
constexpr float kAreaBytes = 1438;
constexpr Rgb kInk{40, 40, 40};
constexpr Rgb kGrey{110, 110, 110};
constexpr Rgb kBarBack{245, 245, 245};
// Segment colours alternate by connection index, so neighbouring connections stay apart.
constexpr std::array<Rgb, 2> kSegments{{{120, 170, 220}, {150, 200, 160}}};

std::string number(size_t n) {
  return std::to_string(n);
}

MapShape text(MapRect box, std::string s, float size, MapShape::Align align, Rgb colour = kInk) {
  MapShape t;
  t.kind = MapShape::Kind::Text;
  t.box = box;
  t.text = std::move(s);
  t.fontSize = size;
  t.align = align;
  t.fill = colour;
  return t;
}

MapShape rect(MapRect box, Rgb fill, bool stroke = false) {
  MapShape r;
  r.box = box;
  r.fill = fill;
  r.stroke = stroke;
  return r;
}

// The output bar sits one pitch below the input bar, and each bar's caption strip lies above it
// within that pitch.
MapRect barRect(bool input) {
  return {kGridLeft, kBarsTop + (input ? 0 : kBarPitch) + kBarCaption, kGridWidth, kBarHeight};
}

// Scales byte offsets onto the bar width. Both ends are clamped to the area size, so a segment
// that starts past the area shrinks to the bar's right edge. A non-empty segment keeps at least 1
// unit of width, so even a one-byte connection stays visible and can be hit. A zero length gives
// zero width, which contains() never matches.
MapRect segmentRect(bool input, uint32_t offset, uint32_t length) {
  const MapRect bar = barRect(input);
  const float scale = kGridWidth / kAreaBytes;
  const float x = bar.x + std::min<float>(static_cast<float>(offset), kAreaBytes) * scale;
  const float end = bar.x + std::min<float>(static_cast<float>(offset + length), kAreaBytes) * scale;
  return {x, bar.y, std::max(end - x, length > 0 ? 1.0f : 0.0f), bar.h};
}

std::string colourText(Rgb c) {
  char s[8];
  std::snprintf(s, sizeof s, "#%02x%02x%02x", c.r, c.g, c.b);
  return s;
}

std::string f(float v) {
  char s[32];
  std::snprintf(s, sizeof s, "%.2f", static_cast<double>(v));
  std::string t = s;
  while (t.back() == '0') t.pop_back();
  if (t.back() == '.') t.pop_back();
  return t;
}

}  // namespace

// The legend is stored by each class's enum value, while drawMapPicture reads it by index into
// kPositionClasses.
MapTexts mapTexts(const DataMap& map, const TextTable& texts) {
  MapTexts t;
  for (const PositionClass c : kPositionClasses)
    t.legend[static_cast<size_t>(c)] = texts.message(classLegendKey(c)) + ": " + number(map.count(c));
  t.inputArea = texts.message(msg::kMapInputArea, {number(map.inputTotal)});
  t.outputArea = texts.message(msg::kMapOutputArea, {number(map.outputTotal)});
  // Used positions are all positions minus the free ones; exactly one conflict takes the singular
  // message.
  t.summary = texts.message(map.conflicts.size() == 1 ? msg::kMapSummaryOneConflict : msg::kMapSummary,
                            {number(kDataArraySize - map.count(PositionClass::Free)), number(kDataArraySize),
                             number(map.conflicts.size()), number(map.receiveFrames), number(map.sendFrames)});
  return t;
}

MapRect mapCellRect(int position) {
  const int row = position / kMapColumns;
  const int col = position % kMapColumns;
  return {kGridLeft + static_cast<float>(col) * kCell, kGridTop + static_cast<float>(row) * kCell, kCell, kCell};
}

// Points left of or above the grid are rejected before dividing, since truncation toward zero
// would otherwise map a slightly negative offset to column or row 0.
int mapPositionAt(float x, float y) {
  if (x < kGridLeft || y < kGridTop || x >= kGridLeft + kGridWidth || y >= kGridTop + kGridHeight) return -1;
  const int col = static_cast<int>((x - kGridLeft) / kCell);
  const int row = static_cast<int>((y - kGridTop) / kCell);
  return row * kMapColumns + col;
}

// The input bar is tested before the output bar. Within a bar, the first connection in map order
// whose segment holds the point wins, so overlapping segments report the lower index.
std::optional<BarHit> mapBarAt(const DataMap& map, float x, float y) {
  for (const bool input : {true, false}) {
    if (!barRect(input).contains(x, y)) continue;
    for (size_t i = 0; i < map.connections.size(); ++i) {
      const ConnectionArea& c = map.connections[i];
      if (segmentRect(input, input ? c.inputOffset : c.outputOffset, input ? c.numInput : c.numOutput).contains(x, y))
        return BarHit{input, i};
    }
  }
  return std::nullopt;
}

MapPicture drawMapPicture(const DataMap& map, const MapTexts& texts) {
  MapPicture p;
  p.width = kGridLeft + kGridWidth + 10;
  p.height = kBarsTop + 2 * kBarPitch;
  p.shapes.reserve(kDataArraySize + 120);

  // Numbers only every fifth column, centred over it in a box 10 units wider on each side.
  for (int col = 0; col < kMapColumns; col += 5)
    p.shapes.push_back(text({kGridLeft + static_cast<float>(col) * kCell - 10, 2, kCell + 20, 14}, number(size_t(col)),
                            8, MapShape::Align::Center, kGrey));
  // Each row is labelled with its first position, row times the column count, right-aligned
  // against the grid.
  for (int row = 0; row < kMapRows; ++row)
    p.shapes.push_back(text({0, kGridTop + static_cast<float>(row) * kCell, kGridLeft - 4, kCell},
                            number(static_cast<size_t>(row * kMapColumns)), 8, MapShape::Align::Right, kGrey));
  // The white bordered background goes first, so the cells added after it paint on top.
  p.shapes.push_back(rect({kGridLeft - 1, kGridTop - 1, kGridWidth + 1, kGridHeight + 1}, {255, 255, 255}, true));
  for (int pos = 0; pos < kDataArraySize; ++pos) {
    const MapRect cell = mapCellRect(pos);
    // Cells are one unit smaller than the pitch, leaving a gap that reads as grid lines.
    p.shapes.push_back(rect({cell.x, cell.y, cell.w - 1, cell.h - 1}, classColour(map.classOf(pos))));
  }

  for (size_t i = 0; i < kPositionClasses.size(); ++i) {
    // Entry i goes to column i modulo 2 and row i divided by 2; each column is half the grid wide.
    const float x = kGridLeft + static_cast<float>(i % kLegendPerRow) * (kGridWidth / kLegendPerRow);
    const float y = kLegendTop + static_cast<float>(i / kLegendPerRow) * kLegendRow;
    p.shapes.push_back(rect({x, y + 3, 11, 11}, classColour(kPositionClasses[i]), true));
    p.shapes.push_back(
        text({x + 16, y, kGridWidth / kLegendPerRow - 18, 17}, texts.legend[i], 9, MapShape::Align::Left));
  }
  p.shapes.push_back(text({kGridLeft, kSummaryTop, kGridWidth, 17}, texts.summary, 9, MapShape::Align::Left));

  for (const bool input : {true, false}) {
    const MapRect bar = barRect(input);
    p.shapes.push_back(text({bar.x, bar.y - kBarCaption, bar.w, kBarCaption - 2},
                            input ? texts.inputArea : texts.outputArea, 9, MapShape::Align::Left));
    p.shapes.push_back(rect(bar, kBarBack, true));
    for (size_t i = 0; i < map.connections.size(); ++i) {
      const ConnectionArea& c = map.connections[i];
      const uint32_t length = input ? c.numInput : c.numOutput;
      if (length == 0) continue;
      const MapRect seg = segmentRect(input, input ? c.inputOffset : c.outputOffset, length);
      p.shapes.push_back(rect(seg, kSegments[i % 2], true));
      // The address inside the segment where it fits, else the record number, else nothing.
      for (const std::string& label : {ipv4Text(c.ip), "#" + number(c.record)}) {
        // Text width is estimated as characters times 8 times 0.62, plus 4 of padding: "#3" needs
        // about 13.9 units, so it can fit where the longer address does not.
        if (static_cast<float>(label.size()) * 8 * 0.62f + 4 > seg.w) continue;
        p.shapes.push_back(text(seg, label, 8, MapShape::Align::Center));
        break;
      }
    }
  }
  return p;
}

std::string mapPictureSvg(const MapPicture& picture) {
  std::string out;
  out.reserve(picture.shapes.size() * 90);
  out += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + f(picture.width) + "\" height=\"" + f(picture.height) +
         "\" viewBox=\"0 0 " + f(picture.width) + " " + f(picture.height) + "\" font-family=\"sans-serif\">\n";
  for (const MapShape& s : picture.shapes) {
    if (s.kind == MapShape::Kind::Rect) {
      out += "<rect x=\"" + f(s.box.x) + "\" y=\"" + f(s.box.y) + "\" width=\"" + f(s.box.w) + "\" height=\"" +
             f(s.box.h) + "\" fill=\"" + colourText(s.fill) + "\"";
      if (s.stroke) out += " stroke=\"#999999\" stroke-width=\"0.5\"";
      out += "/>\n";
      continue;
    }
    // SVG anchors text at x, so the box's alignment becomes a start, middle or end anchor at the
    // box's left edge, centre or right edge.
    float x = s.box.x;
    const char* anchor = "start";
    if (s.align == MapShape::Align::Center) {
      x += s.box.w / 2;
      anchor = "middle";
    } else if (s.align == MapShape::Align::Right) {
      x += s.box.w;
      anchor = "end";
    }
    // Puts the baseline 0.35 of the font size below the box's centre, which roughly centres the
    // glyphs vertically.
    const float baseline = s.box.y + s.box.h / 2 + s.fontSize * 0.35f;
    out += "<text x=\"" + f(x) + "\" y=\"" + f(baseline) + "\" font-size=\"" + f(s.fontSize) + "\" text-anchor=\"" +
           anchor + "\" fill=\"" + colourText(s.fill) + "\">";
    appendMarkupEscaped(out, s.text);
    out += "</text>\n";
  }
  out += "</svg>\n";
  return out;
}

std::string byteUseText(bool send, const ByteUse& use, const TextTable& texts) {
  std::string line =
      texts.message(send ? msg::kMapUseSend : msg::kMapUseReceive,
                    {number(use.row), cobIdText(use.identifier) + (use.extended ? " (29 bit)" : ""), number(use.byte)});
  if (!use.mnemonic.empty()) line += ": " + use.mnemonic;
  return line;
}

// A position outside the array yields no lines; a position with no recorded use yields only its
// class line.
std::vector<std::string> positionLines(const DataMap& map, int position, const TextTable& texts) {
  std::vector<std::string> lines;
  if (position < 0 || position >= kDataArraySize) return lines;
  lines.push_back(texts.message(msg::kMapPosition, {number(static_cast<size_t>(position))}) + ": " +
                  texts.message(classLegendKey(map.classOf(position))));
  const PositionUse* use = map.useOf(position);
  if (use == nullptr) return lines;
  // Puts are described as receive uses and takes as send uses, hence false for the first list and
  // true for the second.
  for (const ByteUse& u : use->puts) lines.push_back(byteUseText(false, u, texts));
  for (const ByteUse& u : use->takes) lines.push_back(byteUseText(true, u, texts));
  if (use->conflict()) {
    std::string rows;
    for (const int r : use->conflictRows) rows += (rows.empty() ? "" : ", ") + number(static_cast<size_t>(r));
    lines.push_back(texts.message(msg::kMapConflictRows, {rows}));
  }
  return lines;
}

std::string connectionText(const ConnectionArea& area, bool input, const TextTable& texts) {
  std::string line =
      texts.message(input ? msg::kMapConnectionInput : msg::kMapConnectionOutput,
                    {number(area.record), ipv4Text(area.ip), number(input ? area.inputOffset : area.outputOffset),
                     number(input ? area.numInput : area.numOutput)});
  if (!area.mnemonic.empty()) line += ": " + area.mnemonic;
  return line;
}

}  // namespace konfex

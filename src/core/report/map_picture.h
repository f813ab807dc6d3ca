// The picture of the data map as a list of shapes: the 50 x 30 grid of positions with their numbers on the
// edges, the legend with counts, and the EtherNet/IP input and output areas as two bars split per
// connection. One drawing for every place the map appears: the window paints these shapes with Qt, the
// report's PDF too, the HTML page gets them as SVG. Core stays free of any drawing library.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "core/image/data_map.h"
#include "core/lang/text_table.h"

namespace konfex {

struct MapTexts {
  std::array<std::string, kPositionClassCount> legend;  // with their counts
  std::string inputArea, outputArea;                    // bar captions, with the totals
  std::string summary;
};
MapTexts mapTexts(const DataMap& map, const TextTable& texts);

struct MapRect {
  float x = 0, y = 0, w = 0, h = 0;
  bool contains(float px, float py) const { return px >= x && px < x + w && py >= y && py < y + h; }
};

struct MapShape {
  enum class Kind { Rect, Text };
  Kind kind = Kind::Rect;
  MapRect box;
  Rgb fill;             // Rect: its fill; Text: the text colour
  bool stroke = false;  // Rect: a thin grey border
  std::string text;
  float fontSize = 9;                                            // pixels
  enum class Align { Left, Center, Right } align = Align::Left;  // Text: within its box, centred vertically
};

struct MapPicture {
  float width = 0, height = 0;
  std::vector<MapShape> shapes;
};

MapPicture drawMapPicture(const DataMap& map, const MapTexts& texts);

// Where things lie on the picture, for hovering and clicking.
MapRect mapCellRect(int position);
int mapPositionAt(float x, float y);  // -1 outside the grid
// The connection (index into DataMap::connections) whose bar segment lies under the point.
struct BarHit {
  bool input = true;
  size_t connection = 0;
};
std::optional<BarHit> mapBarAt(const DataMap& map, float x, float y);

// The picture as a standalone SVG document (UTF-8, texts escaped).
std::string mapPictureSvg(const MapPicture& picture);

// Texts shared by the window and the report.
// "Receive row 3, CobID 0x123, byte 1: Mnemonic" for one user of a position.
std::string byteUseText(bool send, const ByteUse& use, const TextTable& texts);
// Every line of a position's tooltip: the position and class, then its users and conflicting rows.
std::vector<std::string> positionLines(const DataMap& map, int position, const TextTable& texts);
std::string connectionText(const ConnectionArea& area, bool input, const TextTable& texts);

}  // namespace konfex

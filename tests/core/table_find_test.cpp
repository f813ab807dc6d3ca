#include "core/editors/table_find.h"

#include <gtest/gtest.h>

#include "core/editors/editors.h"

namespace konfex::test {
namespace {

// A send table: CobID in column 2, the hidden OnCMD in 6, Time in 8, bytes in 9..16, Mnemonic in 17.
Grid sendGrid() {
  Grid g(sendFramesLayout());
  g.setCell(1, 2, "386");
  g.setCell(1, 9, "149");
  g.setCell(1, 17, "Pump A");
  g.setCell(2, 2, "$182");
  g.setCell(2, 6, "0x182");  // hidden: never found
  g.setCell(2, 10, " 149 ");
  g.setCell(3, 2, "5");
  g.setCell(3, 8, "0x182");  // not the identifier column: found as text only
  g.setCell(3, 9, "None");
  g.setCell(512, 17, "last pump");
  return g;
}

TEST(TableFindTest, FindsTextsNumbersAndPositionsInReadingOrderAndWrapsAround) {
  const Grid g = sendGrid();
  struct Case {
    const char* query;
    Grid::Cell from;
    bool forward;
    std::optional<Grid::Cell> found;
  };
  const Case cases[] = {
      {"0x182", {1, 0}, true, Grid::Cell{1, 2}},       // 386 is 0x182
      {"0x182", {1, 2}, true, Grid::Cell{2, 2}},       // and so is $182
      {"0x182", {2, 2}, true, Grid::Cell{3, 8}},       // the hidden cell is skipped
      {"0X182", {3, 8}, true, Grid::Cell{1, 2}},       // round again, any letter case
      {"0x182", {1, 2}, false, Grid::Cell{3, 8}},      // backwards round the start
      {" pump ", {1, 0}, true, Grid::Cell{1, 17}},     // trimmed, any letter case
      {"pump", {1, 17}, true, Grid::Cell{512, 17}},    //
      {"last", {512, 17}, true, Grid::Cell{512, 17}},  // the start cell itself comes last
      {"@149", {1, 0}, true, Grid::Cell{1, 9}},
      {"@149", {1, 9}, true, Grid::Cell{2, 10}},    // the byte cell trimmed
      {"@ 0x95", {2, 10}, true, Grid::Cell{1, 9}},  // any integer text
      {"@150", {1, 0}, true, std::nullopt},
      {"@abc", {1, 0}, true, std::nullopt},  // no position: the text "@abc", found nowhere
      {"Y", {1, 0}, true, std::nullopt},     // check boxes are not searched
      {"", {1, 0}, true, std::nullopt},
      {"   ", {1, 0}, true, std::nullopt},
  };
  for (const Case& c : cases) {
    const auto found = findCell(g, makeFindQuery(c.query), c.from, c.forward, CanFramesEditor::kCobId);
    EXPECT_EQ(found, c.found) << '"' << c.query << "\" from " << c.from.row << "," << c.from.col;
  }
  // Without an identifier column only texts match.
  EXPECT_EQ(findCell(g, makeFindQuery("0x182"), {1, 0}, true, 0), (Grid::Cell{3, 8}));
}

}  // namespace
}  // namespace konfex::test

/*
 * Tests how DBC messages, turned into NewFrame values by frameFromDbc, are placed into a
 * CanFramesEditor table by importFrames. importFrames returns an ImportResult: the rows with their
 * cell texts, the frames added with (data byte, position) pairs, the frames skipped with a reason,
 * and an error that, when set, comes with no rows. Positions are handed out upward from a start
 * value, in consecutive runs, skipping those the table's own listed rows use, and also those of a
 * second table when one is passed. Identifiers already listed, repeats within one import and
 * messages longer than 8 bytes are skipped instead of failing the import.
 */
#include <gtest/gtest.h>

#include "core/candb/frame_import.h"
#include "core/lang/messages.h"

namespace konfex {
namespace {

using Direction = CanFramesEditor::Direction;
using Texts = std::vector<std::string>;

// A short DBC: 0x100 with signals on bytes 1-2 and 4, 29-bit 0x18FEF1FE without signals, 0x200 cyclic,
// and a 64-byte message.
constexpr std::string_view kDbc = R"(BO_ 256 Engine: 5 ECU
 SG_ Speed : 7|16@0+ (1,0) [0|0] "" Dash
 SG_ Temp : 24|8@1+ (1,0) [0|0] "" Dash
BO_ 2566844926 Gearbox: 3 GBX
BO_ 512 Status: 2 ECU
 SG_ On : 0|1@1+ (1,0) [0|0] "" Dash
BO_ 513 Fd: 64 ECU
BA_DEF_DEF_ "GenMsgCycleTime" 0;
BA_ "GenMsgCycleTime" BO_ 512 50;
)";

// Converts every message readDbc lists, unusable ones included, so the 64-byte Fd reaches
// importFrames and is skipped there; allBytes makes frameFromDbc map every data byte rather than
// only the bytes signals cover.
std::vector<NewFrame> framesOf(std::string_view dbc, bool allBytes) {
  std::vector<NewFrame> frames;
  for (const DbcMessage& m : readDbc(dbc).messages) frames.push_back(frameFromDbc(m, allBytes));
  return frames;
}

// Rows as "CobID Type Dim ... Mnemonic" texts (columns 1..C-1 joined with "|").
std::string joined(const Texts& texts) {
  std::string out;
  // The separator goes only between texts, so empty cells keep their place: "a", "", "b" joins to
  // a||b.
  for (const std::string& t : texts) out += (out.empty() ? "" : "|") + t;
  return out;
}

void setRow(CanFramesEditor& table, int row, const Texts& cells) {
  for (size_t c = 0; c < cells.size(); ++c) table.grid().setCell(row, static_cast<int>(c) + 1, cells[c]);
}

TEST(FrameImport, RowsAsTheyAreWritten) {
  struct Case {
    const char* name;
    Direction direction;
    bool allBytes;
    int start;
    std::vector<std::string> rows;  // joined texts of the rows written, from row 1
  };
  // Worked receive case: Engine's signals cover bytes 1-2 and 4, so positions 0, 1 and 2 go to
  // those bytes while bytes 3 and 5 read None. Gearbox has no signal, so its 3 bytes take 3, 4 and
  // 5, and Status's single bit covers byte 1, which gets 6. With allBytes every byte is mapped,
  // from 100 up. Send rows add three flags and a cycle time: Status, with GenMsgCycleTime 50, gets
  // the third flag and 50, while the others get the first flag and the default 0.
  const Case cases[] = {
      {"receive, covered bytes",
       Direction::Receive,
       false,
       0,
       {"Y|0x100|2.0A (11 bits)|5|0|0|1|None|2|None||||Engine",
        "Y|0x18FEF1FE|2.0B (29 bits)|3|0|3|4|5||||||Gearbox",  // no signal: every byte
        "Y|0x200|2.0A (11 bits)|2|0|6|None|||||||Status"}},
      {"receive, all bytes from 100",
       Direction::Receive,
       true,
       100,
       {"Y|0x100|2.0A (11 bits)|5|0|100|101|102|103|104||||Engine",
        "Y|0x18FEF1FE|2.0B (29 bits)|3|0|105|106|107||||||Gearbox", "Y|0x200|2.0A (11 bits)|2|0|108|109|||||||Status"}},
      {"send: on timer with a cycle time, else on change",
       Direction::Send,
       false,
       0,
       {"Y|0x100|2.0A (11 bits)|5|Y|N|N|0|0|1|None|2|None||||Engine",
        "Y|0x18FEF1FE|2.0B (29 bits)|3|Y|N|N|0|3|4|5||||||Gearbox",
        "Y|0x200|2.0A (11 bits)|2|N|N|Y|50|6|None|||||||Status"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CanFramesEditor table(c.direction);
    const ImportResult r = importFrames(table, framesOf(kDbc, c.allBytes), c.start);
    ASSERT_FALSE(r.error) << noteText(*r.error);
    std::vector<std::string> rows;
    for (size_t i = 0; i < r.rows.size(); ++i) {
      EXPECT_EQ(r.rows[i].row, static_cast<int>(i) + 1);
      rows.push_back(joined(r.rows[i].texts));
    }
    EXPECT_EQ(rows, c.rows);
    // Fd is skipped in every case, since its 64 data bytes exceed the 8 a row holds.
    ASSERT_EQ(r.skipped.size(), 1u);
    EXPECT_EQ(r.skipped[0].name, "Fd");
    EXPECT_EQ(noteText(r.skipped[0].reason), "64 data bytes: the gateway carries at most 8");
    ASSERT_EQ(r.added.size(), 3u);
    EXPECT_EQ(r.added[1].cobId, "0x18FEF1FE");
    EXPECT_EQ(r.added[1].row, 2);
  }

  CanFramesEditor send(Direction::Send);
  const ImportResult r = importFrames(send, framesOf(kDbc, false), 10);
  ASSERT_FALSE(r.error);
  // From start 10, Engine takes 10-12 and Gearbox 13-15, so Status's byte 1 gets 16.
  EXPECT_EQ(joined(r.rows[2].texts), "Y|0x200|2.0A (11 bits)|2|N|N|Y|50|16|None|||||||Status");
  EXPECT_EQ(r.added[0].positions, (std::vector<std::pair<int, int>>{{1, 10}, {2, 11}, {4, 12}}));

  // Signals that all lie beyond the length cover no byte of the frame: none is mapped unless all bytes are.
  const std::string beyond = "BO_ 7 Beyond: 2 E\n SG_ Far : 32|8@1+ (1,0) [0|0] \"\" X\n";
  // The far signal covers byte 5 of a 2-byte frame. Without allBytes both bytes read None and
  // positionsText gives None; with allBytes they take 0 and 1, shown as the range 0-1. The start
  // is omitted here, and the result shows it counting from 0.
  for (const auto& [allBytes, row] : {std::pair{false, "Y|0x7|2.0A (11 bits)|2|0|None|None|||||||Beyond"},
                                      std::pair{true, "Y|0x7|2.0A (11 bits)|2|0|0|1|||||||Beyond"}}) {
    const ImportResult b = importFrames(CanFramesEditor(Direction::Receive), framesOf(beyond, allBytes));
    ASSERT_EQ(b.rows.size(), 1u);
    EXPECT_EQ(joined(b.rows[0].texts), row);
    EXPECT_EQ(positionsText(b.added[0]), allBytes ? "0-1" : "None");
  }
}

TEST(FrameImport, ListedIdentifiersAndUsedPositions) {
  // Identifiers compare by number and format. Decimal 256 matches 0x100, and a disabled row still
  // blocks. Leading blanks in CobID and blanks around Type are ignored, but a trailing blank makes
  // the CobID unreadable. An empty Type counts as 29-bit, so it blocks Gearbox but not the 11-bit
  // Status.
  struct Case {
    const char* name;
    std::vector<Texts> rows;  // receive rows from row 1: Enable, CobID, Type, Dim, TimeOut, Byte1..Byte8
    int start;
    std::vector<std::string> skipped;  // "name: reason"
    int firstNewRow;
    std::vector<std::pair<int, int>> enginePositions;  // empty when Engine is skipped
  };
  // The junk row uses 0, 1 and 4, so Engine, needing 3 consecutive positions, cannot use 2-3 and
  // takes 5-7. From 20 with 21 used, it takes 22-24. The list ends at the first row with an empty
  // CobID, so the position 1 and the identifier 256 after that row do not count, and new rows
  // start right after the list.
  const Case cases[] = {
      {"empty table", {}, 0, {}, 1, {{1, 0}, {2, 1}, {4, 2}}},
      {"same identifier and format, disabled row",
       {{"N", "256", "2.0A (11 bits)", "8", "0"}},
       0,
       {"Engine: identifier already in row 1"},
       2,
       {}},
      {"hex CobID with leading blanks, trimmed Type",
       {{"Y", " 0x100", " 2.0A (11 bits) ", "8", "0"}},
       0,
       {"Engine: identifier already in row 1"},
       2,
       {}},
      {"same number as 29-bit is another frame",
       {{"Y", "0x100", "2.0B (29 bits)", "8", "0"}},
       0,
       {},
       2,
       {{1, 0}, {2, 1}, {4, 2}}},
      {"an empty Type counts as 29-bit",
       {{"Y", "0x18FEF1FE", "", "8", "0"}, {"Y", "0x200", "", "1", "0"}},
       0,
       {"Gearbox: identifier already in row 1"},
       3,
       {{1, 0}, {2, 1}, {4, 2}}},
      {"CobID with a trailing blank reads as nothing",
       {{"Y", "256 ", "2.0A (11 bits)", "8", "0"}},
       0,
       {},
       2,
       {{1, 0}, {2, 1}, {4, 2}}},
      {"used positions: trimmed, any Enable or Dimension, None and junk ignored",
       {{"N", "0x7", "2.0A (11 bits)", "1", "0", " 0 ", "None", "1", "2x", "1500", "-1", "", "4"}},
       0,
       {},
       2,
       {{1, 5}, {2, 6}, {4, 7}}},
      {"a run skips a used position",
       {{"Y", "0x7", "2.0A (11 bits)", "1", "0", "21"}},
       20,
       {},
       2,
       {{1, 22}, {2, 23}, {4, 24}}},
      {"rows after the list do not count",
       {{"Y", "0x7", "2.0A (11 bits)", "1", "0", "0"}, {"Y", "", "", "", "", "1"}, {"Y", "256", "2.0A (11 bits)"}},
       0,
       {},
       2,
       {{1, 1}, {2, 2}, {4, 3}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CanFramesEditor table(Direction::Receive);
    for (size_t i = 0; i < c.rows.size(); ++i) setRow(table, static_cast<int>(i) + 1, c.rows[i]);
    const ImportResult r = importFrames(table, framesOf(kDbc, false), c.start);
    ASSERT_FALSE(r.error) << noteText(*r.error);
    std::vector<std::string> skipped;
    for (const SkippedFrame& s : r.skipped)
      if (s.name != "Fd") skipped.push_back(s.name + ": " + noteText(s.reason));
    EXPECT_EQ(skipped, c.skipped);
    ASSERT_FALSE(r.rows.empty());
    EXPECT_EQ(r.rows[0].row, c.firstNewRow);
    const auto engine =
        std::find_if(r.added.begin(), r.added.end(), [](const AddedFrame& a) { return a.name == "Engine"; });
    if (c.enginePositions.empty()) {
      EXPECT_EQ(engine, r.added.end());
    } else {
      ASSERT_NE(engine, r.added.end());
      EXPECT_EQ(engine->positions, c.enginePositions);
    }
  }
}

// The whole array counts: a send frame must not take what a receive frame puts (the gateway would forward
// those bytes), nor a new receive frame put what a send frame takes. Learning and Import DBC share this.
TEST(FrameImport, PositionsTheOtherTableUsesAreNotFree) {
  CanFramesEditor receive(Direction::Receive), send(Direction::Send);
  setRow(receive, 1, {"Y", "0x10", "2.0A (11 bits)", "3", "0", "0", "1", "2"});
  setRow(receive, 2, {"N", "0x11", "2.0A (11 bits)", "1", "0", "5"});  // disabled rows keep their positions
  setRow(send, 1, {"Y", "0x20", "2.0A (11 bits)", "1", "Y", "N", "N", "0", "3"});
  const std::vector<NewFrame> frames = framesOf("BO_ 1 A: 2 E\nBO_ 2 B: 1 E\n", true);
  // Worked: the receive table uses 0, 1, 2 and the disabled row's 5, and the send table uses 3. A
  // needs 2 consecutive positions, so 4 alone is not enough and it takes 6-7, leaving 4 for the
  // one-byte B.
  const ImportResult intoSend = importFrames(send, frames, 0, &receive);
  ASSERT_FALSE(intoSend.error);
  ASSERT_EQ(intoSend.added.size(), 2u);
  EXPECT_EQ(intoSend.added[0].positions, (std::vector<std::pair<int, int>>{{1, 6}, {2, 7}}));  // 0-3, 5 used
  EXPECT_EQ(intoSend.added[1].positions, (std::vector<std::pair<int, int>>{{1, 4}}));
  // Importing into the receive table again gives 6 and 7, so the import into the send table left
  // that table as it was.
  const ImportResult intoReceive = importFrames(receive, frames, 0, &send);
  ASSERT_FALSE(intoReceive.error);
  EXPECT_EQ(intoReceive.added[0].positions, (std::vector<std::pair<int, int>>{{1, 6}, {2, 7}}));
  // Without the other table only the table's own positions count (what the allocator did before).
  EXPECT_EQ(importFrames(send, frames, 0).added[0].positions, (std::vector<std::pair<int, int>>{{1, 0}, {2, 1}}));
}

TEST(FrameImport, AllOrNothing) {
  // 512 one-byte messages fill an empty table; one more names the message that did not fit.
  std::string dbc;
  for (int i = 1; i <= 513; ++i) dbc += "BO_ " + std::to_string(i) + " M" + std::to_string(i) + ": 1 E\n";
  std::vector<NewFrame> frames = framesOf(dbc, false);
  CanFramesEditor table(Direction::Receive);
  const ImportResult over = importFrames(table, frames, 0);
  // With 512 rows the table is full before M513, so the whole import fails with an error naming it
  // and returns no rows.
  ASSERT_TRUE(over.error);
  EXPECT_EQ(noteText(*over.error), "M513 does not fit: the table has no free row. Nothing was imported.");
  EXPECT_TRUE(over.rows.empty());
  frames.pop_back();
  const ImportResult full = importFrames(table, frames, 0);
  ASSERT_FALSE(full.error);
  ASSERT_EQ(full.rows.size(), 512u);
  EXPECT_EQ(full.rows.back().row, 512);
  EXPECT_EQ(full.added.back().positions, (std::vector<std::pair<int, int>>{{1, 511}}));

  // Duplicates inside one import: the second is skipped with the row the first got.
  const ImportResult dup = importFrames(table, framesOf("BO_ 9 A: 1 E\nBO_ 9 B: 1 E\n", false), 0);
  ASSERT_EQ(dup.skipped.size(), 1u);
  EXPECT_EQ(dup.skipped[0].existingRow, 1);

  // Positions: a table whose list uses 1495..1499 leaves no room for 8 bytes from 1490 on.
  setRow(table, 1, {"Y", "0x1", "2.0A (11 bits)", "5", "0", "1495", "1496", "1497", "1498", "1499"});
  // Only 1490-1494 are free before the used 1495-1499, and a start of 1500 is refused below, so an
  // 8-byte run has nowhere to go.
  const ImportResult noRoom = importFrames(table, framesOf("BO_ 5 Wide: 8 E\n", true), 1490);
  ASSERT_TRUE(noRoom.error);
  EXPECT_EQ(noteText(*noRoom.error),
            "Wide does not fit: no 8 consecutive free positions from 1490 on. Nothing was imported.");
  // Starts outside 0..1499 are refused with kDbcBadStart.
  for (const int start : {-1, 1500}) {
    const ImportResult bad = importFrames(table, frames, start);
    ASSERT_TRUE(bad.error);
    EXPECT_EQ(bad.error->key, msg::kDbcBadStart);
  }
}

}  // namespace
}  // namespace konfex

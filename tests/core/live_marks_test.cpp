#include "core/editors/live_marks.h"

#include <gtest/gtest.h>

#include "core/editors/editors.h"

namespace konfex::test {
namespace {

using Cells = std::vector<std::pair<int, const char*>>;

void fill(Grid& g, int row, const Cells& cells) {
  for (const auto& [c, v] : cells) g.setCell(row, c, v);
}

// A valid enabled receive frame (Dim 8, no positions) with the given cells on top.
Cells frame(Cells cells) {
  Cells out = {{2, "0x100"}, {4, "8"}, {5, "0"}};
  out.insert(out.end(), cells.begin(), cells.end());
  return out;
}

std::string describe(const std::vector<PositionConflict>& conflicts) {
  std::string text;
  for (const PositionConflict& c : conflicts) {
    text += std::to_string(c.position) + ":";
    for (const int r : c.rows) text += " " + std::to_string(r);
    text += ";";
  }
  return text;
}

TEST(ReceiveConflictsTest, WhichBytesPutAPosition) {
  struct Case {
    const char* name;
    std::vector<Cells> rows;  // rows 1, 2, ... (receive columns: Byte1 is 6)
    const char* expected;
  };
  const Case cases[] = {
      {"one frame, two bytes", {frame({{6, "5"}, {9, "5"}})}, "5: 1;"},
      {"two frames", {frame({{6, "5"}}), frame({{7, "5"}})}, "5: 1 2;"},
      {"hex, blanks around", {frame({{6, " 5 "}}), frame({{6, "0x5"}}), frame({{6, "$5"}})}, "5: 1 2 3;"},
      {"disabled row", {frame({{6, "5"}}), frame({{1, "N"}, {6, "5"}})}, ""},
      {"enabled as the editor reads it", {frame({{6, "5"}}), frame({{1, " y "}, {6, "5"}})}, "5: 1 2;"},
      {"beyond the Dimension", {frame({{4, "1"}, {6, "5"}, {7, "5"}})}, ""},
      {"unreadable Dimension", {frame({{4, "9"}, {6, "5"}, {7, "5"}})}, ""},
      {"None and empty", {frame({{6, "None"}, {7, " None "}, {8, ""}, {9, "  "}})}, ""},
      {"outside the array", {frame({{6, "1500"}, {7, "1500"}, {8, "-1"}, {9, "-1"}})}, ""},
      {"rows after the list", {frame({{6, "5"}}), {{6, "5"}}, frame({{6, "5"}})}, ""},
      {"positions ascending, rows distinct",
       {frame({{6, "7"}, {7, "3"}, {8, "3"}}), frame({{6, "3"}, {7, "7"}}), frame({{6, "1499"}, {7, "0"}}),
        frame({{6, "0"}, {7, "1499"}})},
       "0: 3 4;3: 1 2;7: 1 2;1499: 3 4;"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Grid grid(receiveFramesLayout());
    for (size_t i = 0; i < c.rows.size(); ++i) fill(grid, static_cast<int>(i) + 1, c.rows[i]);
    EXPECT_EQ(describe(receiveConflicts(grid)), c.expected);
  }
}

// Every fault OK's walk meets is marked with OK's own message; the first of them is the one validate()
// reports, on the cell it concerns.
TEST(TableMarksTest, ErrorsAreOkMessagesOnTheirCells) {
  const TextTable texts;
  struct Case {
    const char* name;
    CanFramesEditor::Direction direction;
    std::vector<Cells> rows;
    std::vector<std::pair<int, int>> marked;  // (row, col) of every Error mark, in order
  };
  using D = CanFramesEditor::Direction;
  const Case cases[] = {
      {"valid", D::Receive, {frame({{6, "1"}})}, {}},
      {"CobID by type", D::Receive, {frame({{3, "2.0A (11 bits)"}, {2, "2048"}})}, {{1, 2}}},
      {"every fault of a row",
       D::Receive,
       {frame({{2, "x"}, {5, "-1"}, {6, "1500"}, {13, "2000"}})},
       {{1, 2}, {1, 5}, {1, 6}, {1, 13}}},
      {"bad Dimension hides the bytes", D::Receive, {frame({{4, "0"}, {6, "1500"}})}, {{1, 4}}},
      {"disabled rows unmarked", D::Receive, {frame({{1, "N"}, {2, "x"}}), frame({{2, "y"}})}, {{2, 2}}},
      {"list ends at an empty CobID", D::Receive, {frame({}), {{2, " "}}, frame({{2, "x"}})}, {}},
      {"send Time only on timer",
       D::Send,
       {{{2, "1"}, {4, "3"}, {8, "x"}}, {{2, "2"}, {4, "3"}, {7, "Y"}, {8, "x"}}},
       {{2, 8}}},
      {"send byte", D::Send, {{{2, "1"}, {4, "3"}, {11, "1500"}, {12, "1500"}}}, {{1, 11}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CanFramesEditor e(c.direction);
    for (size_t i = 0; i < c.rows.size(); ++i) fill(e.grid(), static_cast<int>(i) + 1, c.rows[i]);
    const TableMarks marks = computeMarks(e, texts);
    std::vector<std::pair<int, int>> marked;
    for (const CellMark& m : marks.all())
      if (m.kind == MarkKind::Error) marked.emplace_back(m.row, m.col);
    EXPECT_EQ(marked, c.marked);
    EXPECT_EQ(marks.errors(), static_cast<int>(c.marked.size()));
    const auto message = e.validate(texts);
    if (c.marked.empty()) {
      EXPECT_EQ(message, std::nullopt);
      continue;
    }
    ASSERT_NE(marks.first(), nullptr);
    EXPECT_EQ(marks.first()->text, message);
    EXPECT_EQ(marks.at(c.marked[0].first, c.marked[0].second), marks.first());
  }

  // Each marked cell carries the message validate() gives once the faults before it are mended.
  CanFramesEditor e(D::Receive);
  fill(e.grid(), 1, frame({{2, "x"}, {5, "-1"}, {6, "1500"}}));
  const TableMarks marks = computeMarks(e, texts);
  EXPECT_EQ(marks.at(1, 6)->text, "Error row 1!! Byte1 must be between 0 and 1499 or None");
  e.grid().setCell(1, 2, "1");
  e.grid().setCell(1, 5, "0");
  EXPECT_EQ(e.validate(texts), marks.at(1, 6)->text);
}

TEST(TableMarksTest, ConnectionRowsTotalsAndRowsNotSaved) {
  const TextTable texts;
  const Cells valid = {{2, "192.168.0.20"}, {3, "0"},       {4, "8"},   {5, "0"},  {6, "8"},
                       {7, "100"},          {8, "1"},       {9, "100"}, {10, "1"}, {11, "101"},
                       {12, "Default"},     {13, "Default"}};
  ConnectionsEditor e;
  fill(e.grid(), 1, valid);
  fill(e.grid(), 1, {{4, "700"}});
  fill(e.grid(), 2, {{1, "N"}});  // disabled with an empty address: ends the list, not OK's walk
  fill(e.grid(), 3, valid);
  fill(e.grid(), 3, {{4, "739"}, {7, "0"}, {14, "spare"}});
  TableMarks marks = computeMarks(e, texts);
  EXPECT_EQ(marks.listed(), 1);
  EXPECT_EQ(marks.enabled(), 1);
  ASSERT_NE(marks.at(3, 7), nullptr);
  EXPECT_EQ(marks.at(3, 7)->kind, MarkKind::Error);  // stronger than "not saved"
  EXPECT_EQ(marks.at(3, 7)->text, "Error row 3!! Poll Time must be between 1 and 100000000");
  EXPECT_EQ(marks.at(3, 7)->text, e.validate(texts));  // OK checks the totals after the rows
  // The total goes past 1438 on row 3: its Num Input carries the total's message, and comes first in
  // the table.
  EXPECT_EQ(marks.first(), marks.at(3, 4));
  EXPECT_EQ(marks.at(3, 4)->kind, MarkKind::Error);
  EXPECT_EQ(marks.at(3, 4)->text, "Error!! The Total Number of Input Bytes must be between 0 and 1438");
  EXPECT_EQ(marks.at(3, 14)->kind, MarkKind::NotSaved);
  EXPECT_EQ(marks.at(3, 14)->text, "Not saved: row 2 has an empty key, so the list ends before this row");
  EXPECT_EQ(marks.at(3, 1), nullptr);  // check boxes hold no data that could be lost
  EXPECT_EQ(marks.notSavedRows(), 1);
  EXPECT_EQ(marks.errors(), 2);

  e.grid().setCell(3, 7, "100");
  marks = computeMarks(e, texts);
  EXPECT_EQ(marks.first(), marks.at(3, 4));
  EXPECT_EQ(marks.first()->text, e.validate(texts));
}

TEST(TableMarksTest, ReceiveConflictsNameTheOtherRows) {
  const TextTable texts;
  CanFramesEditor e(CanFramesEditor::Direction::Receive);
  fill(e.grid(), 1, frame({{2, "0x101"}, {6, "10"}, {7, "11"}}));
  fill(e.grid(), 2, frame({{2, "0x102"}, {6, "11"}, {7, "11"}, {8, "1500"}}));
  fill(e.grid(), 3, frame({{2, "0x103"}, {6, "10"}}));
  fill(e.grid(), 5, frame({{6, "10"}}));  // after the list
  const TableMarks marks = computeMarks(e, texts);
  EXPECT_EQ(marks.at(1, 6)->text, "Conflict: position 10 is also put by row 3");
  EXPECT_EQ(marks.at(3, 6)->text, "Conflict: position 10 is also put by row 1");
  EXPECT_EQ(marks.at(1, 7)->text, "Conflict: position 11 is also put by row 2");
  EXPECT_EQ(marks.at(2, 6)->text, "Conflict: position 11 is also put by rows 1, 2");
  EXPECT_EQ(marks.at(2, 8)->kind, MarkKind::Error);
  EXPECT_EQ(marks.at(5, 6)->kind, MarkKind::NotSaved);
  EXPECT_EQ(marks.conflicts(), 5);
  EXPECT_EQ(marks.conflictPositions(), 2);
  EXPECT_EQ(marks.listed(), 3);
  EXPECT_EQ(marks.first(), marks.at(1, 6));
  EXPECT_EQ(marks.at(0, 6), nullptr);
  EXPECT_EQ(marks.at(1, 99), nullptr);
}

// Two enabled rows with one identifier and format: both CobID cells say which other rows hold it, and the
// status line counts the identifiers. The format and the Enable cell count; the way the number is written
// does not.
TEST(TableMarksTest, DuplicateIdentifiersAreMarkedOnEveryRowNamingTheOthers) {
  const TextTable texts;
  for (const auto direction : {CanFramesEditor::Direction::Receive, CanFramesEditor::Direction::Send}) {
    SCOPED_TRACE(direction == CanFramesEditor::Direction::Receive ? "receive" : "send");
    CanFramesEditor e(direction);
    fill(e.grid(), 1, {{2, "0x100"}, {3, "2.0A (11 bits)"}, {4, "1"}});
    fill(e.grid(), 2, {{2, "256"}, {3, "2.0A (11 bits)"}, {4, "1"}});
    fill(e.grid(), 3, {{2, "0x100"}, {3, "2.0B (29 bits)"}, {4, "1"}});            // another format
    fill(e.grid(), 4, {{1, "N"}, {2, "0x100"}, {3, "2.0A (11 bits)"}, {4, "1"}});  // disabled
    fill(e.grid(), 5, {{2, "$100"}, {3, "2.0A (11 bits)"}, {4, "1"}});
    fill(e.grid(), 6, {{2, "0x7"}, {3, "2.0A (11 bits)"}, {4, "1"}});
    fill(e.grid(), 7, {{2, "7"}, {3, "2.0A (11 bits)"}, {4, "1"}});
    fill(e.grid(), 9, {{2, "0x7"}, {3, "2.0A (11 bits)"}, {4, "1"}});  // after the list
    const TableMarks marks = computeMarks(e, texts);
    ASSERT_NE(marks.at(1, 2), nullptr);
    EXPECT_EQ(marks.at(1, 2)->kind, MarkKind::Duplicate);
    EXPECT_EQ(marks.at(1, 2)->text, "Duplicate: CobID 0x100 is also in rows 2, 5");
    EXPECT_EQ(marks.at(2, 2)->text, "Duplicate: CobID 256 is also in rows 1, 5");
    EXPECT_EQ(marks.at(6, 2)->text, "Duplicate: CobID 0x7 is also in row 7");
    EXPECT_EQ(marks.at(3, 2), nullptr);
    EXPECT_EQ(marks.at(4, 2), nullptr);
    EXPECT_EQ(marks.duplicateIds(), 2);
    EXPECT_EQ(marks.first(), marks.at(1, 2));
    EXPECT_EQ(duplicateIds(e.grid()), (std::vector<DuplicateId>{{0x100, false, {1, 2, 5}}, {0x7, false, {6, 7}}}));
  }
}

TEST(TableMarksTest, SendBytesNoReceiveFramePutsAreFedFromEthernet) {
  const TextTable texts;
  Grid receive(receiveFramesLayout());
  fill(receive, 1, frame({{6, "5"}}));
  fill(receive, 2, frame({{1, "N"}, {6, "9"}}));  // disabled: feeds nothing
  CanFramesEditor send(CanFramesEditor::Direction::Send);
  fill(send.grid(), 1, {{2, "1"}, {4, "3"}, {9, "5"}, {10, "9"}, {11, "None"}, {12, "7"}});  // Byte4 beyond Dim
  fill(send.grid(), 2, {{2, "2"}, {4, "1"}, {9, "5"}});

  EXPECT_TRUE(computeMarks(send, texts).empty());  // without the receive table: nothing to say
  const TableMarks marks = computeMarks(send, texts, &receive);
  ASSERT_EQ(marks.all().size(), 1u);
  EXPECT_EQ(marks.at(1, 10)->kind, MarkKind::FedFromEthernet);
  EXPECT_EQ(marks.at(1, 10)->text, "No receive frame puts position 9: it is fed from the EtherNet/IP side");
  EXPECT_EQ(marks.fedFromEthernet(), 1);
  EXPECT_EQ(marks.first(), nullptr);  // a quiet mark is nowhere to go
  EXPECT_EQ(marks.errors() + marks.conflicts(), 0);
}

// What adapters said of the rows joins the other marks by the strength rule: OK's errors and conflicts
// stay in front, a refusal outranks "not saved", an acceptance only the quiet note; neither is an error.
TEST(TableMarksTest, AdapterResultsTakeTheirPlaceBesideTheLiveMarks) {
  const TextTable texts;
  ConnectionsEditor e;
  fill(e.grid(), 1, {{2, "127.0.0.2"}, {7, "0"}});  // Time Poll 0: OK refuses it
  fill(e.grid(), 3, {{4, "8"}});                    // after the list: not saved
  const CellMark results[] = {{1, 7, MarkKind::Refused, "refused"},
                              {1, 2, MarkKind::Accepted, "accepted"},
                              {3, 4, MarkKind::Refused, "refused"},
                              {1, 99, MarkKind::Refused, "outside the table"}};
  const TableMarks marks = computeMarks(e, texts, nullptr, results);
  EXPECT_EQ(marks.at(1, 7)->kind, MarkKind::Error);
  EXPECT_EQ(marks.at(1, 2)->kind, MarkKind::Accepted);
  EXPECT_EQ(marks.at(3, 4)->kind, MarkKind::Refused);
  EXPECT_EQ(marks.at(3, 4)->text, "refused");
  EXPECT_EQ(marks.accepted(), 1);
  EXPECT_EQ(marks.refused(), 1);
  EXPECT_EQ(marks.first()->kind, MarkKind::Error);  // results are never where the status line leads
  EXPECT_EQ(marks.notSavedRows(), 0);  // the refusal took the only data cell of row 3
}

}  // namespace
}  // namespace konfex::test

/*
 * Builds a find query from typed text and scans a table editor's grid for the next cell that
 * matches. makeFindQuery trims and upper-cases the text once, and also reads it as a number and,
 * after "@", as a position. cellMatches applies either the position rule alone or the text rule
 * followed by the number rule. findCell walks every cell in a circle from the starting cell and
 * skips columns that are not searched.
 */
#include "core/editors/table_find.h"

#include "core/editors/number_text.h"
#include "core/io/text.h"

namespace konfex {

namespace {

char upper(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// `needle` is already upper case.
bool containsNoCase(std::string_view hay, std::string_view needle) {
  if (needle.size() > hay.size()) return false;
  // needle must not be empty; cellMatches checks folded before calling.
  const char first = needle.front();
  for (size_t i = 0; i + needle.size() <= hay.size(); ++i) {
    // Only ASCII letters are folded, so other bytes must match exactly.
    if (upper(hay[i]) != first) continue;
    size_t k = 1;
    while (k < needle.size() && upper(hay[i + k]) == needle[k]) ++k;
    if (k == needle.size()) return true;
  }
  return false;
}

bool searched(const ColumnLayout& col) {
  return !col.hidden && col.kind != ColumnKind::Numbering && col.kind != ColumnKind::CheckBox;
}

}  // namespace

FindQuery makeFindQuery(std::string_view typed) {
  FindQuery query;
  const std::string_view text = trim(typed);
  query.folded = toUpperAscii(text);
  query.number = parseIntText(text);
  // A lone "@" is no position, and "@ 12" reads 12. An unreadable "@x" leaves position empty, so
  // the search falls back to the text "@X".
  if (text.size() > 1 && text.front() == '@') query.position = parseIntText(trim(text.substr(1)));
  return query;
}

bool cellMatches(const Grid& grid, int row, int col, const FindQuery& query, int numberColumn) {
  const std::string& cell = grid.cell(row, col);
  if (query.position) {
    if (grid.column(col).items != Items::BytePositions) return false;
    const std::string_view held = trim(cell);
    // Blank cells and "None" never match a position.
    return !held.empty() && held != "None" && parseIntText(held) == query.position;
  }
  if (query.folded.empty()) return false;
  if (containsNoCase(cell, query.folded)) return true;
  // For example, "$182" reads as 386, so a cell "0x182" in the number column matches it.
  return col == numberColumn && query.number && parseIntText(cell) == query.number;
}

std::optional<Grid::Cell> findCell(const Grid& grid, const FindQuery& query, Grid::Cell from, bool forward,
                                   int numberColumn) {
  const int columns = grid.columnCount();
  const long cells = static_cast<long>(grid.rowCount()) * columns;
  if (cells == 0 || (query.folded.empty() && !query.position)) return std::nullopt;
  // Cells are indexed as (row - 1) * columns + col, counting column 0. With 3 columns, {2, 1} is
  // index 4.
  long start = static_cast<long>(from.row - 1) * columns + from.col;
  // An out-of-range start is placed so that the first step lands on cell 0 going forward, or on
  // the last cell going backward.
  if (start < 0 || start >= cells) start = forward ? cells - 1 : 0;
  // Stepping back by cells - 1 keeps the index non-negative under the modulo. Step n == cells
  // returns to the start cell, so from is tested last.
  const long step = forward ? 1 : cells - 1;
  for (long n = 1; n <= cells; ++n) {
    const long i = (start + n * step) % cells;
    const int row = static_cast<int>(i / columns) + 1;
    const int col = static_cast<int>(i % columns);
    if (searched(grid.column(col)) && cellMatches(grid, row, col, query, numberColumn)) return Grid::Cell{row, col};
  }
  return std::nullopt;
}

}  // namespace konfex

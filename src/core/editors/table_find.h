// Finding cells in a table editor's grid: a text in any cell whatever its letter case, in the identifier
// column also the same number written another way (0x182, $182 and 386 are one identifier), and "@P" for
// the byte cells that hold position P of the data array.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/editors/grid.h"

namespace konfex {

struct FindQuery {
  std::string folded;               // the trimmed text, ASCII letters in upper case; empty finds nothing
  std::optional<int32_t> number;    // the text read as an integer text
  std::optional<int32_t> position;  // "@P": only byte-position cells holding P match
};

FindQuery makeFindQuery(std::string_view typed);

// `numberColumn` is the column whose cells also match the query's number (0: none).
bool cellMatches(const Grid& grid, int row, int col, const FindQuery& query, int numberColumn);

// The next matching cell after `from` in reading order (rows top to bottom, columns left to right), or the
// one before it when !forward; the search wraps around and meets `from` itself last. Only shown data
// columns are searched (not the numbering, check-box or hidden columns). nullopt when nothing matches.
std::optional<Grid::Cell> findCell(const Grid& grid, const FindQuery& query, Grid::Cell from, bool forward,
                                   int numberColumn);

}  // namespace konfex

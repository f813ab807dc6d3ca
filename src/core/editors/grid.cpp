/*
 * Holds the cells of a table editor as one flat row-major vector of texts, rows 1..N by columns
 * 0..C-1, and resolves drop-down texts against fixed item lists. Every method that writes data
 * rows calls touch() first, so a later freshRows() resets only rows 1..touched_. extent(),
 * rowIsUsed() and rowHoldsData() read the cells to decide what saving keeps and what a row paste
 * would overwrite. gridPasteRow() and gridDeleteRow() put the MessageBoxes errors and questions in
 * front of putRow() and deleteRow(), and write nothing when a check fails or the user declines.
 */
#include "core/editors/grid.h"

#include <array>
#include <cctype>

#include "core/io/text.h"
#include "core/lang/text_ids.h"

namespace konfex {

namespace {

const std::vector<std::string>& bytePositionItems() {
  // Built once: every byte column of both CAN tables shares this list.
  static const std::vector<std::string> items = [] {
    std::vector<std::string> v;
    // 1501 entries: "None" plus the 1500 texts "0" to "1499".
    v.reserve(1501);
    v.emplace_back("None");
    for (int p = 0; p < 1500; ++p) v.push_back(std::to_string(p));
    return v;
  }();
  return items;
}

bool isCheckBox(const ColumnLayout& c) {
  return c.kind == ColumnKind::CheckBox;
}

}  // namespace

std::span<const std::string> itemsOf(Items items) {
  // Static arrays, so the returned span stays valid after the call.
  static const std::array<std::string, 2> kCanTypes = {"2.0A (11 bits)", "2.0B (29 bits)"};
  static const std::array<std::string, 1> kDimHeader = {"Default"};
  switch (items) {
    case Items::CanType: return kCanTypes;
    case Items::DimHeader: return kDimHeader;
    case Items::BytePositions: return bytePositionItems();
    case Items::None: break;
  }
  // Items::None, and any value the switch does not name, gives an empty span, so completion finds
  // nothing.
  return {};
}

// Two passes. The first finds a whole item in any letter case: "2.0a (11 bits)" gives "2.0A (11
// bits)", and "14" gives "14" even though "140" begins with it. The second takes the first longer
// item the text begins: "no" gives "None".
std::optional<std::string> listItemFor(Items items, std::string_view text) {
  // An empty text stays empty rather than nullopt, so pasting an empty field clears a drop-down
  // cell.
  if (text.empty()) return std::string();
  const auto lower = [](char ch) { return static_cast<char>(std::tolower(static_cast<unsigned char>(ch))); };
  const auto same = [&](std::string_view a, std::string_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return lower(x) == lower(y); });
  };
  const std::span<const std::string> list = itemsOf(items);
  for (const std::string& item : list)
    if (same(item, text)) return item;
  for (const std::string& item : list)
    if (item.size() > text.size() && same(std::string_view(item).substr(0, text.size()), text)) return item;
  return std::nullopt;
}

Grid::Grid(const TableLayout& layout) : layout_(&layout) {
  // index() maps row r and column c to (r-1)*C + c.
  cells_.resize(static_cast<size_t>(rowCount()) * static_cast<size_t>(columnCount()));
  // Column 0 is numbered once here; setCell() rejects column 0 and every row operation starts at
  // column 1, so the numbers never move.
  for (int r = 1; r <= rowCount(); ++r) cells_[index(r, 0)] = std::to_string(r);
  // New cells are empty strings, but Enable must read "Y", so the first freshRows() has to renew
  // every row.
  touched_ = rowCount();
  freshRows();
}

void Grid::setCell(int row, int col, std::string text) {
  if (row < 1 || row > rowCount() || col < 1 || col >= columnCount()) return;
  touch(row);
  cells_[index(row, col)] = std::move(text);
}

void Grid::freshRows() {
  for (int r = 1; r <= touched_; ++r) {
    // Enable is set to "Y" before the other columns are cleared.
    cells_[index(r, 1)].assign(1, 'Y');
    for (int c = 2; c < columnCount(); ++c) cells_[index(r, c)].clear();
  }
  touched_ = 0;
}

void Grid::deleteRow(int row) {
  if (row < 1 || row > rowCount()) return;
  // The shift reaches row N, so everything up to N may now differ from a fresh row.
  touch(rowCount());
  for (int r = row; r < rowCount(); ++r)
    for (int c = 1; c < columnCount(); ++c) cells_[index(r, c)] = std::move(cells_[index(r + 1, c)]);
  for (int c = 1; c < columnCount(); ++c) cells_[index(rowCount(), c)].clear();
}

void Grid::insertRow(int row, bool enable) {
  if (row < 1 || row > rowCount()) return;
  touch(rowCount());
  // The rows are walked from the bottom up, so each row moves before the row above overwrites it;
  // row N-1 lands on row N.
  for (int r = rowCount() - 1; r >= row; --r)
    for (int c = 1; c < columnCount(); ++c) cells_[index(r + 1, c)] = std::move(cells_[index(r, c)]);
  for (int c = 1; c < columnCount(); ++c) cells_[index(row, c)].clear();
  if (enable) cells_[index(row, 1)].assign(1, 'Y');
}

std::vector<std::string> Grid::copyRow(int row) const {
  std::vector<std::string> texts;
  // The row must lie in 1..N, because cell() indexes without a check.
  texts.reserve(static_cast<size_t>(columnCount() - 1));
  for (int c = 1; c < columnCount(); ++c) texts.push_back(cell(row, c));
  return texts;
}

bool Grid::rowIsUsed(int row) const {
  for (int c = 1; c < columnCount(); ++c)
    if (!isCheckBox(column(c)) && !trim(cell(row, c)).empty()) return true;
  return false;
}

void Grid::putRow(int row, const std::vector<std::string>& texts) {
  touch(row);
  // A shorter vector leaves the remaining columns as they are; extra texts are ignored.
  for (int c = 1; c < columnCount() && static_cast<size_t>(c - 1) < texts.size(); ++c)
    cells_[index(row, c)] = texts[static_cast<size_t>(c - 1)];
}

int Grid::extent() const {
  // Example: keys in rows 1 to 3 and a blank key in row 4 give 3; a key in every row gives N.
  int r = 1;
  while (r <= rowCount() && !trim(cell(r, layout_->keyColumn)).empty()) ++r;
  return r - 1;
}

int Grid::firstDroppedRowWithData() const {
  // The search starts at the empty-key row itself.
  for (int r = extent() + 1; r <= rowCount(); ++r)
    if (rowHoldsData(r)) return r;
  return 0;
}

bool Grid::rowHoldsData(int row) const {
  for (int c = 1; c < columnCount(); ++c) {
    const ColumnLayout& col = column(c);
    // A hidden column holds nothing the user typed; its content is no data that could be missed.
    if (!isCheckBox(col) && !col.hidden && !trim(cell(row, c)).empty()) return true;
  }
  return false;
}

std::optional<Grid::Cell> Grid::enterJumpTarget(int row, int col) const {
  if (row < 1 || col < 1 || row > rowCount() || col >= columnCount()) return std::nullopt;
  for (int c = col + 1; c < columnCount(); ++c)
    if (!column(c).hidden) return Cell{row, c};
  // From the last visible column of row N, the walk wraps to (1, 1).
  return Cell{row < rowCount() ? row + 1 : 1, 1};
}

std::string Grid::copyBlock(int firstRow, int lastRow, int firstCol, int lastCol) const {
  std::string out;
  // Rows are clamped to 1..N and columns to 1..C-1; a reversed range gives an empty text.
  for (int r = std::max(firstRow, 1); r <= std::min(lastRow, rowCount()); ++r) {
    bool first = true;
    // The numbering column is no data: a block never carries it, so it pastes back where it came from.
    for (int c = std::max(firstCol, 1); c <= std::min(lastCol, columnCount() - 1); ++c) {
      if (column(c).hidden) continue;
      if (!first) out += '\t';
      first = false;
      // A cell text cannot hold the block's own separators; they become blanks.
      for (const char ch : cell(r, c)) out += (ch == '\t' || ch == '\n' || ch == '\r') ? ' ' : ch;
    }
    out += '\n';
  }
  return out;
}

Grid::PasteOutcome Grid::pasteBlock(int row, int col, std::string_view block) {
  PasteOutcome outcome;
  // Column 0 is accepted here, unlike in setCell(); the targets below then start at column 1.
  if (row < 1 || row > rowCount() || col < 0 || col >= columnCount()) return outcome;
  // Visible columns from the current one on; a paste that starts on the numbering column starts at column 1.
  std::vector<int> targets;
  for (int c = std::max(col, 1); c < columnCount(); ++c)
    if (!column(c).hidden) targets.push_back(c);

  int r = row;
  size_t start = 0;
  // Each '\n' ends one line. A block ending in '\n' yields no extra empty line, because the loop
  // stops once start reaches the end.
  while (start < block.size()) {
    size_t end = block.find('\n', start);
    if (end == std::string_view::npos) end = block.size();
    std::string_view line = block.substr(start, end - start);
    start = end + 1;
    // Lines below row N are counted but never touch() a row.
    if (r > rowCount()) {
      ++outcome.rowsCut;
      continue;
    }
    touch(r);
    // Removes the '\r' of CRLF line ends.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    size_t field = 0;
    size_t pos = 0;
    // Fields past the last visible column are cut; a line with fewer fields leaves the remaining
    // cells as they were. An empty line still writes one empty field into the first target.
    while (field < targets.size()) {
      const size_t tab = line.find('\t', pos);
      const std::string_view text = line.substr(pos, tab == std::string_view::npos ? line.size() - pos : tab - pos);
      const int c = targets[field];
      const ColumnLayout& layout = column(c);
      if (isCheckBox(layout)) {
        cells_[index(r, c)].assign(1, (text == "Y" || text == "y") ? 'Y' : 'N');
      } else if (layout.kind == ColumnKind::DropDown) {
        // As typing would: the item the text completes to, or the cell keeps its text.
        if (auto item = listItemFor(layout.items, text)) {
          cells_[index(r, c)] = std::move(*item);
        } else {
          outcome.refused.push_back({{r, c}, std::string(text)});
          // Offsets the increment below, so a refused cell is not counted as written.
          --outcome.written;
        }
      } else {
        cells_[index(r, c)] = std::string(text);
      }
      ++outcome.written;
      ++field;
      if (tab == std::string_view::npos) break;
      pos = tab + 1;
    }
    ++r;
  }
  return outcome;
}

void gridCopyRow(const Grid& grid, int row, std::vector<std::string>& clipboard) {
  // The clipboard is replaced as a whole by the C-1 texts of the row.
  clipboard = grid.copyRow(row);
}

bool gridPasteRow(Grid& grid, int row, const std::vector<std::string>& clipboard, bool copied, MessageBoxes& messages,
                  const TextTable& texts) {
  if (!copied) {
    messages.error(texts[txt::kCopyRowFirst]);
    return false;
  }
  // A clipboard must have exactly C-1 texts; one from a table with another number of columns is
  // refused.
  if (clipboard.size() != static_cast<size_t>(grid.columnCount() - 1)) {
    messages.error(texts[txt::kCopyValuesError]);
    return false;
  }
  // The row is overwritten only when it is unused or the user confirms.
  if (grid.rowIsUsed(row) && !messages.question(texts[txt::kRowAlreadyUsed])) return false;
  grid.putRow(row, clipboard);
  return true;
}

bool gridDeleteRow(Grid& grid, int row, MessageBoxes& messages, const TextTable& texts) {
  // The question is the layout's delete text followed by the row number; the row is deleted only
  // on a yes.
  if (!messages.question(texts[grid.layout().deleteQuestion] + std::to_string(row))) return false;
  grid.deleteRow(row);
  return true;
}

}  // namespace konfex

/*
 * Builds a map of the data array from a compiled image. For each position it records which
 * receive-frame bytes put data there and which send-frame bytes take it, and classes the position
 * as free, put, put and taken, taken but not put, or conflict. It also lists the connection areas
 * from the parameter block. DataMapBuilder reads the records back from the image rather than from
 * the files, and uses the optional table grids only to attach mnemonics and connection rows.
 * mapProject first compiles the files, with any table being edited replaced by the editor's
 * current XML, so the map reflects unsaved edits.
 */
#include "core/image/data_map.h"

#include <algorithm>

#include "core/editors/editors.h"
#include "core/io/text.h"
#include "core/lang/messages.h"

namespace konfex {

Rgb classColour(PositionClass c) {
  switch (c) {
    case PositionClass::Free: return {236, 236, 236};
    case PositionClass::Put: return {70, 130, 200};
    case PositionClass::PutAndTaken: return {60, 160, 90};
    case PositionClass::TakenNotPut: return {235, 160, 50};
    case PositionClass::Conflict: return {210, 45, 45};
  }
  // Reached only for a value outside the enumeration; returns a value-initialised colour.
  return {};
}

std::string_view classLegendKey(PositionClass c) {
  switch (c) {
    case PositionClass::Free: return msg::kMapFree;
    case PositionClass::Put: return msg::kMapPut;
    case PositionClass::PutAndTaken: return msg::kMapPutAndTaken;
    case PositionClass::TakenNotPut: return msg::kMapTakenNotPut;
    case PositionClass::Conflict: return msg::kMapConflict;
  }
  return {};
}

PositionClass DataMap::classOf(int position) const {
  // Out-of-range positions, negative ones included, read as Free instead of indexing outside
  // classes.
  if (position < 0 || position >= kDataArraySize) return PositionClass::Free;
  return classes[static_cast<size_t>(position)];
}

const PositionUse* DataMap::useOf(int position) const {
  if (position < 0 || position >= kDataArraySize) return nullptr;
  // useIndex_ holds -1 for an unused position, otherwise its index into positions. The pointer
  // stays valid only while positions is not resized.
  const int16_t i = useIndex_[static_cast<size_t>(position)];
  return i < 0 ? nullptr : &positions[static_cast<size_t>(i)];
}

// The tables' grids as the map reads them: Mnemonics by row.
struct MapGrids {
  // A null grid means no mnemonics or connection rows; buildDataMap passes all three as null.
  const Grid* receive = nullptr;
  const Grid* send = nullptr;
  const Grid* connections = nullptr;
};

class DataMapBuilder {
 public:
  static DataMap build(const CompileResult& compiled, const MapGrids& grids) {
    DataMap map;
    const std::span<const uint8_t> image(compiled.image);
    // Indexed by position while collecting; only the positions in use are kept.
    std::vector<PositionUse> byPosition(kDataArraySize);
    // Records are read back through getFrame, up to the frameRecords count, each paired with
    // frameOrigins[n].
    for (uint32_t n = 0; n < compiled.frameRecords; ++n) {
      const FrameRecord f = getFrame(image.subspan(kFrameTableOffset + n * kRecordSize).first<kRecordSize>());
      const FrameOrigin origin = compiled.frameOrigins[n];
      (origin.send ? map.sendFrames : map.receiveFrames) += 1;
      std::string mnemonic = mnemonicOf(origin.send ? grids.send : grids.receive, origin.row);
      for (uint8_t k = 0; k < 8; ++k) {
        const uint16_t p = f.positions[k];
        if (p == kNoPosition) continue;
        // The identifier is stored without its extended flag, the flag as a bool, and the byte
        // number counts from 1 to 8.
        ByteUse use{origin.row, f.identifier & ~kExtendedIdentifier, (f.identifier & kExtendedIdentifier) != 0,
                    static_cast<uint8_t>(k + 1), mnemonic};
        // Positions at or beyond kDataArraySize go to outside instead of indexing byPosition.
        if (p >= kDataArraySize) {
          map.outside.push_back({origin.send, p, std::move(use)});
          continue;
        }
        // Receive frames put data into the position and send frames take it.
        PositionUse& at = byPosition[p];
        (origin.send ? at.takes : at.puts).push_back(std::move(use));
      }
      // The mnemonic is moved only after the loop has copied it into every byte use.
      map.frames.push_back({origin.send, origin.row, f, std::move(mnemonic)});
    }

    // The receive table's conflict rule (a position that two bytes put) applied to the rows the image holds,
    // so a position is a conflict exactly when its own list of puts names it more than once. The editors
    // apply the same rule to the rows they show; from an editor the image holds just those rows.
    for (PositionUse& at : byPosition) {
      if (at.puts.size() < 2) continue;
      for (const ByteUse& use : at.puts) at.conflictRows.push_back(use.row);
      // Rows are sorted and deduplicated, so puts from rows 7, 3 and 7 give conflictRows 3, 7.
      std::sort(at.conflictRows.begin(), at.conflictRows.end());
      at.conflictRows.erase(std::unique(at.conflictRows.begin(), at.conflictRows.end()), at.conflictRows.end());
    }

    map.useIndex_.fill(-1);
    for (uint16_t p = 0; p < kDataArraySize; ++p) {
      PositionUse& at = byPosition[p];
      PositionClass c = PositionClass::Free;
      // Conflict wins over every other class. After that, puts without takes are Put, puts with
      // takes are PutAndTaken, and takes alone are TakenNotPut.
      if (at.conflict())
        c = PositionClass::Conflict;
      else if (!at.puts.empty())
        c = at.takes.empty() ? PositionClass::Put : PositionClass::PutAndTaken;
      else if (!at.takes.empty())
        c = PositionClass::TakenNotPut;
      map.classes[p] = c;
      // counts is indexed by class and covers every position, free ones included.
      ++map.counts[static_cast<size_t>(c)];
      // Only used positions are kept, in ascending order, with useIndex_ pointing at each one's
      // slot; conflicts lists those positions in the same order.
      if (at.puts.empty() && at.takes.empty() && !at.conflict()) continue;
      if (at.conflict()) map.conflicts.push_back(p);
      at.position = p;
      map.useIndex_[p] = static_cast<int16_t>(map.positions.size());
      map.positions.push_back(std::move(at));
    }

    const std::span<const uint8_t> block = image.subspan(kParamBlockOffset, kParamBlockSize);
    // The stored count is clamped to the table's capacity before any record is read.
    const uint32_t count = std::min<uint32_t>(readU32(block, block::kConnectionCount), kConnectionRecordCount);
    // Record n is paired with the n-th enabled grid row, the rows the compiler takes, in its
    // order. Without a grid, or past its enabled rows, an area keeps row 0 and no mnemonic.
    const std::vector<int> rows = enabledConnectionRows(grids.connections);
    for (uint32_t n = 0; n < count; ++n) {
      const ConnectionRecord r =
          getConnection(image.subspan(kConnectionTableOffset + n * kRecordSize).first<kRecordSize>());
      // Areas are numbered from 1.
      ConnectionArea area{n + 1, r.ip, r.inputOffset, r.numInput, r.outputOffset, r.numOutput, 0, {}};
      if (n < rows.size()) {
        area.row = static_cast<uint16_t>(rows[n]);
        area.mnemonic = mnemonicOf(grids.connections, area.row);
      }
      map.connections.push_back(std::move(area));
    }
    map.inputTotal = readU32(block, block::kInputTotal);
    map.outputTotal = readU32(block, block::kOutputTotal);
    return map;
  }

 private:
  static std::string mnemonicOf(const Grid* grid, int row) {
    // Rows count from 1; a null grid or a row outside 1..rowCount gives an empty mnemonic.
    if (grid == nullptr || row < 1 || row > grid->rowCount()) return {};
    // Columns are searched from the last down to 1 for the one bound to the Mnemonic attribute;
    // column 0 is never checked.
    for (int c = grid->columnCount() - 1; c > 0; --c)
      if (const char* a = grid->column(c).attribute; a != nullptr && std::string_view(a) == "Mnemonic")
        return grid->cell(row, c);
    return {};
  }

  // The rows the compiler takes as connections, in record order: Enable "Y" after trimming, any case.
  static std::vector<int> enabledConnectionRows(const Grid* grid) {
    std::vector<int> rows;
    if (grid == nullptr) return rows;
    for (int r = 1; r <= grid->rowCount(); ++r)
      if (toUpperAscii(trim(grid->cell(r, 1))) == "Y") rows.push_back(r);
    return rows;
  }
};

DataMap buildDataMap(const CompileResult& compiled) {
  return DataMapBuilder::build(compiled, {});
}

namespace {

// Loads a table from a file's text (fresh rows when there is no file).
void loadTable(TableEditor& editor, const std::optional<std::string>& text, const std::filesystem::path& file) {
  // Without file text, the editor is loaded with fresh rows.
  if (text)
    editor.loadText(*text, file);
  else
    editor.load({});
}

}  // namespace

ProjectMap mapProject(const ProjectPaths& paths, const TableEditor* editing) {
  ProjectTexts texts = readProjectFiles(paths);
  // dynamic_cast yields null for a null editing pointer or another editor type, so at most one
  // table is replaced.
  const auto* editedFrames = dynamic_cast<const CanFramesEditor*>(editing);
  const bool editsReceive = editedFrames != nullptr && editedFrames->direction() == CanFramesEditor::Direction::Receive;
  const bool editsSend = editedFrames != nullptr && !editsReceive;
  const bool editsConnections = dynamic_cast<const ConnectionsEditor*>(editing) != nullptr;
  // The edited table's current XML replaces its file text, so both the compile and the map see
  // unsaved edits.
  if (editsReceive) texts.receiveFrames = editing->toXml();
  if (editsSend) texts.sendFrames = editing->toXml();
  if (editsConnections) texts.connections = editing->toXml();

  ProjectMap result;
  result.compiled = compileImage(texts, paths);  // throws for a malformed file before any table is read

  CanFramesEditor receive(CanFramesEditor::Direction::Receive);
  CanFramesEditor send(CanFramesEditor::Direction::Send);
  ConnectionsEditor connections;
  // The edited table is not reloaded; its grid comes straight from the editor.
  if (!editsReceive) loadTable(receive, texts.receiveFrames, paths.receiveFrames);
  if (!editsSend) loadTable(send, texts.sendFrames, paths.sendFrames);
  if (!editsConnections) loadTable(connections, texts.connections, paths.connections);
  // These grids point into the local editors or into the editor passed in. build copies the
  // mnemonics out, so no pointer outlives this call.
  const MapGrids grids{editsReceive ? &editing->grid() : &receive.grid(), editsSend ? &editing->grid() : &send.grid(),
                       editsConnections ? &editing->grid() : &connections.grid()};
  result.map = DataMapBuilder::build(result.compiled, grids);
  return result;
}

}  // namespace konfex

// The map of the gateway's 1500-byte data array as a compiled image uses it: which receive frame puts a
// byte at each position, which send frames take it, and the EtherNet/IP areas of each connection. It is
// built from the compiler's own records, so it explains the image (enabled rows only, byte positions
// beyond a frame's data length dropped), not the editors' screens. Built from a configuration's files (or
// with one CAN table as an editor holds it), it also names every frame's Mnemonic. A position is a conflict
// when two bytes the image holds put it: the receive table's conflict rule, which the editors apply to the
// rows they show, applied to the rows the image holds, so the map's conflicts agree with its own lists.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/image/bank_image.h"

namespace konfex {

class TableEditor;

inline constexpr uint16_t kDataArraySize = 1500;
// The map's grid: 50 positions a row, 30 rows.
inline constexpr int kMapColumns = 50;
inline constexpr int kMapRows = 30;

struct ByteUse {
  uint16_t row = 0;         // row of the frame in its file (1-based)
  uint32_t identifier = 0;  // CobID without the 29-bit flag
  bool extended = false;    // 29-bit identifier
  uint8_t byte = 0;         // data byte 1..8 of the frame
  std::string mnemonic;     // the frame's Mnemonic, when the map was built from the files
};

struct PositionUse {
  uint16_t position = 0;
  std::vector<ByteUse> puts;      // receive frames that put a byte here
  std::vector<ByteUse> takes;     // send frames that take the byte from here
  std::vector<int> conflictRows;  // receive rows that put this position more than once; empty: no conflict
  bool conflict() const { return !conflictRows.empty(); }
  // Taken by a send frame but put by no receive frame: fed from the EtherNet/IP side, or a mistake.
  bool takenWithoutPut() const { return puts.empty() && !takes.empty(); }
};

// How a position is used; the colour of its cell. A position taken by send frames and put by no receive
// frame can only be fed from the EtherNet/IP side, so "taken" and "taken but never put" are one class.
enum class PositionClass : uint8_t {
  Free,
  Put,          // put by a receive frame, taken by none
  PutAndTaken,  // CAN to CAN
  TakenNotPut,  // taken by send frames, put by none: fed from the EtherNet/IP side
  Conflict,     // put more than once
};
inline constexpr int kPositionClassCount = 5;
inline constexpr std::array<PositionClass, kPositionClassCount> kPositionClasses = {
    PositionClass::Free, PositionClass::Put, PositionClass::PutAndTaken, PositionClass::TakenNotPut,
    PositionClass::Conflict};

struct Rgb {
  uint8_t r = 0, g = 0, b = 0;
};
// One palette for the window, its exports and the report.
Rgb classColour(PositionClass c);
// The message key of the class's legend text.
std::string_view classLegendKey(PositionClass c);

struct ConnectionArea {
  uint32_t record = 0;  // 1-based connection record
  std::array<uint8_t, 4> ip{};
  uint16_t inputOffset = 0, numInput = 0;
  uint16_t outputOffset = 0, numOutput = 0;
  uint16_t row = 0;      // its row in the connection table (0 when the map was built from an image alone)
  std::string mnemonic;  // its Mnemonic, when built from the files
};

// A frame record in use with where it came from.
struct MappedFrame {
  bool send = false;
  uint16_t row = 0;
  FrameRecord record;
  std::string mnemonic;
};

struct DataMap {
  std::vector<PositionUse> positions;  // the positions in use, ascending
  std::vector<uint16_t> conflicts;     // positions put more than once, ascending
  // Byte positions the image names that lie outside the array (only possible from a hand-edited file).
  struct Outside {
    bool send = false;
    uint16_t position = 0;
    ByteUse use;
  };
  std::vector<Outside> outside;
  std::vector<ConnectionArea> connections;
  std::vector<MappedFrame> frames;  // the frame records in use, in record order
  uint32_t inputTotal = 0, outputTotal = 0;
  uint32_t receiveFrames = 0, sendFrames = 0;

  // The class of every position and how many positions each class has.
  std::array<PositionClass, kDataArraySize> classes{};
  std::array<uint32_t, kPositionClassCount> counts{};
  PositionClass classOf(int position) const;
  uint32_t count(PositionClass c) const { return counts[static_cast<size_t>(c)]; }
  // The use of a position, or nullptr when it is free (or out of range).
  const PositionUse* useOf(int position) const;

 private:
  friend class DataMapBuilder;
  std::array<int16_t, kDataArraySize> useIndex_{};  // index into positions, -1 when free
};

// From an image alone.
DataMap buildDataMap(const CompileResult& compiled);

// A configuration's map: the compiled image and the Mnemonics of the tables.
struct ProjectMap {
  CompileResult compiled;
  DataMap map;
};
// From the files of a configuration. When `editing` is one of the two CAN tables (or the connection table),
// its grid as it stands stands in for that file: what OK would save, before it is saved. Throws XmlError for
// a file that is not well-formed and FileError for one that cannot be read.
ProjectMap mapProject(const ProjectPaths& paths, const TableEditor* editing = nullptr);

}  // namespace konfex

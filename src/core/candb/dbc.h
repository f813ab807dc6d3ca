// Reading CAN databases (DBC files): the messages with identifier, length, sender, cycle time, comment and
// signals, in file order. No Debian library reads this format, so the reader is our own: one linear pass
// over the text, memory bounded by what the file holds, never fatal: a statement it cannot read is skipped
// with a warning naming its line.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/lang/note.h"
#include "core/lang/text_table.h"

namespace konfex {

// The data bytes a signal covers: a run of consecutive bytes, 1-based, at most 64. Two bytes instead of a
// list, so that a database of a hundred thousand signals stays small; it reads and compares as a list.
class ByteRun {
 public:
  class Iterator {
   public:
    using value_type = int;
    using difference_type = std::ptrdiff_t;
    using reference = int;
    using pointer = void;
    using iterator_category = std::forward_iterator_tag;
    Iterator() = default;
    explicit Iterator(int byte) : byte_(byte) {}
    int operator*() const { return byte_; }
    Iterator& operator++() {
      ++byte_;
      return *this;
    }
    Iterator operator++(int) { return Iterator(byte_++); }
    bool operator==(const Iterator&) const = default;

   private:
    int byte_ = 0;
  };
  using value_type = int;
  using iterator = Iterator;
  using const_iterator = Iterator;

  ByteRun() = default;
  // Bytes first ... last; none when last < first.
  ByteRun(int first, int last)
      : first_(static_cast<uint8_t>(first)), count_(static_cast<uint8_t>(last >= first ? last - first + 1 : 0)) {}
  Iterator begin() const { return Iterator(first_); }
  Iterator end() const { return Iterator(first_ + count_); }
  size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }
  operator std::vector<int>() const { return std::vector<int>(begin(), end()); }
  bool operator==(const ByteRun& other) const { return std::equal(begin(), end(), other.begin(), other.end()); }
  friend bool operator==(const ByteRun& run, const std::vector<int>& list) {
    return std::equal(run.begin(), run.end(), list.begin(), list.end());
  }

 private:
  uint8_t first_ = 1;
  uint8_t count_ = 0;
};

struct DbcSignal {
  std::string name;                        // the long name when the file gives one
  std::optional<std::string> multiplexer;  // the mark as written: "M", "m3", "m3M", "m", ...
  int startBit = 0;
  int length = 0;
  bool motorola = false;  // byte order 0; Intel (1) otherwise
  bool isSigned = false;
  bool isFloat = false;  // IEEE 754: single with 32 bits, double with 64
  double factor = 1;
  double offset = 0;
  double minimum = 0;
  double maximum = 0;
  std::string unit;
  std::vector<std::string> receivers;  // as written, Vector__XXX included
  ByteRun bytes;                       // the data bytes (1-based, ascending, at most 64) the signal covers
  int line = 0;
};

struct DbcMessage {
  std::string name;    // the long name when the file gives one
  uint32_t rawId = 0;  // as written after BO_
  uint32_t id = 0;     // the identifier (raw & 0x1FFFFFFF for an extended raw id)
  bool extended = false;
  int dlc = 0;
  std::string transmitter;
  std::optional<int64_t> cycleTimeMs;  // GenMsgCycleTime of the message, else its default, else none
  std::optional<std::string> comment;
  // A J1939 parameter group: its VFrameFormat (or the default) is J1939PG, or the file's ProtocolType is
  // J1939 and the identifier has 29 bits.
  bool j1939 = false;
  bool usable = false;         // length 1 to 8 and identifier in range
  std::optional<Note> reason;  // why not, when not usable
  std::vector<DbcSignal> signalList;
  int line = 0;  // of the BO_ statement

  // The data bytes 1 ... dlc (at most 8) that at least one signal covers, ascending.
  std::vector<int> coveredBytes() const;
};

// Files above this size are not read: no CAN database comes near it, and the reader's memory stays bounded.
inline constexpr size_t kDbcMaxFileBytes = size_t{64} << 20;

struct DbcFile {
  std::vector<DbcMessage> messages;  // file order, without the pseudo-message of independent signals
  std::vector<std::string> nodes;    // BU_ names, then senders not listed there, in order of appearance
  std::vector<Note> warnings;        // each names its line
};

// The messages of one or more databases by identifier and format, for lookups per frame: the first file
// added that holds a message wins, and in a file its first message. A 29-bit frame no identifier matches
// is matched to a J1939 message by its PGN: the source address (and a PDU1 destination) of the frame on
// the bus is rarely the one the database was written with. The files must outlive the index.
class DbcIndex {
 public:
  DbcIndex() = default;
  explicit DbcIndex(std::span<const DbcFile> files) {
    for (const DbcFile& f : files) add(f);
  }
  void add(const DbcFile& file);
  const DbcMessage* find(uint32_t id, bool extended) const;
  bool empty() const { return byKey_.empty(); }

 private:
  std::unordered_map<uint64_t, const DbcMessage*> byKey_;
  std::unordered_map<uint32_t, const DbcMessage*> byPgn_;  // J1939 messages only
};

DbcFile readDbc(std::string_view bytes);
// Throws FileError when the file cannot be read.
DbcFile readDbcFile(const std::filesystem::path& file);

// The physical value of the signal in a frame's data (raw * factor + offset); bits beyond the data read 0.
double decodeSignal(const DbcSignal& signal, std::span<const uint8_t> data);

}  // namespace konfex

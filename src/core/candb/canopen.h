// Reading CANopen device descriptions (EDS, and DCF after commissioning): the object dictionary as the file
// states it, the process data objects (PDOs) it sets up, and from them table rows and signals. No Debian
// library reads these files, so the reader is our own: one pass over the decoded lines, never fatal: a line
// it cannot read is skipped with a warning naming it, and a PDO it cannot use carries the reason.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/candb/dbc.h"
#include "core/candb/frame_import.h"
#include "core/editors/editors.h"
#include "core/io/files.h"

namespace konfex {

// Files above this size are not read: the largest device descriptions stay far below it.
inline constexpr size_t kCanOpenMaxFileBytes = size_t{16} << 20;

// One object or sub-object as the file describes it.
struct CoObject {
  uint16_t index = 0;
  uint8_t sub = 0;
  std::string name;    // ParameterName
  int objectType = 7;  // 7 variable, 8 array, 9 record
  int dataType = 0;    // 0 when the file gives none
  std::string defaultValue;
  std::optional<std::string> parameterValue;  // a DCF's commissioned value
  int subNumber = 0;
  int compactSubObj = 0;
  int line = 0;
};

struct CanOpenFile {
  std::vector<CoObject> objects;  // sorted by index, then sub-index; headers of arrays and records included
  std::string productName;        // [DeviceInfo] ProductName
  std::string vendorName;
  std::string fileName;        // [FileInfo] FileName, as written
  std::optional<int> nodeId;   // [DeviceComissioning] NodeID when it reads as 1..127
  std::vector<Note> warnings;  // each names its line first
  // Sub-object names and values of CompactSubObj arrays: [XXXXName] and [XXXXValue].
  struct Compact {
    uint16_t index = 0;
    uint8_t sub = 0;
    std::string text;
  };
  std::vector<Compact> compactNames;
  std::vector<Compact> compactValues;

  // The object or sub-object (a variable's own value at sub-index 0, a CompactSubObj array's entries);
  // nullopt when the file does not hold it.
  std::optional<CoObject> find(uint16_t index, uint8_t sub) const;
};

// A file that is readable but no CANopen description (an EtherNet/IP EDS file, no object at all): the
// note says which, so a window can name the right button in the user's language.
class CanOpenRefusal : public FileError {
 public:
  CanOpenRefusal(const std::filesystem::path& path, std::string_view key)
      : FileError(path, noteText(Note{key, {}})), note_{key, {}} {}
  const Note& note() const { return note_; }

 private:
  Note note_;
};

// What a text says of the kind of file it is, before it is read as CANopen.
enum class DescriptionKind { CanOpen, EtherNetIp, Unknown };
DescriptionKind descriptionKind(std::string_view decodedText);

// Reads the decoded text (UTF-8, any line ends).
CanOpenFile readCanOpen(std::string_view decodedText);
// Throws FileError when the file cannot be read, is too large, is an EtherNet/IP EDS file or holds no
// CANopen object.
CanOpenFile readCanOpenFile(const std::filesystem::path& file);
// The same from bytes (the decoding the other readers use); throws FileError with `name` like readCanOpenFile.
CanOpenFile readCanOpenBytes(std::string_view bytes, const std::filesystem::path& name);

// An integer value as CANopen files write it: decimal, 0x hexadecimal, leading-0 octal, and $NODEID
// alone or added ("$NODEID+0x180", "0x180+$NODEID"). `needsNode` is set when the text names $NODEID and no
// node is given.
std::optional<int64_t> coValue(std::string_view text, std::optional<int> node, bool* needsNode = nullptr);

// A CAN data-type code of CANopen: signed (INTEGERn), float (REAL32/64), else unsigned.
bool coSignedType(int dataType);
bool coFloatType(int dataType);

struct CoMapped {
  uint16_t index = 0;
  uint8_t sub = 0;
  int bits = 0;
  int bitOffset = 0;
  std::string name;
  int dataType = 0;
  bool dummy = false;  // a data-type index 0x0001..0x0007: a gap in the PDO
};

struct CoPdo {
  bool transmit = true;  // the device transmits it (TPDO); else it receives it (RPDO)
  int number = 1;        // 1-based
  std::string name;      // "TPDO1"
  uint16_t commIndex = 0;
  uint32_t id = 0;
  bool extended = false;
  bool idKnown = false;  // the COB-ID was read (it may still be "not valid")
  std::optional<int> transmissionType;
  std::optional<int64_t> eventTimerMs;
  std::vector<CoMapped> mapped;
  int bits = 0;
  int length = 0;  // mapped bits rounded up to bytes
  bool usable = false;
  std::optional<Note> reason;  // why it cannot be used
  bool needsSync = false;      // sent or applied on SYNC: the bus needs a SYNC producer
};

// The PDOs the file sets up (communication parameter present), TPDOs then RPDOs, each by number.
// `node` resolves $NODEID; nullopt leaves such values unresolved (the PDO gets the reason).
std::vector<CoPdo> canOpenPdos(const CanOpenFile& file, std::optional<int> node);

// The producer heartbeat time (0x1017) in ms; nullopt when the file gives none or it is 0.
std::optional<int64_t> heartbeatTimeMs(const CanOpenFile& file, std::optional<int> node);

// The table row a PDO gives: a receive row's TimeOut is 3 x the event timer rounded up to 10 ms (0 without
// one); a send row is OnChange, plus OnTimer with half the event timer rounded down to 10 ms when it has
// one. Mapped bytes are those the mapped objects cover (dummies not), or every byte with allBytes.
NewFrame frameFromPdo(const CoPdo& pdo, const CanOpenFile& file, bool allBytes);
// The heartbeat row of a receive table: 0x700 + node, one byte, TimeOut 3 x the heartbeat time.
NewFrame heartbeatFrame(const CanOpenFile& file, int node);
// "Drive X TPDO1" (the PDO name alone when the file names no product).
std::string pdoFrameName(const CoPdo& pdo, const CanOpenFile& file);

// An object of the dictionary as the user reads it: "6040:00".
std::string coObjectText(uint16_t index, uint8_t sub);

// The PDOs as messages of the signal model: every mapped object but the dummies is a little-endian signal.
DbcMessage pdoMessage(const CoPdo& pdo, const CanOpenFile& file);
// The signal file a CANopen file gives for the report's signal sheet and the bus monitor: one message per
// PDO with a readable identifier; the PDOs' reasons and the file's warnings become warnings.
DbcFile canOpenSignals(const CanOpenFile& file, std::optional<int> node);

// True when a PDO's COB-ID or mapping uses $NODEID and the file gives no node ID (an EDS, not a DCF): a
// window asks for one before it reads the file's signals.
bool needsNodeId(const CanOpenFile& file);

// True for the file names a CANopen description has (.eds, .dcf, any case); a signal file with another
// name is read as a DBC.
bool looksLikeCanOpenName(const std::filesystem::path& file);
// Reads a DBC or a CANopen file (by name) into the signal model; `node` for a CANopen file (else the DCF's).
// Throws FileError as the readers do.
DbcFile readSignalFile(const std::filesystem::path& file, std::optional<int> node);

}  // namespace konfex

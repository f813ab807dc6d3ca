/*
 * Tests reading CANopen device descriptions, using an EDS of a drive and a DCF of an I/O device.
 * It first checks how value texts with $NODEID become numbers. It then checks how each PDO's
 * COB-ID, length, usability, SYNC need and event timer come out, and how mapped objects become
 * signals. Finally, the PDOs and a heartbeat are imported as rows of the receive and send frame
 * tables. Files that are not CANopen are refused, and junk input only produces warnings.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "core/candb/canopen.h"
#include "core/io/text.h"
#include "core/lang/messages.h"
#include "test_support.h"

namespace konfex {
namespace {

using Direction = CanFramesEditor::Direction;
using test::TempDir;
using test::writeText;

// A drive: TPDO1 with the predefined COB-ID and two objects, TPDO2 disabled, TPDO3 on SYNC, TPDO4 RTR only;
// RPDO1 with a dummy gap and an event timer.
constexpr std::string_view kDrive = R"([FileInfo]
FileName=drive.eds
[DeviceInfo]
VendorName=Maker
ProductName=Drive X
[1017]
ParameterName=Producer heartbeat time
ObjectType=0x7
DataType=0x0006
DefaultValue=100
[1400]
ParameterName=RPDO1 communication
ObjectType=0x9
SubNumber=6
[1400sub1]
ParameterName=COB-ID
DataType=0x0007
DefaultValue=0x200+$NODEID
[1400sub2]
DataType=0x0005
DefaultValue=255
[1400sub5]
DataType=0x0006
DefaultValue=105
[1600]
ObjectType=0x9
SubNumber=3
[1600sub0]
DataType=0x0005
DefaultValue=2
[1600sub1]
DataType=0x0007
DefaultValue=0x00050008
[1600SUB2]
DataType=0x0007
DefaultValue=0x60400010
[1800]
ParameterName=TPDO1 communication
ObjectType=0x9
SubNumber=6
[1800sub1]
DataType=0x0007
DefaultValue=$NODEID+0x180
[1800sub2]
DataType=0x0005
DefaultValue=0xFF
[1800sub5]
DataType=0x0006
DefaultValue=33
[1A00]
ObjectType=0x9
SubNumber=3
[1A00sub0]
DefaultValue=2
[1A00sub1]
DefaultValue=0x60410010
[1A00sub2]
DefaultValue=0x606C0020
[1801]
ObjectType=0x9
[1801sub1]
DefaultValue=0x80000280
[1A01]
ObjectType=0x9
[1A01sub0]
DefaultValue=1
[1A01sub1]
DefaultValue=0x60410010
[1802]
ObjectType=0x9
[1802sub1]
DefaultValue=$NODEID + 0x380
[1802sub2]
DefaultValue=1
[1A02]
ObjectType=0x9
[1A02sub0]
DefaultValue=1
[1A02sub1]
DefaultValue=0x60410010
[1803]
ObjectType=0x9
[1803sub1]
DefaultValue=0x480
[1803sub2]
DefaultValue=253
[1A03]
ObjectType=0x9
[1A03sub0]
DefaultValue=1
[1A03sub1]
DefaultValue=0x60410010
[6040]
ParameterName=Controlword
DataType=0x0006
[6041]
ParameterName=Statusword
DataType=0x0006
[606C]
ParameterName=Velocity actual value
DataType=0x0004
)";

// A DCF: node 5 commissioned, ParameterValue over DefaultValue, a 29-bit COB-ID, a CompactSubObj array
// mapped with a REAL32, a mapping that names a missing object, one that maps 72 bits, one whose count
// says more than it holds.
constexpr std::string_view kIo =
    "\xEF\xBB\xBF[DeviceInfo]\r\nProductName=IO\r\n; a comment\r\n"
    "[DeviceComissioning]\r\nNodeID=0x05\r\n"
    "[1800]\r\nObjectType=9\r\n[1800sub1]\r\nDefaultValue=$NODEID+0x180\r\n"
    "ParameterValue=0x20000185\r\n[1800sub5]\r\nDefaultValue=0\r\nParameterValue=20\r\n"
    "[1A00]\r\nObjectType=9\r\n[1A00sub0]\r\nDefaultValue=2\r\n"
    "[1A00sub1]\r\nDefaultValue=0x64010210\r\n[1A00sub2]\r\nDefaultValue=0x71000120\r\n"
    "[6401]\r\nParameterName=Analog input\r\nObjectType=8\r\nDataType=0x0003\r\n"
    "CompactSubObj=4\r\n[6401Name]\r\nNrOfEntries=1\r\n2=AI 2\r\n"
    "[7100]\r\nParameterName=Floats\r\nObjectType=8\r\nDataType=0x0008\r\n"
    "CompactSubObj=2\r\n"
    "[1801]\r\nObjectType=9\r\n[1801sub1]\r\nDefaultValue=0x285\r\n"
    "[1A01]\r\nObjectType=9\r\n[1A01sub0]\r\nDefaultValue=1\r\n"
    "[1A01sub1]\r\nDefaultValue=0x20000108\r\n"
    "[1802]\r\nObjectType=9\r\n[1802sub1]\r\nDefaultValue=0x385\r\n"
    "[1A02]\r\nObjectType=9\r\n[1A02sub0]\r\nDefaultValue=3\r\n"
    "[1A02sub1]\r\nDefaultValue=0x71000120\r\n[1A02sub2]\r\nDefaultValue=0x71000220\r\n"
    "[1A02sub3]\r\nDefaultValue=0x64010108\r\n"
    "[1803]\r\nObjectType=9\r\n[1803sub1]\r\nDefaultValue=0x485\r\n"
    "[1A03]\r\nObjectType=9\r\n[1A03sub0]\r\nDefaultValue=2\r\n"
    "[1A03sub1]\r\nDefaultValue=0x64010110\r\n"
    "this line is no statement\r\n";

// Linear search that returns the first PDO with the name, or nullptr. Callers assert non-null
// before dereferencing.
const CoPdo* pdoNamed(const std::vector<CoPdo>& pdos, std::string_view name) {
  for (const CoPdo& p : pdos)
    if (p.name == name) return &p;
  return nullptr;
}

// Numbers follow the rules of C literals: 0x or 0X for hex, and a leading 0 for octal, so "010" is
// 8 and "09" is refused. Surrounding blanks are ignored. $NODEID may stand on either side of a
// single +, in any letter case. Without a node, a $NODEID text gives no value and sets needsNode.
// Other operators, and sums of plain numbers, are refused.
TEST(CanOpen, ValuesAsFilesWriteThem) {
  struct Case {
    const char* text;
    std::optional<int> node;
    std::optional<int64_t> value;
    bool needsNode;
  };
  const Case cases[] = {
      {"42", {}, 42, false},
      {"0x1A", {}, 26, false},
      {"010", {}, 8, false},
      {"0", {}, 0, false},
      {"-5", {}, -5, false},
      {" 0X7fF ", {}, 0x7FF, false},
      {"$NODEID+0x180", 3, 0x183, false},
      {"0x180+$NODEID", 3, 0x183, false},
      {"$nodeid + 0x200", 127, 0x27F, false},
      {"$NODEID", 9, 9, false},
      {"$NODEID+0x180", {}, {}, true},
      {"0x18G", {}, {}, false},
      {"", {}, {}, false},
      {"$NODEID*2", 3, {}, false},
      {"1+2", {}, {}, false},
      {"09", {}, {}, false},
  };
  for (const Case& c : cases) {
    // Reset for each case, since coValue only ever sets the flag.
    bool needs = false;
    EXPECT_EQ(coValue(c.text, c.node, &needs), c.value) << c.text;
    EXPECT_EQ(needs, c.needsNode) << c.text;
  }
}

// Lengths are in bytes, from mapping entries whose low byte is the bit count. For example, TPDO1
// maps 0x10 + 0x20 = 48 bits, which is 6 bytes. In RPDO1, the 8-bit dummy plus the 16-bit
// controlword make 3 bytes. The DCF's TPDO3 maps 32 + 32 + 8 = 72 bits, so its length is 9 and it
// is unusable.
TEST(CanOpen, PdosOfSmallFiles) {
  struct Case {
    std::string_view file;
    std::optional<int> node;
    const char* pdo;
    uint32_t id;
    bool extended;
    int length;
    bool usable;
    std::string_view reason;  // message key when not usable
    bool needsSync;
    std::optional<int64_t> timer;
  };
  const CanOpenFile drive = readCanOpen(kDrive);
  const CanOpenFile io = readCanOpen(decodeTextFile(kIo));
  const Case cases[] = {
      {kDrive, 2, "TPDO1", 0x182, false, 6, true, {}, false, 33},  // predefined COB-ID, $NODEID first
      {kDrive, 2, "TPDO2", 0x280, false, 2, false, msg::kCoNotValid, false, {}},
      {kDrive, 2, "TPDO3", 0x382, false, 2, true, {}, true, {}},  // SYNC-driven, "$NODEID + x"
      {kDrive, 2, "TPDO4", 0x480, false, 2, false, msg::kCoRtrOnly, false, {}},
      {kDrive, 2, "RPDO1", 0x202, false, 3, true, {}, false, 105},  // a dummy byte, then the controlword
      {kDrive, {}, "TPDO1", 0, false, 6, false, msg::kCoNeedsNode, false, 33},
      {{}, {}, "TPDO1", 0x185, true, 6, true, {}, false, 20},  // DCF: ParameterValue, 29 bits, CompactSubObj
      {{}, {}, "TPDO2", 0x285, false, 1, false, msg::kCoMissingObject, false, {}},
      {{}, {}, "TPDO3", 0x385, false, 9, false, msg::kCoTooManyBits, false, {}},
      {{}, {}, "TPDO4", 0x485, false, 2, false, msg::kCoCountMismatch, false, {}},
  };
  for (const Case& c : cases) {
    // An empty file field selects the DCF, which uses its own commissioned node instead of the
    // case's node.
    const CanOpenFile& file = c.file.empty() ? io : drive;
    const auto pdos = canOpenPdos(file, c.file.empty() ? file.nodeId : c.node);
    const CoPdo* p = pdoNamed(pdos, c.pdo);
    ASSERT_NE(p, nullptr) << c.pdo;
    const std::string what = std::string(c.pdo) + (c.file.empty() ? " of the DCF" : " of the EDS");
    // Without a node, the COB-ID cannot be computed, so its ID and format are not checked.
    if (c.usable || c.reason != msg::kCoNeedsNode) {
      EXPECT_EQ(p->id, c.id) << what;
      EXPECT_EQ(p->extended, c.extended) << what;
    }
    EXPECT_EQ(p->length, c.length) << what;
    EXPECT_EQ(p->usable, c.usable) << what;
    // A usable PDO has no reason and compares as an empty key.
    EXPECT_EQ(p->reason ? p->reason->key : std::string_view(), c.reason) << what;
    EXPECT_EQ(p->needsSync, c.needsSync) << what;
    EXPECT_EQ(p->eventTimerMs, c.timer) << what;
  }
  EXPECT_EQ(drive.productName, "Drive X");
  EXPECT_EQ(io.nodeId, 5);
  ASSERT_EQ(io.warnings.size(), 1u);
  // The statement-less line at the end of the DCF is skipped with a warning that gives its line
  // number. The comment line gives no warning.
  EXPECT_EQ(noteText(io.warnings[0]), "Line 69: not a section, a key = value line or a comment; skipped");
}

TEST(CanOpen, SignalsFromMappedObjects) {
  const CanOpenFile io = readCanOpen(decodeTextFile(kIo));
  const auto pdos = canOpenPdos(io, io.nodeId);
  // The message is named after the product name followed by the PDO name.
  const DbcMessage m = pdoMessage(*pdoNamed(pdos, "TPDO1"), io);
  EXPECT_EQ(m.name, "IO TPDO1");
  ASSERT_EQ(m.signalList.size(), 2u);
  EXPECT_EQ(m.signalList[0].name, "AI 2");  // the CompactSubObj name section
  EXPECT_EQ(m.signalList[1].name, "Floats 1");
  // AI 2 = -2 (INTEGER16), then 1.5f as a REAL32, little-endian.
  uint8_t data[6] = {0xFE, 0xFF};
  const float f = 1.5f;
  std::memcpy(data + 2, &f, 4);
  EXPECT_EQ(decodeSignal(m.signalList[0], data), -2.0);
  EXPECT_EQ(decodeSignal(m.signalList[1], data), 1.5);

  // The dummy entry takes its bits but gives no signal.
  const CanOpenFile drive = readCanOpen(kDrive);
  // The dummy entry fills the first byte, so the controlword starts at bit 8. It occupies bytes 2
  // and 3, counting from 1.
  const DbcMessage r = pdoMessage(*pdoNamed(canOpenPdos(drive, 1), "RPDO1"), drive);
  ASSERT_EQ(r.signalList.size(), 1u);
  EXPECT_EQ(r.signalList[0].name, "Controlword");
  EXPECT_EQ(r.signalList[0].startBit, 8);
  EXPECT_EQ(r.signalList[0].bytes, (std::vector<int>{2, 3}));
}

// Each direction builds its own table with one row that already holds positions 0 and 1, so
// imported positions start at 2.
TEST(CanOpen, ImportIntoBothTables) {
  const CanOpenFile drive = readCanOpen(kDrive);
  const auto pdos = canOpenPdos(drive, 2);
  for (const Direction direction : {Direction::Receive, Direction::Send}) {
    CanFramesEditor table(direction);
    // Positions 0-1 are taken by a row already in the list.
    table.grid().setCell(1, CanFramesEditor::kCobId, "0x7FF");
    table.grid().setCell(1, CanFramesEditor::kType, "2.0A (11 bits)");
    table.grid().setCell(1, table.byteColumn(1), "0");
    table.grid().setCell(1, table.byteColumn(2), "1");
    std::vector<NewFrame> frames;
    for (const CoPdo& p : pdos)
      if (p.transmit == (direction == Direction::Receive)) frames.push_back(frameFromPdo(p, drive, false));
    // The heartbeat frame is added only on the receive side. Its ID is 0x700 plus node 2, and it
    // takes the next free position, 10.
    if (direction == Direction::Receive) frames.push_back(heartbeatFrame(drive, 2));
    const ImportResult result = importFrames(table, frames, 0);
    ASSERT_FALSE(result.error);
    std::vector<std::string> rows;
    for (const RowWrite& w : result.rows) {
      std::string line;
      // Joins each row's cell texts with "|" so a whole row compares as one string.
      for (const std::string& t : w.texts) line += (line.empty() ? "" : "|") + t;
      rows.push_back(line);
    }
    if (direction == Direction::Receive) {
      // TimeOut 3 x 33 ms rounded up to 10 ms; SYNC-driven TPDO3 without a timer; heartbeat 3 x 100 ms.
      EXPECT_EQ(rows, (std::vector<std::string>{
                          "Y|0x182|2.0A (11 bits)|6|100|2|3|4|5|6|7|||Drive X TPDO1",
                          "Y|0x382|2.0A (11 bits)|2|0|8|9|||||||Drive X TPDO3",
                          "Y|0x702|2.0A (11 bits)|1|300|10||||||||Drive X Heartbeat",
                      }));
      // TPDO2 and TPDO4 are skipped in PDO order, each with the reason it is unusable.
      ASSERT_EQ(result.skipped.size(), 2u);
      EXPECT_EQ(result.skipped[0].reason.key, msg::kCoNotValid);
      EXPECT_EQ(result.skipped[1].reason.key, msg::kCoRtrOnly);
    } else {
      // OnChange and OnTimer at half of 105 ms, rounded down to 10 ms; the dummy byte gets no position.
      EXPECT_EQ(rows, (std::vector<std::string>{"Y|0x202|2.0A (11 bits)|3|Y|N|Y|50|None|2|3||||||Drive X RPDO1"}));
    }
  }
}

// An EtherNet/IP EDS is refused with its own reason key, while an EDS holding only DeviceInfo is
// refused plainly. A directory fails as a FileError instead of being parsed.
TEST(CanOpen, RefusesWhatIsNoCanOpenFile) {
  TempDir dir;
  const auto write = [&](const char* name, std::string_view text) {
    const auto path = dir.path() / name;
    writeText(path, text);
    return path;
  };
  const auto enip = write("adapter.eds", "[File]\nDescText = \"An adapter\";\n[Device]\nVendCode = 1;\n");
  try {
    readCanOpenFile(enip);
    FAIL() << "an EtherNet/IP EDS file was read";
  } catch (const CanOpenRefusal& e) {
    EXPECT_EQ(e.note().key, msg::kCoIsEnipEds);
  }
  EXPECT_THROW(readCanOpenFile(write("empty.eds", "[DeviceInfo]\nProductName=X\n")), CanOpenRefusal);
  EXPECT_THROW(readCanOpenFile(dir.path()), FileError);
  EXPECT_EQ(descriptionKind(kDrive), DescriptionKind::CanOpen);
  // Binary and truncated input: warnings, never a crash.
  std::string junk(4096, '\0');
  // Fills the buffer with a repeating byte pattern, then appends a truncated copy of the drive
  // EDS.
  for (size_t i = 0; i < junk.size(); ++i) junk[i] = static_cast<char>(i * 37 % 251);
  const CanOpenFile read = readCanOpen(junk + std::string(kDrive.substr(0, 700)));
  EXPECT_FALSE(read.warnings.empty());
  // Even a partial read must still allow PDO extraction without throwing.
  EXPECT_NO_THROW(canOpenPdos(read, 1));
}

TEST(CanOpen, SignalFileByName) {
  TempDir dir;
  const auto path = dir.path() / "drive.EDS";
  writeText(path, kDrive);
  // The upper-case ".EDS" extension is still read as a CANopen file, with node 4. TPDO1 and TPDO3
  // take the node, giving 0x184 and 0x384, while TPDO2 and TPDO4 keep their fixed COB-IDs. Every
  // PDO is listed, including the unusable ones, and no heartbeat message appears.
  const DbcFile signalFile = readSignalFile(path, 4);
  std::vector<std::string> names;
  for (const DbcMessage& m : signalFile.messages) names.push_back(m.name + "@" + cobIdText(m.id));
  EXPECT_EQ(names, (std::vector<std::string>{"Drive X TPDO1@0x184", "Drive X TPDO2@0x280", "Drive X TPDO3@0x384",
                                             "Drive X TPDO4@0x480", "Drive X RPDO1@0x204"}));
}

}  // namespace
}  // namespace konfex

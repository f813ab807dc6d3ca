/*
 * Checks compileImage, which builds the bank image from a project's ParGen, connection, receive
 * and send files, and writeImage, which saves that image to disk. The ImageTest fixture writes
 * each project file inside its root element and slices the compiled image. Frame records start at
 * offset 0, the parameter block at kParamBlockOffset and connection records at
 * kConnectionTableOffset, each record kRecordSize bytes. Tests compare these slices with hex
 * strings in which multi-byte numbers are little-endian: 90D00300 is 0x0003D090, which is 250000.
 * They also check counters, the checksum, overflow counts and error reporting.
 */
#include "core/image/bank_image.h"

#include <gtest/gtest.h>

#include "core/io/xml.h"
#include "test_support.h"

namespace konfex {
namespace {

namespace fs = std::filesystem;
using test::hexBytes;
using test::sameBytes;
using test::TempDir;
using test::writeText;

// A configuration folder with a bin folder and whichever project files a test writes.
class ImageTest : public ::testing::Test {
 protected:
  // The bin folder is made up front because writeImage needs it; the last test removes it to see
  // the write fail.
  ImageTest() { fs::create_directories(dir_ / "bin"); }
  // Built on each call from the temporary folder, so every helper writes where compileImage reads.
  ProjectPaths paths() const { return ProjectPaths::in(dir_.path()); }
  void parGen(const std::string& children) { writeText(paths().parGen, "<Par_Gen>" + children + "</Par_Gen>"); }
  void connections(const std::string& rows) {
    writeText(paths().connections, "<EtherNetIP_Master_Access>" + rows + "</EtherNetIP_Master_Access>");
  }
  void receive(const std::string& rows) {
    writeText(paths().receiveFrames, "<Receive_Frames>" + rows + "</Receive_Frames>");
  }
  void send(const std::string& rows) {
    writeText(paths().sendFrames, "<Transmit_Frames>" + rows + "</Transmit_Frames>");
  }

  // Views into r.image, valid only while r lives; the other slicers add their table's base offset.
  static std::span<const uint8_t> at(const CompileResult& r, size_t offset, size_t length) {
    return std::span<const uint8_t>(r.image).subspan(offset, length);
  }
  static std::span<const uint8_t> block(const CompileResult& r, size_t offset, size_t length) {
    return at(r, kParamBlockOffset + offset, length);
  }
  // The frame table starts at image offset 0, so record n is at n * kRecordSize.
  static std::span<const uint8_t> frame(const CompileResult& r, size_t n) {
    return at(r, n * kRecordSize, kRecordSize);
  }
  static std::span<const uint8_t> connection(const CompileResult& r, size_t n) {
    return at(r, kConnectionTableOffset + n * kRecordSize, kRecordSize);
  }

  TempDir dir_;
};

// A record holding no frame: the first 16 bytes are zero, and the last 16, which hold the eight
// 16-bit positions, are all 0xFF.
const std::vector<uint8_t> kClearedFrame =
    hexBytes("00000000 00000000 00000000 00000000 FFFFFFFF FFFFFFFF FFFFFFFF FFFFFFFF");

TEST_F(ImageTest, WithoutProjectFilesTheImageHoldsDefaults) {
  const CompileResult r = compileImage(paths());
  // 35136 bytes is the whole image, kImageSize, as the write test below also checks.
  EXPECT_EQ(r.image.size(), 35136u);
  for (size_t n = 0; n < kFrameRecordCount; ++n) ASSERT_TRUE(sameBytes(frame(r, n), kClearedFrame)) << "record " << n;

  // Every byte of the block is expected to be zero except the fields written by put.
  std::vector<uint8_t> expected(kParamBlockSize, 0);
  const auto put = [&](size_t offset, std::string_view hex) {
    const auto bytes = hexBytes(hex);
    std::copy(bytes.begin(), bytes.end(), expected.begin() + static_cast<ptrdiff_t>(offset));
  };
  put(0x000, "90D00300");                    // 250000 bit/s
  put(0x00C, "80250000");                    // 9600
  // IP bytes are stored in address order, not as a little-endian number: C0 A8 02 CD is
  // 192.168.2.205.
  put(0x028, "C0A802CD FFFFFF00 FFFFFFFF");  // 192.168.2.205 / 255.255.255.0 / no gateway
  put(0x034, "1027 1127 1127");              // 10000, 10001, 10001
  put(0x03C, "80250000");
  // 00 00 06 00 read little-endian is 0x00060000.
  put(0x0C8, "00000600");  // frame table at 0x60000
  put(0x27C, "00880600");  // connection table at 0x68800
  put(0x7FC, "180D0000");  // checksum 3352
  EXPECT_TRUE(sameBytes(block(r, 0, kParamBlockSize), expected));
  EXPECT_EQ(r.checksum, 3352u);
  // 320 bytes is 10 records of 32: the whole 10-row connection table stays zero.
  EXPECT_TRUE(sameBytes(at(r, kConnectionTableOffset, 320), std::vector<uint8_t>(320, 0)));
  EXPECT_EQ(r.frameRecords + r.connectionRecords + r.inputTotal + r.outputTotal, 0u);
}

TEST_F(ImageTest, ParameterBlockFollowsParGen) {
  // An empty Par_Gen element gives different defaults from a missing file: 1000000 bit/s and
  // 192.168.0.5.
  parGen("");
  CompileResult r = compileImage(paths());
  EXPECT_TRUE(sameBytes(block(r, 0, 4), hexBytes("40420F00")));  // 1000000
  EXPECT_TRUE(sameBytes(block(r, 0x028, 12), hexBytes("C0A80005 FFFFFF00 FFFFFFFF")));
  EXPECT_TRUE(sameBytes(block(r, 0x130, 12), hexBytes("C0A80005 FFFFFF00 FFFFFFFF")));
  EXPECT_EQ(r.checksum, 5090u);

  parGen(
      "<EtherNetIP_Master_IP1>10</EtherNetIP_Master_IP1><EtherNetIP_Master_IP4>300</EtherNetIP_Master_IP4>"
      "<EtherNetIP_Master_GAT1>10</EtherNetIP_Master_GAT1><EtherNetIP_Master_GAT2>0</EtherNetIP_Master_GAT2>"
      "<EtherNetIP_Master_GAT3>0x0</EtherNetIP_Master_GAT3><EtherNetIP_Master_GAT4>1</EtherNetIP_Master_GAT4>"
      "<EtherNetIP_Master_SM4>abc</EtherNetIP_Master_SM4>"
      "<EtherNetIP_Master_EN_GAT>1</EtherNetIP_Master_EN_GAT><CAN_BAUDRATE>3</CAN_BAUDRATE>");
  r = compileImage(paths());
  EXPECT_TRUE(sameBytes(block(r, 0, 4), hexBytes("24F40000")));                         // 62500
  EXPECT_TRUE(sameBytes(block(r, 0x028, 12), hexBytes("0AA8002C FFFFFF00 0A000001")));  // 300 stores 44
  // The block at 0x130 holds a copy of the address, mask and gateway at 0x028.
  EXPECT_TRUE(sameBytes(block(r, 0x130, 12), block(r, 0x028, 12)));

  // Only the exact text 1 enables the gateway; a leading space or "true" leaves it FF FF FF FF.
  for (const char* enable : {"0", " 1", "true"}) {
    parGen(std::string("<EtherNetIP_Master_GAT1>10</EtherNetIP_Master_GAT1><EtherNetIP_Master_EN_GAT>") + enable +
           "</EtherNetIP_Master_EN_GAT>");
    r = compileImage(paths());
    EXPECT_TRUE(sameBytes(block(r, 0x030, 4), hexBytes("FFFFFFFF"))) << enable;
    EXPECT_TRUE(sameBytes(block(r, 0x138, 4), hexBytes("FFFFFFFF"))) << enable;
  }
  // Baud indexes 0 to 8 pick a rate; 10, -1 and non-numbers fall back to 1000000, the same rate as
  // index 9.
  for (const auto& [text, rate] : std::vector<std::pair<std::string, uint32_t>>{
           {"0", 10000}, {"8", 800000}, {"9", 1000000}, {"10", 1000000}, {"-1", 1000000}, {"abc", 1000000}}) {
    parGen("<CAN_BAUDRATE>" + text + "</CAN_BAUDRATE>");
    EXPECT_EQ(readU32(compileImage(paths()).image, kParamBlockOffset), rate) << text;
  }
  // A comment before the root: the first top-level node has no elements, so every field takes its default.
  writeText(paths().parGen, "<!-- note --><Par_Gen><CAN_BAUDRATE>3</CAN_BAUDRATE></Par_Gen>");
  // 5090 is the checksum of an empty Par_Gen, showing that the baud rate of 3 was not read.
  EXPECT_EQ(compileImage(paths()).checksum, 5090u);
}

TEST_F(ImageTest, ConnectionRecordsComeFromEnabledRows) {
  // Connections take Enable of Y in either case with spaces trimmed ("Y", " y "), so there are
  // three records; N, Yes and a missing Enable are skipped.
  connections(
      "<row Enable=\"Y\" IP_Address=\"192.168.0.20\" Start_Input=\"0\" Num_Input=\"10\" Start_Output=\"2\" "
      "Num_Output=\"8\" Time_Poll=\"100\" Instance_T_O=\"1\" Connection_Point_T_O=\"100\" Instance_O_T=\"1\" "
      "Connection_Point_O_T=\"101\" Dim_Header_T_O=\"Default\" Dim_Header_O_T=\"Default\" Mnemonic=\"Drive\"/>"
      "<row Enable=\"N\" IP_Address=\"10.0.0.2\" Num_Input=\"99\"/>"
      "<row Enable=\" y \" IP_Address=\"10.0.0.3\" Num_Input=\"0\" Num_Output=\"4\" Dim_Header_T_O=\"7\" "
      "Dim_Header_O_T=\"7\"/>"
      "<row Enable=\"Y\" Num_Input=\"6\" Dim_Header_T_O=\"9\" Dim_Header_O_T=\"junk\"/>"
      "<row Enable=\"Yes\" IP_Address=\"10.0.0.5\"/><row IP_Address=\"10.0.0.6\"/>");
  // Each record holds the address, then 16-bit start, count and running offset for input and then
  // for output, the instance and connection point for T>O and O>T, a 32-bit poll time (1000 when
  // missing) and a header byte.
  const CompileResult r = compileImage(paths());
  EXPECT_EQ(r.connectionRecords, 3u);
  // The header byte is the T>O size in bits 0 to 2 plus the O>T size shifted left by 3: Default
  // and Default give 0x20, 7 and 7 give 7 + 56 = 0x3F, 1 and 4 give 1 + 32 = 0x21.
  EXPECT_TRUE(sameBytes(connection(r, 0), hexBytes("C0A80014 0000 0A00 0000 0200 0800 0000 0100 6400 0100 6500 "
                                                   "64000000 20000000")));
  // Input offsets are running totals: 0, 10, 10; header sizes 7 and 7 give 0x3F.
  EXPECT_TRUE(sameBytes(connection(r, 1), hexBytes("0A000003 0000 0000 0A00 0000 0400 0800 0100 6400 0100 6500 "
                                                   "E8030000 3F000000")));
  // No IP_Address: FF FF FF FF; header 9 keeps its low 3 bits (1), an invalid O>T text gives 4.
  EXPECT_TRUE(sameBytes(connection(r, 2), hexBytes("FFFFFFFF 0000 0600 0A00 0000 0000 0C00 0100 6400 0100 6500 "
                                                   "E8030000 21000000")));
  // Only three rows were compiled, so record 3 stays zero.
  EXPECT_TRUE(sameBytes(connection(r, 3), std::vector<uint8_t>(32, 0)));
  EXPECT_EQ(readU32(r.image, kParamBlockOffset + block::kConnectionCount), 3u);
  // Totals add every compiled row: inputs 10 + 0 + 6 = 16, outputs 8 + 4 + 0 = 12.
  EXPECT_EQ(readU32(r.image, kParamBlockOffset + block::kInputTotal), 16u);
  EXPECT_EQ(readU32(r.image, kParamBlockOffset + block::kOutputTotal), 12u);
}

TEST_F(ImageTest, AnEmptyAddressNeverTakesBytesOfAnEarlierRow) {
  // The second row's empty address gives zeros, unlike a missing address, which gives FF FF FF FF.
  connections("<row Enable=\"Y\" IP_Address=\"192.168.0.20\"/><row Enable=\"Y\" IP_Address=\"\"/>");
  const CompileResult r = compileImage(paths());
  EXPECT_TRUE(sameBytes(connection(r, 1).first(4), hexBytes("00000000")));
}

TEST_F(ImageTest, RowsBeyondTheTablesAreIgnoredAndCounted) {
  std::string conn;
  // 13 enabled rows against a 10-record table: 10 are compiled and 3 are counted as ignored.
  for (int i = 0; i < 13; ++i) conn += "<row Enable=\"Y\" IP_Address=\"10.0.0." + std::to_string(i) + "\"/>";
  connections(conn);
  std::string rows;
  // 600 receive plus 600 send rows share 1024 frame records: all receive rows fit, then 424 send
  // rows, leaving 1200 - 1024 = 176 ignored.
  for (int i = 0; i < 600; ++i) rows += "<row COBID=\"" + std::to_string(i) + "\" Dim=\"1\"/>";
  receive(rows);
  send(rows);
  const CompileResult r = compileImage(paths());
  EXPECT_EQ(r.connectionRecords, 10u);
  EXPECT_EQ(r.ignoredConnectionRows, 3u);
  EXPECT_EQ(r.frameRecords, 1024u);
  EXPECT_EQ(r.ignoredFrameRows, 176u);
  EXPECT_EQ(readU32(r.image, kParamBlockOffset + block::kFrameCount), 1024u);
  // COBIDs start at 0, so send row 424 holds 423.
  EXPECT_EQ(readU32(frame(r, 1023), 0), 423u) << "the last record is send row 424";
  EXPECT_EQ(r.checksum,
            paramBlockChecksum(std::span<const uint8_t>(r.image).subspan(kParamBlockOffset).first<kParamBlockSize>()));
}

TEST_F(ImageTest, AnInstructionAmongRowsIsARowAsACommentIs) {
  // The node becomes a row among the receive rows and the first send row, so there are 3 + 2 = 5
  // records either way; identical images show a comment and an instruction are treated alike.
  const auto compileWith = [&](const std::string& node) {
    receive("<row COBID=\"1\" Dim=\"1\"/>" + node + "<row COBID=\"2\" Dim=\"1\"/>");
    send(node + "<row COBID=\"3\" Dim=\"1\"/>");
    return compileImage(paths());
  };
  const CompileResult withComment = compileWith("<!-- note -->");
  const CompileResult withInstruction = compileWith("<?note?>");
  EXPECT_EQ(withInstruction.frameRecords, 5u);
  EXPECT_TRUE(sameBytes(withInstruction.image, withComment.image));
}

TEST_F(ImageTest, FrameRecordsFollowReceiveThenSendRows) {
  // Frames take Enable of exactly Y or no Enable at all: the N row and the lower-case y row are
  // skipped, leaving receive rows 1 and 4 and both send rows.
  receive(
      "<row Enable=\"Y\" COBID=\"0x123\" CAN_Type=\"2.0A (11 bits)\" Dim=\"2\" TimeOut=\"500\" Byte1=\"10\" "
      "Byte2=\"11\" Byte3=\"12\" Mnemonic=\"x\"/>"
      "<row Enable=\"N\" COBID=\"1\"/>"
      "<row Enable=\"y\" COBID=\"2\"/>"
      "<row COBID=\"3\" Byte1=\"None\" Byte2=\"\" Byte8=\"1499\"/>");
  send(
      "<row Enable=\"Y\" COBID=\"0x1FFFFFFF\" CAN_Type=\" 2.0B (29 bits) \" Dim=\"0\" OnChange=\"Y\" OnTimer=\"Y\" "
      "Time=\"250\" TimeOut=\"9\" Byte1=\"1\"/>"
      "<row Enable=\"Y\" COBID=\"0x10\" Dim=\"300\" OnChange=\"y\" OnCMD=\"Y\" Byte1=\"0x20\"/>");
  const CompileResult r = compileImage(paths());
  EXPECT_EQ(r.frameRecords, 4u);
  // Dim 2 reads only Byte1 and Byte2 (0A00, 0B00); Byte3 lies beyond the length and stays FFFF;
  // TimeOut 500 is F4010000.
  EXPECT_TRUE(sameBytes(frame(r, 0), hexBytes("23010000 00000000 F4010000 00 00 02 00 0A00 0B00 FFFF FFFF FFFF FFFF "
                                              "FFFF FFFF")));
  // No Enable: taken; no Dim: length 8 and every position as read.
  EXPECT_TRUE(sameBytes(frame(r, 1), hexBytes("03000000 00000000 00000000 00 00 08 00 FFFF FFFF FFFF FFFF FFFF FFFF "
                                              "FFFF DB05")));
  // Length 0 leaves all positions unused; bit 31 marks the 29-bit identifier; the timeout is not read.
  EXPECT_TRUE(sameBytes(frame(r, 2), hexBytes("FFFFFF9F FA000000 00000000 00 07 00 00 FFFF FFFF FFFF FFFF FFFF FFFF "
                                              "FFFF FFFF")));
  // Length 300 keeps its low 8 bits (44); only exact "Y" sets a flag.
  EXPECT_TRUE(sameBytes(frame(r, 3), hexBytes("10000000 00000000 00000000 00 01 2C 00 2000 FFFF FFFF FFFF FFFF FFFF "
                                              "FFFF FFFF")));
  // Records after the last frame stay cleared.
  EXPECT_TRUE(sameBytes(frame(r, 4), kClearedFrame));
  EXPECT_EQ(readU32(r.image, kParamBlockOffset + block::kFrameCount), 4u);
}

TEST_F(ImageTest, SendFramesStartAtRecordZeroWithoutAReceiveFile) {
  send("<row COBID=\"7\" Dim=\"1\"/>");
  const CompileResult r = compileImage(paths());
  // With no receive file the send row takes record 0, and byte 13 marks the record as a send
  // frame.
  EXPECT_EQ(readU32(frame(r, 0), 0), 7u);
  EXPECT_EQ(frame(r, 0)[13], kSendFrame);
}

TEST_F(ImageTest, MalformedXmlStopsTheCompileWithItsPosition) {
  receive("<row COBID=\"1\"/>");
  writeText(paths().sendFrames, "<Transmit_Frames>\n  <row COBID=\"1\">\n</Transmit_Frames>");
  try {
    compileImage(paths());
    FAIL() << "expected an XmlError";
  } catch (const XmlError& e) {
    const std::string what = e.what();
    EXPECT_NE(what.find("CAN_Send_Frames.xml"), std::string::npos) << what;
    EXPECT_NE(what.find("line 3"), std::string::npos) << what;
  }
}

TEST_F(ImageTest, WritingIsRepeatableAtomicAndReplacesLongerFiles) {
  parGen("<CAN_BAUDRATE>5</CAN_BAUDRATE>");
  // A longer file at the target must be replaced entirely, leaving exactly kImageSize bytes.
  writeText(paths().bankImage, std::string(50000, 'x'));
  writeImage(paths().bankImage, compileImage(paths()).image);
  const std::string first = test::readText(paths().bankImage);
  EXPECT_EQ(first.size(), kImageSize);
  writeImage(paths().bankImage, compileImage(paths()).image);
  EXPECT_EQ(test::readText(paths().bankImage), first);
  // Only bank.bin remains in bin, so no temporary file is left behind by the write.
  EXPECT_EQ(test::fileNames(dir_ / "bin"), std::vector<std::string>{"bank.bin"});

  fs::remove_all(dir_ / "bin");
  // With bin gone the write throws FileError and does not create the folder itself.
  EXPECT_THROW(writeImage(paths().bankImage, compileImage(paths()).image), FileError);
  EXPECT_FALSE(fs::exists(dir_ / "bin"));
}

}  // namespace
}  // namespace konfex

/*
 * Tests diffImages by compiling a small project from XML text, changing one piece of text,
 * compiling again and comparing the two bank images. baseProject supplies the four project texts,
 * compiled turns them into image bytes through compileImage, and summary flattens the resulting
 * ConfigDiff into one line per difference, so each case can state its whole expected outcome as a
 * single string. Cases cover the parameter block, the connection table, receive and send frames,
 * reordered rows, loading a diff side from a folder or an image file, and bytes edited by hand
 * inside an image.
 */
#include "core/report/diff.h"

#include <gtest/gtest.h>

#include "core/image/bank_image.h"
#include "core/io/xml.h"
#include "test_support.h"

namespace konfex::test {
namespace {

namespace fs = std::filesystem;

const char* kParGen =
    "<Par_Gen><EtherNetIP_Master_IP1>192</EtherNetIP_Master_IP1><EtherNetIP_Master_IP2>168</EtherNetIP_Master_IP2>"
    "<EtherNetIP_Master_IP3>0</EtherNetIP_Master_IP3><EtherNetIP_Master_IP4>5</EtherNetIP_Master_IP4>"
    "<EtherNetIP_Master_SM1>255</EtherNetIP_Master_SM1><EtherNetIP_Master_SM2>255</EtherNetIP_Master_SM2>"
    "<EtherNetIP_Master_SM3>255</EtherNetIP_Master_SM3><EtherNetIP_Master_SM4>0</EtherNetIP_Master_SM4>"
    "<EtherNetIP_Master_GAT1>192</EtherNetIP_Master_GAT1><EtherNetIP_Master_GAT2>168</EtherNetIP_Master_GAT2>"
    "<EtherNetIP_Master_GAT3>0</EtherNetIP_Master_GAT3><EtherNetIP_Master_GAT4>1</EtherNetIP_Master_GAT4>"
    "<EtherNetIP_Master_EN_GAT>1</EtherNetIP_Master_EN_GAT><EtherNetIP_Master_Port>44818</EtherNetIP_Master_Port>"
    "<CAN_BAUDRATE>7</CAN_BAUDRATE></Par_Gen>";

// Builds one enabled connection row where only the address and mnemonic vary; every row asks for 8
// input and 4 output bytes, which is why the second row's offsets in the expectations start at 8
// and 4.
std::string connection(const char* ip, const char* mnemonic) {
  return std::string("<row Enable=\"Y\" IP_Address=\"") + ip +
         "\" Start_Input=\"0\" Num_Input=\"8\" Start_Output=\"2\" Num_Output=\"4\" Time_Poll=\"100\" "
         "Instance_T_O=\"1\" Connection_Point_T_O=\"100\" Instance_O_T=\"1\" Connection_Point_O_T=\"101\" "
         "Dim_Header_T_O=\"Default\" Dim_Header_O_T=\"Default\" Mnemonic=\"" +
         mnemonic + "\"/>";
}

// Two connections, two receive frames and one send frame; frame 0x182 has Dim 2, so its empty
// Byte3 lies beyond its length, and the send frame's Byte2 is "None".
ProjectTexts baseProject() {
  ProjectTexts p;
  p.parGen = kParGen;
  p.connections = "<EtherNetIP_Master_Access>" + connection("192.168.0.20", "first") +
                  connection("192.168.0.21", "second") + "</EtherNetIP_Master_Access>";
  // Frame 0x183 carries a mnemonic but is otherwise minimal, so the "a frame listed twice" case
  // can copy its attributes to make a duplicate.
  p.receiveFrames =
      "<Receive_Frames>"
      "<row Enable=\"Y\" COBID=\"0x182\" CAN_Type=\"2.0A (11 bits)\" Dim=\"2\" TimeOut=\"500\" Byte1=\"10\" "
      "Byte2=\"11\" Byte3=\"\" Mnemonic=\"a\"/>"
      "<row Enable=\"Y\" COBID=\"0x183\" CAN_Type=\"2.0A (11 bits)\" Dim=\"1\" TimeOut=\"0\" Byte1=\"12\" "
      "Mnemonic=\"b\"/>"
      "</Receive_Frames>";
  p.sendFrames =
      "<Transmit_Frames>"
      "<row Enable=\"Y\" COBID=\"0x18FF0001\" CAN_Type=\"2.0B (29 bits)\" Dim=\"2\" OnChange=\"Y\" OnCMD=\"N\" "
      "OnTimer=\"Y\" Time=\"100\" Byte1=\"10\" Byte2=\"None\" Mnemonic=\"c\"/>"
      "</Transmit_Frames>";
  return p;
}

// Compiles the texts as a project rooted at "/project" and copies the image into a byte vector so
// tests can edit individual bytes before diffing.
std::vector<uint8_t> compiled(const ProjectTexts& texts) {
  const CompileResult r = compileImage(texts, ProjectPaths::in("/project"));
  return {r.image.begin(), r.image.end()};
}

// One line per difference: "P field old>new", "C+key", "C-key", "C~key field old>new ..." (R receive, S send).
std::string summary(const ConfigDiff& d) {
  // Parameter changes come first, then the connection, receive and send tables in that fixed
  // order, which the multi-line expectations depend on.
  std::string out;
  for (const FieldChange& c : d.parameters) out += "P " + c.field + " " + c.before + ">" + c.after + "\n";
  const auto table = [&out](char letter, const TableDiff& t) {
    // Joins the record's key fields with "/" and cuts the field named "format" to four characters,
    // so a key of 0x182 with format "2.0A (11 bits)" prints as "0x182/2.0A".
    const auto key = [](const RecordDiff& r) {
      std::string k;
      for (const auto& [name, value] : r.key)
        k += (k.empty() ? "" : "/") + (name == "format" ? value.substr(0, 4) : value);
      return k;
    };
    // Within a table, removals are listed before additions and then changes, so a changed key
    // reads as "C-old" followed by "C+new".
    for (const RecordDiff& r : t.removed) out += std::string(1, letter) + "-" + key(r) + "\n";
    for (const RecordDiff& r : t.added) out += std::string(1, letter) + "+" + key(r) + "\n";
    for (const RecordDiff& r : t.changed) {
      out += std::string(1, letter) + "~" + key(r);
      // Every field change of one record goes on the same line, in the order the diff lists them,
      // for example "dim 2>1 byte2 11>None".
      for (const FieldChange& c : r.changes) out += " " + c.field + " " + c.before + ">" + c.after;
      out += "\n";
    }
  };
  table('C', d.connections);
  table('R', d.receiveFrames);
  table('S', d.sendFrames);
  return out;
}

// Each case edits one spot in one file and checks the exact set of differences the compiled images
// show; edits that leave the image unchanged, such as the port, a mnemonic, OnCMD or a byte beyond
// Dim, must give an empty summary.
TEST(ConfigDiffTest, EachChangeAsTheGatewayWouldSeeIt) {
  enum File { ParGen, Connections, Receive, Send };
  struct Case {
    const char* name;
    File file;
    std::string from, to;  // the first `from` in the file becomes `to`
    const char* expected;
  };
  const Case cases[] = {
      {"IP address", ParGen, "<EtherNetIP_Master_IP4>5<", "<EtherNetIP_Master_IP4>6<",
       "P ipAddress 192.168.0.5>192.168.0.6\n"},
      {"subnet mask", ParGen, "<EtherNetIP_Master_SM3>255<", "<EtherNetIP_Master_SM3>0<",
       "P subnetMask 255.255.255.0>255.255.0.0\n"},
      {"default gateway", ParGen, "<EtherNetIP_Master_GAT4>1<", "<EtherNetIP_Master_GAT4>254<",
       "P defaultGateway 192.168.0.1>192.168.0.254\n"},
      {"gateway switched off", ParGen, "EN_GAT>1<", "EN_GAT>0<", "P defaultGateway 192.168.0.1>255.255.255.255\n"},
      {"bit rate", ParGen, "<CAN_BAUDRATE>7<", "<CAN_BAUDRATE>3<", "P canBitRate 500000>62500\n"},
      {"port is not in the image", ParGen, ">44818<", ">2222<", ""},
      {"adapter address", Connections, "192.168.0.21", "192.168.0.22", "C-192.168.0.21\nC+192.168.0.22\n"},
      {"start input", Connections, "Start_Input=\"0\"", "Start_Input=\"3\"", "C~192.168.0.20 startInput 0>3\n"},
      // The second connection's bytes move in the input area: a change the PLC side must follow.
      {"num input", Connections, "Num_Input=\"8\"", "Num_Input=\"9\"",
       "C~192.168.0.20 numInput 8>9\nC~192.168.0.21 inputOffset 8>9\n"},
      {"start output", Connections, "Start_Output=\"2\"", "Start_Output=\"0\"", "C~192.168.0.20 startOutput 2>0\n"},
      {"num output", Connections, "Num_Output=\"4\"", "Num_Output=\"5\"",
       "C~192.168.0.20 numOutput 4>5\nC~192.168.0.21 outputOffset 4>5\n"},
      {"time poll", Connections, "Time_Poll=\"100\"", "Time_Poll=\"50\"", "C~192.168.0.20 timePoll 100>50\n"},
      {"instance T>O", Connections, "Instance_T_O=\"1\"", "Instance_T_O=\"2\"", "C~192.168.0.20 instanceTO 1>2\n"},
      {"point T>O", Connections, "Point_T_O=\"100\"", "Point_T_O=\"110\"",
       "C~192.168.0.20 connectionPointTO 100>110\n"},
      {"instance O>T", Connections, "Instance_O_T=\"1\"", "Instance_O_T=\"2\"", "C~192.168.0.20 instanceOT 1>2\n"},
      {"point O>T", Connections, "Point_O_T=\"101\"", "Point_O_T=\"111\"",
       "C~192.168.0.20 connectionPointOT 101>111\n"},
      {"header T>O", Connections, "Dim_Header_T_O=\"Default\"", "Dim_Header_T_O=\"3\"",
       "C~192.168.0.20 dimHeaderTO 0>3\n"},
      {"header O>T", Connections, "Dim_Header_O_T=\"Default\"", "Dim_Header_O_T=\"7\"",
       "C~192.168.0.20 dimHeaderOT 4>7\n"},
      {"connection mnemonic", Connections, "first", "renamed", ""},
      {"connection disabled", Connections, "Enable=\"Y\"", "Enable=\"N\"",
       "C-192.168.0.20\nC~192.168.0.21 inputOffset 8>0 outputOffset 4>0\n"},
      {"connection added", Connections, "</EtherNetIP_Master_Access>",
       connection("192.168.0.30", "third") + "</EtherNetIP_Master_Access>", "C+192.168.0.30\n"},
      {"CobID", Receive, "0x183", "0x184", "R-0x183/2.0A\nR+0x184/2.0A\n"},
      {"format", Receive, "0x183\" CAN_Type=\"2.0A (11 bits)", "0x183\" CAN_Type=\"2.0B (29 bits)",
       "R-0x183/2.0A\nR+0x183/2.0B\n"},
      {"dimension", Receive, "Dim=\"2\"", "Dim=\"1\"", "R~0x182/2.0A dim 2>1 byte2 11>None\n"},
      {"time-out", Receive, "TimeOut=\"500\"", "TimeOut=\"0\"", "R~0x182/2.0A timeOut 500>0\n"},
      {"byte 1", Receive, "Byte1=\"10\"", "Byte1=\"None\"", "R~0x182/2.0A byte1 10>None\n"},
      {"byte 2", Receive, "Byte2=\"11\"", "Byte2=\"13\"", "R~0x182/2.0A byte2 11>13\n"},
      {"byte beyond the length", Receive, "Byte3=\"\"", "Byte3=\"14\"", ""},
      {"frame mnemonic", Receive, "Mnemonic=\"a\"", "Mnemonic=\"z\"", ""},
      {"frame disabled", Receive, "Enable=\"Y\"", "Enable=\"N\"", "R-0x182/2.0A\n"},
      {"frame added", Receive, "</Receive_Frames>", "<row COBID=\"0x300\" Dim=\"8\"/></Receive_Frames>",
       "R+0x300/2.0A\n"},
      {"a frame listed twice", Receive, "<row Enable=\"Y\" COBID=\"0x182\"",
       "<row Enable=\"Y\" COBID=\"0x183\" CAN_Type=\"2.0A (11 bits)\" Dim=\"1\" TimeOut=\"0\" Byte1=\"12\"/>"
       "<row Enable=\"N\" COBID=\"0x183\"/><row Enable=\"Y\" COBID=\"0x182\"",
       "R+0x183/2.0A\n"},  // one more 0x183; the disabled copy is no frame
      {"send period", Send, "Time=\"100\"", "Time=\"250\"", "S~0x18FF0001/2.0B time 100>250\n"},
      {"on change", Send, "OnChange=\"Y\"", "OnChange=\"N\"", "S~0x18FF0001/2.0B onChange Y>N\n"},
      {"on timer", Send, "OnTimer=\"Y\"", "OnTimer=\"N\"", "S~0x18FF0001/2.0B onTimer Y>N\n"},
      {"send byte", Send, "Byte2=\"None\"", "Byte2=\"20\"", "S~0x18FF0001/2.0B byte2 None>20\n"},
      {"send frame removed", Send, "Enable=\"Y\"", "Enable=\"N\"", "S-0x18FF0001/2.0B\n"},
      {"on command is not in the image", Send, "OnCMD=\"N\"", "OnCMD=\"Y\"", ""},
  };
  // The baseline is compiled once; each case starts from a fresh copy of the texts so edits never
  // accumulate.
  const ProjectTexts base = baseProject();
  const std::vector<uint8_t> before = compiled(base);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProjectTexts changed = base;
    // Indexed by the File enum, so this array's order must stay ParGen, Connections, Receive,
    // Send.
    std::optional<std::string>* files[] = {&changed.parGen, &changed.connections, &changed.receiveFrames,
                                           &changed.sendFrames};
    // Dereferences the optional without a check; baseProject sets all four texts.
    std::string& text = **files[c.file];
    const size_t at = text.find(c.from);
    // Stops the case if the search text is gone, so a stale pattern cannot silently turn into a
    // no-op edit that would pass an empty expectation.
    ASSERT_NE(at, std::string::npos);
    // Replaces only the first match, so for example Enable="Y" in the connections text disables
    // the first connection, 192.168.0.20.
    text.replace(at, c.from.size(), c.to);
    const ConfigDiff d = diffImages(before, compiled(changed));
    EXPECT_EQ(summary(d), c.expected);
    // same() must agree with the summary: no listed difference exactly when the images count as
    // the same.
    EXPECT_EQ(d.same(), std::string(c.expected).empty());
  }
}

// The swapped rows also omit Enable and Mnemonic, yet the summary stays empty, so frame order and
// those attributes do not count as differences here while the bytes still differ.
TEST(ConfigDiffTest, ReorderedFramesAreTheSameButNotByteIdentical) {
  ProjectTexts base = baseProject();
  ProjectTexts swapped = base;
  swapped.receiveFrames =
      "<Receive_Frames>"
      "<row COBID=\"0x183\" CAN_Type=\"2.0A (11 bits)\" Dim=\"1\" TimeOut=\"0\" Byte1=\"12\"/>"
      "<row COBID=\"0x182\" CAN_Type=\"2.0A (11 bits)\" Dim=\"2\" TimeOut=\"500\" Byte1=\"10\" Byte2=\"11\"/>"
      "</Receive_Frames>";
  const ConfigDiff d = diffImages(compiled(base), compiled(swapped));
  EXPECT_EQ(summary(d), "");
  EXPECT_TRUE(d.same());
  EXPECT_FALSE(d.identical);
  // The text report must tell the reader that equal content does not mean equal bytes.
  EXPECT_NE(formatDiffText(d).find("not byte-identical"), std::string::npos);

  const ConfigDiff again = diffImages(compiled(base), compiled(base));
  EXPECT_TRUE(again.same());
  EXPECT_TRUE(again.identical);
}

// Writes the four project files under the names the folder loader reads, compiles the folder to
// bank.bin, and then compares both sides.
TEST(ConfigDiffTest, AnImageAgainstItsOwnFolderIsIdentical) {
  TempDir dir;
  const ProjectTexts p = baseProject();
  writeText(dir / "ParGen.xml", *p.parGen);
  writeText(dir / "EtherNetIP_Master_Rules.xml", *p.connections);
  writeText(dir / "CAN_Rec_Frames.xml", *p.receiveFrames);
  writeText(dir / "CAN_Send_Frames.xml", *p.sendFrames);
  writeImage(dir / "bank.bin", compileImage(ProjectPaths::in(dir.path())).image);

  // A folder side is compiled on load and flagged compiled; an image file is read as is.
  const DiffSide folder = loadDiffSide(dir.path());
  const DiffSide image = loadDiffSide(dir / "bank.bin");
  EXPECT_TRUE(folder.compiled);
  EXPECT_FALSE(image.compiled);
  const ConfigDiff d = diffImages(image.image, folder.image);
  EXPECT_TRUE(d.same());
  EXPECT_TRUE(d.identical);

  // Without ParGen.xml the image keeps the second copy of the address at zero: that is news.
  fs::remove(dir / "ParGen.xml");
  const ConfigDiff noParGen = diffImages(image.image, loadDiffSide(dir.path()).image);
  EXPECT_EQ(summary(noParGen),
            "P canBitRate 500000>250000\nP ipAddress 192.168.0.5>192.168.2.205\n"
            "P defaultGateway 192.168.0.1>255.255.255.255\n"
            "P networkCopy 192.168.0.5 255.255.255.0 192.168.0.1>0.0.0.0 0.0.0.0 0.0.0.0\n");

  // A truncated document makes loading the folder throw XmlError, and a file that does not exist
  // throws FileError.
  writeText(dir / "CAN_Send_Frames.xml", "<Transmit_Frames><row");
  EXPECT_THROW(loadDiffSide(dir.path()), XmlError);
  EXPECT_THROW(loadDiffSide(dir / "nothing.bin"), FileError);
}

TEST(ConfigDiffTest, HandMadeImageBytesAreNotHidden) {
  const std::vector<uint8_t> before = compiled(baseProject());
  std::vector<uint8_t> after = before;
  // Flips one bit at offset 0x00C of the parameter block; the diff reports it as otherBlockBytes
  // with offset and value, here 80 becoming 81.
  after[kParamBlockOffset + 0x00C] ^= 0x01;  // a reserved fixed value
  // Byte 12 of the first frame record changes from 0 to 7 and shows up as that frame's "reserved"
  // field rather than being ignored.
  after[kRecordSize * 0 + 12] = 7;           // reserved byte of the first frame record
  const ConfigDiff d = diffImages(before, after);
  EXPECT_EQ(summary(d), "P otherBlockBytes 0x00C=80>0x00C=81\nR~0x182/2.0A reserved 0 0>7 0\n");
  EXPECT_FALSE(d.identical);
  // A 100-byte buffer is rejected with std::invalid_argument instead of being compared.
  EXPECT_THROW(diffImages(std::vector<uint8_t>(100), before), std::invalid_argument);
}

}  // namespace
}  // namespace konfex::test

#include <cstdio>
#include <regex>

#include <gtest/gtest.h>

#include "cli_run.h"
#include "core/store/configurations.h"
#include "test_support.h"

namespace konfex::test {
namespace {

// Runs a shell command; its output and exit code.
struct Ran {
  // -1 when popen fails or the child ends without a normal exit.
  int code;
  std::string out;
};
// Reads the pipe in 4096-byte chunks until fread returns 0, then decodes pclose's wait status;
// only stdout is captured, so callers append 2>&1 when they want errors in out.
Ran run(const std::string& command) {
  Ran r{-1, {}};
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return r;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) r.out.append(buffer, n);
  const int status = pclose(pipe);
  r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

std::string quoted(const std::filesystem::path& p) {
  return "'" + p.string() + "'";
}

size_t occurrences(const std::string& text, const std::string& what) {
  size_t n = 0;
  // The search restarts one character after each hit, so overlapping matches count: "aa" occurs
  // twice in "aaa".
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

class ReportCliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(folder_);
    std::string rx = "<Receive_Frames>";
    // 150 rows run the receive table over several pages; row i has COBID 256+i in decimal and
    // positions 2i and 2i+1, so the first row is 0x100 with positions 0 and 1.
    for (int i = 0; i < 150; ++i)
      rx += "<row Enable=\"Y\" COBID=\"" + std::to_string(0x100 + i) +
            "\" CAN_Type=\"2.0A (11 bits)\" Dim=\"2\" Byte1=\"" + std::to_string(2 * i) + "\" Byte2=\"" +
            std::to_string(2 * i + 1) + "\" Mnemonic=\"Sensor " + std::to_string(i) + "\"/>";
    writeText(paths_.receiveFrames, rx + "</Receive_Frames>");
    // OnTimer with Time 50 appears in the report as "every 50 ms".
    writeText(paths_.sendFrames,
              "<Transmit_Frames><row Enable=\"Y\" COBID=\"0x300\" Dim=\"1\" OnTimer=\"Y\" Time=\"50\" Byte1=\"900\" "
              "Mnemonic=\"Lamp\"/></Transmit_Frames>");
    // Message 256 is 0x100, the first receive row; its 16-bit signal Bar has factor 0.01 and unit
    // bar.
    writeText(dbc_, "VERSION \"\"\nBU_: ECU\nBO_ 256 Pressure: 2 ECU\n SG_ Bar : 0|16@1+ (0.01,0) [0|0] \"bar\" ECU\n");
  }

  TempDir dir_;
  // Members initialise in declaration order, so dir_ exists before folder_ is derived from it, and
  // paths_ is derived from folder_; reordering them would read an unconstructed member.
  std::filesystem::path folder_ = dir_ / "Line 3";
  ProjectPaths paths_ = ProjectPaths::in(folder_);
  std::filesystem::path dbc_ = dir_ / "line.dbc";
};

// The real program, without a display or a platform named: it must find its own way to draw.
TEST_F(ReportCliTest, PdfIsAnA4DocumentWithEveryPartAndPageNumbers) {
  const std::filesystem::path pdf = dir_ / "out.pdf";
  // Unsetting the platform and display variables makes the binary render the PDF with no display
  // at all.
  const Ran made =
      run("env -u QT_QPA_PLATFORM -u DISPLAY -u WAYLAND_DISPLAY " + std::string(KONFEX_CLI_PATH) + " report " +
          quoted(folder_) + " --format pdf --dbc " + quoted(dbc_) + " --output " + quoted(pdf) + " 2>&1");
  ASSERT_EQ(made.code, 0) << made.out;

  const Ran info = run("pdfinfo " + quoted(pdf));
  ASSERT_EQ(info.code, 0) << info.out;
  std::smatch pages;
  ASSERT_TRUE(std::regex_search(info.out, pages, std::regex(R"(Pages:\s+(\d+))")));
  const int count = std::stoi(pages[1]);
  EXPECT_GE(count, 3);
  EXPECT_NE(info.out.find("(A4)"), std::string::npos) << info.out;

  const Ran text = run("pdftotext -layout " + quoted(pdf) + " -");
  ASSERT_EQ(text.code, 0);
  // Both the first and the last page footer are checked, so numbering runs through the whole
  // document; "35136 bytes" is the image size.
  for (const std::string& expected :
       {std::string("Commissioning report"), std::string("Line 3"), std::string("QS40213"),
        std::string("Communication parameters"), std::string("CAN receive frames"), std::string("Sensor 149"),
        std::string("every 50 ms"), std::string("Data map"), std::string("Free: 1199"),
        std::string("Conflicts and warnings"), std::string("35136 bytes"), std::string("Signal sheet"),
        std::string("Pressure"), std::string("bar"), std::string("Page 1 of " + std::to_string(count)),
        std::string("Page " + std::to_string(count) + " of " + std::to_string(count))})
    EXPECT_NE(text.out.find(expected), std::string::npos) << expected;
  // The receive table runs over pages and repeats its header on each of them.
  EXPECT_GE(occurrences(text.out, "Timing"), 3u);
}

// A hand-edited Mnemonic of 200000 letters: a few lines in its cell, the next row after it.
TEST_F(ReportCliTest, AHugeMnemonicStaysInItsCell) {
  // The second row follows the huge one, so finding "short" and an ellipsis in the text shows the
  // cell was cut and the table went on.
  writeText(paths_.receiveFrames, "<Receive_Frames><row Enable=\"Y\" COBID=\"1\" Dim=\"1\" Byte1=\"5\" Mnemonic=\"" +
                                      std::string(200000, 'W') +
                                      "\"/><row Enable=\"Y\" COBID=\"2\" Dim=\"1\" Byte1=\"6\" "
                                      "Mnemonic=\"short\"/></Receive_Frames>");
  const std::filesystem::path pdf = dir_ / "huge.pdf";
  const Ran made = run(std::string(KONFEX_CLI_PATH) + " report " + quoted(folder_) + " --format pdf --output " +
                       quoted(pdf) + " 2>&1");
  ASSERT_EQ(made.code, 0) << made.out;
  // pdfinfo pads the Pages field with spaces, so this matches exactly two pages.
  EXPECT_NE(run("pdfinfo " + quoted(pdf)).out.find("Pages:           2"), std::string::npos);
  const std::string text = run("pdftotext " + quoted(pdf) + " -").out;
  EXPECT_NE(text.find("short"), std::string::npos);
  EXPECT_NE(text.find("\u2026"), std::string::npos);
}

TEST_F(ReportCliTest, HtmlAndCsvWhereAskedAndClearRefusals) {
  // With no --format or --output, an HTML report is written as report.html inside the folder and
  // its path is printed.
  CliRun r = cli({"report", folder_.string() + "/."});
  ASSERT_EQ(r.code, 0) << r.err;
  const std::string html = readText(folder_ / "report.html");
  EXPECT_NE(html.find("<td>Line 3</td>"), std::string::npos);  // the folder's name, also when given as "DIR/."
  EXPECT_NE(r.out.find("report.html"), std::string::npos);

  // --output - sends the CSV to stdout; its lines end in CRLF, so the header is the text before
  // the first carriage return.
  r = cli({"report", folder_.string(), "--format", "csv", "--output", "-", "--dbc", dbc_.string()});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out.substr(0, r.out.find('\r')),
            "table,row,cobId,message,signal,positions,startBit,length,byteOrder,signed,factor,offset,unit,multiplexer");
  // Receive row 1 (0x100) is matched to message 256, and its positions "0 1" come from Byte1 and
  // Byte2.
  EXPECT_NE(r.out.find("receive,1,0x100,Pressure,Bar,0 1,0,16,intel,N,0.01,0,bar,\r\n"), std::string::npos) << r.out;
  // --dbc again: a second database adds what the first does not describe.
  writeText(dir_ / "second.dbc", "BO_ 256 Shadowed: 2 ECU\n SG_ Hidden : 0|8@1+ (1,0) [0|0] \"\" ECU\n");
  // second.dbc also defines message 256, yet the output is unchanged: for a message both describe,
  // the first file given is the one used.
  const CliRun two = cli({"report", folder_.string(), "--format", "csv", "--output", "-", "--dbc", dbc_.string(),
                          "--dbc", (dir_ / "second.dbc").string()});
  ASSERT_EQ(two.code, 0) << two.err;
  EXPECT_EQ(two.out, r.out);  // the first database describes 0x100
  writeText(dir_ / "notes.txt", "just some notes, no CAN database\n");

  struct Case {
    const char* name;
    std::vector<std::string> args;
    int code;
    const char* says;
  };
  const std::string folder = folder_.string();
  // Argument and input errors exit 2, a failure writing the output exits 1, and stderr names the
  // cause in each case.
  for (const Case& c : std::vector<Case>{
           {"no folder", {"report", (dir_ / "none").string()}, 2, "no such configuration folder"},
           {"unknown format", {"report", folder, "--format", "docx"}, 2, "docx"},
           {"no database", {"report", folder, "--dbc", (dir_ / "none.dbc").string()}, 2, "no such file"},
           {"no CAN message",
            {"report", folder, "--dbc", dbc_.string(), "--dbc", (dir_ / "notes.txt").string()},
            2,
            "notes.txt lists no CAN message"},
           {"unwritable output", {"report", folder, "--output", (dir_ / "none" / "r.html").string()}, 1, "r.html"},
       }) {
    const CliRun bad = cli(c.args);
    EXPECT_EQ(bad.code, c.code) << c.name << ": " << bad.err;
    EXPECT_NE(bad.err.find(c.says), std::string::npos) << c.name << ": " << bad.err;
  }

  // An unterminated connection row makes report exit 1 and name the damaged file.
  writeText(paths_.connections, "<EtherNetIP_Master_Access><row Enable=\"Y\"></EtherNetIP_Master_Access>");
  const CliRun damaged = cli({"report", folder});
  EXPECT_EQ(damaged.code, 1);
  EXPECT_NE(damaged.err.find("EtherNetIP_Master_Rules.xml"), std::string::npos) << damaged.err;
}

}  // namespace
}  // namespace konfex::test

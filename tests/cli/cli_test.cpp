/*
 * Tests the konfex-cli commands compile, dump, texts, eds and eds-library, and the top-level
 * argument handling. Most runs go through the in-process cli() helper, which returns the exit code
 * together with the captured stdout and stderr; one test runs the built binary as a child process.
 * Several tests chain commands: compile writes bin/bank.bin, which dump then decodes, and the
 * output of texts is fed back to texts --file. Across these tests, exit 0 means success and 1
 * means the input was read but the work failed or found damage. Exit 2 means a usage mistake or an
 * argument that cannot be read, such as a missing file.
 */
#include "cli.h"

#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <sstream>

#include <gtest/gtest.h>

#include "cli_json.h"
#include "cli_run.h"
#include "core/image/bank_image.h"
#include "core/lang/text_table.h"
#include "test_support.h"

namespace konfex {
namespace {

namespace fs = std::filesystem;
using test::cli;
using test::CliRun;
using test::readText;
using test::TempDir;
using test::writeText;

// A mistake on the command line: one line saying it, then where the usage is (of the command, when one was named).
void expectOneLineAndHelpPointer(const std::string& err, const std::string& command) {
  // With no command named, the pointer refers to the general help rather than to a command's help.
  const std::string pointer =
      "Run 'konfex-cli" + (command.empty() ? "" : " " + command) + " --help' to see how it is used.\n";
  // Exactly two newlines: the one error line, then the pointer line.
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 2) << err;
  // rfind with start 0 can only match at the beginning, so this checks that err starts with the
  // program prefix.
  EXPECT_EQ(err.rfind("konfex-cli: ", 0), 0u) << err;
  EXPECT_TRUE(err.ends_with(pointer)) << err;
  // On a mistake, the full usage text must not be printed, only the pointer to it.
  EXPECT_EQ(err.find("usage:"), std::string::npos) << err;
}

TEST(CliCompile, WritesTheImageAndSummarises) {
  TempDir dir;
  fs::create_directories(dir / "bin");
  // One enabled connection with 3 input and 5 output bytes and no frame files gives one connection
  // record, zero frame records and those byte totals in the summary.
  writeText(dir / "EtherNetIP_Master_Rules.xml",
            "<E><row Enable=\"Y\" IP_Address=\"1.2.3.4\" Num_Input=\"3\" Num_Output=\"5\"/></E>");
  const CliRun r = cli({"compile", dir.path().string()});
  EXPECT_EQ(r.code, 0) << r.err;
  // 35136 equals kImageSize, as the size check below confirms, so the image length does not depend
  // on the number of rows.
  EXPECT_NE(r.out.find("35136 bytes, 0 frame records, 1 connection records, input 3 bytes, output 5 bytes, checksum "),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("ignored rows: 0 connection, 0 frame"), std::string::npos);
  EXPECT_EQ(readText(dir / "bin" / "bank.bin").size(), kImageSize);

  // --output writes the image elsewhere, and the bytes match the default bin/bank.bin.
  const CliRun other = cli({"compile", dir.path().string(), "--output", (dir / "other.bin").string()});
  EXPECT_EQ(other.code, 0);
  EXPECT_EQ(readText(dir / "other.bin"), readText(dir / "bin" / "bank.bin"));
}

TEST(CliCompile, FailuresWriteNothing) {
  TempDir dir;
  fs::create_directories(dir / "bin");
  writeText(dir / "ParGen.xml", "<Par_Gen><CAN_BAUDRATE>3</Par_Gen>");
  CliRun r = cli({"compile", dir.path().string()});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("ParGen.xml"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("line 1"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(dir / "bin" / "bank.bin"));

  fs::remove(dir / "ParGen.xml");
  // With no bin folder the image cannot be written. That is exit 1, not 2, because the arguments
  // themselves are fine.
  fs::remove_all(dir / "bin");
  r = cli({"compile", dir.path().string()});
  EXPECT_EQ(r.code, 1) << "no bin folder: the image cannot be written";
  EXPECT_NE(r.err.find("bank.bin"), std::string::npos) << r.err;

  // Each case is a usage mistake with exit 2. An empty command line and the unknown "frobnicate"
  // both name no known command, so their pointer is the general one.
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"compile"},
                                             {"compile", (dir / "missing").string()},
                                             {"compile", dir.path().string(), "--output"},
                                             {"compile", dir.path().string(), "--bogus"},
                                             {},
                                             {"frobnicate"}}) {
    r = cli(args);
    EXPECT_EQ(r.code, 2);
    expectOneLineAndHelpPointer(r.err, args.empty() || args[0] == "frobnicate" ? "" : args[0]);
  }
}

TEST(CliDump, DecodesAndFlagsDamage) {
  TempDir dir;
  fs::create_directories(dir / "bin");
  // An empty configuration folder compiles to a default image. Its checksum, 3352 (0x00000D18 in
  // hex), is also checked by the child-process test.
  ASSERT_EQ(cli({"compile", dir.path().string()}).code, 0);
  const fs::path image = dir / "bin" / "bank.bin";
  CliRun r = cli({"dump", image.string()});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find("Checksum: 3352 (0x00000D18), computed 3352: matches"), std::string::npos) << r.out;
  r = cli({"dump", image.string(), "--json"});
  EXPECT_EQ(r.code, 0);
  EXPECT_NE(r.out.find("\"checksum\": 3352"), std::string::npos);

  std::string bytes = readText(image);
  // Changing one byte of the parameter block makes the stored checksum disagree with the computed
  // one. dump then exits 1 but still prints every field it can decode.
  bytes[kParamBlockOffset] = 1;
  writeText(dir / "bad-sum.bin", bytes);
  r = cli({"dump", (dir / "bad-sum.bin").string()});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("checksum"), std::string::npos);
  EXPECT_NE(r.out.find("CAN bit rate"), std::string::npos) << "what can be decoded is printed first";

  // An image one byte longer than kImageSize is refused, so the length is checked exactly and not
  // as a minimum.
  writeText(dir / "long.bin", readText(image) + "x");
  r = cli({"dump", (dir / "long.bin").string()});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("35137 bytes long"), std::string::npos);

  // A file that cannot be opened is an argument error, exit 2, unlike a damaged image, which is
  // exit 1.
  EXPECT_EQ(cli({"dump", (dir / "missing.bin").string()}).code, 2);
}

TEST(CliTexts, PrintsALanguageFileThatLoadsBack) {
  TempDir dir;
  writeText(dir / "LANGUAGE" / "Deutsch.lng", "STR0000 = Anfang\nSTR0009 = \xC2\xB6Keine \xC2\xB6");
  // The second argument to cli is the directory in which LANGUAGE/<name>.lng is looked up. The
  // non-ASCII bytes in the fixture must come out unchanged.
  CliRun r = cli({"texts", "--language", "Deutsch"}, dir.path());
  ASSERT_EQ(r.code, 0);
  EXPECT_NE(r.out.find("STR0000 = Anfang\n"), std::string::npos);
  EXPECT_NE(r.out.find("STR0009 = \xC2\xB6Keine \xC2\xB6\n"), std::string::npos);
  // expected is loaded straight from the file and compared with the table parsed back from the
  // CLI's output, which shows that printing loses nothing.
  TextTable expected;
  expected.applyLanguageFile(dir / "LANGUAGE" / "Deutsch.lng");
  writeText(dir / "out.lng", r.out);
  const CliRun back = cli({"texts", "--file", (dir / "out.lng").string()});
  // Printing the printed file again gives identical text, so the output is a fixed point.
  EXPECT_EQ(back.out, r.out);
  TextTable reloaded;
  reloaded.applyLanguageText(r.out);
  EXPECT_EQ(reloaded, expected);

  // An unknown language is not an error: the English defaults are printed, with a note on stderr,
  // and the command exits 0.
  r = cli({"texts", "--language", "Missing"}, dir.path());
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, TextTable().toLanguageFile());
  EXPECT_NE(r.err.find("using English"), std::string::npos);

  r = cli({"texts", "--json"});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(cli::Json::parse(r.out), cli::textsJson(TextTable()));

  // --language and --file exclude each other, and a --file that does not exist is an argument
  // error.
  EXPECT_EQ(cli({"texts", "--language", "A", "--file", "B"}).code, 2);
  EXPECT_EQ(cli({"texts", "--file", (dir / "none.lng").string()}).code, 2);
}

TEST(CliJson, DumpAndTextsCarryEveryField) {
  TempDir dir;
  fs::create_directories(dir / "bin");
  writeText(
      dir / "EtherNetIP_Master_Rules.xml",
      "<E><row Enable=\"Y\" IP_Address=\"192.168.0.20\" Num_Input=\"8\" Num_Output=\"4\" Time_Poll=\"100\"/></E>");
  writeText(dir / "CAN_Rec_Frames.xml",
            "<R><row COBID=\"0x123\" Dim=\"2\" TimeOut=\"500\" Byte1=\"10\" Byte2=\"11\"/></R>");
  writeText(dir / "CAN_Send_Frames.xml",
            "<T><row COBID=\"0x1FFFFFFF\" CAN_Type=\"2.0B (29 bits)\" Dim=\"1\" OnTimer=\"Y\" Time=\"50\" "
            "Byte1=\"7\"/></T>");
  ASSERT_EQ(cli({"compile", dir.path().string()}).code, 0);
  const CliRun r = cli({"dump", (dir / "bin" / "bank.bin").string(), "--json"});
  ASSERT_EQ(r.code, 0) << r.err;
  const auto dump = cli::Json::parse(r.out);
  EXPECT_EQ(dump["size"], kImageSize);
  EXPECT_EQ(dump["parameters"]["checksumMatches"], true);
  EXPECT_EQ(dump["connections"][0]["ip"], "192.168.0.20");
  EXPECT_EQ(dump["connections"][0]["numInput"], 8);
  // positions always has eight entries; those past Dim=2 are null.
  EXPECT_EQ(dump["frames"][0]["positions"], cli::Json::parse("[10, 11, null, null, null, null, null, null]"));
  // frames[0] is the receive row and frames[1] the send row, which carries the 29-bit identifier.
  EXPECT_EQ(dump["frames"][1]["extended"], true);
  EXPECT_EQ(dump["frames"][1]["direction"], "send");

  TextTable t;
  t.set(5, "quote \" backslash \\ tab \t");
  const std::string texts = cli::textsJson(t).dump();
  EXPECT_NE(texts.find("\"quote \\\" backslash \\\\ tab \\t\""), std::string::npos);
  // The JSON holds one entry per text id, kTextCount in all, whether or not a text was set.
  EXPECT_EQ(cli::Json::parse(texts).size(), static_cast<size_t>(kTextCount));
}

TEST(CliEds, ListsTheConnectionsAsTheSelectionGrid) {
  const std::string fixture = std::string(KONFEX_TEST_DATA) + "/eds/adapter.eds";
  CliRun r = cli({"eds", fixture, "--json"});
  ASSERT_EQ(r.code, 0) << r.err;
  const auto list = cli::Json::parse(r.out);
  ASSERT_EQ(list.size(), 3u);
  // String fields keep the EDS quotation marks literally, and raw repeats the connection's fields
  // as read, including the path bytes.
  EXPECT_EQ(list[0], cli::Json::parse(R"({"connection": "Connection1", "name": "\"Exclusive Owner\"", "help": "\"\"",
      "instanceOT": "1", "connPointOT": "150", "instanceTO": "1", "connPointTO": "100",
      "dimHeaderOT": "Default", "dimHeaderTO": "Default",
      "raw": {"keyword": "Connection1", "triggerTransport": "0x04010002", "connectionParameters": "0x44640405",
              "rateSizeFormat": ["", "", "Assem150", "", "", "Assem100", "", "", "", ""],
              "path": "20 04 24 01 2C 96 2C 64", "pathBytes": "20 04 24 01 2C 96 2C 64"},
      "sizeOT": null, "sizeTO": null})"));  // its assemblies give neither a size nor members
  EXPECT_EQ(list[1]["dimHeaderOT"], "7");
  EXPECT_EQ(list[2]["dimHeaderTO"], "3");
  // Only Connection3's assemblies give a size, 8 bytes each way. Connection1's sizes are null, and
  // the text form says why.
  EXPECT_EQ(list[2]["sizeOT"], 8);
  EXPECT_EQ(list[2]["sizeTO"], 8);

  r = cli({"eds", fixture});
  EXPECT_EQ(r.code, 0);
  for (const char* expected : {"Connection1\n  Connection Name: \"Exclusive Owner\"\n  Help String: \"\"\n"
                               "  Instance O > T: 1\n  Conn. Point O > T: 150\n  Instance T > O: 1\n"
                               "  Conn. Point T > O: 100\n  Dim Header O > T: Default\n  Dim Header T > O: Default\n",
                               "raw field 2 (connection parameters): 0x44640405\n", "Connection3\n",
                               "path bytes: 20 04 24 05 2C 64 24 06 2C 66\n  data bytes O > T: 8\n",
                               "data bytes T > O: unknown (Assem100 has neither a size nor members)\n"})
    EXPECT_NE(r.out.find(expected), std::string::npos) << expected << "\n" << r.out;

  TempDir dir;
  // This file gives no usable connection, so the exit is 1 with the same message in both modes.
  // JSON mode still prints an empty array, so stdout parses.
  writeText(dir / "none.eds", "[Connection Manager]\nConnection1 = 0x1,0x2;\n");
  for (const bool json : {false, true}) {
    std::vector<std::string> args{"eds", (dir / "none.eds").string()};
    if (json) args.push_back("--json");
    r = cli(args);
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "konfex-cli: Error!! No Valid Connection found\n");
    EXPECT_EQ(r.out, json ? "[]\n" : "");
  }
  // A missing file and a missing file argument are both usage errors.
  EXPECT_EQ(cli({"eds", (dir / "missing.eds").string()}).code, 2);
  EXPECT_EQ(cli({"eds"}).code, 2);
}

TEST(CliEdsLibrary, AddsListsAndRefuses) {
  TempDir program;
  const std::string eds = std::string(KONFEX_TEST_DATA) + "/eds/adapter.eds";
  // noident.eds names a vendor but neither code. notes.txt in the library folder is not an .eds
  // file and is not indexed, so the first listing is empty.
  writeText(program / "in" / "noident.eds", "[Device]\nVendName = \"x\";\n");
  writeText(program / "EDS" / "notes.txt", "not indexed");
  CliRun r = cli({"eds-library", "--json"}, program.path());
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(cli::Json::parse(r.out)["files"], cli::Json::array());

  // add takes several files and reports one outcome for each, even for files that the listing will
  // later skip.
  r = cli({"eds-library", "add", eds, (program / "in" / "noident.eds").string(), "--json"}, program.path());
  ASSERT_EQ(r.code, 0) << r.err;
  const auto added = cli::Json::parse(r.out);
  ASSERT_EQ(added.size(), 2u);
  EXPECT_EQ(added[0]["outcome"], "added");
  EXPECT_EQ(added[0]["identity"], false);  // adapter.eds names a vendor but no product code
  // Adding the same file again is recognised, and the message names it by its library file name.
  EXPECT_EQ(cli({"eds-library", "add", eds}, program.path()).out,
            eds + " is already in the EDS library as adapter.eds.\n");

  // valve.eds is written straight into the library folder, and list picks it up without an add.
  writeText(program / "EDS" / "valve.eds",
            "[Device]\nVendCode = 0x51D;\nVendName = \"Acme\";\nProdType = 12;\nProdCode = 7;\nMajRev = 2;\n"
            "MinRev = 1;\nProdName = \"Valve\";\n");
  r = cli({"eds-library", "list", "--json"}, program.path());
  ASSERT_EQ(r.code, 0);
  const auto listed = cli::Json::parse(r.out);
  // VendCode 0x51D is reported as 1309. Only valve.eds gives both a vendor code and a product
  // code; the two added files are skipped, on stderr in text form and under skipped in JSON.
  EXPECT_EQ(listed["files"], cli::Json::parse(R"([{"file": "valve.eds", "vendCode": 1309, "vendName": "Acme",
      "prodType": 12, "prodCode": 7, "majRev": 2, "minRev": 1, "prodName": "Valve"}])"));
  EXPECT_EQ(listed["skipped"].size(), 2u);
  EXPECT_NE(r.err.find("skipped: noident.eds names no vendor code or product code in [Device]"), std::string::npos);
  // With no subcommand, eds-library lists the library in text form.
  r = cli({"eds-library"}, program.path());
  EXPECT_NE(r.out.find("valve.eds\n  vendor 1309 Acme, product code 7, type 12, revision 2.1: Valve\n"),
            std::string::npos)
      << r.out;

  EXPECT_EQ(cli({"eds-library", "add", (program / "missing.eds").string()}, program.path()).code, 2);
  EXPECT_EQ(cli({"eds-library", "add"}, program.path()).code, 2);
  // A library folder that cannot be made: the file is refused with the reason, exit 1.
  writeText(program / "blocked" / "EDS", "a file where the folder would be");
  // EDS is a plain file under blocked, so the library folder cannot be created there, and the add
  // fails with exit 1.
  r = cli({"eds-library", "add", eds}, program / "blocked");
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("could not be added to the EDS library"), std::string::npos) << r.err;
}

TEST(CliArguments, HelpVersionAndBadArguments) {
  CliRun r = cli({"--version"});
  EXPECT_EQ(r.code, 0);
  // rfind with start 0 checks that the version line starts with the program name and version.
  EXPECT_EQ(r.out.rfind("konfex-cli 1.000", 0), 0u) << r.out;
  // All three spellings of help exit 0 and name every command.
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{{"--help"}, {"help"}, {"-h"}}) {
    r = cli(args);
    EXPECT_EQ(r.code, 0);
    for (const char* command : {"compile", "dump", "texts", "eds"})
      EXPECT_NE(r.out.find(command), std::string::npos) << command;
  }
  for (const char* command : {"compile", "dump", "texts", "eds"}) {
    r = cli({command, "--help"});
    EXPECT_EQ(r.code, 0) << command;
    EXPECT_NE(r.out.find(std::string("usage: konfex-cli ") + command), std::string::npos) << r.out;
  }
  // Each case is a usage mistake: dump with no file or two files, --language with no value, a
  // stray argument, an unknown option.
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{{"dump"},
                                                                                    {"dump", "a", "b"},
                                                                                    {"texts", "--language"},
                                                                                    {"texts", "extra"},
                                                                                    {"eds", "--bogus"},
                                                                                    {"--bogus"}}) {
    r = cli(args);
    EXPECT_EQ(r.code, 2) << args[0];
    // An unknown option given before any command gets the general pointer, not a command's
    // pointer.
    expectOneLineAndHelpPointer(r.err, args[0] == "--bogus" ? "" : args[0]);
  }
}

// The real program, as a user runs it.
TEST(CliProgram, RunsAsAChildProcess) {
  TempDir dir;
  fs::create_directories(dir / "bin");
  // The path is single-quoted for the shell, and 2>&1 folds stderr into the pipe, so output holds
  // both streams.
  const std::string command = std::string(KONFEX_CLI_PATH) + " compile '" + dir.path().string() + "' 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string output;
  char buf[256];
  while (fgets(buf, sizeof buf, pipe)) output += buf;
  // pclose returns a wait status, which is decoded with WIFEXITED and WEXITSTATUS.
  const int status = pclose(pipe);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output;
  // The empty folder gives the same checksum as in CliDump, so the child binary and the in-process
  // runs agree.
  EXPECT_NE(output.find("checksum 3352"), std::string::npos) << output;
  EXPECT_EQ(readText(dir / "bin" / "bank.bin").size(), kImageSize);
}

}  // namespace
}  // namespace konfex

// konfex-cli diff over folders and images, as a user types it.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "cli_run.h"
#include "test_support.h"

namespace konfex {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test::cli;
using test::TempDir;
using test::writeText;

// Each call writes a one-row receive-frame project in which only Byte2 varies, so projects written
// with "11" and "12" differ in exactly one field; the bin folder is made first because compile
// writes bank.bin there.
void writeProject(const fs::path& folder, const char* byte2) {
  fs::create_directories(folder / "bin");
  writeText(folder / "CAN_Rec_Frames.xml",
            std::string("<Receive_Frames><row COBID=\"0x182\" CAN_Type=\"2.0A (11 bits)\" Dim=\"2\" TimeOut=\"0\" "
                        "Byte1=\"10\" Byte2=\"") +
                byte2 + "\"/></Receive_Frames>");
}

TEST(CliDiff, FoldersAndImagesWithTheirExitCodes) {
  TempDir dir;
  const fs::path a = dir / "a", b = dir / "b";
  writeProject(a, "11");
  writeProject(b, "12");
  ASSERT_EQ(cli({"compile", a.string()}).code, 0);
  // compile leaves the image at bin/bank.bin inside project a, and that image is then diffed
  // against both folders.
  const std::string image = (a / "bin" / "bank.bin").string();

  // An image compared with the folder it was compiled from must be identical: exit 0 and every
  // added, removed and changed list empty.
  const test::CliRun same = cli({"diff", image, a.string(), "--json"});
  EXPECT_EQ(same.code, 0) << same.err;
  const json s = json::parse(same.out);
  for (const char* key : {"parameters", "connections", "receiveFrames", "sendFrames", "identical"})
    EXPECT_TRUE(s.contains(key)) << key;
  for (const char* table : {"connections", "receiveFrames", "sendFrames"})
    for (const char* part : {"added", "removed", "changed"}) EXPECT_EQ(s[table][part], json::array());
  EXPECT_EQ(s["identical"], true);

  const test::CliRun differ = cli({"diff", image, b.string(), "--json"});
  EXPECT_EQ(differ.code, 1) << differ.err;
  EXPECT_EQ(json::parse(differ.out)["receiveFrames"]["changed"],
            json::parse(R"j([{"cobId": "0x182", "format": "2.0A (11 bits)",
                               "changes": [{"field": "byte2", "old": "11", "new": "12"}]}])j"));
  EXPECT_EQ(json::parse(differ.out)["identical"], false);
  // Two folders can also be compared directly; the text form prints one line per change, and exit
  // 1 means they differ.
  const test::CliRun text = cli({"diff", a.string(), b.string()});
  EXPECT_EQ(text.code, 1);
  EXPECT_EQ(text.out, "changed receive frame 0x182 2.0A (11 bits): byte2 11 -> 12\n");

  // Trouble is exit 2, never a "differ".
  writeText(dir / "short.bin", "not an image");
  // Each case below must exit 2: b now has an unterminated send file, then a file that is not an
  // image, a path that does not exist, and a single operand.
  writeText(b / "CAN_Send_Frames.xml", "<Transmit_Frames><row");
  EXPECT_EQ(cli({"diff", a.string(), b.string()}).code, 2);
  EXPECT_EQ(cli({"diff", a.string(), (dir / "short.bin").string()}).code, 2);
  EXPECT_EQ(cli({"diff", a.string(), (dir / "nowhere").string()}).code, 2);
  EXPECT_EQ(cli({"diff", a.string()}).code, 2);
}

}  // namespace
}  // namespace konfex

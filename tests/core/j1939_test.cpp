#include <gtest/gtest.h>

#include "core/candb/dbc.h"
#include "core/candb/j1939.h"

namespace konfex {
namespace {

TEST(J1939, IdentifiersSplitAndRebuilt) {
  struct Case {
    uint32_t id;
    J1939Id parts;
  };
  const Case cases[] = {
      {0x18FEF100, {6, 0xFEF1, 0x00, {}}},     // PDU2: the group extension belongs to the PGN
      {0x0CF00400, {3, 0xF004, 0x00, {}}},     // EEC1
      {0x18EA0BF9, {6, 0xEA00, 0xF9, 0x0B}},   // PDU1 request to 0x0B: the destination is no part of the PGN
      {0x1CECFF00, {7, 0xEC00, 0x00, 0xFF}},   // transport protocol, global
      {0x03FFFFFE, {0, 0x3FFFF, 0xFE, {}}},    // both page bits set
      {0x1D00FF80, {7, 0x10000, 0x80, 0xFF}},  // data page 1, PDU1
  };
  for (const Case& c : cases) {
    EXPECT_EQ(splitJ1939(c.id), c.parts) << std::hex << c.id;
    EXPECT_EQ(joinJ1939(c.parts), c.id) << std::hex << c.id;
  }
  EXPECT_EQ(rewriteJ1939(0x18FEF100, 0x2A, {}), 0x18FEF12Au);
  EXPECT_EQ(rewriteJ1939(0x18FEF100, 0x2A, 3), 0x0CFEF12Au);
  EXPECT_EQ(pgnText(0xF004), "0xF004");
}

TEST(J1939, DbcMessagesByFrameFormatOrProtocol) {
  struct Case {
    const char* name;
    std::string attributes;
    std::vector<bool> j1939;  // EEC1 (29-bit), Plain (11-bit), Other (29-bit)
  };
  const std::string kDef =
      "BA_DEF_ BO_ \"VFrameFormat\" ENUM \"StandardCAN\",\"ExtendedCAN\",\"reserved\",\"J1939PG\";\n";
  const Case cases[] = {
      {"nothing said", "", {false, false, false}},
      {"protocol", "BA_DEF_ \"ProtocolType\" STRING;\nBA_ \"ProtocolType\" \"J1939\";\n", {true, false, true}},
      {"default by name", kDef + "BA_DEF_DEF_ \"VFrameFormat\" \"J1939PG\";\n", {true, false, true}},
      {"per message",
       kDef + "BA_DEF_DEF_ \"VFrameFormat\" \"ExtendedCAN\";\nBA_ \"VFrameFormat\" BO_ 2364540158 3;\n",
       {true, false, false}},
  };
  for (const Case& c : cases) {
    const DbcFile file =
        readDbc("BO_ 2364540158 EEC1: 8 Engine\nBO_ 256 Plain: 1 Engine\nBO_ 2566844926 Other: 8 X\n" + c.attributes);
    ASSERT_EQ(file.messages.size(), 3u) << c.name;
    std::vector<bool> got;
    for (const DbcMessage& m : file.messages) got.push_back(m.j1939);
    EXPECT_EQ(got, c.j1939) << c.name;
    EXPECT_TRUE(file.warnings.empty()) << c.name << ": " << noteText(file.warnings.front());
  }
}

// A frame no identifier matches is matched by PGN, but only to a J1939 message: its source address and a
// PDU1 destination are the bus's, not the database's.
TEST(J1939, IndexMatchesByPgnWhenNoIdentifierDoes) {
  const DbcFile j1939 = readDbc(
      "BA_DEF_ \"ProtocolType\" STRING;\nBA_ \"ProtocolType\" \"J1939\";\n"
      "BO_ 2364540158 EEC1: 8 Engine\nBO_ 2565800190 PropA: 8 Engine\nBO_ 256 Plain: 1 Engine\n");
  const DbcFile plain = readDbc("BO_ 2566844926 Other: 8 X\n");  // 0x18FEF1FE, no J1939 said
  const DbcFile files[] = {j1939, plain};
  const DbcIndex index(files);
  struct Case {
    uint32_t id;
    bool extended;
    const char* expected;  // nullptr: no message
  };
  const Case cases[] = {
      {0x0CF004FE, true, "EEC1"},   // the identifier itself
      {0x0CF00400, true, "EEC1"},   // another source address
      {0x18F00417, true, "EEC1"},   // another priority too
      {0x0CF00500, true, nullptr},  // another PGN
      {0x18EF2A17, true, "PropA"},  // PDU1 (0x18EF00FE in the file): another destination and source
      {0x100, false, "Plain"},     {0x0F004, false, nullptr},  // an 11-bit frame is never matched by PGN
      {0x18FEF1FE, true, "Other"},                             // the plain file's message by its identifier
      {0x18FEF12A, true, nullptr},                             // ... but not by PGN: it is no J1939 message
  };
  for (const Case& c : cases) {
    const DbcMessage* found = index.find(c.id, c.extended);
    EXPECT_EQ(found ? found->name : std::string("(none)"), c.expected ? c.expected : "(none)") << std::hex << c.id;
  }
}

}  // namespace
}  // namespace konfex

/*
 * Tests the network browse helpers without a network. It covers subnet broadcast addresses and
 * typed address ranges, and the ListIdentity request that carries the answer delay in its sender
 * context. It then checks how replies are gathered, one per address, with bad replies counted as
 * dropped. From there each answer is matched to a table row and an EDS file, and its connection is
 * turned into table cells. The last test compares a planned connection with the connections its
 * EDS declares.
 */
#include "core/enip/browse.h"

#include <gtest/gtest.h>

#include "core/editors/editors.h"

namespace konfex {
namespace {

// Builds an identity whose device type, minor revision, status and serial are fixed, so the row
// test can expect "2.7" for major 2, "0x00BEEF01" and "0x0030".
enip::Identity identity(uint16_t vendor, uint16_t product, uint8_t major, std::string name) {
  enip::Identity id;
  id.vendorId = vendor;
  id.deviceType = 12;
  id.productCode = product;
  id.revisionMajor = major;
  id.revisionMinor = 7;
  id.status = 0x0030;
  id.serialNumber = 0xBEEF01;
  id.productName = std::move(name);
  return id;
}

TEST(Browse, SubnetBroadcastAndTypedRanges) {
  EXPECT_EQ(subnetBroadcast({192, 168, 1, 20}, 24), (Ipv4{192, 168, 1, 255}));
  EXPECT_EQ(subnetBroadcast({10, 77, 3, 1}, 16), (Ipv4{10, 77, 255, 255}));
  EXPECT_EQ(subnetBroadcast({10, 1, 2, 3}, 32), (Ipv4{10, 1, 2, 3}));
  struct Case {
    const char* text;
    RangeProblem problem;
    uint32_t count;
  };
  for (const Case& c :
       {Case{"10.0.0.1-10.0.0.254", RangeProblem::None, 254}, Case{" 10.0.0.9 ", RangeProblem::None, 1},
        Case{"10.0.0.255 - 10.0.4.254", RangeProblem::None, 1024},
        Case{"10.0.0.255-10.0.4.255", RangeProblem::TooMany, 0}, Case{"10.0.0.9-10.0.0.1", RangeProblem::Reversed, 0},
        Case{"10.0.0-10.0.0.3", RangeProblem::NotAddresses, 0}, Case{"", RangeProblem::NotAddresses, 0}}) {
    // Each failure reports the range text of its case.
    SCOPED_TRACE(c.text);
    const RangeParse r = parseAddressRange(c.text);
    EXPECT_EQ(r.problem, c.problem);
    // A refused range has no range, so it counts as 0 and every case compares the same way.
    EXPECT_EQ(r.range ? r.range->count : 0u, c.count);
  }
  // The second address of the range carries past .255 into the next octet.
  EXPECT_EQ(parseAddressRange("10.0.0.255-10.0.1.1").range->at(1), (Ipv4{10, 0, 1, 0}));
}

// A delay of 70000 ms does not fit in 16 bits, so the context holds 0xFFFF. Reading the request
// back with listIdentityMaxDelay gives the same capped value.
TEST(Browse, RequestAsksForAnAnswerDelayInTheContext) {
  using std::chrono::milliseconds;
  // The first two bytes of the sender context: the longest delay in milliseconds, capped to 16 bits.
  for (const auto& [delay, context] : {std::pair{milliseconds(500), 500u}, {milliseconds(70000), 0xFFFFu}}) {
    // The built request parses back as a ListIdentity message, so its header can be inspected.
    const enip::Message m = enip::parseMessage(buildBrowseRequest(delay));
    EXPECT_EQ(m.header.command, enip::command::kListIdentity);
    EXPECT_EQ(m.header.context, context);
    EXPECT_EQ(enip::listIdentityMaxDelay(buildBrowseRequest(delay)), milliseconds(context));
  }
  // What a device takes when the request says nothing or cannot be read.
  EXPECT_EQ(enip::listIdentityMaxDelay(enip::buildListIdentityRequest(0)), milliseconds(2000));
  // A text too short to be a message falls back to the same 2000 ms as a request built with no
  // delay.
  EXPECT_EQ(enip::listIdentityMaxDelay("short"), milliseconds(2000));
}

TEST(Browse, AnswersOnePerAddressBadRepliesDroppedAndCounted) {
  BrowseResults results;
  const std::string good = enip::buildListIdentityReply(identity(1, 10, 2, "B"));
  EXPECT_EQ(results.take({10, 0, 0, 9}, good), 0u);
  EXPECT_EQ(results.take({10, 0, 0, 3}, enip::buildListIdentityReply(identity(1, 11, 1, "A"))), 0u);
  EXPECT_EQ(results.take({10, 0, 0, 9}, enip::buildListIdentityReply(identity(1, 10, 3, "B2"))), 1u);
  std::string inconsistent = good;
  // Changing one header byte makes the declared length disagree with the bytes that follow.
  inconsistent[2] = static_cast<char>(inconsistent[2] + 1);  // the header's length no longer fits
  for (const std::string& bad :
       {good.substr(0, good.size() - 3), good + "x", inconsistent, std::string(), enip::buildListIdentityRequest()}) {
    EXPECT_FALSE(results.take({10, 0, 0, 5}, bad));
  }
  EXPECT_EQ(results.dropped(), 5u);
  ASSERT_EQ(results.answers().size(), 2u);
  EXPECT_EQ(results.answers()[0].identity.productName, "A");
  EXPECT_EQ(results.answers()[1].identity.productName, "B2");
}

TEST(Browse, RowNamesTheTableRowAndTheMatchingEds) {
  EdsLibrary library;
  library.files.push_back({"valve.eds", {}, 0, 0, EdsDevice{1, "Acme", 12, 10, 2, 0, "Valve"}});
  const std::vector<std::string> table = {"10.0.0.1", "", " 10.0.0.009 ", "10.0.0.9"};
  BrowseRow row = browseRow({{10, 0, 0, 9}, identity(1, 10, 2, "Valve")}, library, table);
  EXPECT_EQ(row.address, "10.0.0.9");
  EXPECT_EQ(row.tableRow, 3);
  ASSERT_NE(row.eds, nullptr);
  EXPECT_EQ(row.eds->name, "valve.eds");
  EXPECT_EQ(row.vendorName, "Acme");
  EXPECT_EQ(row.revision, "2.7");
  EXPECT_EQ(row.serial, "0x00BEEF01");
  EXPECT_EQ(row.status, "0x0030");
  // Product 99 matches no library file, so there is no EDS and the vendor name stays empty. The
  // address appears in no table row either.
  row = browseRow({{10, 0, 0, 2}, identity(1, 99, 2, "Other")}, library, table);
  EXPECT_EQ(row.tableRow, 0);
  EXPECT_EQ(row.eds, nullptr);
  EXPECT_EQ(row.vendorName, "");
}

TEST(Browse, AdditionFillsTheRowFromTheEdsConnection) {
  const std::string text =
      "[Connection Manager]\n"
      "Connection1 = 0x02010002, 0x44640405, 10000, 8, , 10000, 8, , , , , , \"Listen Only\", \"\", "
      "\"20 04 24 01 2C 97 2C 65\";\n"
      "Connection2 = 0x04010002, 0x44643405, 2500, 6, , 2500, 12, , , , , , \"Owner\", \"\", "
      "\"20 04 24 05 2C 64 24 06 2C 66\";\n";
  // Both Connection entries of the Connection Manager section are decoded, in file order.
  const auto list = decodeEds(text);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(preselectedConnection(list), 1u);  // by its application type, whatever its name
  // With no connections the choice falls back to index 0.
  EXPECT_EQ(preselectedConnection({}), 0u);
  const EdsSections sections = decodeEdsSections(text);
  // Connection sizes and the default RPI are read from the decoded sections for the chosen
  // connection.
  BrowseAddition a{"10.0.0.9", list[1], edsConnectionSizes(sections, list[1]),
                   edsDefaultRpiMicroseconds(sections, list[1]), "Valve"};
  std::vector<std::string> cells(14);
  cells[0] = "N";
  // With an EDS connection, the enable cell turns from N to Y and the row's other cells are filled
  // from the connection. The name goes in the last cell.
  applyBrowseAddition(cells, a);
  EXPECT_EQ(cells, (std::vector<std::string>{"Y", "10.0.0.9", "0", "12", "0", "6", "3", "6", "102", "5", "100", "3",
                                             "Default", "Valve"}));
  // Without an EDS only the address and the name; unknown sizes leave their cells alone.
  std::vector<std::string> bare(14);
  bare[0] = "N";
  // Without an EDS connection the enable cell keeps its text.
  applyBrowseAddition(bare, {"10.0.0.8", std::nullopt, {}, std::nullopt, "Pump"});
  EXPECT_EQ(bare[0], "N");
  EXPECT_EQ(bare[1], "10.0.0.8");
  EXPECT_EQ(bare[13], "Pump");
  EXPECT_EQ(bare[3], "");
  const EdsImportRow rows[] = {{"10.0.0.1", ""}, {"", "5"}, {"", ""}, {" ", " "}};
  // A row is free when both of its cells are empty or only blanks, so rows 3 and 4 count and the
  // rows holding "5" or an address do not.
  EXPECT_EQ(freeTableRows(rows), (std::vector<int>{3, 4}));
}

}  // namespace
}  // namespace konfex

namespace konfex {
namespace {

// The test's identity check: the EDS connection a row means, and the cells in which the row differs from it.
TEST(Browse, RowComparedWithTheConnectionOfItsEds) {
  // The connection sizes here are given by Assembly and Params entries instead of numbers, so the
  // comparison must look them up in those sections.
  const std::string text =
      "[Connection Manager]\n"
      "Connection1 = 0x02010002, 0x44640405, 10000,, Assem150, 10000,, Assem100,,,,,\"Input Only\", \"\", "
      "\"20 04 24 01 2C 97 2C 65\";\n"
      "Connection2 = 0x04010002, 0x44640405, 10000, 6,, 10000, Param1,,,,,,\"Owner\", \"\", "
      "\"20 04 24 01 2C 96 2C 64\";\n"
      "[Assembly]\nAssem100 = \"In\",, 12,,,;\nAssem150 = \"Out\",,, 8,,;\n"
      "[Params]\nParam1 = 0,,,0,\"\",\"\",\"\",0xC7,2,0,40,20;\n";
  const auto list = decodeEds(text);
  ASSERT_EQ(list.size(), 2u);
  const EdsSections sections = decodeEdsSections(text);
  // Builds a plan with the given connection points, sizes and O > T format for each case.
  const auto plan = [](uint32_t pointOT, uint32_t pointTO, uint32_t out, uint32_t in, int formatOT) {
    enip::ConnectionPlan p;
    p.ot = {formatOT, 1, pointOT, 0, out, 0};
    p.to = {0, 1, pointTO, 2, in - 2, 0};  // Start Input 2: the sizes compare Start + Num
    return p;
  };
  using C = ConnectionsEditor;
  struct Case {
    const char* what;
    enip::ConnectionPlan plan;
    size_t connection;
    std::vector<EdsCellDifference> differences;
  };
  // Each difference lists the column, the plan's value and the EDS value. For example, an input
  // size of 12 differs from the owner connection's 20.
  const Case cases[] = {
      {"as the owner says (T > O from its Param)", plan(150, 100, 6, 20, 4), 1, {}},
      {"the input-only connection by its points", plan(151, 101, 8, 12, 4), 0, {}},
      {"sizes and format",
       plan(150, 100, 8, 12, 1),
       1,
       {{C::kNumInput, 12, 20}, {C::kNumOutput, 8, 6}, {C::kDimHeaderOT, 1, 4}}},
      {"points of no connection: the owner, its point named", plan(150, 99, 6, 20, 4), 1, {{C::kConnPointTO, 99, 100}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // compareWithEds gives the index of the connection the plan means, together with the cells
    // that disagree with it.
    const auto got = compareWithEds(c.plan, sections, list);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->connection, c.connection);
    EXPECT_EQ(got->differences, c.differences);
  }
  // With no decoded connections there is nothing to compare against, so no result.
  EXPECT_FALSE(compareWithEds(plan(150, 100, 6, 20, 4), sections, {}));
}

}  // namespace
}  // namespace konfex

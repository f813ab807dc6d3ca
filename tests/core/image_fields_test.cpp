/*
 * Checks how field values are turned into text and how each field table reads its record. A table
 * of cases covers every display form in both its screen and dump spelling. A connection record and
 * a frame record are filled so that every member holds a different value, which lets a field that
 * reads the wrong member show up as a wrong value. The last check collects the field names of all
 * four record kinds and requires them to be unique.
 */
#include "core/image/image_fields.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace konfex {
namespace {

TEST(ImageFields, ShowForms) {
  struct Case {
    FieldShow show;
    uint32_t value;
    const char* text;
    const char* dumpText;
  };
  // Ipv4 puts the high byte first, so 0xC0A80005 shows as 192.168.0.5. YesNo and kNoPosition are
  // spelled differently on screen and in the dump.
  const Case cases[] = {
      {FieldShow::Decimal, 500000, "500000", "500000"},
      {FieldShow::Hex32, 0xD18, "0x00000D18", "0x00000D18"},
      {FieldShow::Ipv4, 0xC0A80005, "192.168.0.5", "192.168.0.5"},
      {FieldShow::Ipv4, 0xFFFFFFFF, "255.255.255.255", "255.255.255.255"},
      {FieldShow::YesNo, 1, "Y", "yes"},
      {FieldShow::YesNo, 0, "N", "no"},
      {FieldShow::Position, 17, "17", "17"},
      {FieldShow::Position, kNoPosition, "None", "-"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(fieldText(c.show, c.value), c.text) << c.text;
    EXPECT_EQ(fieldDumpText(c.show, c.value), c.dumpText) << c.text;
  }
}

// Each field reads its own part of the record: a record whose parts all differ shows each value once.
TEST(ImageFields, EachFieldReadsItsPartUnderOneName) {
  ConnectionRecord c;
  c.ip = {10, 0, 0, 7};
  c.startInput = 1, c.numInput = 2, c.inputOffset = 3, c.startOutput = 4, c.numOutput = 5, c.outputOffset = 6;
  c.pollTime = 7, c.instanceTO = 8, c.connPointTO = 9, c.instanceOT = 10, c.connPointOT = 11;
  // One member packs both header sizes: the low three bits are expected as dimHeaderTO (5) and the
  // bits above them as dimHeaderOT (3).
  c.headerSizes = 5u | 3u << 3;
  const std::map<std::string_view, std::string> connection = {
      {"ip", "10.0.0.7"},          {"startInput", "1"},        {"numInput", "2"},     {"inputOffset", "3"},
      {"startOutput", "4"},        {"numOutput", "5"},         {"outputOffset", "6"}, {"timePoll", "7"},
      {"instanceTO", "8"},         {"connectionPointTO", "9"}, {"dimHeaderTO", "5"},  {"instanceOT", "10"},
      {"connectionPointOT", "11"}, {"dimHeaderOT", "3"}};
  std::map<std::string_view, std::string> read;
  // Keying by name makes the comparison ignore field order, while a misread member or a missing or
  // extra name still shows as a difference.
  for (const auto& f : connectionFields()) read[f.name] = fieldText(f.show, f.read(c));
  EXPECT_EQ(read, connection);
  EXPECT_EQ(connectionFields().front().name, "ip") << "the address comes first: diff's key";

  FrameRecord f;
  // sendFlags leaves out the change bit, so onChange reads N and onTimer reads Y.
  f.length = 6, f.period = 100, f.timeout = 300, f.sendFlags = kSendFrame | kSendOnTimer;
  struct FrameCase {
    std::string_view name;
    const char* text;
    FrameSide side;
  };
  const FrameCase frame[] = {{"dim", "6", FrameSide::Both},
                             {"time", "100", FrameSide::Send},
                             {"onChange", "N", FrameSide::Send},
                             {"onTimer", "Y", FrameSide::Send},
                             {"timeOut", "300", FrameSide::Receive}};
  // This stops the test before the loop below can index past the end of frameFields().
  ASSERT_EQ(frameFields().size(), std::size(frame));
  for (size_t i = 0; i < std::size(frame); ++i) {
    EXPECT_EQ(frameFields()[i].name, frame[i].name);
    EXPECT_EQ(fieldText(frameFields()[i].show, frameFields()[i].read(f)), frame[i].text) << frame[i].name;
    EXPECT_EQ(frameFields()[i].side, frame[i].side) << frame[i].name;
  }
  // positionFieldName counts from zero: index 0 gives byte1.
  EXPECT_EQ(positionFieldName(0), "byte1");
  EXPECT_EQ(positionFieldName(7), "byte8");

  // One name per field across the records of the image.
  std::set<std::string_view> names;
  size_t count = 0;
  for (const auto& x : paramFields()) names.insert(x.name), ++count;
  for (const auto& x : networkFields()) names.insert(x.name), ++count;
  for (const auto& x : connectionFields()) names.insert(x.name), ++count;
  for (const auto& x : frameFields()) names.insert(x.name), ++count;
  // The set drops repeats, so its size falls below count as soon as two fields share a name.
  EXPECT_EQ(names.size(), count);
}

}  // namespace
}  // namespace konfex

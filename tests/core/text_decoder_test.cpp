/*
 * Checks that text bytes in every supported encoding become the same UTF-8 lines, whether fed to
 * TextLineDecoder in blocks or read whole through DecodedText, and that the detected TextEncoding
 * matches. It also covers cutting long lines, stopping early when the callback returns false, the
 * UTF-8-only decoder, and a CAN database saved as UTF-16.
 */
#include "core/io/text_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/candb/dbc.h"

namespace konfex {
namespace {

// Writes each code unit high byte first for big-endian and low byte first otherwise, after the
// matching byte-order mark. Example: u'A' (0x0041) in little-endian gives 0x41 0x00. A character
// outside the basic plane is already two units in the u16string, so it takes four bytes.
std::string utf16(std::u16string_view text, bool bigEndian, bool mark = true) {
  std::string out = mark ? (bigEndian ? "\xFE\xFF" : "\xFF\xFE") : "";
  for (const char16_t u : text) {
    const char hi = static_cast<char>(u >> 8), lo = static_cast<char>(u & 0xFF);
    out += bigEndian ? std::string{hi, lo} : std::string{lo, hi};
  }
  return out;
}

struct Decoded {
  std::vector<std::string> lines;
  TextEncoding encoding;
};

// The lines as a reader keeps them (converted after finish), with the file fed in blocks of the given size.
Decoded decodeInBlocks(std::string_view bytes, size_t block, size_t maxLine = TextLineDecoder::kNoLimit) {
  // The callback returns true, so reading never stops. Lines are stored raw and converted with
  // decoder.toUtf8 only once finish has run.
  std::vector<std::string> raw;
  TextLineDecoder decoder(
      [&](std::string_view line) {
        raw.emplace_back(line);
        return true;
      },
      maxLine);
  // substr clamps the last block, so 10 bytes in blocks of 3 are fed as 3, 3, 3 and 1.
  for (size_t at = 0; at < bytes.size(); at += block) decoder.feed(bytes.substr(at, block));
  decoder.finish();
  Decoded out{{}, decoder.encoding()};
  for (const std::string& line : raw) out.lines.push_back(decoder.toUtf8(line));
  return out;
}

// One text, "A=é" / "B€𝄞" / "" / "C", saved every way a user's file comes; every way reads the same, whole
// or fed byte by byte (which splits characters, surrogate pairs and CR LF between blocks).
TEST(TextDecoder, EveryEncodingReadsTheSameLines) {
  const std::vector<std::string> expected = {"A=\xC3\xA9", "B\xE2\x82\xAC\xF0\x9D\x84\x9E", "", "C"};
  // "\r\n" is one line end, but "\n\r" is two, which yields the empty third line; the same line
  // ends are used in the UTF-8 cases.
  const std::u16string text16 = u"A=\u00E9\r\nB\u20AC\U0001D11E\n\rC";
  struct Case {
    const char* name;
    std::string bytes;
    TextEncoding encoding;
    std::vector<std::string> lines;
  };
  // The last cases pin the edges: a stray byte under a UTF-8 mark and a lone surrogate each become
  // one replacement character; an odd trailing UTF-16 byte is dropped; empty input or a bare mark
  // gives no lines but still a detected encoding; and a final line end adds no empty line.
  const Case cases[] = {
      {"UTF-8", "A=\xC3\xA9\r\nB\xE2\x82\xAC\xF0\x9D\x84\x9E\n\rC", TextEncoding::Utf8, expected},
      {"UTF-8 with mark",
       "\xEF\xBB\xBF"
       "A=\xC3\xA9\r\nB\xE2\x82\xAC\xF0\x9D\x84\x9E\n\rC",
       TextEncoding::Utf8Bom, expected},
      {"UTF-16 LE", utf16(text16, false), TextEncoding::Utf16Le, expected},
      {"UTF-16 BE", utf16(text16, true), TextEncoding::Utf16Be, expected},
      {"Windows-1252", "A=\xE9\r\nB\x80\n\rC", TextEncoding::Windows1252, {"A=\xC3\xA9", "B\xE2\x82\xAC", "", "C"}},
      {"stray byte after a UTF-8 mark",
       "\xEF\xBB\xBF"
       "A\xFF"
       "B",
       TextEncoding::Utf8Bom,
       {"A\xEF\xBF\xBD"
        "B"}},
      {"lone surrogate, odd last byte", utf16(u"x\xD800y", false) + "z", TextEncoding::Utf16Le, {"x\xEF\xBF\xBDy"}},
      {"empty", "", TextEncoding::Utf8, {}},
      {"only a mark", "\xFF\xFE", TextEncoding::Utf16Le, {}},
      {"ends with a line end", "a\r\n", TextEncoding::Utf8, {"a"}},
  };
  for (const Case& c : cases) {
    // Blocks of 1, 2 and 3 bytes split multi-byte sequences, UTF-16 units and CR LF at different
    // offsets, while 1000 feeds each case in one piece.
    for (const size_t block : {size_t{1}, size_t{2}, size_t{3}, size_t{1000}}) {
      const Decoded d = decodeInBlocks(c.bytes, block);
      EXPECT_EQ(d.lines, c.lines) << c.name << ", blocks of " << block;
      EXPECT_EQ(d.encoding, c.encoding) << c.name << ", blocks of " << block;
    }
    // The whole-file form agrees with the lines.
    const DecodedText whole(c.bytes);
    std::vector<std::string> lines;
    // forEachLine splits the already decoded text, and toUtf8 converts each line, so the
    // whole-file path must agree with the block path.
    forEachLine(whole.text(), [&](std::string_view l) { lines.push_back(whole.toUtf8(l)); });
    EXPECT_EQ(lines, c.lines) << c.name << ", whole";
    EXPECT_EQ(whole.encoding(), c.encoding) << c.name << ", whole";
  }
}

TEST(TextDecoder, CutsLongLinesAndStopsWhenAsked) {
  // With a limit of 4, "abcdef" keeps "abcd" and the rest of that line is dropped rather than
  // starting a new line. The unterminated last line "longer" is cut the same way.
  EXPECT_EQ(decodeInBlocks("abcdef\nxy\nlonger", 2, 4).lines, (std::vector<std::string>{"abcd", "xy", "long"}));

  std::vector<std::string> seen;
  TextLineDecoder decoder([&](std::string_view line) {
    seen.emplace_back(line);
    // This returns false on the second line, so only "one" and "two" are seen; the second feed and
    // finish deliver nothing more.
    return seen.size() < 2;
  });
  decoder.feed("one\ntwo\nthree\n");
  decoder.feed("four\n");
  decoder.finish();
  EXPECT_TRUE(decoder.stopped());
  EXPECT_EQ(seen, (std::vector<std::string>{"one", "two"}));
}

TEST(TextDecoder, AlreadyDecodedTextStaysUtf8) {
  std::vector<std::string> seen;
  TextLineDecoder decoder = TextLineDecoder::forUtf8Text([&](std::string_view line) {
    seen.emplace_back(line);
    return true;
  });
  // With no mark detection, each of the leading two bytes is invalid UTF-8, and so is the lone
  // byte after "a". That gives three replacement characters in all.
  decoder.feed(
      "\xFF\xFE"
      "a\xE9");  // no mark is looked for; a stray byte is repaired, not read as Windows-1252
  decoder.finish();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(decoder.encoding(), TextEncoding::Utf8);
  EXPECT_EQ(decoder.toUtf8(seen[0]),
            "\xEF\xBF\xBD\xEF\xBF\xBD"
            "a\xEF\xBF\xBD");
}

// A CAN database saved as UTF-16 reads as its UTF-8 form does.
TEST(TextDecoder, CanDatabaseInUtf16) {
  const std::u16string dbc =
      u"BU_: Motor\r\nBO_ 291 Drehzahl\u00FC: 8 Motor\r\n SG_ Wert : 0|8@1+ (1,0) [0|255] \"\u00B0C\" Motor\r\n";
  for (const bool bigEndian : {false, true}) {
    // readDbc is given raw UTF-16 bytes in either byte order and must find the encoding itself,
    // parsing the name and unit as it would in UTF-8 and giving no warnings.
    const DbcFile file = readDbc(utf16(dbc, bigEndian));
    ASSERT_EQ(file.messages.size(), 1u) << bigEndian;
    EXPECT_EQ(file.messages[0].id, 291u);
    EXPECT_EQ(file.messages[0].name, "Drehzahl\xC3\xBC");
    ASSERT_EQ(file.messages[0].signalList.size(), 1u);
    EXPECT_EQ(file.messages[0].signalList[0].unit,
              "\xC2\xB0"
              "C");
    EXPECT_TRUE(file.warnings.empty());
  }
}

}  // namespace
}  // namespace konfex

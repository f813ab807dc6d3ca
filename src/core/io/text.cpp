/*
 * Converts raw text bytes into UTF-8, handling UTF-16 in either byte order and Windows-1252, and
 * repairs invalid UTF-8. It also provides ASCII-only trimming, case helpers and markup escaping.
 * Every decoder writes through appendUtf8, and appendMarkupEscaped repairs its input before
 * escaping it.
 */
#include "core/io/text.h"

#include "core/io/text_decoder.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

namespace konfex {

namespace {

bool isTrimmed(char c) {
  // The comparison is unsigned, so space and all control bytes are trimmed, while UTF-8 bytes of
  // 0x80 and above are kept.
  return static_cast<unsigned char>(c) <= 32;
}

char upperAscii(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// Code points of Windows-1252 bytes 0x80 to 0x9F; the five unassigned bytes map to the C1 control with
// the same value, as the Windows conversion does.
constexpr std::array<char16_t, 32> kCp1252High = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                                  0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                                  0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                                  0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

}  // namespace

std::string decodeUtf16(std::string_view bytes, bool bigEndian) {
  std::string out;
  out.reserve(bytes.size());
  // A final odd byte does not form a whole unit and is ignored.
  const size_t units = bytes.size() / 2;
  auto unitAt = [&](size_t i) -> char32_t {
    const auto b0 = static_cast<unsigned char>(bytes[2 * i]);
    const auto b1 = static_cast<unsigned char>(bytes[2 * i + 1]);
    return bigEndian ? static_cast<char32_t>((b0 << 8) | b1) : static_cast<char32_t>((b1 << 8) | b0);
  };
  for (size_t i = 0; i < units; ++i) {
    char32_t u = unitAt(i);
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units) {
      const char32_t low = unitAt(i + 1);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        // Combines a high and a low surrogate into one code point: D83D DE00 gives 0x10000 + (0x3D
        // << 10) + 0x200 = 0x1F600.
        appendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
        ++i;
        continue;
      }
    }
    if (u >= 0xD800 && u <= 0xDFFF) u = 0xFFFD;  // lone surrogate
    appendUtf8(out, u);
  }
  return out;
}

std::string decodeWindows1252(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 4);
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x80) {
      out.push_back(c);
    } else if (b < 0xA0) {
      appendUtf8(out, kCp1252High[b - 0x80]);
    } else {
      // From 0xA0 on, a Windows-1252 byte has the same value as its code point, so the byte is
      // passed on as it is.
      appendUtf8(out, b);
    }
  }
  return out;
}

// Finds the first CR and the first LF once, so that next() can reuse them until they fall behind.
LineEndFinder::LineEndFinder(std::string_view text) : text_(text), cr_(find('\r', 0)), lf_(find('\n', 0)) {}

size_t LineEndFinder::find(char c, size_t from) const {
  if (from >= text_.size()) return text_.size();
  const void* hit = std::memchr(text_.data() + from, c, text_.size() - from);
  return hit ? static_cast<size_t>(static_cast<const char*>(hit) - text_.data()) : text_.size();
}

size_t LineEndFinder::next(size_t from) {
  // Each cached position is searched again only when it lies before from, which makes scanning a
  // whole text linear. This holds only while callers never pass a from smaller than the last one.
  if (cr_ < from) cr_ = find('\r', from);
  if (lf_ < from) lf_ = find('\n', from);
  // The nearer of CR and LF ends the line, or the text size when there is neither.
  return std::min(cr_, lf_);
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && isTrimmed(text.front())) text.remove_prefix(1);
  while (!text.empty() && isTrimmed(text.back())) text.remove_suffix(1);
  return text;
}

std::string toUpperAscii(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), upperAscii);
  return out;
}

bool equalsNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return upperAscii(x) == upperAscii(y); });
}

bool lessNoCase(std::string_view a, std::string_view b) {
  const std::string fa = toUpperAscii(a);
  const std::string fb = toUpperAscii(b);
  // Ties on the folded text fall back to byte order, so the order stays strict: "A" sorts before
  // "a".
  return fa != fb ? fa < fb : a < b;
}

namespace {

// Length of the well-formed UTF-8 sequence at i; 0 when the bytes there are not UTF-8 (overlong forms,
// surrogates and values past U+10FFFF included).
size_t utf8SequenceLength(std::string_view bytes, size_t i) {
  const auto b = static_cast<unsigned char>(bytes[i]);
  if (b < 0x80) return 1;
  size_t len = 0;
  char32_t cp = 0;
  // Starting at 0xC2 leaves out C0 and C1, which could only start overlong two-byte forms.
  if (b >= 0xC2 && b <= 0xDF) {
    len = 2;
    cp = b & 0x1Fu;
  } else if (b >= 0xE0 && b <= 0xEF) {
    len = 3;
    cp = b & 0x0Fu;
  } else if (b >= 0xF0 && b <= 0xF4) {
    len = 4;
    cp = b & 0x07u;
  } else {
    return 0;
  }
  if (i + len > bytes.size()) return 0;
  for (size_t k = 1; k < len; ++k) {
    const auto c = static_cast<unsigned char>(bytes[i + k]);
    if ((c & 0xC0u) != 0x80u) return 0;
    cp = (cp << 6) | (c & 0x3Fu);
  }
  // Rejects overlong three- and four-byte forms (E0 80 80 decodes to 0 and fails here), values
  // above U+10FFFF, and encoded surrogates.
  if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) || (cp >= 0xD800 && cp <= 0xDFFF))
    return 0;
  return len;
}

}  // namespace

std::string repairUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (size_t i = 0; i < bytes.size();) {
    const size_t len = utf8SequenceLength(bytes, i);
    if (len == 0) {
      // Each bad byte becomes one U+FFFD, and the scan moves on by one byte, so a broken sequence
      // of three bytes gives three replacements.
      appendUtf8(out, 0xFFFD);
      ++i;
    } else {
      out.append(bytes.substr(i, len));
      i += len;
    }
  }
  return out;
}

void appendMarkupEscaped(std::string& out, std::string_view text) {
  for (const char c : repairUtf8(text)) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default:
        // Control bytes below 0x20 other than tab, LF and CR are dropped. Bytes of multi-byte
        // UTF-8 characters are at least 0x80 and pass through unchanged.
        if (static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n' && c != '\r') break;
        out += c;
    }
  }
}

bool isValidUtf8(std::string_view bytes) {
  Utf8Validator check;
  check.feed(bytes);
  return check.valid();
}

std::string decodeTextFile(std::string_view bytes) {
  const DecodedText decoded(bytes);
  // Only a Windows-1252 result is converted; any other encoding that DecodedText reports is
  // returned as the text it provides.
  return decoded.encoding() == TextEncoding::Windows1252 ? decodeWindows1252(decoded.text())
                                                         : std::string(decoded.text());
}

std::filesystem::path utf8Path(std::string_view utf8) {
  // Going through u8string makes the path read the bytes as UTF-8, whatever the platform's narrow
  // encoding is.
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string utf8String(const std::filesystem::path& path) {
  const std::u8string s = path.u8string();
  return std::string(s.begin(), s.end());
}

// Writes a code point as one to four UTF-8 bytes. Callers pass values no higher than U+10FFFF, so
// the four-byte branch is the last case needed.
void appendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

}  // namespace konfex

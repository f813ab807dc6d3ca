// The one decoder of the text files users bring (EDS files, CAN databases, language files), whatever
// encoding they were saved in: a UTF-8, UTF-16 LE or UTF-16 BE byte-order mark selects that encoding;
// without one the text is UTF-8 when the whole file is valid UTF-8, else Windows-1252. Lines end with
// CR LF, LF or CR.
//
// Readers look at the structure of these files (keywords, "=", commas, quotes) only in ASCII, which UTF-8
// and Windows-1252 leave as they are. So without a byte-order mark the decoder hands out the file's own
// bytes and decides the encoding once it has seen all of them; a reader converts just the pieces it keeps
// with toUtf8(). UTF-16 is converted to UTF-8 on the way; UTF-8 after a mark has stray bytes repaired.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <string_view>

namespace konfex {

enum class TextEncoding { Utf8, Utf8Bom, Utf16Le, Utf16Be, Windows1252 };

// Whether a byte stream fed in pieces is UTF-8 (overlong forms, surrogates and values past U+10FFFF are
// not); runs of ASCII pass eight bytes at a time.
class Utf8Validator {
 public:
  void feed(std::string_view bytes);
  // True while every byte so far fits and no sequence is left open.
  bool valid() const { return valid_ && need_ == 0; }

 private:
  void start(int need, unsigned char low, unsigned char high);
  bool valid_ = true;
  int need_ = 0;
  unsigned char low_ = 0x80;
  unsigned char high_ = 0xBF;
};

// A file's bytes fed block by block, handed out line by line (one pass, memory bounded by the longest line).
class TextLineDecoder {
 public:
  // Gets each line without its end; returns false to stop reading (later input is then ignored).
  using LineSink = std::function<bool(std::string_view line)>;
  static constexpr size_t kNoLimit = std::numeric_limits<size_t>::max();

  // A line longer than maxLineBytes is cut there (the rest of it is dropped).
  explicit TextLineDecoder(LineSink sink, size_t maxLineBytes = kNoLimit);
  // For text already decoded to UTF-8: no byte-order mark is looked for, and the encoding stays UTF-8.
  static TextLineDecoder forUtf8Text(LineSink sink, size_t maxLineBytes = kNoLimit);

  void feed(std::string_view bytes);
  // Hands out the last line (which needs no line end); the encoding is settled from here on.
  void finish();
  bool stopped() const { return stopped_; }

  TextEncoding encoding() const;
  // A piece of a line as UTF-8, once finish() has run: Windows-1252 converted, stray bytes repaired (a
  // cut line may end inside a character).
  std::string toUtf8(std::string_view piece) const;

 private:
  void chooseEncoding();
  void feedDecoded(std::string_view bytes);
  void text(std::string_view decoded);
  void keep(std::string_view piece);
  void lineDone(std::string_view line);

  LineSink sink_;
  size_t maxLine_;
  bool detected_ = false;
  bool fixed_ = false;
  TextEncoding encoding_ = TextEncoding::Utf8;
  std::string head_;   // the first bytes, until the byte-order mark is known
  std::string carry_;  // UTF-16 bytes that do not make a whole character yet
  std::string line_;   // a line that runs over the end of a block
  bool pendingCr_ = false;
  bool stopped_ = false;
  bool finished_ = false;
  Utf8Validator utf8_;
};

// A whole file's text decoded the same way, for readers that work on all of it at once. text() is UTF-8,
// or the file's bytes when the encoding is Windows-1252 (toUtf8 converts the pieces a reader keeps). It may
// point into the bytes given: they must outlive this object.
class DecodedText {
 public:
  explicit DecodedText(std::string_view fileBytes);
  DecodedText(const DecodedText&) = delete;
  DecodedText& operator=(const DecodedText&) = delete;

  std::string_view text() const { return text_; }
  TextEncoding encoding() const { return encoding_; }
  std::string toUtf8(std::string_view piece) const;

 private:
  std::string converted_;
  std::string_view text_;
  TextEncoding encoding_ = TextEncoding::Utf8;
};

// Calls each(line) for every line of a whole text, as TextLineDecoder hands them out (CR LF, LF or CR ends
// a line; a line end at the very end adds no empty line).
template <typename Each>
void forEachLine(std::string_view text, Each&& each);

}  // namespace konfex

#include "core/io/text.h"

namespace konfex {

template <typename Each>
void forEachLine(std::string_view text, Each&& each) {
  size_t start = 0;
  const size_t n = text.size();
  LineEndFinder lineEnds(text);
  while (start < n) {
    const size_t end = lineEnds.next(start);
    each(text.substr(start, end - start));
    if (end >= n) break;
    start = end + ((text[end] == '\r' && end + 1 < n && text[end + 1] == '\n') ? 2 : 1);
  }
}

}  // namespace konfex

/*
 * Decodes a user's text file either block by block into lines (TextLineDecoder) or all at once
 * (DecodedText). Without a byte-order mark, the streamed bytes go to the sink unchanged while
 * Utf8Validator checks them. Only finish() may switch the encoding to Windows-1252, so toUtf8()
 * belongs after it. UTF-16 is converted to UTF-8 as it arrives. text() cuts lines at CR, LF or CR
 * LF and carries an unfinished line, or a block-final CR, over to the next block.
 */
#include "core/io/text_decoder.h"

#include <algorithm>
#include <cstring>

namespace konfex {

namespace {

constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";
constexpr std::string_view kUtf16LeMark = "\xFF\xFE";
constexpr std::string_view kUtf16BeMark = "\xFE\xFF";

// The encoding a byte-order mark at the start selects, and the mark's length; Utf8 and 0 without one.
std::pair<TextEncoding, size_t> markOf(std::string_view head) {
  if (head.starts_with(kUtf8Mark)) return {TextEncoding::Utf8Bom, kUtf8Mark.size()};
  if (head.starts_with(kUtf16LeMark)) return {TextEncoding::Utf16Le, kUtf16LeMark.size()};
  if (head.starts_with(kUtf16BeMark)) return {TextEncoding::Utf16Be, kUtf16BeMark.size()};
  return {TextEncoding::Utf8, 0};
}

bool isUtf16(TextEncoding e) {
  return e == TextEncoding::Utf16Le || e == TextEncoding::Utf16Be;
}

}  // namespace

// need_ counts the continuation bytes still owed. low_ and high_ bound only the next byte, because
// feed() widens them back to 80..BF after it. This state lasts between feed() calls, so a
// character split across two blocks is still checked.
void Utf8Validator::start(int need, unsigned char low, unsigned char high) {
  need_ = need;
  low_ = low;
  high_ = high;
}

void Utf8Validator::feed(std::string_view bytes) {
  if (!valid_) return;
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (need_ == 0) {
      // Most text is ASCII: pass eight such bytes at a time.
      uint64_t word = 0;
      // The mask keeps the top bit of each of the eight bytes, so a zero result means eight ASCII
      // bytes. memcpy reads them without needing an aligned load. This shortcut runs only between
      // characters, when no sequence is open.
      while (i + sizeof word <= bytes.size() &&
             (std::memcpy(&word, bytes.data() + i, sizeof word), (word & 0x8080808080808080ull) == 0))
        i += sizeof word;
      if (i == bytes.size()) break;
    }
    const auto b = static_cast<unsigned char>(bytes[i]);
    if (need_ == 0) {
      if (b < 0x80) continue;
      if (b >= 0xC2 && b <= 0xDF) {
        start(1, 0x80, 0xBF);
      } else if (b == 0xE0) {
        start(2, 0xA0, 0xBF);  // no overlong forms
      } else if (b == 0xED) {
        start(2, 0x80, 0x9F);  // no surrogates
      } else if (b >= 0xE1 && b <= 0xEF) {
        start(2, 0x80, 0xBF);
      } else if (b == 0xF0) {
        start(3, 0x90, 0xBF);
      } else if (b >= 0xF1 && b <= 0xF3) {
        start(3, 0x80, 0xBF);
      } else if (b == 0xF4) {
        start(3, 0x80, 0x8F);  // nothing past U+10FFFF
      } else {
        valid_ = false;
        return;
      }
    } else {
      // Example: E0 A5 85 passes (A5 lies in A0..BF, then 85 in 80..BF). E0 85 85 fails at its
      // second byte. Once valid_ is false, every later feed() returns at once.
      if (b < low_ || b > high_) {
        valid_ = false;
        return;
      }
      low_ = 0x80;
      high_ = 0xBF;
      --need_;
    }
  }
}

TextLineDecoder::TextLineDecoder(LineSink sink, size_t maxLineBytes) : sink_(std::move(sink)), maxLine_(maxLineBytes) {}

TextLineDecoder TextLineDecoder::forUtf8Text(LineSink sink, size_t maxLineBytes) {
  TextLineDecoder decoder(std::move(sink), maxLineBytes);
  decoder.detected_ = true;
  decoder.fixed_ = true;
  return decoder;
}

void TextLineDecoder::feed(std::string_view bytes) {
  if (stopped_ || finished_) return;
  if (!detected_) {
    // Gathers the first three bytes (the longest mark) however the input is split. Example: feeds
    // of 1 and then 5 bytes keep 1, then take 2, choose the encoding and pass the other 3 on.
    const size_t take = std::min(bytes.size(), size_t{3} - head_.size());
    head_.append(bytes.substr(0, take));
    bytes.remove_prefix(take);
    if (head_.size() < 3) return;
    chooseEncoding();
  }
  feedDecoded(bytes);
}

void TextLineDecoder::finish() {
  if (finished_) return;
  if (!detected_) chooseEncoding();
  if (isUtf16(encoding_) && !stopped_) {
    // A lone high surrogate becomes U+FFFD, an odd last byte is dropped.
    text(decodeUtf16(carry_, encoding_ == TextEncoding::Utf16Be));
  }
  carry_.clear();
  if (!line_.empty() && !stopped_) lineDone(line_);
  line_.clear();
  // Decided only here, once the validator has seen every byte. A sequence still open at the end
  // counts as invalid too.
  if (!fixed_ && encoding_ == TextEncoding::Utf8 && !utf8_.valid()) encoding_ = TextEncoding::Windows1252;
  finished_ = true;
}

TextEncoding TextLineDecoder::encoding() const {
  return encoding_;
}

std::string TextLineDecoder::toUtf8(std::string_view piece) const {
  if (encoding_ == TextEncoding::Windows1252) return decodeWindows1252(piece);
  return isValidUtf8(piece) ? std::string(piece) : repairUtf8(piece);
}

void TextLineDecoder::chooseEncoding() {
  detected_ = true;
  const auto [encoding, markLength] = markOf(head_);
  encoding_ = encoding;
  const std::string rest = head_.substr(markLength);
  head_.clear();
  feedDecoded(rest);
}

void TextLineDecoder::feedDecoded(std::string_view bytes) {
  if (isUtf16(encoding_)) {
    const bool bigEndian = encoding_ == TextEncoding::Utf16Be;
    carry_.append(bytes);
    size_t units = carry_.size() / 2;
    // Keep a high surrogate back until its partner arrives.
    if (units > 0) {
      const size_t at = 2 * (units - 1);
      // The high byte of a 16-bit unit comes first in big-endian and second in little-endian;
      // D8..DB marks a high surrogate. Example: 5 bytes give 2 units, and the odd byte waits. If
      // the second unit's high byte is D9, only 1 unit is decoded and 3 bytes stay in carry_.
      const auto hi = static_cast<unsigned char>(carry_[bigEndian ? at : at + 1]);
      if (hi >= 0xD8 && hi <= 0xDB) --units;
    }
    text(decodeUtf16(std::string_view(carry_).substr(0, 2 * units), bigEndian));
    carry_.erase(0, 2 * units);
    return;
  }
  if (encoding_ == TextEncoding::Utf8 && !fixed_) utf8_.feed(bytes);
  text(bytes);
}

void TextLineDecoder::text(std::string_view t) {
  size_t pos = 0;
  // The previous block ended with a CR. An LF at the start of this block completes that CR LF and
  // is skipped, rather than ending an empty line.
  if (pendingCr_ && !t.empty()) {
    pendingCr_ = false;
    if (t.front() == '\n') pos = 1;
  }
  LineEndFinder lineEnds(t);
  while (pos < t.size() && !stopped_) {
    size_t end = lineEnds.next(pos);
    const std::string_view piece = t.substr(pos, end - pos);
    if (end == t.size()) {
      keep(piece);
      return;
    }
    if (line_.empty()) {
      lineDone(piece.substr(0, maxLine_));
    } else {
      keep(piece);
      lineDone(line_);
      line_.clear();
    }
    if (t[end] == '\r') {
      if (end + 1 == t.size())
        pendingCr_ = true;
      else if (t[end + 1] == '\n')
        ++end;
    }
    pos = end + 1;
  }
}

void TextLineDecoder::keep(std::string_view piece) {
  // The min keeps the subtraction from wrapping once line_ is full. Example: limit 10, line_
  // holding 8, a 5-byte piece: 2 bytes are appended.
  line_.append(piece.substr(0, maxLine_ - std::min(line_.size(), maxLine_)));
}

void TextLineDecoder::lineDone(std::string_view line) {
  // After a UTF-8 mark stray bytes are replaced line by line, as a decode of the whole file would.
  const bool ok = encoding_ == TextEncoding::Utf8Bom && !isValidUtf8(line) ? sink_(repairUtf8(line)) : sink_(line);
  if (!ok) stopped_ = true;
}

// text_ views either the caller's bytes or converted_. Copying is deleted because a copy's text_
// would still point into the original's converted_.
DecodedText::DecodedText(std::string_view bytes) {
  const auto [encoding, markLength] = markOf(bytes);
  encoding_ = encoding;
  bytes.remove_prefix(markLength);
  switch (encoding_) {
    case TextEncoding::Utf16Le:
    case TextEncoding::Utf16Be:
      converted_ = decodeUtf16(bytes, encoding_ == TextEncoding::Utf16Be);
      text_ = converted_;
      break;
    case TextEncoding::Utf8Bom:
      if (isValidUtf8(bytes)) {
        text_ = bytes;
      } else {
        converted_ = repairUtf8(bytes);
        text_ = converted_;
      }
      break;
    default:
      text_ = bytes;
      // With no mark and invalid UTF-8, text() stays the raw bytes, now read as Windows-1252;
      // toUtf8() converts them piece by piece.
      if (!isValidUtf8(bytes)) encoding_ = TextEncoding::Windows1252;
  }
}

std::string DecodedText::toUtf8(std::string_view piece) const {
  return encoding_ == TextEncoding::Windows1252 ? decodeWindows1252(piece) : std::string(piece);
}

}  // namespace konfex

/*
 * Decodes a raw gateway image into a DecodedImage and writes that as a plain-text dump.
 * decodeImage reads each part only when the byte span is long enough to hold it, so a short file
 * still yields whatever parts it does contain. Connection records need the parameter block,
 * because only its count says how many are in use. formatDumpText reads every value through the
 * field tables of image_fields, so the dump uses the same fields as the other outputs. It builds
 * the text through TextOut, a buffered appender, and builds each frame line in a DumpLine on the
 * stack.
 */
#include "core/image/image_dump.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "core/image/image_fields.h"
#include "core/io/format.h"

namespace konfex {

// Always eight digits after "0x": 0x1F gives "0x0000001F".
std::string hex32(uint32_t v) {
  return hexText(v, 8);
}

namespace {

// A record counts as cleared only when every numeric field is zero and all of its byte positions
// are kNoPosition; a single set position keeps it listed.
bool isCleared(const FrameRecord& f) {
  return f.identifier == 0 && f.period == 0 && f.timeout == 0 && f.reserved12 == 0 && f.sendFlags == 0 &&
         f.length == 0 && f.reserved15 == 0 &&
         std::all_of(f.positions.begin(), f.positions.end(), [](uint16_t p) { return p == kNoPosition; });
}

}  // namespace

DecodedImage decodeImage(std::span<const uint8_t> bytes) {
  DecodedImage out;
  out.size = bytes.size();
  // The block is decoded only when the whole of it lies inside the span; otherwise params stays
  // empty, and the dump reports the block as missing.
  if (bytes.size() >= kParamBlockOffset + kParamBlockSize) {
    const auto block = bytes.subspan(kParamBlockOffset).first<kParamBlockSize>();
    ParamSummary p;
    p.bitRate = readU32(block, block::kBitRate);
    std::copy_n(block.begin() + block::kAddress, 12, p.network.begin());
    std::copy_n(block.begin() + block::kAddressCopy, 12, p.networkCopy.begin());
    p.frameCount = readU32(block, block::kFrameCount);
    p.connectionCount = readU32(block, block::kConnectionCount);
    p.inputTotal = readU32(block, block::kInputTotal);
    p.outputTotal = readU32(block, block::kOutputTotal);
    p.frameTableAddress = readU32(block, block::kFrameTableAddress);
    p.connectionTableAddress = readU32(block, block::kConnectionTableAddress);
    p.storedChecksum = readU32(block, block::kChecksum);
    p.computedChecksum = paramBlockChecksum(block);
    out.params = p;
  }
  if (bytes.size() >= kFrameTableOffset + kFrameRecordCount * kRecordSize) {
    // The reserve is capped at the table size, so a frame count that is too large in a damaged
    // block cannot inflate it.
    out.frames.reserve(out.params ? std::min<size_t>(out.params->frameCount, kFrameRecordCount) : kFrameRecordCount);
    for (size_t n = 0; n < kFrameRecordCount; ++n) {
      const FrameRecord f = getFrame(bytes.subspan(kFrameTableOffset + n * kRecordSize).first<kRecordSize>());
      // The count says which records are in use; without the block, list those that are not cleared.
      const bool inUse = out.params ? n < out.params->frameCount : !isCleared(f);
      // Each entry keeps its record index n, so the dump numbers records by their slot in the
      // table and not by their place in the list.
      if (inUse) out.frames.emplace_back(n, f);
    }
  }
  // Without the parameter block there is no connection count, so no connection records are listed,
  // even when the table bytes are present.
  if (out.params && bytes.size() >= kConnectionTableOffset + kConnectionRecordCount * kRecordSize) {
    // Capping the count at the table size keeps the loop inside the connection table, whatever
    // count the block stores.
    const size_t count = std::min<size_t>(out.params->connectionCount, kConnectionRecordCount);
    for (size_t n = 0; n < count; ++n)
      out.connections.emplace_back(
          n, getConnection(bytes.subspan(kConnectionTableOffset + n * kRecordSize).first<kRecordSize>()));
  }
  return out;
}

namespace {

// Writes through a small buffer into one string, without temporaries: a full image has 1024 frame lines,
// and a string append per piece would be most of the work.
class TextOut {
 public:
  explicit TextOut(std::string& out) : out_(out) {}
  ~TextOut() { flush(); }
  TextOut(const TextOut&) = delete;
  TextOut& operator=(const TextOut&) = delete;

  // Moves the buffered bytes into the target string and empties the buffer.
  void flush() {
    out_.append(buffer_, used_);
    used_ = 0;
  }
  TextOut& operator<<(std::string_view text) {
    // Flushing before the size test keeps the output in order: a piece too large for the buffer is
    // appended only after everything buffered ahead of it.
    if (used_ + text.size() > sizeof buffer_) flush();
    if (text.size() > sizeof buffer_) {
      out_.append(text);
    } else {
      std::memcpy(buffer_ + used_, text.data(), text.size());
      used_ += text.size();
    }
    return *this;
  }
  TextOut& operator<<(uint64_t value) {
    // 20 is the longest decimal form of a uint64_t (18446744073709551615), so to_chars always has
    // room after this check.
    if (used_ + 20 > sizeof buffer_) flush();
    used_ = static_cast<size_t>(std::to_chars(buffer_ + used_, buffer_ + sizeof buffer_, value).ptr - buffer_);
    return *this;
  }
  // "0x0000ABCD"
  TextOut& hex(uint32_t value) { return *this << hexText(value, 8); }
  TextOut& network(const std::array<uint8_t, 12>& n) {
    for (const auto& f : networkFields()) {
      const uint32_t value = f.read(n);
      *this << f.dumpBefore;
      // A gateway of all ones is the image's word for none.
      if (f.name == "defaultGateway" && value == 0xFFFFFFFFu) *this << "none (";
      *this << fieldDumpText(f.show, value) << (f.name == "defaultGateway" && value == 0xFFFFFFFFu ? ")" : "");
    }
    return *this;
  }

 private:
  std::string& out_;
  char buffer_[1024];
  size_t used_ = 0;
};

// One frame line, written into a buffer that is long enough for the longest (about 160 characters).
class DumpLine {
 public:
  // The view points into this object's buffer and is valid only while the DumpLine lives and
  // receives no more text.
  std::string_view text() const { return std::string_view(buffer_, static_cast<size_t>(end_ - buffer_)); }
  DumpLine& operator<<(std::string_view s) {
    // No bounds check is made here; the 256-byte buffer relies on a frame line staying near 160
    // characters.
    std::memcpy(end_, s.data(), s.size());
    end_ += s.size();
    return *this;
  }
  DumpLine& operator<<(uint64_t value) {
    // Allows 20 characters, the longest decimal uint64_t.
    end_ = std::to_chars(end_, end_ + 20, value).ptr;
    return *this;
  }
  DumpLine& hex(uint32_t value) { return *this << hexText(value, 8); }

 private:
  char buffer_[256];
  char* end_ = buffer_;
};

}  // namespace

std::string formatDumpText(const DecodedImage& img) {
  std::string text;
  // Rough sizes per part (header, about 112 characters per frame line, about 320 per connection
  // line) let most dumps fill the string without growing it again.
  text.reserve(128 + 112 * img.frames.size() + 320 * img.connections.size());
  TextOut out(text);
  out << "Image size: " << uint64_t{img.size} << " bytes";
  // A size mismatch is noted here and again as an ERROR line at the end.
  if (!img.sizeMatches()) out << " (expected " << uint64_t{kImageSize} << ")";
  out << "\n";
  if (!img.params) {
    out << "Parameter block: missing (the file is too short)\n";
  } else {
    const ParamSummary& p = *img.params;
    out << "Parameter block:\n";
    const auto params = paramFields();
    const auto line = [&out, &p](const ImageField<ParamSummary>& f) {
      out << "  " << f.dumpBefore << fieldDumpText(f.show, f.read(p)) << f.dumpAfter << "\n";
    };
    line(params.front());  // the bit rate, then the network and its copy
    out << "  Network: ";
    out.network(p.network) << "\n  Network copy: ";
    out.network(p.networkCopy) << "\n";
    // Skips the bit rate, which is already written. The two checksum rows have empty dumpBefore,
    // so they are skipped as well and shown together on the line below.
    for (const auto& f : params.subspan(1))
      if (!f.dumpBefore.empty()) line(f);
    out << "  Checksum: " << uint64_t{p.storedChecksum} << " (";
    out.hex(p.storedChecksum) << "), computed " << uint64_t{p.computedChecksum} << ": "
                              << (img.checksumMatches() ? "matches" : "DOES NOT MATCH") << "\n";
  }
  out << "Connection records: " << uint64_t{img.connections.size()} << "\n";
  for (const auto& [n, c] : img.connections) {
    out << "  #" << uint64_t{n};
    for (const auto& f : connectionFields()) out << f.dumpBefore << fieldDumpText(f.show, f.read(c)) << f.dumpAfter;
    out << "\n";
  }
  out << "Frame records: " << uint64_t{img.frames.size()} << "\n";
  for (const auto& [n, f] : img.frames) {
    // The send flag picks which frame fields the line carries, through carries() below.
    const bool send = (f.sendFlags & kSendFrame) != 0;
    DumpLine line;
    line << "  #" << uint64_t{n} << (send ? " send" : " receive") << " id ";
    // The 29-bit flag is masked off the identifier and written as its own "(29-bit)" or "(11-bit)"
    // word.
    line.hex(f.identifier & ~kExtendedIdentifier)
        << ((f.identifier & kExtendedIdentifier) != 0 ? " (29-bit)" : " (11-bit)");
    for (const auto& field : frameFields())
      if (carries(field.side, send))
        line << field.dumpBefore << fieldDumpText(field.show, field.read(f)) << field.dumpAfter;
    line << ", positions";
    // All positions of the record are written, and each unused one appears as "-".
    for (const uint16_t p : f.positions) line << " " << fieldDumpText(FieldShow::Position, p);
    line << "\n";
    out << line.text();
  }
  if (!img.sizeMatches()) out << "ERROR: the image must be " << uint64_t{kImageSize} << " bytes long\n";
  if (img.params && !img.checksumMatches()) out << "ERROR: the parameter block checksum does not match\n";
  // The explicit flush is needed because the destructor of out runs only after the return
  // statement, too late to add the final buffered text to the returned string.
  out.flush();
  return text;
}

}  // namespace konfex

// Little-endian byte building and bounds-checked reading for the EtherNet/IP codecs. Every received byte is
// untrusted: a read past the end throws ProtocolError instead of touching memory it does not own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace konfex::enip {

// A received message that cannot be what it claims to be; what() says why in plain words.
class ProtocolError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class ByteWriter {
 public:
  void u8(uint32_t v) { bytes_.push_back(static_cast<char>(v & 0xFFu)); }
  void u16(uint32_t v) {
    u8(v);
    u8(v >> 8);
  }
  void u32(uint32_t v) {
    u16(v & 0xFFFFu);
    u16(v >> 16);
  }
  void u16be(uint32_t v) {
    u8(v >> 8);
    u8(v);
  }
  void u32be(uint32_t v) {
    u16be(v >> 16);
    u16be(v & 0xFFFFu);
  }
  void raw(std::string_view b) { bytes_.append(b); }
  void zeros(size_t n) { bytes_.append(n, '\0'); }
  size_t size() const { return bytes_.size(); }
  std::string& bytes() { return bytes_; }
  std::string take() { return std::move(bytes_); }

 private:
  std::string bytes_;
};

class ByteReader {
 public:
  ByteReader(std::string_view bytes, const char* what) : bytes_(bytes), what_(what) {}

  size_t remaining() const { return bytes_.size() - pos_; }
  size_t position() const { return pos_; }
  bool atEnd() const { return pos_ == bytes_.size(); }

  uint8_t u8() { return static_cast<uint8_t>(take(1)[0]); }
  uint16_t u16() {
    auto b = take(2);
    return static_cast<uint16_t>(byte(b, 0) | byte(b, 1) << 8);
  }
  uint32_t u32() {
    auto b = take(4);
    return byte(b, 0) | byte(b, 1) << 8 | byte(b, 2) << 16 | byte(b, 3) << 24;
  }
  uint16_t u16be() {
    auto b = take(2);
    return static_cast<uint16_t>(byte(b, 0) << 8 | byte(b, 1));
  }
  uint32_t u32be() {
    auto b = take(4);
    return byte(b, 0) << 24 | byte(b, 1) << 16 | byte(b, 2) << 8 | byte(b, 3);
  }
  std::string_view take(size_t n) {
    if (n > remaining()) {
      throw ProtocolError(std::string(what_) + " is too short: " + std::to_string(n) + " more bytes expected at byte " +
                          std::to_string(pos_) + ", " + std::to_string(remaining()) + " left");
    }
    auto out = bytes_.substr(pos_, n);
    pos_ += n;
    return out;
  }
  std::string_view rest() { return take(remaining()); }
  // Refuses trailing bytes: a message longer than its own lengths say is not trusted either.
  void expectEnd() const {
    if (!atEnd()) {
      throw ProtocolError(std::string(what_) + " has " + std::to_string(remaining()) +
                          " bytes more than its lengths say");
    }
  }

 private:
  static uint32_t byte(std::string_view b, size_t i) { return static_cast<uint8_t>(b[i]); }
  std::string_view bytes_;
  const char* what_;
  size_t pos_ = 0;
};

}  // namespace konfex::enip

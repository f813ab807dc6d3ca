// The DBC reader on arbitrary bytes: it never fails, keeps its limits and its promises about what it lists
// (usable messages, covered bytes, UTF-8 texts), and the frame allocator turns whatever it lists into rows
// that fit the table or into one error.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/candb/dbc.h"
#include "core/candb/frame_import.h"
#include "core/io/text.h"

namespace {

void check(bool ok) {
  if (!ok) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace konfex;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const DbcFile file = readDbc(bytes);
  check(file.warnings.size() <= 1001);
  std::vector<NewFrame> frames;
  const uint8_t payload[8] = {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0};
  for (const DbcMessage& m : file.messages) {
    check(isValidUtf8(m.name) && isValidUtf8(m.transmitter) && (!m.comment || isValidUtf8(*m.comment)));
    check(m.id <= 0x1FFFFFFFu || !m.usable);
    check(m.usable == (m.dlc >= 1 && m.dlc <= 8 && !m.reason));
    check(m.usable || m.reason.has_value());
    check(m.extended || m.id <= 0x7FF || !m.usable);
    for (const DbcSignal& s : m.signalList) {
      check(isValidUtf8(s.name) && isValidUtf8(s.unit));
      int previous = 0;
      for (const int b : s.bytes) {
        check(b >= 1 && b <= 64 && (previous == 0 || b == previous + 1));
        previous = b;
      }
      (void)decodeSignal(s, payload);
    }
    for (const int b : m.coveredBytes()) check(b >= 1 && b <= m.dlc && b <= 8);
    frames.push_back(frameFromDbc(m, size % 2 == 0));
  }
  // Empty tables made once: the allocator only reads them.
  static const CanFramesEditor receive(CanFramesEditor::Direction::Receive);
  static const CanFramesEditor send(CanFramesEditor::Direction::Send);
  const CanFramesEditor& table = size % 3 == 0 ? send : receive;
  const ImportResult r = importFrames(table, frames, static_cast<int>(size % 1500));
  check(r.error ? r.rows.empty() && r.added.empty() : r.rows.size() == r.added.size());
  check(r.rows.size() <= 512);
  for (const RowWrite& w : r.rows) check(w.texts.size() == static_cast<size_t>(table.grid().columnCount() - 1));
  return 0;
}

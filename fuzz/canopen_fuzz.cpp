// The CANopen reader on arbitrary bytes: it never fails, keeps its limits and its promises about the PDOs it
// finds (a usable PDO fits a CAN frame, signals lie inside it), and the allocator turns them into rows or one
// error.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/candb/canopen.h"
#include "core/io/text.h"

namespace {

void check(bool ok) {
  if (!ok) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace konfex;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::string text = decodeTextFile(bytes);
  (void)descriptionKind(text);
  const CanOpenFile file = readCanOpen(text);
  check(file.warnings.size() <= 1001);
  const std::optional<int> node = size % 5 == 0 ? std::nullopt : std::optional<int>(static_cast<int>(size % 127) + 1);
  std::vector<NewFrame> frames;
  const uint8_t payload[8] = {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0};
  for (const CoPdo& p : canOpenPdos(file, node)) {
    check(p.usable == !p.reason.has_value());
    if (p.usable) check(p.length >= 1 && p.length <= 8 && p.bits <= 64 && p.id <= (p.extended ? 0x1FFFFFFFu : 0x7FFu));
    const DbcMessage m = pdoMessage(p, file);
    for (const DbcSignal& s : m.signalList) {
      check(s.startBit >= 0 && s.length >= 1);
      if (p.usable) check(s.startBit + s.length <= 64);
      (void)decodeSignal(s, payload);
    }
    frames.push_back(frameFromPdo(p, file, size % 2 == 0));
  }
  if (node) frames.push_back(heartbeatFrame(file, *node));
  static const CanFramesEditor receive(CanFramesEditor::Direction::Receive);
  const ImportResult r = importFrames(receive, frames, static_cast<int>(size % 1500));
  check(r.error ? r.rows.empty() && r.added.empty() : r.rows.size() == r.added.size());
  (void)canOpenSignals(file, node);
  return 0;
}

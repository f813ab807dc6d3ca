// The bus tools' frame texts on arbitrary bytes: `ID#DATA`, log lines and bus names never fail, and what
// they accept prints back to a text that reads as the same frame.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/bus/can_frame.h"

namespace {

void check(bool ok) {
  if (!ok) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace konfex;
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  const FrameTextResult typed = parseFrameText(text);
  check(typed.frame.has_value() != typed.error.has_value());
  if (typed.frame) {
    const CanFrame& f = *typed.frame;
    check(f.dlc <= 8 && f.id <= (f.extended ? kMaxExtendedId : kMaxStandardId));
    const FrameTextResult again = parseFrameText(frameText(f));
    check(again.frame && again.frame->id == f.id && again.frame->extended == f.extended &&
          again.frame->remote == f.remote && again.frame->bytes().size() == f.bytes().size());
  }

  std::string interfaceName;
  if (const auto logged = parseLogLine(text, &interfaceName)) {
    check(logged->dlc <= 8);
    const auto back = parseLogLine(logLine(*logged, interfaceName.empty() ? "can0" : interfaceName));
    check(back && back->id == logged->id && back->dlc == logged->dlc && back->data == logged->data);
  }

  if (const auto bus = parseBusName(text)) check(!bus->plugin.empty() && !bus->interface.empty());
  return 0;
}

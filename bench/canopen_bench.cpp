// Reading CANopen device descriptions of 1 and 4 MB (budget: 1 MB, about 5000 objects, in 30 ms; linear), from
// the bytes on disk to the list of PDOs.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "core/candb/canopen.h"
#include "core/io/files.h"

namespace konfex::bench {
namespace {

// A device as vendors describe them: records of sub-objects with every key, variables, CompactSubObj arrays,
// 64 TPDOs and RPDOs with $NODEID COB-IDs and their mappings; manufacturer objects repeated to size.
std::string edsText(size_t bytes) {
  // The header announces 64 RX and 64 TX PDOs to match the sections written below.
  std::string head =
      "[FileInfo]\nFileName=bench.eds\nFileVersion=1\nDescription=A drive\n\n[DeviceInfo]\nVendorName=Maker\n"
      "ProductName=Bench Drive\nBaudRate_500=1\nNrOfRXPDO=64\nNrOfTXPDO=64\n\n[DummyUsage]\nDummy0005=1\n\n";
  // Appends one variable (ObjectType 0x7) with every key filled in and marked PDO-mappable.
  const auto object = [](std::string& out, const std::string& section, const std::string& name, const char* type,
                         const std::string& value) {
    out += "[" + section + "]\nParameterName=" + name + "\nObjectType=0x7\nDataType=" + type +
           "\nAccessType=rw\nDefaultValue=" + value + "\nPDOMapping=1\nLowLimit=0\nHighLimit=0xFFFF\n\n";
  };
  char index[16];
  // For each n, communication and mapping records in both directions: n = 3 gives 1803/1A03 for
  // transmit and 1403/1603 for receive.
  for (int n = 0; n < 64; ++n) {
    for (const bool transmit : {true, false}) {
      std::snprintf(index, sizeof index, "%04X", (transmit ? 0x1800 : 0x1400) + n);
      const std::string comm = index;
      head += "[" + comm + "]\nParameterName=PDO communication\nObjectType=0x9\nSubNumber=6\n\n";
      object(head, comm + "sub0", "Highest sub-index", "0x0005", "6");
      // `n % 4 * 100` is (n % 4) × 100, so the defaults cycle $NODEID+0x180, 0x280, 0x380 and
      // 0x480.
      object(head, comm + "sub1", "COB-ID", "0x0007", "$NODEID+0x" + std::to_string(180 + n % 4 * 100));
      object(head, comm + "sub2", "Transmission type", "0x0005", "255");
      object(head, comm + "sub5", "Event timer", "0x0006", "100");
      std::snprintf(index, sizeof index, "%04X", (transmit ? 0x1A00 : 0x1600) + n);
      const std::string map = index;
      head += "[" + map + "]\nParameterName=PDO mapping\nObjectType=0x9\nSubNumber=3\n\n";
      object(head, map + "sub0", "Number of entries", "0x0005", "2");
      // In standard CANopen mapping form, 0x20000110 is index 0x2000 sub 1, 16 bits, and
      // 0x20000220 is sub 2, 32 bits.
      object(head, map + "sub1", "Entry 1", "0x0007", "0x20000110");
      object(head, map + "sub2", "Entry 2", "0x0007", "0x20000220");
    }
  }
  head += "[2000]\nParameterName=Process values\nObjectType=0x8\nDataType=0x0007\nCompactSubObj=8\n\n";
  std::string body;
  // Objects are added until the size is reached, so the file is at least `bytes` long; the index
  // wraps within 0x2001…0xFFFE.
  for (int n = 0; head.size() + body.size() < bytes; ++n) {
    std::snprintf(index, sizeof index, "%04X", 0x2001 + n % 0xDFFE);
    object(body, index, "Manufacturer parameter " + std::to_string(n), "0x0006", "0x" + std::to_string(n % 9999));
  }
  return head + body;
}

void BM_ReadCanOpenFile(benchmark::State& state) {
  const size_t bytes = static_cast<size_t>(state.range(0)) << 20;
  const auto file =
      std::filesystem::temp_directory_path() / ("konfex-bench-" + std::to_string(state.range(0)) + ".eds");
  writeFileAtomically(file, edsText(bytes));
  size_t objects = 0;
  size_t pdos = 0;
  for (auto _ : state) {
    const CanOpenFile f = readCanOpenFile(file);
    const auto list = canOpenPdos(f, 5);
    objects = f.objects.size();
    pdos = list.size();
    benchmark::DoNotOptimize(list.data());
  }
  state.counters["objects"] = static_cast<double>(objects);
  state.counters["pdos"] = static_cast<double>(pdos);
  // Throughput uses the nominal size, which the written file slightly exceeds.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes));
  std::filesystem::remove(file);
}
BENCHMARK(BM_ReadCanOpenFile)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace konfex::bench

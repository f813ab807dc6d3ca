// Indexing the EDS library: 500 files of about 100 KB (50 MB) within 2 s and linear in their number (100,
// 250 and 500 files); a second start that finds the index cache within 100 ms.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "core/enip/eds_library.h"
#include "core/io/files.h"

namespace konfex::bench {
namespace {

namespace fs = std::filesystem;

constexpr size_t kFileBytes = 100 * 1024;

// One adapter's file: its identity, then parameters, assemblies and connections up to the size.
std::string edsFile(int n) {
  std::string text = "$ EDS file " + std::to_string(n) +
                     " of the library benchmark\n[File]\n  DescText = \"Bench adapter\";\n[Device]\n  VendCode = " +
                     std::to_string(1000 + n % 7) + ";\n  VendName = \"Vendor " + std::to_string(n % 7) +
                     "\";\n  ProdType = 12;\n  ProdCode = " + std::to_string(n) +
                     ";\n  MajRev = " + std::to_string(1 + n % 3) + ";\n  MinRev = 4;\n  ProdName = \"Adapter " +
                     std::to_string(n) + " 8DI/8DO\";\n[Params]\n";
  for (int p = 1; text.size() < kFileBytes * 2 / 3; ++p)
    text += "  Param" + std::to_string(p) + " =\n    0,,,0x0000,0xC7,2,\"Parameter " + std::to_string(p) +
            "\",\"\",\"Help text of the parameter\",0,65535,100,,,,,,,;\n";
  text += "[Assembly]\n";
  for (int a = 100; text.size() < kFileBytes * 5 / 6; ++a)
    text += "  Assem" + std::to_string(a) + " = \"Data\", \"20 04 24 64\",, 0x0000,,, 16, Param1, 16, Param2;\n";
  text += "[Connection Manager]\n";
  for (int c = 1; text.size() < kFileBytes; ++c)
    text += "  Connection" + std::to_string(c) +
            " = 0x04010002, 0x44640405, 10000,, Assem100, 10000,, Assem101,,,,, \"Exclusive Owner\", \"\",\n"
            "    \"20 04 24 01 2C 96 2C 64\";  $ path\n";
  return text;
}

// A library of `files` files, written once per size and kept for the run.
fs::path library(int files) {
  const fs::path folder = fs::temp_directory_path() / ("konfex-bench-eds-library-" + std::to_string(files));
  if (!fs::exists(folder / ("f" + std::to_string(files - 1) + ".eds"))) {
    fs::create_directories(folder);
    for (int n = 0; n < files; ++n) writeFileAtomically(folder / ("f" + std::to_string(n) + ".eds"), edsFile(n));
  }
  return folder;
}

void BM_IndexEdsLibrary(benchmark::State& state) {
  const fs::path folder = library(static_cast<int>(state.range(0)));
  size_t indexed = 0;
  for (auto _ : state) {
    fs::remove(folder / kEdsLibraryCacheName);  // a first start
    const EdsLibrary lib = loadEdsLibrary(folder);
    indexed = lib.files.size();
    benchmark::DoNotOptimize(lib.files.data());
  }
  state.counters["files"] = static_cast<double>(indexed);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0) * static_cast<int64_t>(kFileBytes));
}
BENCHMARK(BM_IndexEdsLibrary)->Arg(100)->Arg(250)->Arg(500)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_IndexEdsLibraryCached(benchmark::State& state) {
  const fs::path folder = library(static_cast<int>(state.range(0)));
  loadEdsLibrary(folder);  // writes the cache
  size_t read = 0;
  for (auto _ : state) {
    const EdsLibrary lib = loadEdsLibrary(folder);
    read = lib.filesRead;
    benchmark::DoNotOptimize(lib.files.data());
  }
  state.counters["filesRead"] = static_cast<double>(read);
}
BENCHMARK(BM_IndexEdsLibraryCached)->Arg(500)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace konfex::bench

/*
 * Tests build throwaway EDS folders in temporary directories and run loadEdsLibrary on them. They
 * check which files get indexed, which get skipped and for what reason, and how many files are
 * really read rather than taken from the on-disk cache. The matching test fills an EdsLibrary in
 * memory and asks findLibraryEds for a vendor, product and major revision. The add test copies
 * files into a library folder that does not exist yet, then checks each outcome: duplicates, name
 * clashes, files without identity, and failures.
 */
#include "core/enip/eds_library.h"

#include <gtest/gtest.h>

#include "core/io/files.h"
#include "test_support.h"

namespace konfex {
namespace {

namespace fs = std::filesystem;
using test::readText;
using test::TempDir;
using test::writeText;

// Builds the smallest Device section that carries every identity field. ProdType is always 12 and
// VendName comes from the vendor number, so edsText(1, 10, 1, 2, "A") decodes to EdsDevice{1,
// "Vendor 1", 12, 10, 1, 2, "A"}.
std::string edsText(uint32_t vendor, uint32_t product, uint32_t major, uint32_t minor, std::string_view name) {
  return "[Device]\nVendCode = " + std::to_string(vendor) + ";\nVendName = \"Vendor " + std::to_string(vendor) +
         "\";\nProdType = 12;\nProdCode = " + std::to_string(product) + ";\nMajRev = " + std::to_string(major) +
         ";\nMinRev = " + std::to_string(minor) + ";\nProdName = \"" + std::string(name) + "\";\n";
}

// Keeps the library's own order, so tests can assert how files are sorted as well as which ones
// are present.
std::vector<std::string> names(const EdsLibrary& library) {
  std::vector<std::string> out;
  for (const auto& f : library.files) out.push_back(f.name);
  return out;
}

TEST(EdsLibrary, IndexesEdsFilesSkipsOthersAndUsesItsCache) {
  TempDir dir;
  const fs::path folder = dir.path() / "EDS";
  EXPECT_TRUE(loadEdsLibrary(folder).files.empty());  // a missing folder is an empty library
  fs::create_directories(folder / "sub.eds");         // a folder, not a file
  writeText(folder / "a.eds", edsText(1, 10, 1, 2, "A"));
  writeText(folder / "B.EDS", edsText(1, 11, 2, 0, "B"));
  // The content is valid, but the extension is wrong. The file must be neither indexed nor skipped
  // nor read.
  writeText(folder / "readme.txt", edsText(1, 12, 1, 0, "not an EDS name"));
  writeText(folder / "nodevice.eds", "[File]\nDescText = \"x\";\n");
  writeText(folder / "noident.eds", "[Device]\nVendName = \"x\";\n");

  const EdsLibrary first = loadEdsLibrary(folder);
  // "B.EDS" comes before "a.eds", which matches byte order, where uppercase letters sort first.
  EXPECT_EQ(names(first), (std::vector<std::string>{"B.EDS", "a.eds"}));
  EXPECT_EQ(first.files[1].device, (EdsDevice{1, "Vendor 1", 12, 10, 1, 2, "A"}));
  ASSERT_EQ(first.skipped.size(), 2u);
  EXPECT_EQ(first.skipped[0].name, "nodevice.eds");
  EXPECT_EQ(first.skipped[0].reason, EdsSkipReason::NoDevice);
  EXPECT_EQ(first.skipped[1].reason, EdsSkipReason::NoIdentity);
  // Four files are read: the two indexed ones and the two skipped ones. The folder named sub.eds
  // and readme.txt are never opened.
  EXPECT_EQ(first.filesRead, 4u);
  ASSERT_TRUE(fs::exists(folder / kEdsLibraryCacheName));

  const EdsLibrary second = loadEdsLibrary(folder);
  // Nothing on disk changed, so both the index and the skipped list are rebuilt from the cache
  // without reading any file.
  EXPECT_EQ(second.filesRead, 0u);
  EXPECT_EQ(second.files, first.files);
  EXPECT_EQ(second.skipped, first.skipped);

  // A changed file is read again; a removed one leaves the index; a damaged cache is rebuilt.
  writeText(folder / "a.eds", edsText(1, 10, 1, 3, "A longer name"));
  fs::remove(folder / "B.EDS");
  const EdsLibrary third = loadEdsLibrary(folder);
  // Only the rewritten a.eds is read again. The two skipped files still come from the cache, and
  // B.EDS is gone.
  EXPECT_EQ(third.filesRead, 1u);
  EXPECT_EQ(names(third), std::vector<std::string>{"a.eds"});
  EXPECT_EQ(third.files[0].device.minRev, 3u);
  // A truncated cache must not be trusted. The load has to give the same files as if the cache
  // were missing.
  writeText(folder / kEdsLibraryCacheName, "<EdsLibraryIndex version=\"1\"><file name=");
  EXPECT_EQ(loadEdsLibrary(folder).files, third.files);
}

TEST(EdsLibrary, AFolderWhereTheCacheCannotBeWrittenStillIndexes) {
  TempDir dir;
  writeText(dir.path() / "a.eds", edsText(1, 10, 1, 2, "A"));
  // A non-empty directory holds the cache's name, so the cache can never be saved.
  fs::create_directories(dir.path() / kEdsLibraryCacheName / "x");  // what stands there cannot be replaced
  // The second pass proves that no cache was kept: each load reads a.eds again and still indexes
  // it.
  for (int start = 0; start < 2; ++start) {
    const EdsLibrary library = loadEdsLibrary(dir.path());
    EXPECT_EQ(names(library), std::vector<std::string>{"a.eds"});
    EXPECT_EQ(library.filesRead, 1u);
  }
}

TEST(EdsLibrary, MatchPrefersTheSameMajorRevisionThenTheNewest) {
  EdsLibrary library;
  // Only the name and the device matter to matching. The other fields stay empty or zero.
  const auto add = [&](std::string name, uint32_t vendor, uint32_t product, uint32_t major, uint32_t minor) {
    library.files.push_back({std::move(name), {}, 0, 0, EdsDevice{vendor, "", 12, product, major, minor, ""}});
  };
  add("v1r1.eds", 1, 10, 1, 1);
  add("v1r1b.eds", 1, 10, 1, 4);
  add("v1r3.eds", 1, 10, 3, 0);
  add("other-vendor.eds", 2, 10, 2, 0);
  add("other-product.eds", 1, 11, 2, 0);
  struct Case {
    uint32_t vendor, product, major;
    const char* expected;
  };
  // An exact major revision picks its newest minor, so major 1 gives v1r1b. With no file of major
  // 2 the newest revision wins, which is v1r3. Vendor and product must match exactly, so
  // other-product.eds is never chosen for product 10, and an unknown vendor or product yields
  // null.
  for (const Case& c : {Case{1, 10, 1, "v1r1b.eds"}, Case{1, 10, 3, "v1r3.eds"}, Case{1, 10, 2, "v1r3.eds"},
                        Case{2, 10, 9, "other-vendor.eds"}, Case{3, 10, 1, nullptr}, Case{1, 12, 1, nullptr}}) {
    const EdsLibraryFile* found = findLibraryEds(library, c.vendor, c.product, c.major);
    EXPECT_EQ(found ? found->name : "(none)", c.expected ? c.expected : "(none)");
  }
}

TEST(EdsLibrary, AddCopiesKeepsOtherFilesOfTheSameNameAndRefusesBadOnes) {
  TempDir dir;
  const fs::path folder = dir.path() / "program" / "EDS";
  writeText(dir.path() / "x.eds", edsText(1, 10, 1, 0, "X"));
  writeText(dir.path() / "other" / "x.eds", edsText(1, 10, 2, 0, "X2"));
  writeText(dir.path() / "bare.eds", "[Connection Manager]\n");

  // The library folder "program/EDS" does not exist yet. Added means it was created and the bytes
  // were copied unchanged.
  EdsAddResult r = addToEdsLibrary(folder, dir.path() / "x.eds");
  EXPECT_EQ(r.outcome, EdsAddOutcome::Added);
  EXPECT_EQ(r.name, "x.eds");
  EXPECT_EQ(readText(folder / "x.eds"), readText(dir.path() / "x.eds"));
  // Adding the same file again is recognised, and no second copy is made.
  r = addToEdsLibrary(folder, dir.path() / "x.eds");
  EXPECT_EQ(r.outcome, EdsAddOutcome::AlreadyThere);
  // Same name, different content: the copy gets a free numbered name and the first file is left
  // alone.
  r = addToEdsLibrary(folder, dir.path() / "other" / "x.eds");
  EXPECT_EQ(r.outcome, EdsAddOutcome::Added);
  EXPECT_EQ(r.name, "x (2).eds");
  EXPECT_EQ(readText(folder / "x.eds"), readText(dir.path() / "x.eds"));  // the first one is kept
  // A file that already lies in the library counts as already there.
  EXPECT_EQ(addToEdsLibrary(folder, folder / "x.eds").outcome, EdsAddOutcome::AlreadyThere);
  // A file with no Device section is still copied, but the result flags it.
  r = addToEdsLibrary(folder, dir.path() / "bare.eds");
  EXPECT_EQ(r.outcome, EdsAddOutcome::Added);
  EXPECT_TRUE(r.noIdentity);
  r = addToEdsLibrary(folder, dir.path() / "missing.eds");
  EXPECT_EQ(r.outcome, EdsAddOutcome::Failed);
  EXPECT_EQ(r.readProblem, EdsReadProblem::Unreadable);
  // The library folder cannot be made: a file stands where it would be.
  writeText(dir.path() / "blocked", "");
  r = addToEdsLibrary(dir.path() / "blocked" / "EDS", dir.path() / "x.eds");
  EXPECT_EQ(r.outcome, EdsAddOutcome::Failed);
  EXPECT_FALSE(r.detail.empty());
  // bare.eds was copied but is missing from the index because it has no Device section. "x
  // (2).eds" sorts first because a space is a lower byte than '.'.
  EXPECT_EQ(names(loadEdsLibrary(folder)), (std::vector<std::string>{"x (2).eds", "x.eds"}));
}

}  // namespace
}  // namespace konfex

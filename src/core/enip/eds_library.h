// The EDS library: the folder EDS/ of the program folder, holding the EDS files the user has used, indexed
// by each file's [Device] identity so that an adapter found on the network can be matched to its file.
// The index is kept in a cache file in the folder, so a start that finds no changed file reads no EDS file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "core/editors/eds_sections.h"
#include "core/lang/text_table.h"

namespace konfex {

inline constexpr const char* kEdsLibraryFolderName = "EDS";
inline constexpr const char* kEdsLibraryCacheName = ".index.xml";

std::filesystem::path edsLibraryFolder(const std::filesystem::path& programFolder);

struct EdsLibraryFile {
  std::string name;  // file name in the folder (UTF-8)
  std::filesystem::path path;
  uintmax_t size = 0;
  int64_t modified = 0;  // last write time, in the file clock's ticks
  EdsDevice device;

  bool operator==(const EdsLibraryFile&) const = default;
};

// Why a file of the folder is not in the index.
enum class EdsSkipReason { Unreadable, TooLarge, NoDevice, NoIdentity };
struct EdsLibrarySkip {
  std::string name;
  EdsSkipReason reason = EdsSkipReason::Unreadable;
  std::string detail;  // the system's reason for Unreadable
  uintmax_t size = 0;
  int64_t modified = 0;

  bool operator==(const EdsLibrarySkip&) const = default;
};

struct EdsLibrary {
  std::filesystem::path folder;
  std::vector<EdsLibraryFile> files;    // by name
  std::vector<EdsLibrarySkip> skipped;  // by name
  size_t filesRead = 0;                 // files read this time (the others came from the cache)
};

// Indexes the folder's "*.eds" files (any letter case); other files are left alone. A missing folder is an
// empty library. The cache is rewritten when something changed and the folder can be written.
EdsLibrary loadEdsLibrary(const std::filesystem::path& folder);

// The library file for an adapter: same vendor and product code; the same major revision preferred, then the
// highest revision; nullptr when none.
const EdsLibraryFile* findLibraryEds(const EdsLibrary& library, uint32_t vendorId, uint32_t productCode,
                                     uint32_t majorRevision);

enum class EdsAddOutcome { Added, AlreadyThere, Failed };
struct EdsAddResult {
  EdsAddOutcome outcome = EdsAddOutcome::Failed;
  std::string name;  // the name in the library (Added, AlreadyThere)
  EdsReadProblem readProblem = EdsReadProblem::None;
  std::string detail;       // why it failed
  bool noIdentity = false;  // added, but without a [Device] identity it matches no adapter
};

// Copies the file into the folder (created when missing), atomically. A file of the same name with other
// bytes is kept: the copy gets the name "<stem> (2).eds", "(3)", and so on. A file whose bytes are already in
// the library under its name, or a file that already lies in the folder, is AlreadyThere.
EdsAddResult addToEdsLibrary(const std::filesystem::path& folder, const std::filesystem::path& file);

// True when the file lies in the library folder itself.
bool isInEdsLibrary(const std::filesystem::path& folder, const std::filesystem::path& file);

// The texts people read: why a size is unknown, why a file is not in the index, what adding did.
std::string edsSizeProblemText(const TextTable& texts, const EdsSize& size);
std::string edsSkipText(const TextTable& texts, const EdsLibrarySkip& skip);
std::string edsAddText(const TextTable& texts, const std::string& file, const EdsAddResult& result);

}  // namespace konfex

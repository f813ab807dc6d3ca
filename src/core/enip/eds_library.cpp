/*
 * Builds the EDS library index from a folder's .eds files and keeps it in a cache XML file in that
 * folder, keyed by file name, size and modification ticks, so unchanged files are not parsed
 * again. loadEdsLibrary gets the old index through readCache, reads only files whose size or time
 * no longer match, sorts both lists by name and calls writeCache when anything differed.
 * findLibraryEds chooses among indexed files by identity and revision, addToEdsLibrary copies a
 * file in under a free name, and the text functions turn outcomes into TextTable messages.
 */
#include "core/enip/eds_library.h"

#include <algorithm>
#include <map>
#include <system_error>
#include <tuple>

#include "core/io/files.h"
#include "core/io/text.h"
#include "core/io/xml.h"
#include "core/lang/messages.h"

namespace konfex {

namespace fs = std::filesystem;

namespace {

// readCache discards a cache whose version attribute differs, so a change to the stored attributes
// needs a new number here; older caches are then rebuilt rather than misread.
constexpr int kCacheVersion = 1;

bool isEdsName(const fs::path& path) {
  return equalsNoCase(utf8String(path.extension()), ".eds");
}

// An unreadable time yields 0, so a cached entry stored with 0 keeps matching while the time stays
// unreadable and the size is unchanged.
int64_t modifiedTicks(const fs::path& path) {
  std::error_code ec;
  const auto time = fs::last_write_time(path, ec);
  return ec ? 0 : static_cast<int64_t>(time.time_since_epoch().count());
}

// The codes are optionals: a present code of 0 still counts as an identity, only an absent one
// fails.
bool hasIdentity(const EdsSections& s) {
  return s.hasDevice && s.device.vendCode && s.device.prodCode;
}

// What the cache remembers of one file: the index entry or the reason it was skipped.
struct Known {
  uintmax_t size = 0;
  int64_t modified = 0;
  std::optional<EdsDevice> device;
  EdsSkipReason reason = EdsSkipReason::Unreadable;
  std::string detail;
};

// An empty optional writes no attribute, which number() reads back as nullopt, so "absent" and "0"
// survive the round trip as different values.
void setNumber(pugi::xml_node node, const char* name, const std::optional<uint32_t>& value) {
  if (value) node.append_attribute(name).set_value(*value);
}

// A present attribute that is not a number reads as pugixml's default 0.
std::optional<uint32_t> number(pugi::xml_node node, const char* name) {
  const pugi::xml_attribute a = node.attribute(name);
  if (!a) return std::nullopt;
  return a.as_uint();
}

// Every failure (no file, unreadable XML, wrong version) gives an empty map, which makes
// loadEdsLibrary read every file again and write a fresh cache.
std::map<std::string, Known, std::less<>> readCache(const fs::path& file) {
  std::map<std::string, Known, std::less<>> known;
  std::error_code ec;
  if (!fs::is_regular_file(file, ec)) return known;
  pugi::xml_document doc;
  try {
    loadXmlFile(doc, file, XmlText::DropBlankText);
  } catch (const FileError&) {
    return known;  // a damaged cache is rebuilt
  }
  const pugi::xml_node root = doc.child("EdsLibraryIndex");
  if (root.attribute("version").as_int() != kCacheVersion) return known;
  for (const pugi::xml_node n : root.children()) {
    Known k;
    k.size = n.attribute("size").as_ullong();
    k.modified = n.attribute("modified").as_llong();
    if (std::string_view(n.name()) == "file") {
      EdsDevice d;
      d.vendCode = number(n, "vendCode");
      d.vendName = n.attribute("vendName").value();
      d.prodType = number(n, "prodType");
      d.prodCode = number(n, "prodCode");
      d.majRev = number(n, "majRev");
      d.minRev = number(n, "minRev");
      d.prodName = n.attribute("prodName").value();
      k.device = d;
    } else if (std::string_view(n.name()) == "skipped") {
      // An out-of-range reason drops the entry, so that file misses the cache and is read again.
      const int reason = n.attribute("reason").as_int(-1);
      if (reason < 0 || reason > static_cast<int>(EdsSkipReason::NoIdentity)) continue;
      k.reason = static_cast<EdsSkipReason>(reason);
      k.detail = n.attribute("detail").value();
    } else {
      continue;
    }
    // emplace keeps the first entry when the cache names a file twice.
    known.emplace(n.attribute("name").value(), std::move(k));
  }
  return known;
}

// Both entry kinds carry name, size and modified, the three values loadEdsLibrary compares before
// trusting an entry.
void writeCache(const EdsLibrary& library) {
  pugi::xml_document doc;
  pugi::xml_node root = doc.append_child("EdsLibraryIndex");
  root.append_attribute("version").set_value(kCacheVersion);
  for (const EdsLibraryFile& f : library.files) {
    pugi::xml_node n = root.append_child("file");
    n.append_attribute("name").set_value(f.name.c_str());
    n.append_attribute("size").set_value(static_cast<unsigned long long>(f.size));
    n.append_attribute("modified").set_value(static_cast<long long>(f.modified));
    setNumber(n, "vendCode", f.device.vendCode);
    n.append_attribute("vendName").set_value(f.device.vendName.c_str());
    setNumber(n, "prodType", f.device.prodType);
    setNumber(n, "prodCode", f.device.prodCode);
    setNumber(n, "majRev", f.device.majRev);
    setNumber(n, "minRev", f.device.minRev);
    n.append_attribute("prodName").set_value(f.device.prodName.c_str());
  }
  for (const EdsLibrarySkip& s : library.skipped) {
    pugi::xml_node n = root.append_child("skipped");
    n.append_attribute("name").set_value(s.name.c_str());
    n.append_attribute("size").set_value(static_cast<unsigned long long>(s.size));
    n.append_attribute("modified").set_value(static_cast<long long>(s.modified));
    n.append_attribute("reason").set_value(static_cast<int>(s.reason));
    n.append_attribute("detail").set_value(s.detail.c_str());
  }
  try {
    // Failing to write leaves any earlier cache untouched.
    writeFileAtomically(library.folder / kEdsLibraryCacheName, xmlToString(doc));
  } catch (const FileError&) {
    // A read-only folder: the library works, the next start reads the files again.
  }
}

}  // namespace

fs::path edsLibraryFolder(const fs::path& programFolder) {
  return programFolder / kEdsLibraryFolderName;
}

EdsLibrary loadEdsLibrary(const fs::path& folder) {
  EdsLibrary library;
  library.folder = folder;
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) return library;
  const auto cache = readCache(folder / kEdsLibraryCacheName);
  bool changed = false;
  size_t used = 0;
  // A directory read error ends the loop; the library holds what was gathered so far and is still
  // sorted and cached.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path path = it->path();
    std::error_code fileEc;
    // Errors from is_regular_file count as "not a regular file", so such entries are skipped
    // silently.
    if (!isEdsName(path) || !it->is_regular_file(fileEc)) continue;
    const std::string name = utf8String(path.filename());
    // On error file_size returns the all-ones value, which will not equal a cached size, so the
    // file is read again.
    const uintmax_t size = it->file_size(fileEc);
    const int64_t modified = modifiedTicks(path);
    const auto k = cache.find(name);
    // Both size and time must match; a file rewritten with the same size but a new time is read
    // again.
    if (k != cache.end() && k->second.size == size && k->second.modified == modified) {
      ++used;
      if (k->second.device)
        library.files.push_back({name, path, size, modified, *k->second.device});
      else
        library.skipped.push_back({name, k->second.reason, k->second.detail, size, modified});
      continue;
    }
    changed = true;
    ++library.filesRead;
    EdsReadResult read = readEdsDescription(path, false);
    if (read.problem != EdsReadProblem::None) {
      library.skipped.push_back(
          {name, read.problem == EdsReadProblem::TooLarge ? EdsSkipReason::TooLarge : EdsSkipReason::Unreadable,
           read.detail, size, modified});
    } else if (!read.sections.hasDevice) {
      library.skipped.push_back({name, EdsSkipReason::NoDevice, {}, size, modified});
    } else if (!hasIdentity(read.sections)) {
      library.skipped.push_back({name, EdsSkipReason::NoIdentity, {}, size, modified});
    } else {
      library.files.push_back({name, path, size, modified, std::move(read.sections.device)});
    }
  }
  // Sorting after the loop puts cache hits and fresh reads into one name order, which
  // findLibraryEds relies on to break ties.
  const auto byName = [](const auto& a, const auto& b) { return a.name < b.name; };
  std::sort(library.files.begin(), library.files.end(), byName);
  std::sort(library.skipped.begin(), library.skipped.end(), byName);
  // Files removed since the cache was written change it too.
  if (changed || used != cache.size() || !fs::exists(folder / kEdsLibraryCacheName, ec)) writeCache(library);
  return library;
}

const EdsLibraryFile* findLibraryEds(const EdsLibrary& library, uint32_t vendorId, uint32_t productCode,
                                     uint32_t majorRevision) {
  const EdsLibraryFile* best = nullptr;
  // Ranks an exact major revision first, then the higher major, then the higher minor; a missing
  // revision counts as 0. Asked for major 2 with files at 3.1 and 2.0, 2.0 ranks (true, 2, 0) and
  // beats (false, 3, 1).
  const auto rank = [majorRevision](const EdsLibraryFile& f) {
    return std::make_tuple(f.device.majRev == majorRevision, f.device.majRev.value_or(0), f.device.minRev.value_or(0));
  };
  for (const EdsLibraryFile& f : library.files) {
    if (f.device.vendCode != vendorId || f.device.prodCode != productCode) continue;
    // Strict > keeps the earlier file on a tie, and files are in name order.
    if (best == nullptr || rank(f) > rank(*best)) best = &f;  // ties keep the first by name
  }
  return best;
}

bool isInEdsLibrary(const fs::path& folder, const fs::path& file) {
  std::error_code ec;
  // fs::equivalent fails when either path does not exist, so a missing folder never contains the
  // file.
  return fs::equivalent(file.parent_path(), folder, ec) && !ec;
}

EdsAddResult addToEdsLibrary(const fs::path& folder, const fs::path& file) {
  EdsAddResult result;
  const std::string name = utf8String(file.filename());
  if (isInEdsLibrary(folder, file)) {
    result.outcome = EdsAddOutcome::AlreadyThere;
    result.name = name;
    return result;
  }
  std::error_code ec;
  if (!fs::is_regular_file(file, ec)) {
    result.readProblem = EdsReadProblem::Unreadable;
    result.detail = ec ? ec.message() : std::string("not a file");
    return result;
  }
  // A size that cannot be read skips this early check; the check after reading still applies.
  if (const uintmax_t size = fs::file_size(file, ec); !ec && size > kEdsMaxFileBytes) {
    result.readProblem = EdsReadProblem::TooLarge;
    return result;
  }
  std::string bytes;
  try {
    bytes = readFile(file);
  } catch (const FileError& e) {
    result.readProblem = EdsReadProblem::Unreadable;
    result.detail = e.reason();
    return result;
  }
  if (bytes.size() > kEdsMaxFileBytes) {
    result.readProblem = EdsReadProblem::TooLarge;
    return result;
  }
  // A file without an identity is still copied; the flag only adds a warning to the message
  // edsAddText builds.
  result.noIdentity = !hasIdentity(decodeEdsSections(decodeTextFile(bytes)));

  // The error of create_directories is not checked itself; is_directory decides whether the folder
  // is usable.
  fs::create_directories(folder, ec);
  if (!fs::is_directory(folder, ec)) {
    result.detail = ec ? ec.message() : std::string("cannot create the folder");
    return result;
  }
  const std::string stem = utf8String(file.stem());
  const std::string extension = utf8String(file.extension());
  // Candidate names run "name.eds", "name (2).eds" up to "name (1000).eds"; the first one holding
  // the same bytes returns AlreadyThere, the first free one is written.
  for (int n = 1; n <= 1000; ++n) {
    const std::string candidate = n == 1 ? name : stem + " (" + std::to_string(n) + ")" + extension;
    const fs::path target = folder / utf8Path(candidate);
    // An error from exists reads as "not there", so the write is attempted and its own failure
    // reported.
    if (fs::exists(target, ec)) {
      try {
        if (readFile(target) == bytes) {
          result.outcome = EdsAddOutcome::AlreadyThere;
          result.name = candidate;
          return result;
        }
      } catch (const FileError&) {
        // unreadable: certainly not the same file; try the next name
      }
      continue;
    }
    try {
      writeFileAtomically(target, bytes);
    } catch (const FileError& e) {
      result.detail = e.reason();
      return result;
    }
    result.outcome = EdsAddOutcome::Added;
    result.name = candidate;
    return result;
  }
  result.detail = "too many files of that name";
  return result;
}

std::string edsSizeProblemText(const TextTable& texts, const EdsSize& size) {
  switch (size.problem) {
    // None yields an empty string, so callers can treat an empty text as "no problem".
    case EdsSizeProblem::None: return {};
    case EdsSizeProblem::MissingReference: return texts.message(msg::kEdsSizeMissing, {size.subject});
    case EdsSizeProblem::Loop: return texts.message(msg::kEdsSizeLoop, {size.subject});
    case EdsSizeProblem::NotANumber: return texts.message(msg::kEdsSizeNotNumber, {size.subject});
    case EdsSizeProblem::TooLarge: return texts.message(msg::kEdsSizeTooLarge, {size.subject});
    case EdsSizeProblem::NoSize:
      // NoSize without a subject uses the general message; with one it names the empty item.
      return size.subject.empty() ? texts.message(msg::kEdsSizeNone)
                                  : texts.message(msg::kEdsSizeEmpty, {size.subject});
  }
  // Reached only for a value outside the enum; the caller gets an empty text.
  return {};
}

std::string edsSkipText(const TextTable& texts, const EdsLibrarySkip& skip) {
  switch (skip.reason) {
    case EdsSkipReason::Unreadable: return texts.message(msg::kEdsLibUnreadable, {skip.name, skip.detail});
    case EdsSkipReason::TooLarge: return texts.message(msg::kEdsLibTooLarge, {skip.name});
    case EdsSkipReason::NoDevice: return texts.message(msg::kEdsLibNoDevice, {skip.name});
    case EdsSkipReason::NoIdentity: return texts.message(msg::kEdsLibNoIdentity, {skip.name});
  }
  return {};
}

std::string edsAddText(const TextTable& texts, const std::string& file, const EdsAddResult& r) {
  switch (r.outcome) {
    case EdsAddOutcome::Added: {
      std::string text = texts.message(msg::kEdsLibAdded, {file, r.name});
      if (r.noIdentity) text += " " + texts.message(msg::kEdsLibAddedNoIdentity);
      return text;
    }
    case EdsAddOutcome::AlreadyThere: return texts.message(msg::kEdsLibAlready, {file, r.name});
    case EdsAddOutcome::Failed:
      // A too-large file reuses the library's skip message, filled with the source file's name
      // instead of a library name.
      if (r.readProblem == EdsReadProblem::TooLarge) return texts.message(msg::kEdsLibTooLarge, {file});
      return texts.message(msg::kEdsLibAddFailed, {file, r.detail});
  }
  return {};
}

}  // namespace konfex

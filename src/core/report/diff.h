// What differs between two configurations, compared as the gateway sees them: the decoded records of their
// images. A configuration folder is compiled in memory first, so a folder and a bank.bin compare on equal
// terms, and an image compared with the folder it was compiled from is the same. Connections are matched
// by adapter address, frames by CobID and format; frames in another order are the same frames.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace konfex {

// One side of a comparison: the image bytes, read from a file or compiled from a folder.
struct DiffSide {
  std::vector<uint8_t> image;
  bool compiled = false;  // compiled from a configuration folder
};
// A folder is compiled as `compile` would; any other path is read as an image. Throws FileError (XmlError
// for a malformed project file) when the side cannot be read.
DiffSide loadDiffSide(const std::filesystem::path& folderOrImage);
// Both sides, the second read on a thread of its own, so two folders compile in about the time of one.
// Throws as loadDiffSide, the first side's trouble first.
std::pair<DiffSide, DiffSide> loadDiffSides(const std::filesystem::path& before, const std::filesystem::path& after);

struct FieldChange {
  std::string field;
  std::string before;
  std::string after;
};

// The identity of a record (adapter address; or CobID and format) and, for an added or removed record,
// its fields; for a changed one, the fields that differ.
struct RecordDiff {
  std::vector<std::pair<std::string, std::string>> key;
  std::vector<std::pair<std::string, std::string>> fields;  // added, removed
  std::vector<FieldChange> changes;                         // changed
};

struct TableDiff {
  std::vector<RecordDiff> added, removed, changed;
  bool empty() const { return added.empty() && removed.empty() && changed.empty(); }
};

struct ConfigDiff {
  std::vector<FieldChange> parameters;
  TableDiff connections, receiveFrames, sendFrames;
  bool identical = false;  // byte for byte the same image
  // Nothing the gateway would do differently: no parameter, connection or frame differs.
  bool same() const { return parameters.empty() && connections.empty() && receiveFrames.empty() && sendFrames.empty(); }
};

// Both images must hold the whole parameter block (else std::invalid_argument); records are read as the
// block's counts say.
ConfigDiff diffImages(std::span<const uint8_t> before, std::span<const uint8_t> after);

// The human-readable form `konfex-cli diff` prints.
std::string formatDiffText(const ConfigDiff& diff);

}  // namespace konfex

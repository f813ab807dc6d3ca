/*
 * Compares two configurations and prints how they differ, as text or JSON; each side is a folder
 * or an image file. The runner first checks that each argument names an existing folder or regular
 * file. It then loads both sides in one call and checks any side not flagged as compiled before
 * diffing the two images. The JSON helpers walk a ConfigDiff: parameter changes become
 * field/old/new triples, and each table splits into added, removed and changed records, each
 * identified by its key fields. Exit 0 means the same, 1 means different, and 2 means a file could
 * not be read.
 */
#include "diff_command.h"

#include <memory>
#include <ostream>
#include <system_error>

#include "core/image/bank_image.h"
#include "core/image/image_dump.h"
#include "core/io/files.h"
#include "core/io/text.h"
#include "core/report/diff.h"

namespace konfex::cli {

namespace fs = std::filesystem;

namespace {

// The key fields open every record's JSON object, so added, removed and changed entries are all
// identified the same way.
Json keyJson(const RecordDiff& r) {
  Json out = Json::object();
  for (const auto& [name, value] : r.key) out[name] = value;
  return out;
}

Json changesJson(const std::vector<FieldChange>& changes) {
  Json out = Json::array();
  for (const FieldChange& c : changes) out.push_back({{"field", c.field}, {"old", c.before}, {"new", c.after}});
  return out;
}

// Added and removed records show their key and all field values in one flat object. Changed
// records show their key plus a "changes" array, so only the differing fields appear.
Json tableJson(const TableDiff& t) {
  const auto records = [](const std::vector<RecordDiff>& list) {
    Json out = Json::array();
    for (const RecordDiff& r : list) {
      Json entry = keyJson(r);
      for (const auto& [name, value] : r.fields) entry[name] = value;
      out.push_back(std::move(entry));
    }
    return out;
  };
  Json changed = Json::array();
  for (const RecordDiff& r : t.changed) {
    Json entry = keyJson(r);
    entry["changes"] = changesJson(r.changes);
    changed.push_back(std::move(entry));
  }
  return {{"added", records(t.added)}, {"removed", records(t.removed)}, {"changed", std::move(changed)}};
}

// Both the stored identical flag and the computed same() are passed through; the exit code follows
// same() alone.
Json diffJson(const ConfigDiff& d) {
  return {{"parameters", changesJson(d.parameters)},
          {"connections", tableJson(d.connections)},
          {"receiveFrames", tableJson(d.receiveFrames)},
          {"sendFrames", tableJson(d.sendFrames)},
          {"identical", d.identical},
          {"same", d.same()}};
}

// The error_code overloads make a path that cannot be examined count as absent instead of
// throwing. Either way the message quotes the text as typed.
fs::path existingSide(const std::string& text) {
  const fs::path path = utf8Path(text);
  std::error_code ec;
  if (!fs::is_directory(path, ec) && !fs::is_regular_file(path, ec))
    throw UsageError("no such configuration folder or image: " + text);
  return path;
}

// An image of the wrong size is refused before anything is compared; a wrong checksum is only said.
void checkImage(const Context& c, const std::string& text, const DiffSide& side) {
  // A side flagged as compiled skips both checks, so only a side read as an image is size-checked
  // and checksum-checked.
  if (side.compiled) return;
  if (side.image.size() != kImageSize)
    throw UsageError(text + " is " + std::to_string(side.image.size()) + " bytes long, not " +
                     std::to_string(kImageSize) + ": not a configuration image");
  if (!decodeImage(side.image).checksumMatches())
    complain(c, text + " has a wrong parameter block checksum; compared all the same");
}

}  // namespace

Runner diffCommand(CLI::App& app) {
  struct Options {
    std::string before, after;
    bool json = false;
  };
  auto o = std::make_shared<Options>();
  CLI::App* sub = app.add_subcommand(
      "diff", "Show what differs between two configurations: folders or bank.bin images (a folder is compiled first)");
  sub->add_option("A", o->before, "The configuration folder or image compared from")->required();
  sub->add_option("B", o->after, "The configuration folder or image compared to")->required();
  sub->add_flag("--json", o->json, "Print JSON");
  return [o](const Context& c) {
    const fs::path before = existingSide(o->before), after = existingSide(o->after);
    ConfigDiff diff;
    try {
      // Only FileError is caught below. The UsageError from checkImage leaves the runner as it is.
      const auto [a, b] = loadDiffSides(before, after);
      checkImage(c, o->before, a);
      checkImage(c, o->after, b);
      diff = diffImages(a.image, b.image);
    } catch (const FileError& e) {
      // Trouble, not a difference: exit 1 would tell a script that the two differ.
      complain(c, e.what());
      return 2;
    }
    if (o->json)
      printJson(c.out, diffJson(diff));
    else
      c.out << formatDiffText(diff);
    return diff.same() ? 0 : 1;
  };
}

}  // namespace konfex::cli

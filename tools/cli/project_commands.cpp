/*
 * Checks and maps the configuration folder for the command line. checkConfiguration runs each
 * editor model that makeEditorModels returns over its file in the folder. checkFile builds one
 * FileReport per file: it loads the file, collects warnings, scans frame tables for conflicts and
 * duplicate identifiers, validates, and optionally saves. The reports are then printed as JSON or
 * text, and the exit code is 0 only when every file is ok or missing. mapConfiguration builds the
 * project's data map and renders it through printMapText or mapJson, which share useText and
 * useJson for each byte use.
 */
#include "project_commands.h"

#include <cstdio>
#include <ostream>
#include <string>
#include <system_error>

#include "cli_command.h"

#include "core/bus/can_frame.h"
#include "core/editors/editors.h"
#include "core/editors/live_marks.h"
#include "core/editors/table_editor.h"
#include "core/image/data_map.h"
#include "core/io/files.h"
#include "core/io/format.h"
#include "core/io/text.h"
#include "core/lang/messages.h"

namespace konfex {

namespace fs = std::filesystem;
using json = cli::Json;

namespace {

// One report per editor model, kept in the order makeEditorModels yields them; the JSON output
// relies on that order to pair files with reports by index.
struct FileReport {
  std::string file;
  std::string status;  // ok, failed, missing, malformed
  // Set for "malformed" (the load error) and for "failed" (the validation text or the save error);
  // empty for "ok" and "missing".
  std::optional<std::string> message;
  // Filled only after a load that is neither missing nor malformed.
  std::vector<std::string> warnings;
  // The receive table only: byte positions that two of its bytes put, also when it fails validation.
  std::optional<std::vector<PositionConflict>> conflicts;
  // Both frame tables: identifiers two enabled rows hold with the same format.
  std::optional<std::vector<DuplicateId>> duplicates;
};

// Steps run in a fixed order: the optional scan lists are emplaced before loading, so even a
// missing or malformed frame table reports empty lists. The scans run before validation, so they
// also appear when validation fails. Saving happens only for a file that loaded, validated and was
// asked to be written.
FileReport checkFile(EditorModel& model, const fs::path& file, const TextTable& texts, bool write) {
  FileReport report{model.fileName(), "ok", std::nullopt, {}, std::nullopt, std::nullopt};
  // Models that are not frame tables give nullptr here and keep both optionals empty, so their
  // JSON entries carry no "conflicts" or "duplicates" key.
  const auto* frames = dynamic_cast<const CanFramesEditor*>(&model);
  if (frames != nullptr && frames->direction() == CanFramesEditor::Direction::Receive) report.conflicts.emplace();
  if (frames != nullptr) report.duplicates.emplace();
  const LoadResult loaded = model.load(file);
  if (loaded.status == LoadResult::Status::Missing) {
    report.status = "missing";
    return report;
  }
  if (loaded.status == LoadResult::Status::Malformed) {
    report.status = "malformed";
    report.message = loaded.error;
    return report;
  }
  report.warnings = model.warnings();
  // frames is non-null here, since either optional is engaged only when the cast succeeded.
  if (report.conflicts) report.conflicts = receiveConflicts(frames->grid());
  if (report.duplicates) report.duplicates = duplicateIds(frames->grid());
  // A returned message means the table is invalid; the early return skips any save, so an invalid
  // table is never written back.
  if (auto failure = model.validate(texts)) {
    report.status = "failed";
    report.message = std::move(failure);
    return report;
  }
  if (write) {
    try {
      model.save(file);
    } catch (const FileError& e) {
      report.status = "failed";
      report.message = texts.message(msg::kFileNotSaved, {e.what()});
    }
  }
  return report;
}

json useJson(const ByteUse& use) {
  return {{"row", use.row},
          {"cobId", hexText(use.identifier)},
          {"extended", use.extended},
          {"byte", use.byte},
          {"mnemonic", use.mnemonic}};
}

// For example, table "send" with row 3, a standard identifier and byte 2 gives "send row 3 (CobID
// <hexText of the id>, byte 2)"; ", 29-bit" is added only for an extended identifier.
std::string useText(const char* table, const ByteUse& use) {
  return std::string(table) + " row " + std::to_string(use.row) + " (CobID " + hexText(use.identifier) +
         (use.extended ? ", 29-bit" : "") + ", byte " + std::to_string(use.byte) + ")";
}

// Prints a summary line, then one line per used position, then one line per use outside the array,
// then the EtherNet/IP totals and one line per connection.
void printMapText(const DataMap& map, std::ostream& out) {
  out << "data array: " << map.positions.size() << " of " << kDataArraySize << " positions in use, "
      << map.conflicts.size() << (map.conflicts.size() == 1 ? " conflict; " : " conflicts; ") << map.receiveFrames
      << " receive and " << map.sendFrames << " send frames\n";
  for (const PositionUse& at : map.positions) {
    out << at.position << ":";
    if (at.conflict()) out << " CONFLICT:";
    // The separator starts as the " put by " prefix, so the prefix appears only when at least one
    // put exists; after the first use it becomes ", ".
    const char* separator = " put by ";
    for (const ByteUse& use : at.puts) {
      out << separator << useText("receive", use);
      separator = ", ";
    }
    if (!at.takes.empty()) {
      // Without puts the line notes that no receive frame fills the position; otherwise a ";"
      // closes the put list before the takes.
      out << (at.puts.empty() ? " put by no receive frame (EtherNet/IP side or a mistake);" : ";") << " taken by ";
      // Reset to empty because " taken by " already ends in a space.
      separator = "";
      for (const ByteUse& use : at.takes) {
        out << separator << useText("send", use);
        separator = ", ";
      }
    }
    out << '\n';
  }
  for (const DataMap::Outside& o : map.outside)
    out << "outside the array: position " << o.position << " of " << useText(o.send ? "send" : "receive", o.use)
        << '\n';
  out << "EtherNet/IP: " << map.connections.size() << " connections, input " << map.inputTotal << " bytes, output "
      << map.outputTotal << " bytes\n";
  for (const ConnectionArea& c : map.connections)
    out << "connection " << c.record << " " << ipv4Text(c.ip) << ": input offset " << c.inputOffset << " length "
        << c.numInput << ", output offset " << c.outputOffset << " length " << c.numOutput << '\n';
}

// Carries the same content as printMapText, but as structured JSON. The "conflict" and
// "notPutByCan" flags come straight from the PositionUse predicates.
json mapJson(const DataMap& map) {
  json positions = json::array();
  for (const PositionUse& at : map.positions) {
    json puts = json::array(), takes = json::array();
    for (const ByteUse& use : at.puts) puts.push_back(useJson(use));
    for (const ByteUse& use : at.takes) takes.push_back(useJson(use));
    positions.push_back({{"position", at.position},
                         {"puts", std::move(puts)},
                         {"takes", std::move(takes)},
                         {"conflict", at.conflict()},
                         {"notPutByCan", at.takenWithoutPut()}});
  }
  json outside = json::array();
  for (const DataMap::Outside& o : map.outside) {
    json entry = useJson(o.use);
    // Outside entries reuse the byte-use object and add the table it came from and the position it
    // points at.
    entry["table"] = o.send ? "send" : "receive";
    entry["position"] = o.position;
    outside.push_back(std::move(entry));
  }
  json connections = json::array();
  for (const ConnectionArea& c : map.connections)
    connections.push_back({{"record", c.record},
                           {"ipAddress", ipv4Text(c.ip)},
                           {"input", {{"offset", c.inputOffset}, {"length", c.numInput}}},
                           {"output", {{"offset", c.outputOffset}, {"length", c.numOutput}}}});
  return {
      {"arraySize", kDataArraySize},
      {"receiveFrames", map.receiveFrames},
      {"sendFrames", map.sendFrames},
      {"positions", std::move(positions)},
      {"conflicts", map.conflicts},
      {"outside", std::move(outside)},
      {"etherNetIP",
       {{"inputTotal", map.inputTotal}, {"outputTotal", map.outputTotal}, {"connections", std::move(connections)}}}};
}

}  // namespace

// The error stream is not used; every outcome, passing or not, goes to out.
int checkConfiguration(const CheckOptions& options, const TextTable& texts, std::ostream& out, std::ostream&) {
  std::vector<FileReport> reports;
  // One table of editors: every file goes through the model its dialog uses.
  for (const auto& model : makeEditorModels())
    reports.push_back(checkFile(*model, options.folder / model->fileName(), texts, options.write));

  bool pass = true;
  // A missing file does not fail the check; "malformed" and "failed" do.
  for (const FileReport& r : reports) pass = pass && (r.status == "ok" || r.status == "missing");
  if (options.json) {
    json files = json::array();
    for (const FileReport& r : reports)
      files.push_back({{"file", r.file},
                       {"status", r.status},
                       {"message", r.message ? json(*r.message) : json(nullptr)},
                       {"warnings", r.warnings}});
    // files[i] belongs to reports[i], because both were filled in the same loop order.
    for (size_t i = 0; i < reports.size(); ++i) {
      if (!reports[i].conflicts) continue;
      json conflicts = json::array();
      for (const PositionConflict& c : *reports[i].conflicts)
        conflicts.push_back({{"position", c.position}, {"rows", c.rows}});
      files[i]["conflicts"] = std::move(conflicts);
    }
    for (size_t i = 0; i < reports.size(); ++i) {
      if (!reports[i].duplicates) continue;
      json duplicates = json::array();
      for (const DuplicateId& d : *reports[i].duplicates)
        duplicates.push_back({{"id", d.id}, {"extended", d.extended}, {"rows", d.rows}});
      files[i]["duplicates"] = std::move(duplicates);
    }
    cli::printJson(out, json{{"files", std::move(files)}});
  } else {
    for (const FileReport& r : reports) {
      out << r.file << ": " << r.status;
      if (r.message) out << ": " << *r.message;
      out << '\n';
      for (const std::string& w : r.warnings) out << "  warning: " << w << '\n';
      // value_or gives an empty list for tables without the scan, so those print no conflict
      // lines.
      for (const PositionConflict& c : r.conflicts.value_or(std::vector<PositionConflict>{})) {
        out << "  warning: position " << c.position << " is put by more than one byte: rows";
        for (size_t i = 0; i < c.rows.size(); ++i) out << (i == 0 ? " " : ", ") << c.rows[i];
        out << '\n';
      }
      for (const DuplicateId& d : r.duplicates.value_or(std::vector<DuplicateId>{})) {
        out << "  warning: CobID " << cobIdText(d.id) << (d.extended ? " (29-bit)" : " (11-bit)")
            << " is held by more than one enabled row: rows";
        for (size_t i = 0; i < d.rows.size(); ++i) out << (i == 0 ? " " : ", ") << d.rows[i];
        out << '\n';
      }
    }
  }
  // Exit code 0 when all files pass, 1 otherwise, in both output modes.
  return pass ? 0 : 1;
}

// Only a FileError from mapProject is caught: it is printed with the "konfex-cli: " prefix and
// returns 1. Any other exception propagates to the caller.
int mapConfiguration(const fs::path& folder, bool asJson, std::ostream& out, std::ostream& err) {
  DataMap map;
  try {
    map = mapProject(ProjectPaths::in(folder)).map;
  } catch (const FileError& e) {
    err << "konfex-cli: " << e.what() << '\n';
    return 1;
  }
  if (asJson)
    cli::printJson(out, mapJson(map));
  else
    printMapText(map, out);
  return 0;
}

}  // namespace konfex

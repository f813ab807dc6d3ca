/*
 * Implements konfex-cli dbc: reads a DBC file and either lists its messages, as an aligned table
 * or as streamed JSON, or imports chosen messages into a configuration's receive or send CAN frame
 * table. One Options struct is shared by the CLI11 bindings and the runner. On import, chosen
 * selects messages, importInto turns them into NewFrame rows, and importIntoTable loads the table,
 * adds the rows, validates and saves. importIntoTable sits outside the anonymous namespace so
 * other importers can call it.
 */
#include "dbc_command.h"

#include <algorithm>
#include <array>
#include <memory>
#include <ostream>
#include <system_error>

#include "core/app/app_state.h"
#include "core/app/settings.h"
#include "core/candb/dbc.h"
#include "core/candb/frame_import.h"
#include "core/candb/j1939.h"
#include "core/editors/editors.h"
#include "core/io/files.h"
#include "core/io/text.h"
#include "core/lang/messages.h"

namespace konfex::cli {

namespace fs = std::filesystem;

namespace {

// The dbc subcommand's option values. The optional fields stay empty unless given, which
// importInto checks before rewriting J1939 identifiers.
struct Options {
  std::string file;
  bool json = false;
  std::string into;
  std::string table;
  std::string node;
  std::vector<std::string> messages;
  int start = 0;
  bool allBytes = false;
  std::optional<int> sourceAddress;
  std::optional<int> priority;
};

Json signalJson(const DbcSignal& s) {
  return {{"name", s.name},
          {"startBit", s.startBit},
          {"length", s.length},
          {"byteOrder", s.motorola ? "motorola" : "intel"},
          {"signed", s.isSigned},
          {"factor", s.factor},
          {"offset", s.offset},
          {"minimum", s.minimum},
          {"maximum", s.maximum},
          {"unit", s.unit},
          {"multiplexer", s.multiplexer ? Json(*s.multiplexer) : Json(nullptr)},
          {"receivers", s.receivers},
          {"bytes", std::vector<int>(s.bytes)}};
}

Json messageJson(const DbcMessage& m, const TextTable& texts) {
  Json signalList = Json::array();
  for (const DbcSignal& s : m.signalList) signalList.push_back(signalJson(s));
  Json out = {{"name", m.name},
              {"id", m.id},
              {"extended", m.extended},
              {"dlc", m.dlc},
              {"transmitter", m.transmitter},
              {"cycleTime", m.cycleTimeMs ? Json(*m.cycleTimeMs) : Json(nullptr)},
              {"comment", m.comment ? Json(*m.comment) : Json(nullptr)},
              {"usable", m.usable},
              {"reason", m.reason ? Json(noteText(*m.reason, texts)) : Json(nullptr)},
              {"signals", std::move(signalList)}};
  // J1939 messages also get their identifier split into PGN, source address and priority.
  if (m.j1939) {
    const J1939Id parts = splitJ1939(m.id);
    out["pgn"] = parts.pgn;
    out["sourceAddress"] = parts.source;
    out["priority"] = parts.priority;
  }
  return out;
}

Json warningsJson(const DbcFile& file, const TextTable& texts) {
  Json warnings = Json::array();
  for (const Note& w : file.warnings) warnings.push_back(noteText(w, texts));
  return warnings;
}

// A file with J1939 messages gets a column with their PGN, source address and priority.
void printMessages(std::ostream& out, const DbcFile& file, const TextTable& texts) {
  const bool j1939 =
      std::any_of(file.messages.begin(), file.messages.end(), [](const DbcMessage& m) { return m.j1939; });
  std::vector<std::vector<std::string>> rows{
      {"identifier", "format", "length", "sender", "cycle", "name", "signals", "usable"}};
  // The J1939 column goes third, after identifier and format; each row inserts its cell at the
  // same index.
  if (j1939) rows[0].insert(rows[0].begin() + 2, "pgn sa prio");
  for (const DbcMessage& m : file.messages) {
    rows.push_back({cobIdText(m.id), m.extended ? "29-bit" : "11-bit", std::to_string(m.dlc),
                    m.transmitter.empty() ? "-" : m.transmitter,
                    m.cycleTimeMs ? std::to_string(*m.cycleTimeMs) + " ms" : "-", m.name,
                    std::to_string(m.signalList.size()), m.usable ? "yes" : "no: " + noteText(*m.reason, texts)});
    if (!j1939) continue;
    // A message that is not J1939, in a file that has some, shows "-" in that column.
    std::string pgn = "-";
    if (m.j1939) {
      const J1939Id parts = splitJ1939(m.id);
      pgn = pgnText(parts.pgn) + " " + std::to_string(parts.source) + " " + std::to_string(parts.priority);
    }
    rows.back().insert(rows.back().begin() + 2, pgn);
  }
  // Each column's width is its longest cell, header included.
  std::vector<size_t> width(rows[0].size());
  for (const auto& row : rows)
    for (size_t i = 0; i < row.size(); ++i) width[i] = std::max(width[i], row[i].size());
  for (const auto& row : rows) {
    std::string line;
    for (size_t i = 0; i < row.size(); ++i) {
      line += row[i];
      // Every cell except the last is padded to its column width plus two. A 5-character cell in a
      // 10-wide column gets 7 spaces; the last cell gets none, so no line has trailing spaces.
      if (i + 1 < row.size()) line += std::string(width[i] - row[i].size() + 2, ' ');
    }
    out << line << "\n";
  }
}

// The messages the options choose, in file order.
std::vector<const DbcMessage*> chosen(const DbcFile& file, const Options& o, bool send) {
  // Every --message name must exist. This is checked before any selection, so a misspelled name is
  // a UsageError (exit 2) and nothing is imported.
  for (const std::string& name : o.messages) {
    const bool found =
        std::any_of(file.messages.begin(), file.messages.end(), [&](const DbcMessage& m) { return m.name == name; });
    if (!found) throw UsageError("no message named \"" + name + "\" in " + o.file);
  }
  std::vector<const DbcMessage*> list;
  for (const DbcMessage& m : file.messages) {
    bool take = true;
    if (!o.messages.empty()) take = std::find(o.messages.begin(), o.messages.end(), m.name) != o.messages.end();
    // --node narrows the choice further, and the table's direction decides whether nodeTakes looks
    // at sending or receiving.
    if (!o.node.empty())
      take =
          take && nodeTakes(m, o.node, send ? CanFramesEditor::Direction::Send : CanFramesEditor::Direction::Receive);
    // With neither --message nor --node, the earlier result is replaced and only usable messages
    // are taken. With either option given, usability does not filter here.
    if (o.messages.empty() && o.node.empty()) take = m.usable;
    if (take) list.push_back(&m);
  }
  return list;
}

int importInto(const Context& c, const Options& o, const DbcFile& file, const TextTable& texts) {
  // --table only accepts receive or send, so anything other than "send" means the receive table.
  const bool send = o.table == "send";
  std::vector<NewFrame> frames;
  for (const DbcMessage* m : chosen(file, o, send)) {
    frames.push_back(frameFromDbc(*m, o.allBytes));
    // The file's source address is rarely the device's: J1939 identifiers take the one given.
    if (m->j1939 && (o.sourceAddress || o.priority))
      frames.back().id = rewriteJ1939(
          frames.back().id, o.sourceAddress ? std::optional<uint8_t>(*o.sourceAddress) : std::nullopt, o.priority);
  }
  return importIntoTable(c, o.into, send, frames, o.start, o.json, file.warnings, texts);
}

}  // namespace

int importIntoTable(const Context& c, const std::string& into, bool send, const std::vector<NewFrame>& frames,
                    int start, bool json, const std::vector<Note>& warnings, const TextTable& texts) {
  std::error_code ec;
  const fs::path folder = utf8Path(into);
  // Checked here so every caller gets the same UsageError for a missing folder.
  if (!fs::is_directory(folder, ec)) throw UsageError("no such configuration folder: " + into);
  CanFramesEditor table(send ? CanFramesEditor::Direction::Send : CanFramesEditor::Direction::Receive);
  const fs::path path = folder / table.fileName();
  // Only a Malformed status stops the import, with exit 1; any other load status carries on with
  // whatever the table holds.
  const LoadResult loaded = table.load(path);
  if (loaded.status == LoadResult::Status::Malformed)
    throw Failure(texts.message(msg::kFileMalformed, {utf8String(path), loaded.error}));

  const ImportResult result =
      importFrames(table, frames, start, savedOtherTable(ProjectPaths::in(folder), table.direction()).get());

  Json added = Json::array(), skipped = Json::array();
  for (const AddedFrame& a : result.added) {
    Json positions = Json::array();
    // Each added frame lists its mapping from frame byte to data array position.
    for (const auto& [byte, position] : a.positions) positions.push_back({{"byte", byte}, {"position", position}});
    added.push_back({{"row", a.row}, {"cobId", a.cobId}, {"name", a.name}, {"positions", std::move(positions)}});
  }
  for (const SkippedFrame& s : result.skipped)
    skipped.push_back({{"name", s.name},
                       {"reason", noteText(s.reason, texts)},
                       {"row", s.existingRow > 0 ? Json(s.existingRow) : Json(nullptr)}});

  // The first failure found skips every later step: an import error, then nothing added, then
  // validation, then saving.
  std::optional<std::string> failure;
  if (result.error)
    failure = noteText(*result.error, texts);
  else if (result.added.empty())
    failure = texts.message(msg::kDbcNothingImported);
  if (!failure) {
    // Rows reach the grid only after a successful import, and validation runs on the grid with
    // them in it, as the dialog's OK would.
    for (const RowWrite& w : result.rows) table.grid().putRow(w.row, w.texts);
    failure = table.validate(texts);
  }
  if (!failure) {
    try {
      // A save error becomes the failure text instead of leaving through runCli, so the JSON
      // output still reports it.
      table.save(path);
    } catch (const FileError& e) {
      failure = texts.message(msg::kFileNotSaved, {e.what()});
    }
  }

  if (json) {
    Json warningList = Json::array();
    for (const Note& w : warnings) warningList.push_back(noteText(w, texts));
    // "written" is true only when no failure occurred, and on failure "added" is printed empty
    // because nothing was saved.
    printJson(c.out, Json{{"file", table.fileName()},
                          {"written", !failure},
                          {"error", failure ? Json(*failure) : Json(nullptr)},
                          {"added", failure ? Json::array() : added},
                          {"skipped", std::move(skipped)},
                          {"warnings", std::move(warningList)}});
  } else if (!failure) {
    c.out << importSummary(result, texts) << "\n";
  } else if (!result.skipped.empty()) {
    ImportResult skippedOnly;
    skippedOnly.skipped = result.skipped;
    const std::string text = importSummary(skippedOnly, texts);
    // A summary made from the skipped frames alone, printed without its first line.
    c.out << text.substr(text.find('\n') + 1) << "\n";
  }
  if (failure) {
    // Any failure gives exit 1 after its message on stderr.
    complain(c, *failure);
    return 1;
  }
  return 0;
}

Runner dbcCommand(CLI::App& app) {
  auto o = std::make_shared<Options>();
  CLI::App* sub = app.add_subcommand(
      "dbc", "List the messages of a CAN database (DBC file), or import them into a CAN frame table");
  sub->add_option("FILE", o->file, "The DBC file")->required();
  sub->add_flag("--json", o->json, "Print JSON");
  CLI::Option* into =
      sub->add_option("--into", o->into, "Import into this configuration folder's table")->type_name("CONFIG_DIR");
  CLI::Option* table = sub->add_option("--table", o->table, "The table to fill")
                           ->type_name("receive|send")
                           ->check(CLI::IsMember({"receive", "send"}));
  // --into and --table need each other, and every import option below needs --into, so giving one
  // while listing is a parse error with exit 2.
  into->needs(table);
  table->needs(into);
  sub->add_option("--node", o->node, "receive: messages with a signal NODE receives; send: messages NODE sends")
      ->type_name("NODE")
      ->needs(into);
  // Each --message takes one name; TakeAll collects every repeat instead of keeping only the last.
  sub->add_option("--message", o->messages, "Choose this message (repeatable)")
      ->type_name("NAME")
      ->expected(1)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
      ->needs(into);
  // Positions from 0 to kMaxByte - 1 are accepted.
  sub->add_option("--start", o->start, "Lowest data array position to use (default 0)")
      ->type_name("N")
      ->check(CLI::Range(0, CanFramesEditor::kMaxByte - 1))
      ->needs(into);
  sub->add_flag("--all-bytes", o->allBytes, "Map every data byte, not only those a signal covers")->needs(into);
  sub->add_option("--source-address", o->sourceAddress, "J1939 messages: the device's source address (0-253)")
      ->type_name("SA")
      ->check(CLI::Range(0, 253))
      ->needs(into);
  sub->add_option("--priority", o->priority, "J1939 messages: the priority (0-7)")
      ->type_name("P")
      ->check(CLI::Range(0, 7))
      ->needs(into);
  return [o, into](const Context& c) {
    std::error_code ec;
    const fs::path path = utf8Path(o->file);
    // A missing file is a UsageError (exit 2) before the file is read.
    if (!fs::is_regular_file(path, ec)) throw UsageError("no such file: " + o->file);
    const DbcFile file = readDbcFile(path);
    const TextTable texts = programTexts(c);
    // Import mode: the file's warnings go to stderr first, then importInto's result is the exit
    // code and no listing is printed.
    if (into->count() > 0) {
      for (const Note& w : file.warnings) complain(c, "warning: " + noteText(w, texts));
      return importInto(c, *o, file, texts);
    }
    if (o->json) {
      // Message by message: the whole list as one JSON tree takes several times the file's size.
      JsonObjectStream json(c.out);
      json.beginArray("messages");
      for (const DbcMessage& m : file.messages) json.item(messageJson(m, texts));
      json.endArray();
      json.beginArray("warnings");
      for (const Json& w : warningsJson(file, texts)) json.item(w);
      json.endArray();
      json.finish();
    } else {
      printMessages(c.out, file, texts);
      // In text mode warnings go to stderr after the table; in JSON mode they are part of the
      // printed object instead.
      for (const Note& w : file.warnings) complain(c, "warning: " + noteText(w, texts));
    }
    // A file with no messages still prints its empty listing and exits 1.
    if (!file.messages.empty()) return 0;
    complain(c, texts.message(msg::kDbcNoMessages, {o->file}));
    return 1;
  };
}

}  // namespace konfex::cli

/*
 * Reads a CANopen EDS or DCF file, works out its PDOs for a node ID, and either lists them or
 * imports them into a configuration's CAN frame table. The node ID comes from --node, else from
 * the file. With --into, the runner checks the option combinations and the PDO names, builds
 * frames for the PDOs of the chosen direction and hands them, with the file's warnings, to the DBC
 * command's table import. Otherwise it prints the PDOs as JSON or as an aligned table with the
 * warnings on stderr, and exits 1 when the file sets up no PDO.
 */
#include "canopen_command.h"

#include <algorithm>
#include <array>
#include <memory>
#include <ostream>
#include <system_error>

#include "core/candb/canopen.h"
#include "core/io/text.h"
#include "core/lang/messages.h"
#include "dbc_command.h"

namespace konfex::cli {

namespace fs = std::filesystem;

namespace {

// Filled by the parser. The fields from pdos down to heartbeat apply only together with --into.
struct Options {
  std::string file;
  std::optional<int> node;
  bool json = false;
  std::string into;
  std::string table;
  std::vector<std::string> pdos;
  int start = 0;
  bool allBytes = false;
  bool heartbeat = false;
};

std::string objectText(const CoMapped& m) {
  return coObjectText(m.index, m.sub);
}

// "TPDO1"'s note: the reason it cannot be used, else what the bus needs for it.
std::string noteOf(const CoPdo& p, const TextTable& texts) {
  if (p.reason) return "no: " + noteText(*p.reason, texts);
  return p.needsSync ? "yes (" + texts.message(msg::kCoNeedsSync) + ")" : "yes";
}

// Fields that are unknown, such as the COB-ID when it cannot be resolved or a missing transmission
// type or event timer, become null rather than being left out.
Json pdoJson(const CoPdo& p, const TextTable& texts) {
  Json mapped = Json::array();
  for (const CoMapped& m : p.mapped)
    mapped.push_back({{"index", m.index},
                      {"subIndex", m.sub},
                      {"bits", m.bits},
                      {"bitOffset", m.bitOffset},
                      {"name", m.name},
                      {"dataType", m.dataType},
                      {"dummy", m.dummy}});
  const bool idKnown = p.idKnown;
  return {{"name", p.name},
          {"direction", p.transmit ? "transmit" : "receive"},
          {"cobId", idKnown ? Json(p.id) : Json(nullptr)},
          {"extended", p.extended},
          {"length", p.length},
          {"bits", p.bits},
          {"transmissionType", p.transmissionType ? Json(*p.transmissionType) : Json(nullptr)},
          {"eventTimer", p.eventTimerMs ? Json(*p.eventTimerMs) : Json(nullptr)},
          {"needsSync", p.needsSync},
          {"usable", p.usable},
          {"reason", p.reason ? Json(noteText(*p.reason, texts)) : Json(nullptr)},
          {"mapped", std::move(mapped)}};
}

void printPdos(std::ostream& out, const CanOpenFile& file, std::optional<int> node, const std::vector<CoPdo>& pdos,
               const TextTable& texts) {
  // The heading line shows the product name, or a placeholder when it is empty, and whether a node
  // ID applies.
  out << (file.productName.empty() ? std::string("(no product name)") : file.productName)
      << (node ? ", node " + std::to_string(*node) : std::string(", no node ID")) << "\n";
  std::vector<std::array<std::string, 7>> rows{
      {"pdo", "cob-id", "length", "transmission", "timer", "mapped", "usable"}};
  for (const CoPdo& p : pdos) {
    std::string mapped;
    for (const CoMapped& m : p.mapped) {
      if (!mapped.empty()) mapped += ", ";
      mapped += objectText(m) + (m.name.empty() ? "" : " " + m.name) + " (" + std::to_string(m.bits) + ")";
    }
    const bool idKnown = p.idKnown;
    rows.push_back({p.name, idKnown ? cobIdText(p.id) + (p.extended ? " 29-bit" : "") : "-", std::to_string(p.length),
                    p.transmissionType ? std::to_string(*p.transmissionType) : "-",
                    p.eventTimerMs ? std::to_string(*p.eventTimerMs) + " ms" : "-", mapped.empty() ? "-" : mapped,
                    noteOf(p, texts)});
  }
  // Each column is as wide as its longest cell, header included. Cells are padded to that width
  // plus two spaces, and the last column is not padded. For example, widths 5 and 6 put the second
  // column at position 7.
  std::array<size_t, 7> width{};
  for (const auto& row : rows)
    for (size_t i = 0; i < row.size(); ++i) width[i] = std::max(width[i], row[i].size());
  for (const auto& row : rows) {
    std::string line;
    for (size_t i = 0; i < row.size(); ++i) {
      line += row[i];
      if (i + 1 < row.size()) line += std::string(width[i] - row[i].size() + 2, ' ');
    }
    out << line << "\n";
  }
}

}  // namespace

Runner canOpenCommand(CLI::App& app) {
  auto o = std::make_shared<Options>();
  CLI::App* sub = app.add_subcommand(
      "canopen", "List the PDOs of a CANopen device (EDS or DCF file), or import them into a CAN frame table");
  sub->add_option("FILE", o->file, "The EDS or DCF file")->required();
  sub->add_option("--node", o->node, "Node ID that $NODEID stands for (default: the DCF's)")
      ->type_name("N")
      ->check(CLI::Range(1, 127));
  sub->add_flag("--json", o->json, "Print JSON");
  CLI::Option* into =
      sub->add_option("--into", o->into, "Import into this configuration folder's table")->type_name("CONFIG_DIR");
  CLI::Option* table = sub->add_option("--table", o->table, "receive: the PDOs the device transmits; send: it receives")
                           ->type_name("receive|send")
                           ->check(CLI::IsMember({"receive", "send"}));
  // --into and --table require each other, and every option below requires --into.
  into->needs(table);
  table->needs(into);
  sub->add_option("--pdo", o->pdos, "Choose this PDO, e.g. TPDO1 (repeatable; default: every usable one)")
      ->type_name("NAME")
      ->expected(1)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
      ->needs(into);
  sub->add_option("--start", o->start, "Lowest data array position to use (default 0)")
      ->type_name("N")
      ->check(CLI::Range(0, CanFramesEditor::kMaxByte - 1))
      ->needs(into);
  sub->add_flag("--all-bytes", o->allBytes, "Map every data byte, not only those a mapped object covers")->needs(into);
  sub->add_flag("--heartbeat", o->heartbeat, "Also add the node's heartbeat row (receive table)")->needs(into);
  // The runner captures the --into option itself to see whether it was given, since an empty
  // string would also be a possible value.
  return [o, into](const Context& c) {
    std::error_code ec;
    const fs::path path = utf8Path(o->file);
    // A path that is missing or is not a regular file is a usage error and exits 2 through the
    // caller.
    if (!fs::is_regular_file(path, ec)) throw UsageError("no such file: " + o->file);
    const CanOpenFile file = readCanOpenFile(path);
    const TextTable texts = programTexts(c);
    // An explicit --node overrides the DCF's node ID, and with neither the COB-IDs that depend on
    // $NODEID stay unknown.
    const std::optional<int> node = o->node ? o->node : file.nodeId;
    const std::vector<CoPdo> pdos = canOpenPdos(file, node);
    if (into->count() > 0) {
      const bool send = o->table == "send";
      if (o->heartbeat && send) throw UsageError("--heartbeat adds a receive row: use it with --table receive");
      if (o->heartbeat && !node) throw UsageError("the heartbeat row needs a node ID: give --node");
      // Each --pdo name must match a PDO, ignoring case, before any frame is built, so one unknown
      // name rejects the whole import.
      for (const std::string& name : o->pdos)
        if (std::none_of(pdos.begin(), pdos.end(), [&](const CoPdo& p) { return equalsNoCase(p.name, name); }))
          throw UsageError("no PDO named \"" + name + "\" in " + o->file);
      std::vector<NewFrame> frames;
      for (const CoPdo& p : pdos) {
        // The receive table takes the PDOs the device transmits and the send table those it
        // receives, so a PDO whose direction matches the table's is skipped.
        if (p.transmit == send) continue;
        const bool named =
            std::any_of(o->pdos.begin(), o->pdos.end(), [&](const std::string& n) { return equalsNoCase(p.name, n); });
        // Without --pdo every usable PDO is imported. With --pdo exactly the named ones are,
        // usable or not.
        if (o->pdos.empty() ? p.usable : named) frames.push_back(frameFromPdo(p, file, o->allBytes));
      }
      // The node is known here because of the check above, and the heartbeat row is added after
      // the PDO rows.
      if (o->heartbeat) frames.push_back(heartbeatFrame(file, *node));
      for (const Note& w : file.warnings) complain(c, "warning: " + noteText(w, texts));
      // The import's own result is the exit code, and the warnings are passed along for its
      // report.
      return importIntoTable(c, o->into, send, frames, o->start, o->json, file.warnings, texts);
    }
    if (o->json) {
      Json list = Json::array();
      for (const CoPdo& p : pdos) list.push_back(pdoJson(p, texts));
      Json warnings = Json::array();
      for (const Note& w : file.warnings) warnings.push_back(noteText(w, texts));
      const auto heartbeat = heartbeatTimeMs(file, node);
      printJson(c.out, Json{{"productName", file.productName},
                            {"vendorName", file.vendorName},
                            {"nodeId", node ? Json(*node) : Json(nullptr)},
                            {"heartbeatTime", heartbeat ? Json(*heartbeat) : Json(nullptr)},
                            {"pdos", std::move(list)},
                            {"warnings", std::move(warnings)}});
    } else {
      printPdos(c.out, file, node, pdos, texts);
      for (const Note& w : file.warnings) complain(c, "warning: " + noteText(w, texts));
    }
    // An empty PDO list is reported and exits 1, but only after the listing or the JSON has been
    // printed.
    if (!pdos.empty()) return 0;
    complain(c, "the file sets up no PDO: " + o->file);
    return 1;
  };
}

}  // namespace konfex::cli

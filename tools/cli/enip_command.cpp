/*
 * Implements the enip command with identity, test and watch, and hooks in browse, which keeps its
 * own options. identity sends ListIdentity to one address and prints the first reply. test loads a
 * configuration folder's saved connection table and plans the chosen rows. It starts every
 * plannable connection on one EnipRunner in test mode, then asks each adapter who it is and checks
 * that against the library EDS. watch holds one row's connection open in watch mode and samples
 * its input bytes until the time runs out or the session ends. The three share one Options object
 * filled by the parser.
 */
#include "enip_command.h"

#include "enip_browse_command.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <ostream>
#include <set>

#include "core/editors/editors.h"
#include "core/enip/browse.h"
#include "core/enip/connection.h"
#include "core/enip/eds_library.h"
#include "core/enip/session.h"
#include "core/io/format.h"
#include "core/io/text.h"
#include "core/store/configurations.h"
#include "platform/enip_net.h"
#include "platform/identity_scan.h"

namespace konfex::cli {

namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

struct Options {
  std::string address;  // identity
  std::string folder;   // test, watch
  // Row numbers as typed with --row: test takes any number of them, watch exactly one.
  std::vector<int> rows;
  double seconds = 10;
  int timeoutMs = 2000;
  std::string local;
  bool json = false;
};

// An empty --local leaves the choice to the system. Text that does not parse is a usage error
// rather than being ignored.
std::optional<Ipv4> localAddress(const Options& o) {
  if (o.local.empty()) return std::nullopt;
  const auto a = parseIpv4(o.local);
  if (!a) throw UsageError("--local " + o.local + " is no dotted IPv4 address");
  return a;
}

// The saved connection table of a configuration folder.
ConnectionsEditor loadTable(const Options& o) {
  std::error_code ec;
  const fs::path folder = utf8Path(o.folder);
  if (!fs::is_directory(folder, ec)) throw UsageError("no such configuration folder: " + o.folder);
  ConnectionsEditor editor;
  const fs::path file = ProjectPaths::in(folder).connections;
  const LoadResult loaded = editor.load(file);
  // A missing or malformed table is a Failure, not a usage error, since the folder itself was
  // found.
  if (loaded.status == LoadResult::Status::Missing)
    throw Failure("no connection table: " + utf8String(file) + " does not exist");
  if (loaded.status == LoadResult::Status::Malformed) throw Failure(loaded.error);
  return editor;
}

// Each requested row is checked twice: first against the grid's row count, then against the plans.
// A row inside the grid that planConnections did not return gets its own message. An empty plan
// list is a Failure even when no row was named.
std::vector<enip::RowPlan> plansFor(const Options& o, const ConnectionsEditor& editor) {
  for (int r : o.rows) {
    if (r < 1 || r > editor.grid().rowCount())
      throw UsageError("--row " + std::to_string(r) + " is not a row from 1 to 10");
  }
  auto plans = enip::planConnections(editor.grid(), o.rows);
  std::set<int> found;
  for (const auto& p : plans) found.insert(p.row);
  for (int r : o.rows) {
    if (!found.count(r)) throw UsageError("row " + std::to_string(r) + " is not in the saved table");
  }
  if (plans.empty()) throw Failure("the table has no enabled row to test");
  return plans;
}

// Describes the request a plan would send: sizes, formats, interval and the connection path as
// space-separated hex.
Json requestJson(const enip::ConnectionPlan& p) {
  Json j;
  j["ot_size"] = p.ot.size;
  j["to_size"] = p.to.size;
  j["ot_rpi_us"] = p.rpiUs;
  j["to_rpi_us"] = p.rpiUs;
  j["ot_format"] = p.ot.format;
  j["to_format"] = p.to.format;
  j["path"] = hexBytes(p.path, " ");
  j["large"] = p.large;
  return j;
}

// Only the first reply is used. No reply, a socket error, or a first reply that cannot be read
// each end as a Failure. The JSON form also carries state and socket address, which the text
// omits.
int identityCommand(const Options& o, const Context& c) {
  const auto to = parseIpv4(o.address);
  if (!to) throw UsageError(o.address + " is no dotted IPv4 address");
  std::vector<IdentityReply> replies;
  try {
    replies = listIdentity(*to, milliseconds(o.timeoutMs), localAddress(o));
  } catch (const SocketError& e) {
    throw Failure(e.what());
  }
  if (replies.empty())
    throw Failure("no answer to ListIdentity from " + o.address + " within " + std::to_string(o.timeoutMs) + " ms");
  const IdentityReply& r = replies.front();
  if (!r.identity) throw Failure("the answer from " + r.from.text() + " cannot be read: " + r.error);
  const enip::Identity& id = *r.identity;
  const std::string revision = std::to_string(id.revisionMajor) + "." + std::to_string(id.revisionMinor);
  if (o.json) {
    Json j;
    j["address"] = o.address;
    j["vendor_id"] = id.vendorId;
    j["device_type"] = id.deviceType;
    j["product_code"] = id.productCode;
    j["revision"] = revision;
    // The serial number prints as 8 hex digits and the status as 4.
    j["serial_number"] = hexText(id.serialNumber, 8);
    j["product_name"] = id.productName;
    j["status"] = hexText(id.status, 4);
    j["state"] = id.state;
    j["socket_address"] = ipv4Text(id.socketAddress);
    printJson(c.out, j);
  } else {
    c.out << "address        " << o.address << "\n"
          << "vendor ID      " << id.vendorId << "\n"
          << "device type    " << id.deviceType << "\n"
          << "product code   " << id.productCode << "\n"
          << "revision       " << revision << "\n"
          << "serial number  " << hexText(id.serialNumber, 8) << "\n"
          << "product name   " << id.productName << "\n"
          << "status         " << hexText(id.status, 4) << "\n";
  }
  return 0;
}

int testCommand(const Options& o, const Context& c) {
  const ConnectionsEditor editor = loadTable(o);
  const auto plans = plansFor(o, editor);
  EnipRunner::Options ro;
  ro.localAddress = localAddress(o);
  ro.session.answerTimeout = milliseconds(o.timeoutMs);
  EnipRunner runner(ro);
  // ids lines up with plans by index, and rows without a plan get nullopt. The report loop below
  // relies on this when it tests p.plan before using ids[i].
  std::vector<std::optional<EnipRunner::SessionId>> ids;
  for (const auto& p : plans)
    ids.push_back(p.plan ? std::optional(runner.start(*p.plan, enip::Mode::Test)) : std::nullopt);
  // Each session ends by its own time-outs; the limit only guards against a fault of ours.
  runner.runUntilDone(milliseconds(o.timeoutMs) * 2 + std::chrono::seconds(10));
  // Anything still running when runUntilDone returns is cancelled before any result is read.
  runner.cancelAll();
  // Who each adapter is, compared with the library EDS that matches it.
  std::optional<BrowseResults> identities;
  ScanOptions scan;
  // Each adapter address is asked once, even when several rows share it.
  for (const auto& p : plans)
    if (p.plan && std::find(scan.addresses.begin(), scan.addresses.end(), p.plan->address) == scan.addresses.end())
      scan.addresses.push_back(p.plan->address);
  // Identity listening is capped at 1 s whatever the timeout: --timeout 2000 listens 1000 ms,
  // --timeout 300 listens 300 ms.
  scan.listen = milliseconds(std::min(o.timeoutMs, 1000));
  scan.responseDelay = milliseconds(0);
  if (!scan.addresses.empty()) {
    try {
      IdentityScan asking(scan);
      asking.run();
      identities = asking.results();
    } catch (const SocketError&) {
      // The test's own results say what the network does.
    }
  }
  // The library is loaded only when identities were gathered, because it is used only to check
  // them.
  const EdsLibrary library = identities ? loadEdsLibrary(edsLibraryFolder(c.programFolder)) : EdsLibrary{};
  const TextTable texts = programTexts(c);

  // allAccepted turns false for any row that could not be planned and for any session whose
  // outcome is not Accepted. It decides the exit code.
  bool allAccepted = true;
  Json rows = Json::array();
  for (size_t i = 0; i < plans.size(); ++i) {
    const enip::RowPlan& p = plans[i];
    Json j;
    j["row"] = p.row;
    if (!p.plan) {
      allAccepted = false;
      j["address"] = trim(editor.grid().cell(p.row, ConnectionsEditor::kIpAddress));
      j["result"] = "not tested";
      j["detail"] = p.problem->text;
      if (!o.json) c.out << "row " << p.row << ": not tested: " << p.problem->text << "\n";
      rows.push_back(j);
      continue;
    }
    // ids[i] holds a value here, because a row with a plan was started above.
    const enip::ConnectionSession& s = *runner.session(*ids[i]);
    const enip::SessionResult& r = s.result();
    allAccepted = allAccepted && r.outcome == enip::Outcome::Accepted;
    j["address"] = p.plan->addressText;
    j["request"] = requestJson(*p.plan);
    j["result"] = std::string(enip::outcomeName(r.outcome));
    j["general_status"] = r.refusal ? Json(hexText(r.refusal->generalStatus, 2)) : Json(nullptr);
    j["extended_status"] =
        r.refusal && r.refusal->extendedStatus ? Json(hexText(*r.refusal->extendedStatus, 4)) : Json(nullptr);
    j["expected_size"] = r.refusal && r.refusal->expectedSize ? Json(*r.refusal->expectedSize) : Json(nullptr);
    // Any fix column other than kNumInput is reported as Num Output.
    if (r.fix) {
      j["fix"] = {{"column", r.fix->column == ConnectionsEditor::kNumInput ? "Num Input" : "Num Output"},
                  {"value", r.fix->value}};
    }
    // The granted intervals and input packet count are reported only when the result carries an
    // O->T interval.
    if (r.otApiUs) {
      j["granted"] = {{"ot_api_us", r.otApiUs}, {"to_api_us", r.toApiUs}};
      j["input_packets"] = r.inputPackets;
    }
    j["detail"] = r.detail;
    std::optional<IdentityCheck> check;
    // The search stops at the first answer from this row's address. Without identity results the
    // loop does not run, and identity becomes null.
    for (size_t a = 0; identities && a < identities->answers().size() && !check; ++a)
      if (identities->answers()[a].address == p.plan->address)
        check = checkIdentity(identities->answers()[a].identity, library, *p.plan);
    if (check) {
      Json differences = Json::array();
      if (check->comparison)
        for (const EdsCellDifference& d : check->comparison->differences)
          differences.push_back({{"column", d.column}, {"row", d.row}, {"eds", d.eds}});
      j["identity"] = {{"vendor_id", check->identity.vendorId},
                       {"product_code", check->identity.productCode},
                       {"revision", std::to_string(check->identity.revisionMajor) + "." +
                                        std::to_string(check->identity.revisionMinor)},
                       {"product_name", check->identity.productName},
                       {"eds", check->edsName.empty() ? Json(nullptr) : Json(check->edsName)},
                       {"connection", check->connectionName},
                       {"differences", differences},
                       {"text", identityCheckText(*check, texts)}};
    } else {
      j["identity"] = nullptr;
    }
    rows.push_back(j);
    if (!o.json) {
      c.out << "row " << p.row << " " << p.plan->addressText << ": " << r.detail << "\n";
      if (check) c.out << "  " << identityCheckText(*check, texts) << "\n";
    }
  }
  // JSON goes out once, as an array after every row; text lines were printed row by row.
  if (o.json) printJson(c.out, rows);
  return allAccepted ? 0 : 1;
}

int watchCommand(const Options& o, const Context& c) {
  // watch uses plans.front(), which exists because plansFor throws on an empty plan list.
  if (o.rows.size() != 1) throw UsageError("watch takes exactly one --row");
  // Written as !(seconds > 0) so that NaN is refused too.
  if (!(o.seconds > 0) || o.seconds > 86400) throw UsageError("--seconds must lie between 0 and 86400");
  const ConnectionsEditor editor = loadTable(o);
  const auto plans = plansFor(o, editor);
  const enip::RowPlan& p = plans.front();
  if (!p.plan) throw Failure("row " + std::to_string(p.row) + " cannot be watched: " + p.problem->text);
  const enip::ConnectionPlan& plan = *p.plan;
  EnipRunner::Options ro;
  ro.localAddress = localAddress(o);
  ro.session.answerTimeout = milliseconds(o.timeoutMs);
  EnipRunner runner(ro);
  const auto id = runner.start(plan, enip::Mode::Watch);
  const enip::ConnectionSession& s = *runner.session(id);
  if (!o.json) {
    c.out << "row " << p.row << " " << plan.addressText << ": ";
    // to.start and to.count select the adapter bytes the row stores: start 4 and count 8 print
    // "bytes 4 to 11".
    if (plan.to.count == 0) {
      c.out << "the row stores no input bytes" << std::endl;
    } else {
      c.out << "the row stores adapter bytes " << plan.to.start << " to " << plan.to.start + plan.to.count - 1
            << " at input offset " << plan.inputOffset << std::endl;
    }
  }
  Json changes = Json::array();
  std::string shown;
  bool first = true;
  const auto begin = enip::Clock::now();
  const auto end = begin + std::chrono::duration_cast<enip::Clock::duration>(std::chrono::duration<double>(o.seconds));
  // Sampled ten times a second: what a person can read, and what JSON keeps.
  while (!s.done() && enip::Clock::now() < end) {
    // Each slice runs at most 100 ms, or the time left plus 1 ms so the last slice reaches past
    // end rather than falling short. With 30 ms left it runs 31 ms.
    runner.runFor(std::min(milliseconds(100),
                           std::chrono::duration_cast<milliseconds>(end - enip::Clock::now()) + milliseconds(1)));
    const enip::InputStats in = s.inputs(enip::Clock::now());
    // Nothing is recorded before the first packet. After that, only data that differs from the
    // last recorded sample is kept; first ensures the first data is recorded even if it equals the
    // empty starting value.
    if (in.packets > 0 && (first || in.data != shown)) {
      first = false;
      shown = in.data;
      const double t = std::chrono::duration<double>(enip::Clock::now() - begin).count();
      if (o.json) {
        changes.push_back({{"t", t}, {"packets", in.packets}, {"lost", in.lost}, {"data", hexBytes(in.data, " ")}});
      } else {
        char head[64];
        // The fixed widths keep columns aligned, and snprintf truncates to the 64-byte buffer
        // rather than writing past it.
        std::snprintf(head, sizeof head, "%7.3f s  packets %-8llu lost %-4llu ", t,
                      static_cast<unsigned long long>(in.packets), static_cast<unsigned long long>(in.lost));
        c.out << head << hexBytes(in.data, " ") << std::endl;  // as it happens, also into a pipe
      }
    }
  }
  // The final statistics are taken before the session is stopped.
  const enip::InputStats in = s.inputs(enip::Clock::now());
  // Only a session still running is stopped. Up to 1.5 s more lets it finish before its result is
  // read.
  if (!s.done()) runner.stop(id);
  runner.runUntilDone(milliseconds(1500));
  const enip::SessionResult& r = s.result();
  // Only a Stopped outcome counts as success; any other outcome gives exit 1.
  const bool ok = r.outcome == enip::Outcome::Stopped;
  if (o.json) {
    Json j;
    j["row"] = p.row;
    j["address"] = plan.addressText;
    j["request"] = requestJson(plan);
    j["result"] = std::string(enip::outcomeName(r.outcome));
    j["detail"] = r.detail;
    j["input_offset"] = plan.inputOffset;
    j["packets"] = in.packets;
    j["lost"] = in.lost;
    j["rejected"] = in.rejected;
    j["packets_per_second"] = in.packetsPerSecond;
    j["mean_interval_ms"] = in.meanIntervalMs;
    j["jitter_ms"] = in.jitterMs;
    j["changes"] = std::move(changes);
    printJson(c.out, j);
  } else {
    char line[160];
    std::snprintf(line, sizeof line, "%llu packets, %llu lost, %.1f per second, interval %.2f ms, jitter %.2f ms",
                  static_cast<unsigned long long>(in.packets), static_cast<unsigned long long>(in.lost),
                  in.packetsPerSecond, in.meanIntervalMs, in.jitterMs);
    c.out << line << "\n" << enip::outcomeName(r.outcome) << ": " << r.detail << "\n";
  }
  return ok ? 0 : 1;
}

}  // namespace

Runner enipCommand(CLI::App& app) {
  auto o = std::make_shared<Options>();
  CLI::App* sub =
      app.add_subcommand("enip", "EtherNet/IP: ask an adapter who it is, test or watch the table's connections");
  sub->require_subcommand(1);
  CLI::App* identity = sub->add_subcommand("identity", "ListIdentity to one address (UDP 44818)");
  identity->add_option("ADDRESS", o->address, "The adapter's IPv4 address")->required();
  CLI::App* test = sub->add_subcommand(
      "test", "Open each enabled connection of the saved table as the gateway would, report and close it");
  test->add_option("CONFIG_DIR", o->folder, "The configuration folder")->required();
  test->add_option("--row", o->rows, "Only this row (repeatable)");
  CLI::App* watch = sub->add_subcommand("watch", "Hold one connection open and print its input bytes as they change");
  watch->add_option("CONFIG_DIR", o->folder, "The configuration folder")->required();
  watch->add_option("--row", o->rows, "The row to watch")->required();
  watch->add_option("--seconds", o->seconds, "How long to watch")->capture_default_str();
  CLI::App* browse = nullptr;
  const Runner browseRunner = addEnipBrowse(*sub, browse);
  // These three subcommands each get --json, --local and --timeout, but all write the same Options
  // fields. browse has its own --json.
  for (CLI::App* s : {identity, test, watch}) {
    s->add_flag("--json", o->json, "Print JSON");
    s->add_option("--local", o->local, "Our own address to use toward the adapters (default: the system's choice)");
    s->add_option("--timeout", o->timeoutMs, "Milliseconds to wait for an answer")
        ->capture_default_str()
        ->check(CLI::Range(100, 60000));
  }
  return [o, identity, test, browse, browseRunner](const Context& c) {
    // browse is tested first, since its runner and options are separate from the shared Options.
    if (browse->parsed()) return browseRunner(c);
    if (identity->parsed()) return identityCommand(*o, c);
    if (test->parsed()) return testCommand(*o, c);
    // Exactly one subcommand is required, so reaching this line means watch was given.
    return watchCommand(*o, c);
  };
}

}  // namespace konfex::cli

/*
 * Adds the enip browse subcommand. It sends ListIdentity as a broadcast on one interface's subnet
 * and/or to each address of a range, then lists the adapters that answered with the library EDS
 * matching each. The runner turns the options into a ScanOptions, builds an IdentityScan from it
 * and runs it. Each answer then becomes a BrowseRow through browseRow before printing text or
 * JSON. Bad options throw a UsageError, which lists the usable interfaces where an interface is at
 * issue; a SocketError while creating the scan becomes a Failure.
 */
#include "enip_browse_command.h"

#include <memory>
#include <ostream>

#include "core/enip/browse.h"
#include "core/io/format.h"
#include "core/lang/messages.h"
#include "platform/identity_scan.h"
#include "platform/udp.h"

namespace konfex::cli {

namespace {

struct BrowseOptions {
  std::string interfaceName;
  std::string range;
  double seconds = 2.0;
  bool json = false;
};

// Only interfaces that are up and not loopback are offered, each on its own indented line. With
// none, "(none)" is shown so the message never ends on a bare colon.
std::string interfaceList(const std::vector<NetInterface>& nics) {
  std::string text;
  for (const NetInterface& n : nics)
    if (!n.loopback && n.up) text += "\n  " + n.text();
  return text.empty() ? "\n  (none)" : text;
}

}  // namespace

// browse is an out-parameter. The caller keeps the subcommand pointer so it can test parsed()
// before calling the returned runner.
Runner addEnipBrowse(CLI::App& enip, CLI::App*& browse) {
  auto o = std::make_shared<BrowseOptions>();
  browse = enip.add_subcommand(
      "browse", "ListIdentity to the subnet of an interface (broadcast) and to an address range; list who answers");
  browse->add_option("--interface", o->interfaceName, "The interface to broadcast on (its subnet's broadcast)");
  browse->add_option("--range", o->range, "Also ask each address A-B (at most 1024), one after the other");
  browse->add_option("--seconds", o->seconds, "How long to listen")
      ->capture_default_str()
      ->check(CLI::Range(0.5, 60.0));
  browse->add_flag("--json", o->json, "Print JSON");
  return [o](const Context& c) -> int {
    const TextTable texts = programTexts(c);
    const std::vector<NetInterface> nics = ipv4Interfaces();
    ScanOptions scan;
    // At least one target is required. When both are given, the scan does both.
    if (o->interfaceName.empty() && o->range.empty())
      throw UsageError("name an interface to broadcast on (--interface) or an address range (--range):" +
                       interfaceList(nics));
    if (!o->interfaceName.empty()) {
      for (const NetInterface& n : nics)
        if (n.name == o->interfaceName && !scan.broadcastOn) scan.broadcastOn = n;
      if (!scan.broadcastOn)
        throw UsageError("no interface " + o->interfaceName +
                         " with an IPv4 address; there are:" + interfaceList(nics));
    }
    if (!o->range.empty()) {
      const RangeParse r = parseAddressRange(o->range);
      if (!r.range) throw UsageError(texts.message(msg::kBrowseRangeBad, {o->range}));
      scan.range = r.range;
    }
    // The option check limits --seconds to 0.5 to 60, so listen lies between 500 and 60000 ms; the
    // default 2.0 gives 2000 ms.
    scan.listen = std::chrono::milliseconds(static_cast<int64_t>(o->seconds * 1000));
    // The response delay is capped at half the listen time, e.g. at most 250 ms when listening 0.5
    // s. A smaller preset delay is kept.
    scan.responseDelay = std::min(scan.responseDelay, scan.listen / 2);
    const EdsLibrary library = loadEdsLibrary(edsLibraryFolder(c.programFolder));
    std::unique_ptr<IdentityScan> running;
    try {
      running = std::make_unique<IdentityScan>(scan);
    } catch (const SocketError& e) {
      throw Failure(e.what());
    }
    running->run();
    const BrowseResults& results = running->results();
    std::vector<BrowseRow> rows;
    // browseRow is given the library so each row can name the matching EDS file.
    for (const BrowseAnswer& a : results.answers()) rows.push_back(browseRow(a, library, {}));
    if (o->json) {
      Json list = Json::array();
      for (const BrowseRow& r : rows)
        list.push_back({{"address", r.address},
                        {"vendor_id", r.vendorId},
                        {"vendor_name", r.vendorName},
                        {"device_type", r.deviceType},
                        {"product_code", r.productCode},
                        {"revision", r.revision},
                        {"serial_number", r.serial},
                        {"product_name", r.productName},
                        {"status", r.status},
                        {"eds", r.eds ? Json(r.eds->name) : Json(nullptr)}});
      Json j;
      // broadcast and range_addresses appear only for the targets that were actually asked.
      if (scan.broadcastOn)
        j["broadcast"] = ipv4Text(subnetBroadcast(scan.broadcastOn->address, scan.broadcastOn->prefix));
      if (scan.range) j["range_addresses"] = scan.range->count;
      j["answers"] = std::move(list);
      j["dropped"] = results.dropped();
      printJson(c.out, j);
    } else {
      for (const BrowseRow& r : rows) {
        c.out << r.address << "  " << r.productName << "\n  vendor " << r.vendorId
              << (r.vendorName.empty() ? "" : " " + r.vendorName) << ", device type " << r.deviceType
              << ", product code " << r.productCode << ", revision " << r.revision << ", serial " << r.serial
              << ", status " << r.status << "\n  " << (r.eds ? "EDS: " + r.eds->name : texts.message(msg::kBrowseNoEds))
              << "\n";
      }
      c.out << texts.message(msg::kBrowseCounts, {std::to_string(rows.size()), std::to_string(results.dropped())})
            << "\n";
    }
    return 0;
  };
}

}  // namespace konfex::cli

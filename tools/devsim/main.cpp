// konfex-devsim: a simulated gateway for the updater, on this machine's own addresses.
#include <atomic>
#include <csignal>
#include <fstream>
#include <iostream>
#include <iterator>
#include <thread>

#include <CLI/CLI.hpp>

#include "adapter.h"
#include "core/io/text.h"
#include "core/update/address.h"
#include "simulator.h"
#ifdef KONFEX_WITH_BUS
#include "can_side.h"
#include "platform/qt_can_bus.h"

#include <QCoreApplication>
#include <QTimer>
#endif

namespace {

// Set by the signal handler and by runWithCan, read by the serving loops; atomic because the
// handler, the Qt thread and the serving thread all touch it.
std::atomic<bool> stopRequested{false};

// Only sets the flag; each loop notices it on its next check, within its own wait of 50 or 100 ms.
extern "C" void onSignal(int) {
  stopRequested = true;
}

#ifdef KONFEX_WITH_BUS
// The update side serves on a thread of its own; the CAN side runs on Qt's event loop here, and takes each
// configuration the update side receives.
int runWithCan(konfex::SimulatorOptions options, const std::string& address, const konfex::BusName& bus,
               const std::string& held, bool verbose) {
  // QCoreApplication keeps references to argc and argv; these locals are declared before app and
  // so outlive it.
  int argc = 1;
  char name[] = "konfex-devsim";
  char* argv[] = {name, nullptr};
  QCoreApplication app(argc, argv);
  konfex::quietCanBusLogging();
  const konfex::TextTable texts;
  konfex::QtCanBusProvider buses(texts);
  konfex::CanSide side(buses, bus, std::cout, verbose);
  // onConfiguration runs on the serving thread when a write completes; the queued call moves load
  // onto the Qt thread that owns side, and the image is captured by value because the caller's
  // string is gone by then.
  options.onConfiguration = [&side](const std::string& image) {
    QMetaObject::invokeMethod(
        &side, [&side, image] { side.load(image); }, Qt::QueuedConnection);
  };
  konfex::Simulator simulator(options, std::cout);
  // The held image is placed at the configuration address and recorded as written there, so an
  // updater can read it back at once.
  if (!held.empty()) simulator.preload(konfex::kConfigurationAddress, held);
  std::string error;
  if (!side.open(error)) {
    std::cerr << "error: the bus " << bus.text() << " could not be opened: " << error << "\n";
    return 1;
  }
  std::cout << "listening on " << address << " app-port " << simulator.appPort() << " boot-port "
            << simulator.bootPort() << std::endl;
  // Runs after open so that frames the simulation sends from the start have a bus to go to.
  side.load(held);
  // The serving thread uses simulator and, through onConfiguration, side; both live until the join
  // below.
  std::thread serving([&simulator] { simulator.run(stopRequested); });
  QTimer watch;
  // Signal handlers cannot touch Qt, so this 50 ms poll turns the flag, or a vanished bus, into
  // app.quit.
  QObject::connect(&watch, &QTimer::timeout, &app, [&app, &side] {
    if (stopRequested || side.gone()) app.quit();
  });
  watch.start(50);
  app.exec();
  // The event loop may have ended because the bus went away; setting the flag stops the serving
  // thread so that join returns.
  stopRequested = true;
  serving.join();
  // A vanished bus counts as failure, exit code 1.
  return side.gone() ? 1 : 0;
}
#endif

// --adapter: a simulated EtherNet/IP adapter instead of the gateway.
int runAdapter(const std::string& address, const std::string& eds, const std::vector<std::string>& identity,
               const std::vector<std::string>& assemblies, bool count) {
  // Exit codes: 2 for any bad option, 1 for a socket error, 0 after a stop signal.
  const std::optional<konfex::Ipv4> local = konfex::parseIpv4(address);
  if (!local) {
    std::cerr << "error: --adapter " << address << " is no dotted IPv4 address\n";
    return 2;
  }
  // Layers in order: the default adapter, then the EDS file, then each --identity text over the
  // identity so far, then the --assembly list replacing all connections.
  konfex::AdapterConfig config = konfex::defaultAdapter(*local);
  config.count = count;
  std::string error;
  if (!eds.empty()) {
    std::vector<std::string> warnings;
    // Warnings name connections the EDS file could not size; they are reported but do not stop the
    // adapter.
    if (!konfex::adapterFromEds(konfex::utf8Path(eds), config, warnings, error)) {
      std::cerr << "error: " << error << "\n";
      return 2;
    }
    for (const auto& w : warnings) std::cerr << "note: " << w << "\n";
  }
  for (const auto& text : identity) {
    if (!konfex::applyIdentityOption(text, config.identity, error)) {
      std::cerr << "error: " << error << "\n";
      return 2;
    }
  }
  if (!assemblies.empty()) {
    config.connections.clear();
    for (const auto& text : assemblies) {
      konfex::AdapterConnection c;
      if (!konfex::parseAssemblyOption(text, c, error)) {
        std::cerr << "error: " << error << "\n";
        return 2;
      }
      config.connections.push_back(c);
    }
  }
  // Handlers go in only after every option was checked, so an error above exits without them.
  std::signal(SIGINT, onSignal);
  std::signal(SIGTERM, onSignal);
  try {
    // Building the adapter binds its sockets; a SocketError from that ends in the catch below with
    // exit code 1.
    konfex::SimAdapter adapter(config, std::cout);
    // The first line tells scripts and tests that the adapter listens.
    std::cout << "adapter on " << address << ": TCP 44818, UDP 2222, UDP 44818" << std::endl;
    for (const auto& c : config.connections) {
      std::cout << "offers \"" << c.name << "\": instance " << c.otInstance << ", O > T point " << c.otPoint << " "
                << c.otData << " bytes format " << c.otFormat << ", T > O point " << c.toPoint << " " << c.toData
                << " bytes format " << c.toFormat << std::endl;
    }
    adapter.run(stopRequested);
  } catch (const konfex::SocketError& e) {
    std::cerr << "error: " << e.what() << "\n";
    return 1;
  }
  return 0;
}

}  // namespace

// Exit codes: 0 after a stop signal or help, 1 for a socket or bus failure, 2 for bad options or
// an unreadable image.
int main(int argc, char** argv) {
  CLI::App cli{"Simulated QD40213 gateway: answers the updater's TFTP transfers and commands."};
  std::string address = "127.0.0.1";
  konfex::SimulatorOptions options;
  std::string save;
  cli.add_option("--address", address, "local IPv4 address to listen on")->capture_default_str();
  cli.add_option("--app-port", options.appPort, "application port (0: any free port)")->capture_default_str();
  cli.add_option("--boot-port", options.bootPort, "boot loader port, TFTP (0: any free port)")->capture_default_str();
  cli.add_option("--drop", options.drop, "share of datagrams lost at random, each way")->check(CLI::Range(0.0, 0.9));
  cli.add_option("--save", save, "folder that receives <start address>.bin after every write")
      ->check(CLI::ExistingDirectory);
  cli.add_option("--seed", options.seed, "seed of the losses (0: random)");
  std::string image;
  cli.add_option("--image", image, "a configuration image (bank.bin) to hold from the start")->check(CLI::ExistingFile);
  std::string adapterAddress;
  std::string eds;
  std::vector<std::string> identity;
  std::vector<std::string> assemblies;
  bool count = false;
  auto* adapterOpt = cli.add_option("--adapter", adapterAddress,
                                    "be a simulated EtherNet/IP adapter on this address instead (TCP 44818, UDP 2222 "
                                    "and 44818; 127.0.0.2, 127.0.0.3, ... side by side)");
  cli.add_option("--eds", eds, "adapter: its identity and connections from this EDS file")
      ->check(CLI::ExistingFile)
      ->needs(adapterOpt);
  cli.add_option("--identity", identity,
                 "adapter: identity as KEY=VALUE,... with vendor, type, product, revision (MAJOR.MINOR), serial, "
                 "status and name (last: it takes the rest)")
      ->needs(adapterOpt);
  cli.add_option("--assembly", assemblies,
                 "adapter: a connection OT_POINT:OT_BYTES,TO_POINT:TO_BYTES[,OT_FORMAT,TO_FORMAT[,INSTANCE]] "
                 "(repeatable; replaces the EDS's and the default 101:32,100:32,4,0,1)")
      ->needs(adapterOpt);
  cli.add_flag("--count", count, "adapter: the first four input bytes count the packets sent")->needs(adapterOpt);
#ifdef KONFEX_WITH_BUS
  std::string can;
  bool verbose = false;
  cli.add_option("--can", can,
                 "run the held configuration on this CAN bus as the gateway would (PLUGIN:INTERFACE, e.g. "
                 "virtualcan:can0)");
  cli.add_flag("--verbose", verbose, "print every frame received, sent and timed out on the CAN bus");
#endif
  try {
    cli.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // cli.exit prints the help or the error and returns 0 only for help and similar requests;
    // every other parse failure becomes 2.
    const int code = cli.exit(e);
    return code == 0 ? 0 : 2;
  }
  // --adapter takes precedence: the gateway options are then ignored.
  if (!adapterAddress.empty()) return runAdapter(adapterAddress, eds, identity, assemblies, count);
  const std::optional<konfex::Ipv4> local = konfex::parseIpv4(address);
  if (!local) {
    std::cerr << "error: --address " << address << " is no dotted IPv4 address\n";
    return 2;
  }
  options.address = *local;
  options.saveFolder = konfex::utf8Path(save);
  std::string held;
  if (!image.empty()) {
    std::ifstream in(konfex::utf8Path(image), std::ios::binary);
    held.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    // A file that cannot be opened leaves failbit without eofbit and is reported here.
    if (!in.good() && !in.eof()) {
      std::cerr << "error: --image " << image << " cannot be read\n";
      return 2;
    }
  }
#ifdef KONFEX_WITH_BUS
  // The bus name is checked before any socket is opened, so a typo fails without side effects.
  std::optional<konfex::BusName> bus;
  if (!can.empty()) {
    bus = konfex::parseBusName(can);
    if (!bus) {
      std::cerr << "error: --can " << can << " is no bus name: write PLUGIN:INTERFACE, e.g. virtualcan:can0\n";
      return 2;
    }
  }
#endif

  std::signal(SIGINT, onSignal);
  std::signal(SIGTERM, onSignal);
  try {
#ifdef KONFEX_WITH_BUS
    // runWithCan builds its own Simulator, preloads the image and prints the listening line
    // itself.
    if (bus) return runWithCan(options, address, *bus, held, verbose);
#endif
    konfex::Simulator simulator(options, std::cout);
    if (!held.empty()) simulator.preload(konfex::kConfigurationAddress, held);
    // The first line tells scripts and tests which ports were taken.
    std::cout << "listening on " << address << " app-port " << simulator.appPort() << " boot-port "
              << simulator.bootPort() << std::endl;
    // Blocks until a signal sets the flag.
    simulator.run(stopRequested);
  } catch (const konfex::SocketError& e) {
    std::cerr << "error: " << e.what() << "\n";
    return 1;
  }
  return 0;
}

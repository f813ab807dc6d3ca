// konfex-devsim: a simulated gateway for the updater, on this machine's own addresses.
#include <atomic>
#include <csignal>
#include <fstream>
#include <iostream>
#include <iterator>
#include <thread>

#include <CLI/CLI.hpp>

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

std::atomic<bool> stopRequested{false};

extern "C" void onSignal(int) {
  stopRequested = true;
}

#ifdef KONFEX_WITH_BUS
// The update side serves on a thread of its own; the CAN side runs on Qt's event loop here, and takes each
// configuration the update side receives.
int runWithCan(konfex::SimulatorOptions options, const std::string& address, const konfex::BusName& bus,
               const std::string& held, bool verbose) {
  int argc = 1;
  char name[] = "konfex-devsim";
  char* argv[] = {name, nullptr};
  QCoreApplication app(argc, argv);
  konfex::quietCanBusLogging();
  const konfex::TextTable texts;
  konfex::QtCanBusProvider buses(texts);
  konfex::CanSide side(buses, bus, std::cout, verbose);
  options.onConfiguration = [&side](const std::string& image) {
    QMetaObject::invokeMethod(
        &side, [&side, image] { side.load(image); }, Qt::QueuedConnection);
  };
  konfex::Simulator simulator(options, std::cout);
  if (!held.empty()) simulator.preload(konfex::kConfigurationAddress, held);
  std::string error;
  if (!side.open(error)) {
    std::cerr << "error: the bus " << bus.text() << " could not be opened: " << error << "\n";
    return 1;
  }
  std::cout << "listening on " << address << " app-port " << simulator.appPort() << " boot-port "
            << simulator.bootPort() << std::endl;
  side.load(held);
  std::thread serving([&simulator] { simulator.run(stopRequested); });
  QTimer watch;
  QObject::connect(&watch, &QTimer::timeout, &app, [&app, &side] {
    if (stopRequested || side.gone()) app.quit();
  });
  watch.start(50);
  app.exec();
  stopRequested = true;
  serving.join();
  return side.gone() ? 1 : 0;
}
#endif

}  // namespace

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
    const int code = cli.exit(e);
    return code == 0 ? 0 : 2;
  }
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
    if (!in.good() && !in.eof()) {
      std::cerr << "error: --image " << image << " cannot be read\n";
      return 2;
    }
  }
#ifdef KONFEX_WITH_BUS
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
    if (bus) return runWithCan(options, address, *bus, held, verbose);
#endif
    konfex::Simulator simulator(options, std::cout);
    if (!held.empty()) simulator.preload(konfex::kConfigurationAddress, held);
    // The first line tells scripts and tests which ports were taken.
    std::cout << "listening on " << address << " app-port " << simulator.appPort() << " boot-port "
              << simulator.bootPort() << std::endl;
    simulator.run(stopRequested);
  } catch (const konfex::SocketError& e) {
    std::cerr << "error: " << e.what() << "\n";
    return 1;
  }
  return 0;
}

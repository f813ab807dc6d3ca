/*
 * Implements the monitor and send commands of the CLI. Each command registers its options into a
 * shared Options block and returns a Runner lambda. The lambda parses the bus name, opens the bus
 * through the Qt provider and then drives Qt's event loop with runUntil until its own condition
 * holds, Ctrl+C is pressed or the bus reports it is gone. A QtRun and an InterruptGuard must exist
 * before the bus is opened and the loop runs; they supply the application object and the shared
 * interrupted flag. Monitor feeds every received frame into MonitorStats and an optional log and
 * prints once at the end, while send writes rounds of frames and then waits for pending writes to
 * leave.
 */
#include "bus_commands.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <memory>
#include <optional>
#include <ostream>

#include "core/bus/can_bus.h"
#include "core/bus/can_log.h"
#include "core/bus/monitor.h"
#include "core/io/files.h"
#include "core/io/text.h"
#include "core/lang/messages.h"
#include "core/store/configurations.h"
#include "platform/process.h"
#include "platform/qt_can_bus.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

namespace konfex::cli {

namespace {

// Shared between the signal handler and every runUntil loop. An atomic keeps the write made in the
// handler visible to the loop.
std::atomic<bool> interrupted{false};

// Does nothing but set the flag. The loop checks it on its next 20 ms tick.
extern "C" void onInterrupt(int) {
  interrupted = true;
}

// Ctrl+C ends the command's loop instead of the process, for as long as the command runs.
class InterruptGuard {
 public:
  InterruptGuard() {
    // Clears a Ctrl+C left over from an earlier command in the same process, which would otherwise
    // end this one at once.
    interrupted = false;
    previous_ = std::signal(SIGINT, onInterrupt);
  }
  // Puts back whatever handler was installed before, so Ctrl+C after the command behaves as it did
  // before it.
  ~InterruptGuard() { std::signal(SIGINT, previous_); }
  InterruptGuard(const InterruptGuard&) = delete;
  InterruptGuard& operator=(const InterruptGuard&) = delete;

 private:
  void (*previous_)(int);
};

// The bus commands run Qt's event loop; in-process callers (tests) may already have an application.
class QtRun {
 public:
  QtRun() {
    // Creates an application only when none exists, and only that one is destroyed with this
    // object. An application that a caller already created is left alone.
    if (!QCoreApplication::instance()) app_ = std::make_unique<QCoreApplication>(argc_, argv_);
    quietCanBusLogging();
  }

 private:
  // Qt keeps the argc reference and argv it is given, so these members are declared before app_.
  // They are built before it and destroyed after it.
  int argc_ = 1;
  char name_[11] = "konfex-cli";
  char* argv_[2] = {name_, nullptr};
  std::unique_ptr<QCoreApplication> app_;
};

BusName busNameOf(const std::string& text, const TextTable& texts) {
  const std::optional<BusName> name = parseBusName(text);
  // A malformed --bus value is a usage error, not a runtime failure, so it gets the usage exit
  // path.
  if (!name) throw UsageError(texts.message(msg::kBusNameInvalid, {text}));
  return *name;
}

std::unique_ptr<CanBus> openBus(CanBusProvider& provider, const BusName& name, const BusOptions& options,
                                BusCallbacks callbacks, const TextTable& texts) {
  // The provider reports failure as a null bus plus an error text, and the text is passed on in
  // the Failure message.
  OpenedBus opened = provider.open(name, options, std::move(callbacks));
  if (!opened.bus) throw Failure(texts.message(msg::kBusNotOpened, {name.text(), opened.error}));
  return std::move(opened.bus);
}

// Runs the event loop until `done` says so or Ctrl+C; `done` is asked every 20 ms.
void runUntil(const std::function<bool()>& done) {
  QEventLoop loop;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
    if (interrupted || done()) loop.quit();
  });
  poll.start(20);
  // A condition that already holds, or a Ctrl+C already received, returns without entering the
  // loop or waiting for the first tick.
  if (!interrupted && !done()) loop.exec();
}

// Formats an optional measurement: nullopt prints as "-", and fixed(12.3456, 3) gives "12.346". 32
// bytes fit any value the callers pass at 1 or 3 decimals.
std::string fixed(std::optional<double> value, int decimals) {
  if (!value) return "-";
  char text[32];
  std::snprintf(text, sizeof text, "%.*f", decimals, *value);
  return text;
}

// Pads with spaces on the right and never truncates, so a longer value pushes the later columns
// right.
std::string padded(std::string text, size_t width) {
  if (text.size() < width) text.append(width - text.size(), ' ');
  return text;
}

struct Tables {
  CanFramesEditor receive{CanFramesEditor::Direction::Receive};
  CanFramesEditor send{CanFramesEditor::Direction::Send};
  // Set only when --config was given; without it the row lookups and the rows column are skipped.
  std::optional<FrameTables> rows;
};

// A damaged table is named with the reason, as a damaged ParGen.xml is.
void loadTable(CanFramesEditor& table, const std::filesystem::path& file) {
  const LoadResult loaded = table.load(file);
  // Only a malformed file stops the command; any other load status lets the command go on with the
  // table as loaded.
  if (loaded.status == LoadResult::Status::Malformed) throw Failure(utf8String(file) + ": " + loaded.error);
}

void printMonitor(const Context& context, const MonitorStats& stats, const Tables& tables, const TextTable& texts,
                  bool json) {
  // Looks a frame key up in the receive or the send table through a member-function pointer,
  // giving the row number or nullopt when there are no tables or no match.
  const auto rowOf = [&tables](const TableRow* (FrameTables::*find)(FrameKey) const,
                               FrameKey key) -> std::optional<int> {
    if (!tables.rows) return std::nullopt;
    const TableRow* row = ((*tables.rows).*find)(key);
    return row ? std::optional<int>(row->row) : std::nullopt;
  };
  if (json) {
    Json out = Json::array();
    for (const FrameLine& line : stats.lines()) {
      Json item;
      item["id"] = line.key.id;
      item["extended"] = line.key.extended;
      item["count"] = line.count;
      item["dlc"] = line.dlc;
      item["data"] = line.remote ? std::string() : hexData(line.bytes());  // a remote frame has a length, no data
      const std::optional<double> period = line.periodMs();
      // Rounds the period to three decimals, so 12.34567 ms becomes 12.346. A line without a
      // period gives null.
      item["periodMs"] = period ? Json(std::round(*period * 1000.0) / 1000.0) : Json(nullptr);
      const auto receive = rowOf(&FrameTables::receiveRow, line.key);
      const auto send = rowOf(&FrameTables::sendRow, line.key);
      item["receiveRow"] = receive ? Json(*receive) : Json(nullptr);
      item["sendRow"] = send ? Json(*send) : Json(nullptr);
      out.push_back(std::move(item));
    }
    printJson(context.out, out);
    return;
  }
  context.out << padded("CobID", 12) << padded("format", 8) << padded("count", 10) << padded("rate/s", 10)
              << padded("period ms", 11) << padded("jitter ms", 11) << padded("len", 5) << padded("data", 18)
              << "rows\n";
  for (const FrameLine& line : stats.lines()) {
    std::string rows;
    // The rows column stays empty without --config. With a configuration, a frame found in neither
    // table says so in words.
    if (tables.rows) {
      const auto receive = rowOf(&FrameTables::receiveRow, line.key);
      const auto send = rowOf(&FrameTables::sendRow, line.key);
      if (receive) rows += "receive " + std::to_string(*receive);
      if (send) rows += (rows.empty() ? "" : ", ") + std::string("send ") + std::to_string(*send);
      if (rows.empty()) rows = texts.message(msg::kBusNotInTables);
    }
    context.out << padded(cobIdText(line.key.id), 12) << padded(line.key.extended ? "29-bit" : "11-bit", 8)
                << padded(std::to_string(line.count), 10) << padded(fixed(line.ratePerSecond, 1), 10)
                << padded(fixed(line.periodMs(), 3), 11) << padded(fixed(line.jitterMs(), 3), 11)
                << padded(std::to_string(line.dlc), 5) << padded(line.remote ? "R" : hexData(line.bytes()), 18) << rows
                << "\n";
  }
  // The closing line gives the total frame count and the error frame count.
  context.out << texts.message(msg::kBusCounts,
                               {std::to_string(stats.totalFrames()), std::to_string(stats.errorFrames())})
              << "\n";
}

}  // namespace

Runner monitorCommand(CLI::App& app) {
  struct Options {
    std::string bus;
    std::string config;
    double seconds = 0;
    std::optional<uint32_t> bitRate;
    std::string log;
    bool json = false;
  };
  // The options live in a shared block because the parser writes into it after this function
  // returns, and the runner reads it when the command runs.
  auto options = std::make_shared<Options>();
  CLI::App* cmd =
      app.add_subcommand("monitor", "Listen on a CAN bus and print one line per identifier and format when it ends");
  cmd->add_option("--bus", options->bus, "PLUGIN:INTERFACE, e.g. socketcan:can0 or virtualcan:can0")->required();
  cmd->add_option("--config", options->config,
                  "configuration folder: its bit rate, and its frame tables to match the lines against")
      ->check(CLI::ExistingDirectory);
  cmd->add_option("--seconds", options->seconds, "stop after this long (default: at Ctrl+C)")
      ->check(CLI::PositiveNumber);
  cmd->add_option("--bitrate", options->bitRate, "bit/s (default: the configuration's, else the interface's)");
  cmd->add_option("--log", options->log, "append every frame to this file as a log line (seconds.micros) can0 ID#DATA");
  cmd->add_flag("--json", options->json, "print a JSON array instead of the table");
  return [options](const Context& context) {
    const TextTable texts;
    const BusName name = busNameOf(options->bus, texts);
    CanLogWriter log;
    // The log opens before the bus, so a path that cannot be written ends the command before
    // anything listens.
    if (!options->log.empty())
      if (const auto error = log.open(utf8Path(options->log), name.logName()))
        throw Failure(texts.message(msg::kBusLogNotOpened, {options->log, *error}));
    Tables tables;
    BusOptions busOptions;
    // Listen-only mode for monitoring.
    busOptions.listenOnly = true;
    busOptions.bitRate = options->bitRate;
    if (!options->config.empty()) {
      const ProjectPaths paths = ProjectPaths::in(utf8Path(options->config));
      loadTable(tables.receive, paths.receiveFrames);
      loadTable(tables.send, paths.sendFrames);
      tables.rows.emplace(tables.receive, tables.send);
      // Bit rate precedence is --bitrate first, then the configuration's ParGen.xml, else the
      // interface keeps its own (null).
      if (!busOptions.bitRate) busOptions.bitRate = configurationBitRate(paths.parGen);
    }
    const QtRun qt;
    const InterruptGuard guard;
    SteadyClock clock;
    MonitorStats stats(clock);
    std::optional<std::string> lost;
    QtCanBusProvider provider(texts);
    // Each received batch goes to both the statistics and the log. A bus error is recorded only
    // when it marks the bus as gone, and that ends the loop at its next tick.
    const std::unique_ptr<CanBus> bus = openBus(provider, name, busOptions,
                                                {[&stats, &log](std::span<const CanFrame> frames) {
                                                   stats.add(frames);
                                                   log.write(frames);
                                                 },
                                                 [&lost](const std::string& reason, bool gone) {
                                                   if (gone) lost = reason;
                                                 }},
                                                texts);
    // On stderr, so the table or the JSON stays alone on stdout; scripts can wait for it.
    const std::optional<uint32_t> applied = bus->appliedBitRate();
    complain(context, texts.message(msg::kBusListening, {name.text(), applied ? std::to_string(*applied) + " bit/s"
                                                                              : texts.message(msg::kBusOwnBitRate)}));
    context.err.flush();
    QElapsedTimer elapsed;
    elapsed.start();
    runUntil([&] {
      // Ends when the bus is gone or, with --seconds, once that much time has elapsed. With the
      // default of 0 only Ctrl+C or a lost bus ends it.
      return lost || (options->seconds > 0 && static_cast<double>(elapsed.elapsed()) >= options->seconds * 1000.0);
    });
    // The log closes and the rates are brought up to date before anything is printed, so the
    // output covers every frame received.
    log.close();
    stats.updateRates();
    printMonitor(context, stats, tables, texts, options->json);
    if (lost) {
      complain(context, texts.message(msg::kBusGone, {name.text(), *lost}));
      // The collected lines are printed even when the bus was lost, and the exit code 1 marks the
      // loss.
      return 1;
    }
    return 0;
  };
}

Runner sendCommand(CLI::App& app) {
  struct Options {
    std::string bus;
    std::vector<std::string> frames;
    int every = 0;
    std::optional<int64_t> count;
    std::optional<uint32_t> bitRate;
  };
  auto options = std::make_shared<Options>();
  CLI::App* cmd = app.add_subcommand("send", "Send CAN frames typed as ID#DATA (123#DEADBEEF, 1F334455#11)");
  cmd->add_option("--bus", options->bus, "PLUGIN:INTERFACE, e.g. socketcan:can0 or virtualcan:can0")->required();
  cmd->add_option("frames", options->frames, "the frames, in the order they are sent")->required();
  cmd->add_option("--every", options->every, "send the frames again every MS milliseconds")
      ->check(CLI::Range(1, 86400000));
  cmd->add_option("--count", options->count, "how many times (default: once, with --every until Ctrl+C)")
      ->check(CLI::PositiveNumber);
  cmd->add_option("--bitrate", options->bitRate, "bit/s (default: the interface's)");
  return [options](const Context& context) {
    const TextTable texts;
    std::vector<CanFrame> frames;
    // Every frame is parsed before the bus is opened, so a mistyped frame is a usage error that
    // never touches the bus.
    for (const std::string& text : options->frames) {
      FrameTextResult parsed = parseFrameText(text);
      if (!parsed.frame) throw UsageError(noteText(*parsed.error, texts));
      frames.push_back(*parsed.frame);
    }
    const BusName name = busNameOf(options->bus, texts);
    const QtRun qt;
    const InterruptGuard guard;
    std::optional<std::string> lost;
    BusOptions busOptions;
    busOptions.bitRate = options->bitRate;
    QtCanBusProvider provider(texts);
    const std::unique_ptr<CanBus> bus = openBus(provider, name, busOptions,
                                                {nullptr,
                                                 [&lost](const std::string& reason, bool gone) {
                                                   if (gone) lost = reason;
                                                 }},
                                                texts);
    // Without --count, --every repeats until stopped (-1) and a single send happens once. For
    // example, --every 100 alone gives -1, while --count 3 gives 3 with or without --every.
    const int64_t rounds = options->count.value_or(options->every > 0 ? -1 : 1);
    int64_t done = 0;
    int64_t sent = 0;
    std::optional<std::string> failed;
    // Stops at the first write the bus refuses and keeps its reason. done counts only complete
    // rounds, while sent counts each frame written, including those of a partial round.
    const auto sendRound = [&] {
      for (const CanFrame& f : frames) {
        std::string reason;
        if (!bus->write(f, &reason)) {
          failed = reason;
          return;
        }
        ++sent;
      }
      ++done;
    };
    if (options->every > 0) {
      QTimer timer;
      timer.setTimerType(Qt::PreciseTimer);
      QObject::connect(&timer, &QTimer::timeout, [&] {
        if (!failed && !lost && (rounds < 0 || done < rounds)) sendRound();
      });
      // The first round goes out at once, and the timer sends the rest every --every ms, so
      // --count 3 --every 100 ends after about 200 ms.
      sendRound();
      timer.start(options->every);
      runUntil([&] { return failed || lost || (rounds >= 0 && done >= rounds); });
    } else {
      while (!failed && done < rounds) sendRound();
    }
    // Written frames may still wait in the plugin (a network-backed bus): let them out.
    QElapsedTimer flush;
    flush.start();
    // Waits at most 2 s for frames still queued in the plugin, or less once the bus is gone.
    runUntil([&] { return lost || bus->pendingWrites() == 0 || flush.elapsed() > 2000; });
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    // The count is printed before any failure is thrown, so the number of frames that did go out
    // is always reported.
    context.out << "sent " << sent << " frame" << (sent == 1 ? "" : "s") << " on " << name.text() << "\n";
    if (failed) throw Failure(texts.message(msg::kBusSendFailed, {*failed}));
    if (lost) throw Failure(texts.message(msg::kBusGone, {name.text(), *lost}));
    return 0;
  };
}

}  // namespace konfex::cli

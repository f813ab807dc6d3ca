/*
 * Runs a GatewaySim against a CAN bus on the Qt event loop, fed by two sources: frames arriving on
 * the bus (onFrames) and a single-shot precise timer (tick). Each source fills a GatewaySim::Step,
 * sendAll writes its frames to the bus and, when verbose, its log lines, and schedule then re-arms
 * the timer for the simulation's next deadline. load replaces the simulation with one built from
 * an image and starts it at the current time. All times handed to the simulation are steadyUs
 * microseconds.
 */
#include "can_side.h"

#include <chrono>

#include <QTimer>

namespace konfex {

int64_t steadyUs() {
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

CanSide::CanSide(CanBusProvider& buses, BusName name, std::ostream& log, bool verbose)
    : buses_(buses), name_(std::move(name)), log_(log), verbose_(verbose), sim_(std::vector<FrameRecord>{}) {
  timer_ = new QTimer(this);
  timer_->setSingleShot(true);
  timer_->setTimerType(Qt::PreciseTimer);
  connect(timer_, &QTimer::timeout, this, &CanSide::tick);
}

CanSide::~CanSide() = default;

bool CanSide::open(std::string& error) {
  OpenedBus opened = buses_.open(name_, {},
                                 {[this](std::span<const CanFrame> frames) { onFrames(frames); },
                                  [this](const std::string& reason, bool gone) {
                                    say("bus " + name_.text() + ": " + reason);
                                    // Only a report flagged as gone sets gone_; other reasons are
                                    // just logged.
                                    if (gone) gone_ = true;
                                  }});
  if (!opened.bus) {
    error = opened.error;
    return false;
  }
  bus_ = std::move(opened.bus);
  return true;
}

void CanSide::load(std::string_view image) {
  sim_ = GatewaySim::fromImage(std::span(reinterpret_cast<const uint8_t*>(image.data()), image.size()));
  sim_.start(steadyUs());
  say("CAN side on " + name_.text() + ": " + std::to_string(sim_.receiveCount()) + " receive and " +
      std::to_string(sim_.sendCount()) + " send frames");
  schedule();
}

void CanSide::say(const std::string& text) {
  log_ << (text + "\n") << std::flush;
}

void CanSide::onFrames(std::span<const CanFrame> frames) {
  GatewaySim::Step step;
  for (const CanFrame& f : frames) sim_.receive(f, steadyUs(), step);
  sendAll(step);
  schedule();
}

void CanSide::tick() {
  GatewaySim::Step step;
  sim_.tick(steadyUs(), step);
  sendAll(step);
  schedule();
}

void CanSide::sendAll(const GatewaySim::Step& step) {
  for (const CanFrame& f : step.send) {
    std::string reason;
    if (bus_ && !bus_->write(f, &reason)) say("not sent " + frameText(f) + ": " + reason);
  }
  if (verbose_)
    for (const std::string& line : step.log) say(line);
}

void CanSide::schedule() {
  const std::optional<int64_t> next = sim_.nextDeadline();
  if (!next) {
    timer_->stop();
    return;
  }
  // Example: a deadline 1500 µs away gives (1500 + 999) / 1000 = 2 ms; a deadline already past
  // gives 0 ms.
  const int64_t waitUs = std::max<int64_t>(0, *next - steadyUs());
  // Rounded up: a timer that fires early finds nothing due and would only come back at once.
  timer_->start(static_cast<int>((waitUs + 999) / 1000));
}

}  // namespace konfex

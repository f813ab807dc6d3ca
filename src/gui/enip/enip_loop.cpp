/*
 * Drives an EnipRunner from Qt's event loop: a read notifier on the runner's descriptor calls
 * dispatch, and the runner's change callback is re-sent as the changed signal.
 */
#include "gui/enip/enip_loop.h"

#include <QSocketNotifier>

namespace konfex {

EnipLoop::EnipLoop(const EnipRunner::Options& options, QObject* parent)
    : QObject(parent), runner_(std::make_unique<EnipRunner>(options)) {
  runner_->onChanged = [this](EnipRunner::SessionId id) { emit changed(id); };
  notifier_ = new QSocketNotifier(runner_->fd(), QSocketNotifier::Read, this);
  connect(notifier_, &QSocketNotifier::activated, this, [this] { runner_->dispatch(); });
}

EnipLoop::~EnipLoop() {
  // The notifier must not outlive the descriptor it watches.
  delete notifier_;
  runner_->onChanged = nullptr;
}

}  // namespace konfex

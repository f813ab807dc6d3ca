// The EtherNet/IP runner on Qt's event loop: the runner's one descriptor wakes a socket notifier, which
// dispatches; the windows hear about sessions whose phase or result changed, never about each packet.
#pragma once

#include <memory>

#include <QObject>

#include "platform/enip_net.h"

class QSocketNotifier;

namespace konfex {

class EnipLoop final : public QObject {
  Q_OBJECT

 public:
  EnipLoop(const EnipRunner::Options& options, QObject* parent);
  ~EnipLoop() override;

  EnipRunner& runner() { return *runner_; }

 signals:
  void changed(int session);

 private:
  std::unique_ptr<EnipRunner> runner_;
  QSocketNotifier* notifier_;
};

}  // namespace konfex

/*
 * Adapts Qt's CAN bus module to the program's CanBus interface. The provider lists every plugin's
 * devices as "plugin:interface". open() creates a device, sets its bit rate or error filter,
 * connects it (waiting up to kConnectTimeoutMs for a background connection) and wraps it in a
 * QtCanBus. That wrapper owns the QCanBusDevice and turns its framesReceived, errorOccurred and
 * stateChanged signals into the caller's frames and error callbacks. fromQt and toQt convert
 * frames between CanFrame and QCanBusFrame in each direction.
 */
#include "platform/qt_can_bus.h"

#include <chrono>

#include <QCanBus>
#include <QCanBusDevice>
#include <QEventLoop>
#include <QLoggingCategory>
#include <QPointer>
#include <QTimer>
#include <QVariant>

#include "core/lang/messages.h"

namespace konfex {

namespace {

// Upper bound of the background connect wait in open(); once it passes, the device is judged by
// the state it has reached.
constexpr int kConnectTimeoutMs = 5000;

QString toQ(const std::string& text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

std::string fromQ(const QString& text) {
  return text.toUtf8().toStdString();
}

// `ownStamp`: the plugin's time stamp is worth keeping. Qt's virtual bus stamps to the millisecond only, so
// its frames take their arrival time to the microsecond instead.
CanFrame fromQt(const QCanBusFrame& q, bool ownStamp) {
  CanFrame f;
  f.id = q.frameId();
  f.extended = q.hasExtendedFrameFormat();
  f.remote = q.frameType() == QCanBusFrame::RemoteRequestFrame;
  f.error = q.frameType() == QCanBusFrame::ErrorFrame;
  // Error frames reuse the id field to carry Qt's error flags instead of a CAN identifier.
  if (f.error) f.id = static_cast<uint32_t>(q.error());
  const QByteArray payload = q.payload();
  // Payloads longer than 8 bytes are cut to 8, so dlc here is simply the byte count kept.
  f.dlc = static_cast<uint8_t>(std::min<qsizetype>(payload.size(), 8));
  for (size_t k = 0; k < f.dlc; ++k) f.data[k] = static_cast<uint8_t>(payload[static_cast<qsizetype>(k)]);
  const QCanBusFrame::TimeStamp t = q.timeStamp();
  // A stamp of zero means the plugin gave none, and then the wall clock is used; for example, 2 s
  // and 500 us give 2000500.
  const int64_t us = t.seconds() * 1000000 + t.microSeconds();
  f.timeUs = us > 0 && ownStamp ? us : wallClockUs();
  return f;
}

QCanBusFrame toQt(const CanFrame& f) {
  // A remote frame carries no data, but its length: the plugins take the payload's size as its DLC.
  QCanBusFrame q(f.id,
                 f.remote ? QByteArray(f.dlc, '\0') : QByteArray(reinterpret_cast<const char*>(f.data.data()), f.dlc));
  q.setExtendedFrameFormat(f.extended);
  if (f.remote) q.setFrameType(QCanBusFrame::RemoteRequestFrame);
  return q;
}

class QtCanBus final : public CanBus {
 public:
  QtCanBus(BusName name, QCanBusDevice* device, BusCallbacks callbacks, bool listenOnly,
           std::optional<uint32_t> bitRate)
      : name_(std::move(name)),
        device_(device),
        callbacks_(std::move(callbacks)),
        listenOnly_(listenOnly),
        bitRate_(bitRate) {
    // Each handler is tied to the device as its context, and the destructor disconnects them all
    // before deleting it, so none runs on a destroyed object.
    QObject::connect(device_, &QCanBusDevice::framesReceived, device_, [this] { readFrames(); });
    QObject::connect(device_, &QCanBusDevice::errorOccurred, device_, [this](QCanBusDevice::CanBusError e) {
      if (e == QCanBusDevice::NoError) return;
      // A ConnectionError, or any error while the device is already unconnected, marks the bus as
      // lost; other errors are reported with gone false, so writes continue.
      const bool gone = e == QCanBusDevice::ConnectionError || device_->state() == QCanBusDevice::UnconnectedState;
      report(fromQ(device_->errorString()), gone);
    });
    QObject::connect(device_, &QCanBusDevice::stateChanged, device_, [this](QCanBusDevice::CanBusDeviceState s) {
      // closing_ is set by the destructor, so shutting the bus down is not reported as a loss.
      if (s == QCanBusDevice::UnconnectedState && !closing_) report(fromQ(device_->errorString()), true);
    });
  }

  ~QtCanBus() override {
    closing_ = true;
    // Drops every signal connection first, so closing the device below calls no handler.
    device_->disconnect();
    if (device_->state() != QCanBusDevice::UnconnectedState) device_->disconnectDevice();
    delete device_;
  }

  const BusName& name() const override { return name_; }

  bool write(const CanFrame& frame, std::string* reason) override {
    if (gone_) {
      if (reason) *reason = lastReason_;
      return false;
    }
    // writeFrame queues the frame; pendingWrites() tells how many are still waiting to go out.
    if (device_->writeFrame(toQt(frame))) return true;
    if (reason) *reason = fromQ(device_->errorString());
    return false;
  }

  int64_t pendingWrites() const override { return device_->framesToWrite(); }
  bool listeningOnly() const override { return listenOnly_; }
  std::optional<uint32_t> appliedBitRate() const override { return bitRate_; }

 private:
  void readFrames() {
    // batch_ is cleared and reused on each signal, keeping its allocation between reads.
    batch_.clear();
    // Only frames of virtualcan take their arrival time; see fromQt.
    const bool ownStamp = name_.plugin != "virtualcan";
    while (device_->framesAvailable() > 0) batch_.push_back(fromQt(device_->readFrame(), ownStamp));
    if (!batch_.empty() && callbacks_.frames) callbacks_.frames(batch_);
  }

  void report(std::string reason, bool gone) {
    if (gone_) return;  // one notice per loss: the error and the state change both tell it
    // An empty Qt error string still gives the callback a reason.
    if (reason.empty()) reason = "disconnected";
    lastReason_ = reason;
    // gone_ is set only for a loss, so after a non-fatal error a later loss is still reported and
    // write() keeps trying.
    gone_ = gone;
    if (callbacks_.error) callbacks_.error(reason, gone);
  }

  BusName name_;
  QCanBusDevice* device_;
  BusCallbacks callbacks_;
  bool listenOnly_;
  std::optional<uint32_t> bitRate_;
  bool closing_ = false;
  bool gone_ = false;
  std::string lastReason_;
  std::vector<CanFrame> batch_;
};

}  // namespace

int64_t wallClockUs() {
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

void quietCanBusLogging() {
  QLoggingCategory::setFilterRules(QStringLiteral("qt.canbus*.info=false\nqt.canbus*.debug=false"));
}

std::vector<std::string> QtCanBusProvider::availableBuses() {
  std::vector<std::string> buses;
  for (const QString& plugin : QCanBus::instance()->plugins()) {
    QString error;
    // A plugin that fails to list its devices contributes none; its error text is left unread.
    for (const QCanBusDeviceInfo& info : QCanBus::instance()->availableDevices(plugin, &error))
      buses.push_back(fromQ(plugin) + ":" + fromQ(info.name()));
  }
  return buses;
}

OpenedBus QtCanBusProvider::open(const BusName& name, const BusOptions& options, BusCallbacks callbacks) {
  const QString plugin = toQ(name.plugin);
  const QStringList plugins = QCanBus::instance()->plugins();
  // The message names the missing plugin and the installed ones, joined by commas.
  if (!plugins.contains(plugin))
    return {nullptr, texts_.message(msg::kBusNoPlugin, {name.plugin, fromQ(plugins.join(QStringLiteral(", ")))})};
  QString error;
  QCanBusDevice* device = QCanBus::instance()->createDevice(plugin, toQ(name.interface), &error);
  if (!device) return {nullptr, error.isEmpty() ? std::string("no device") : fromQ(error)};
  // SocketCAN takes its bit rate from the system (ip link); the other plugins set it when they open.
  const std::optional<uint32_t> bitRate = name.plugin != "socketcan" ? options.bitRate : std::nullopt;
  if (bitRate) device->setConfigurationParameter(QCanBusDevice::BitRateKey, QVariant::fromValue(*bitRate));
  // Asks SocketCAN for every kind of error frame; fromQt turns them into frames with the error
  // flag.
  if (name.plugin == "socketcan")
    device->setConfigurationParameter(QCanBusDevice::ErrorFilterKey,
                                      QVariant::fromValue(QCanBusFrame::FrameErrors(QCanBusFrame::AnyError)));
  bool connected = device->connectDevice();
  // connectDevice returning true while the state is still Connecting means the outcome arrives
  // later through stateChanged.
  if (connected && device->state() == QCanBusDevice::ConnectingState) {
    // A network-backed bus (virtualcan) connects in the background: wait, so the caller knows.
    QEventLoop wait;
    // Any state other than Connecting ends the wait, whether success or failure; the timer below
    // ends it regardless after kConnectTimeoutMs.
    QObject::connect(device, &QCanBusDevice::stateChanged, &wait, [&wait](QCanBusDevice::CanBusDeviceState s) {
      if (s != QCanBusDevice::ConnectingState) wait.quit();
    });
    QTimer::singleShot(kConnectTimeoutMs, &wait, &QEventLoop::quit);
    // User input is held back so the interface cannot act during this nested loop.
    wait.exec(QEventLoop::ExcludeUserInputEvents);
    // After a timeout the device is still Connecting, which counts as not connected.
    connected = device->state() == QCanBusDevice::ConnectedState;
  }
  if (!connected) {
    std::string reason = fromQ(device->errorString());
    // The device is owned here until it is wrapped, so a failed connect deletes it.
    delete device;
    return {nullptr, reason.empty() ? std::string("not connected") : reason};
  }
  // None of Qt's plugins offers a listen-only switch; SocketCAN sets it on the interface
  // (ip link set can0 type can listen-only on), so the bus reports that it did not take it.
  const bool listenOnly = false;
  // bitRate is nullopt for socketcan, so appliedBitRate() reports no rate set by this program
  // there.
  return {std::make_unique<QtCanBus>(name, device, std::move(callbacks), listenOnly, bitRate), {}};
}

}  // namespace konfex

/*
 * Dialog that updates a device. The user types an IPv4 address into four fields and picks an
 * update option and read-back. The update button pings the address, writes a job file and runs the
 * external updater, then shows its result in a panel below the options that grows with the text.
 * While the check runs, `running_` blocks a second start, rejecting and closing, and
 * `services_.busy` is raised; both flags drop on every exit, a throw included. Each
 * non-spontaneous showing clears the old result and refills the inputs from the saved settings and
 * state.
 */
#include "gui/update/boot_dialog.h"

#include <algorithm>

#include <QBoxLayout>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>

#include "core/editors/number_text.h"
#include "core/io/text.h"
#include "core/lang/messages.h"
#include "core/lang/text_ids.h"
#include "core/update/job_file.h"
#include "gui/app/qt_text.h"
#include "gui/app/style.h"

namespace konfex {

namespace {

constexpr int kWidth = 449;
constexpr int kAddressHeight = 49;
constexpr int kOptionsHeight = 72;
constexpr int kResultHeight = 56;      // at least three lines of text
constexpr int kResultMaxHeight = 216;  // a longer message of the updater is cut there; its hint holds it all
// The base height has no room for the result panel; showResult adds resultHeight_ to it.
constexpr int kHeight = KonfexDialog::kTitleHeight + kAddressHeight + kOptionsHeight + KonfexDialog::kButtonPanelHeight;
constexpr int kFieldWidth = 40;
// Pitch minus width leaves a 16 px gap. For example, field 0 ends at 56 and field 1 starts at 72.
constexpr int kFieldPitch = 56;

// Sets a flag for as long as it lives, also when what runs meanwhile throws.
struct Raised {
  // Sets the flag to false when it ends, not back to its earlier value.
  explicit Raised(bool& f) : flag(f) { flag = true; }
  ~Raised() { flag = false; }
  Raised(const Raised&) = delete;
  Raised& operator=(const Raised&) = delete;
  bool& flag;
};

}  // namespace

BootDialog::BootDialog(QWidget* parent, AppState& state, const TextTable& texts, Services services)
    : KonfexDialog(parent, "TFBoot", texts), state_(state), services_(std::move(services)) {
  setWindowFlag(Qt::MSWindowsFixedSizeDialogHint);

  addressPanel_ = new QWidget(this);
  addressPanel_->setObjectName(QStringLiteral("P_IP_Address"));
  addressLabel_ = new QLabel(addressPanel_);
  addressLabel_->setTextFormat(Qt::PlainText);
  addressLabel_->setObjectName(QStringLiteral("L_IP_Address"));
  addressLabel_->move(16, 4);
  for (size_t i = 0; i < fields_.size(); ++i) {
    // Each field starts at "0" and keeps it unless showEvent finds a saved address that splits
    // validly.
    QLineEdit* field = new QLineEdit(QStringLiteral("0"), addressPanel_);
    field->setObjectName(QStringLiteral("E_IP%1").arg(i + 1));
    field->setGeometry(16 + static_cast<int>(i) * kFieldPitch, 22, kFieldWidth, 21);
    field->installEventFilter(this);
    selectTextOnFocus(field);
    fields_[i] = field;
    if (i > 0) {
      auto* point = new QLabel(QStringLiteral("."), addressPanel_);
      point->setObjectName(QStringLiteral("L_Point%1").arg(i));
      point->setTextFormat(Qt::PlainText);
      // For i = 1 the dot spans 60 to 68, inside the gap between field 0 and field 1.
      point->setGeometry(16 + static_cast<int>(i) * kFieldPitch - 12, 22, 8, 21);
      point->setAlignment(Qt::AlignCenter);
    }
  }

  optionsPanel_ = new QWidget(this);
  optionsPanel_->setObjectName(QStringLiteral("P_Options"));
  optionLabel_ = new QLabel(optionsPanel_);
  optionLabel_->setTextFormat(Qt::PlainText);
  optionLabel_->setObjectName(QStringLiteral("L_Update_Option"));
  optionLabel_->move(16, 4);
  options_ = new QComboBox(optionsPanel_);
  options_->setObjectName(QStringLiteral("CB_Update_Options"));
  options_->setEditable(false);
  options_->setGeometry(16, 22, 216, 22);
  readBack_ = new QCheckBox(optionsPanel_);
  readBack_->setObjectName(QStringLiteral("CB_Update_Option_Read_Back"));
  readBack_->setGeometry(16, 48, 216, 20);

  resultPanel_ = new QWidget(this);
  resultPanel_->setObjectName(QStringLiteral("P_Update_Result"));
  resultLabel_ = new QLabel(resultPanel_);
  resultLabel_->setObjectName(QStringLiteral("L_Update_Result"));
  resultLabel_->setTextFormat(Qt::PlainText);  // the updater's own words among them
  resultLabel_->setWordWrap(true);
  resultLabel_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  resultLabel_->setGeometry(16, 4, kWidth - 32, kResultHeight - 8);
  resultPanel_->hide();

  // The frame's OK button serves as the update button, placed after Cancel.
  updateButton_ = okButton_;
  updateButton_->setObjectName(QStringLiteral("Btn_Update"));
  updateButton_->setIcon(glyphIcon(Glyph::Update));
  if (auto* row = qobject_cast<QBoxLayout*>(buttonPanel_->layout())) {
    row->removeWidget(updateButton_);
    // Re-inserted at index 1 of the row. If the panel's layout is not a QBoxLayout, the button
    // stays where the frame put it.
    row->insertWidget(1, updateButton_);
  }
  connect(updateButton_, &QPushButton::clicked, this, &BootDialog::updateClicked);

  setTabOrder(fields_[0], fields_[1]);
  setTabOrder(fields_[1], fields_[2]);
  setTabOrder(fields_[2], fields_[3]);
  setTabOrder(fields_[3], options_);
  setTabOrder(options_, readBack_);
  setTabOrder(readBack_, cancelButton_);
  setTabOrder(cancelButton_, updateButton_);

  // Starts at the base height; showResult and clearResult switch between this and the taller size.
  setFixedSize(kWidth, kHeight);
  setLang();
}

void BootDialog::setLang() {
  setFrameTexts(txt::kUpdateFrame);
  addressLabel_->setText(toQ(texts_[txt::kDeviceAddressHint]));
  addressLabel_->adjustSize();
  optionLabel_->setText(toQ(texts_[txt::kUpdateOptions]));
  optionLabel_->adjustSize();
  options_->clear();
  // The option texts are consecutive ids from kFirstUpdateOption.
  for (int i = 0; i < txt::kUpdateOptionCount; ++i) options_->addItem(toQ(texts_[txt::kFirstUpdateOption + i]));
  // Rebuilding the list resets the choice, so showEvent calls this before it restores the saved
  // index.
  options_->setCurrentIndex(0);
  options_->setToolTip(toQ(texts_[txt::kUpdateOptionsHint]));
  readBack_->setText(toQ(texts_[txt::kReadBack]));
  readBack_->setToolTip(toQ(texts_[txt::kReadBackHint]));
  for (size_t i = 0; i < fields_.size(); ++i)
    fields_[i]->setToolTip(toQ(texts_[txt::kFirstDeviceByteHint + static_cast<int>(i)]));
}

void BootDialog::layoutContent() {
  addressPanel_->setGeometry(0, kTitleHeight, width(), kAddressHeight);
  optionsPanel_->setGeometry(0, kTitleHeight + kAddressHeight, width(), kOptionsHeight);
  resultPanel_->setGeometry(0, kTitleHeight + kAddressHeight + kOptionsHeight, width(), resultHeight_);
}

QString BootDialog::resultText() const {
  // Empty while the panel is hidden, whatever the label still holds.
  return resultPanel_->isVisible() ? resultLabel_->text() : QString();
}

void BootDialog::showResult(const std::string& text, bool succeeded) {
  resultLabel_->setText(toQ(text));
  // The hint keeps the whole text, because the label is cut at kResultMaxHeight.
  resultLabel_->setToolTip(plainToolTip(text));
  QPalette palette = resultLabel_->palette();
  palette.setColor(QPalette::WindowText, succeeded ? QColor(0, 110, 40) : QColor(170, 20, 20));
  resultLabel_->setPalette(palette);
  // The panel grows with the text, so the updater's last message shows whole.
  resultHeight_ = std::clamp(resultLabel_->heightForWidth(kWidth - 32) + 8, kResultHeight, kResultMaxHeight);
  resultLabel_->resize(kWidth - 32, resultHeight_ - 8);
  // The dialog grows by exactly the panel height.
  setFixedSize(kWidth, kHeight + resultHeight_);
  resultPanel_->show();
}

void BootDialog::clearResult() {
  resultPanel_->hide();
  resultLabel_->clear();
  setFixedSize(kWidth, kHeight);
}

void BootDialog::showEvent(QShowEvent* event) {
  KonfexDialog::showEvent(event);
  // A window restored by the system is no new showing: what was typed stays.
  if (event->spontaneous()) return;
  clearResult();  // the result of an earlier showing was seen then
  if (const QScreen* screen = QGuiApplication::primaryScreen())
    move(screen->availableGeometry().center() - rect().center());
  setLang();
  const std::string& last = state_.settings().lastDeviceIp;
  if (!last.empty()) {
    const IpTextParts split = splitIpText(last);
    // A saved address that does not split validly leaves the fields as they are.
    if (split.valid)
      for (size_t i = 0; i < fields_.size(); ++i) fields_[i]->setText(toQ(split.parts[i]));
  }
  // Clamped to 0..2, so a stored 5 selects index 2.
  options_->setCurrentIndex(std::clamp(state_.updateOptionIndex, 0, 2));
  readBack_->setChecked(state_.readBack);
  fields_[0]->setFocus();
  // The focus event itself comes only once the window is active.
  fields_[0]->selectAll();
}

// "." moves on to the next field and is never typed into one.
bool BootDialog::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->text() == QStringLiteral(".")) {
    for (size_t i = 0; i < fields_.size(); ++i) {
      if (watched != fields_[i]) continue;
      if (i + 1 < fields_.size()) {
        fields_[i + 1]->setFocus();
        fields_[i + 1]->selectAll();
      }
      // A "." is consumed in every field. In the last field it does nothing at all.
      return true;
    }
  }
  return KonfexDialog::eventFilter(watched, event);
}

std::string BootDialog::addressText() const {
  std::string text;
  for (size_t i = 0; i < fields_.size(); ++i) {
    if (i > 0) text += '.';
    // Joined exactly as typed: an empty second field gives "1..3.4". The ping check receives this
    // text unchecked.
    text += fromQ(fields_[i]->text());
  }
  return text;
}

void BootDialog::reject() {
  // While the check or update runs, Escape and Cancel cannot close the dialog; the same rule holds
  // in closeEvent.
  if (!running_) KonfexDialog::reject();
}

void BootDialog::closeEvent(QCloseEvent* event) {
  if (running_) {
    event->ignore();
    return;
  }
  KonfexDialog::closeEvent(event);
}

void BootDialog::updateClicked() {
  // A second press while the check runs (the window is pumped meanwhile) starts nothing.
  if (running_) return;
  clearResult();
  const Raised running(running_);
  updateButton_->setEnabled(false);
  cancelButton_->setEnabled(false);
  const struct Enable {
    QPushButton* a;
    QPushButton* b;
    ~Enable() {
      a->setEnabled(true);
      b->setEnabled(true);
    }
  } enableAgain{updateButton_, cancelButton_};

  const std::string address = addressText();
  ReachabilityOutcome check;
  if (services_.icmp == nullptr) {
    check.error = "no ICMP client";
  } else {
    // `busy` is raised only for the ping itself, not for writing the job or running the updater.
    const Raised busy(services_.busy);
    check = checkReachable(*services_.icmp, services_.clock, address,
                           [] { QCoreApplication::processEvents(QEventLoop::AllEvents); });
  }
  if (!check.reachable) {
    // A device that never answered gets a warning. Any other failure gets an error, with the
    // client's error text appended when there is one.
    if (check.last == PingResult::NotAnswered) {
      services_.messages.warning(texts_[txt::kDeviceNotFound]);
    } else {
      std::string text = texts_[txt::kCheckIpAddress];
      if (!check.error.empty()) {
        text += '\n';
        text += texts_.message(msg::kEchoNotSent, {check.error});
      }
      services_.messages.error(text);
    }
    return;
  }

  // The address, option and read-back are saved only after the device answered, so a failed try
  // keeps the earlier values.
  state_.settings().lastDeviceIp = address;
  state_.updateOptionIndex = options_->currentIndex();
  state_.readBack = readBack_->isChecked();
  const WorkingFolders& folders = state_.folders();
  // The firmware file comes from the master folder and the bank image from the active project's
  // paths.
  const JobRequest job{address, static_cast<UpdateOption>(state_.updateOptionIndex), state_.readBack,
                       folders.master / kFirmwareFileName, state_.projectPaths().bankImage};
  try {
    writeJobFile(folders.updaterJob, job);
  } catch (const FileError& e) {
    services_.messages.error(texts_.message(msg::kJobNotWritten, {e.what()}));
    // Without a job file the updater is not started.
    return;
  }
  const ProgramRun run = services_.startProgram(folders.updater, std::string(), false);
  switch (run.outcome) {
    case StartOutcome::NotStarted:
      services_.messages.error(texts_.message(msg::kUpdaterNotStarted, {utf8String(folders.updater)}));
      break;
    case StartOutcome::StillRunning: showResult(texts_.message(msg::kUpdaterStillRunning), false); break;
    case StartOutcome::Exited:
      // Exited without an exit code means the outcome cannot be told.
      if (!run.exitCode) {
        showResult(texts_.message(msg::kUpdateResultUnknown), false);
      } else if (*run.exitCode == 0) {
        showResult(texts_.message(msg::kUpdateSucceeded), true);
      } else {
        std::string text = texts_.message(msg::kUpdateFailed, {std::to_string(*run.exitCode)});
        std::string_view reason = run.lastLine;
        // Removes the updater's failure lead, so only its reason follows the exit code. Example:
        // exit 2 with the lead plus "no answer" appends "no answer" on a new line.
        if (reason.starts_with(kUpdaterFailedLead)) reason.remove_prefix(kUpdaterFailedLead.size());
        if (!reason.empty()) text += '\n' + std::string(reason);
        showResult(text, false);
      }
      break;
  }
}

}  // namespace konfex

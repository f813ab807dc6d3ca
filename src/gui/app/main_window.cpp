/*
 * Runs the program's main window, which holds the buttons for each step from choosing a
 * configuration to updating the device. Each button opens a modal dialog that is created once at
 * start-up. Every click goes through buttonClicked, which refuses the configuration steps while no
 * configuration is active. A language change reaches the window first, then each dialog in
 * languageOrder_. A timer drives the version check, and startProgram marks the window busy while
 * it pumps events, so the timer waits until it is done.
 */
#include "gui/app/main_window.h"

#include <algorithm>
#include <utility>

#include <QCloseEvent>
#include <QCoreApplication>
#include <QFrame>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QTimer>

#include "core/app/product.h"
#include "core/app/version_check.h"
#include "core/bus/monitor.h"
#include "core/image/bank_image.h"
#include "core/io/files.h"
#include "core/io/text.h"
#include "core/lang/messages.h"
#include "core/lang/text_ids.h"
#include "gui/app/about_dialog.h"
#include "gui/app/options_dialog.h"
#include "gui/app/qt_seams.h"
#include "gui/app/qt_text.h"
#include "gui/app/qt_translations.h"
#include "gui/app/style.h"
#include "gui/app/version_checker.h"
#include "gui/bus/bus_monitor_dialog.h"
#include "gui/editors/can_frames_dialog.h"
#include "gui/editors/connections_dialog.h"
#include "gui/editors/eds_dialog.h"
#include "gui/editors/grid_view.h"
#include "gui/editors/par_gen_dialog.h"
#include "gui/map/data_map_window.h"
#include "gui/store/new_project_dialog.h"
#include "gui/store/open_conf_dialog.h"
#include "gui/update/boot_dialog.h"

namespace konfex {

namespace {

constexpr int kClientWidth = 694;
constexpr int kStepTop = 128;  // L_Step_1; the rows are 44 pixels apart
constexpr int kStepPitch = 44;
constexpr int kButtonLeft = 80;
constexpr int kStepButtonWidth = 170;
constexpr int kStepButtonHeight = 36;
constexpr int kBusyRetryMs = 250;

// Gives the top of step n's label: step 1 at 128 and step 6 at 128 + 44 * 5 = 348. The step
// buttons sit 16 pixels higher.
int stepTop(int step) {
  return kStepTop + kStepPitch * (step - 1);
}

}  // namespace

MainWindow::MainWindow(AppState& state, TextTable& texts, const Services& services, std::string makerUrl)
    : QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      state_(state),
      texts_(texts),
      services_(services),
      makerUrl_(std::move(makerUrl)) {
  setObjectName(QStringLiteral("TFKonfexeFirmWare"));
  buildControls();
  updateTimer_ = new QTimer(this);
  updateTimer_->setObjectName(QStringLiteral("Timer_Update"));
  updateTimer_->setInterval(kFirstUpdateCheck);
  connect(updateTimer_, &QTimer::timeout, this, &MainWindow::updateTimerFired);
  // Created before the dialogs, since the options dialog is handed a reference to it.
  versionChecker_ = new VersionChecker(services_.http, makerUrl_, this);
  qtTranslations_ = new QtTranslations(this);
  // Started before setUpdateTimer and setLang, which read the state's timer wish and its active
  // configuration.
  state_.startUp(texts_);
  setUpdateTimer();
  setWindowTitle(toQ(kWindowTitle));
  // Needs qtTranslations_ from above. The dialogs created next apply their own texts, so only the
  // window's texts are set here.
  setLang();

  createDialogs();
  // Reported once the window and its dialogs exist, naming the settings file and the damage found.
  if (const auto& damage = state_.settingsDamage())
    services_.messages.error(
        texts_.message(msg::kSettingsMalformed, {utf8String(state_.folders().settingsFile), *damage}));
}

void MainWindow::createDialogs() {
  // Creation order: TFNew_Project, TFOpenConf, TFAbout, TFSoftOptions, TFParGen, TFEtherNetIP_Master_Access,
  // TFBoot, TFReceiveCAN, TFTransmitCAN, TFEtherNEtIP_EDS. Each dialog applies its texts when created.
  newProject_ = new NewProjectDialog(this, state_, texts_, services_.messages);
  openConf_ = new OpenConfDialog(this, state_, texts_);
  about_ = new AboutDialog(this, services_.browser, makerUrl_);
  softOptions_ = new SoftOptionsDialog(
      this, state_, texts_, {services_.messages, services_.browser, *versionChecker_, [this] { changeLanguage(); }},
      makerUrl_);
  itemLists_ = new ItemLists(this);
  parGen_ = new ParGenDialog(this, state_, texts_, services_.messages);
  // The EDS dialog does not exist yet at this point. The lambda reads eds_ only when called, which
  // is after the line that creates it.
  connections_ = new ConnectionsDialog(this, state_, texts_, services_.messages, *itemLists_, services_.filePicker,
                                       [this]() -> EdsDialog& { return *eds_; }, services_.enip);
  // The boot dialog runs programs through startProgram below, so the busy mark and the input
  // blocking apply there as well.
  boot_ = new BootDialog(this, state_, texts_,
                         {services_.messages, services_.icmp, services_.clock,
                          [this](const std::filesystem::path& program, const std::string& parameters, bool hidden) {
                            return startProgram(program, parameters, hidden);
                          },
                          busy_});
  receiveFrames_ =
      new CanFramesDialog(this, CanFramesDialog::Direction::Receive, state_, texts_, services_.messages, *itemLists_);
  sendFrames_ =
      new CanFramesDialog(this, CanFramesDialog::Direction::Send, state_, texts_, services_.messages, *itemLists_);
  for (CanFramesDialog* dialog : {receiveFrames_, sendFrames_}) dialog->setFilePicker(services_.filePicker);
  eds_ = new EdsDialog(this, texts_, services_.messages);
  // Without CAN buses the frame editors get no monitor hook, just as the monitor button is hidden.
  if (services_.canBuses != nullptr)
    for (CanFramesDialog* dialog : {receiveFrames_, sendFrames_})
      dialog->setBusMonitor([this](CanFramesDialog& from) { openBusMonitor(&from); });

  // Change_Language order: the main window, then TFNew_Project, TFOpenConf, TFSoftOptions, TFBoot, TFParGen,
  // TFEtherNetIP_Master_Access, TFEtherNEtIP_EDS, TFReceiveCAN, TFTransmitCAN (TFAbout has no texts).
  languageOrder_ = {newProject_,  openConf_, softOptions_,   boot_,      parGen_,
                    connections_, eds_,      receiveFrames_, sendFrames_};
}

void MainWindow::buildControls() {
  applyWindowLook(this);
  // Height: stepTop(6) is 348, so 348 - 16 + 152.
  setFixedSize(kClientWidth, stepTop(6) - 16 + 152);  // the Update step's button top plus 152: 484

  auto* code = makeLabel(this, "L_SW_Code", 16, 8);
  styleCodeLabel(code);
  setLabel(code, std::string(kSoftwareCode));
  auto* desc = makeLabel(this, "L_SW_Desc", 16, 42);
  styleTitleLabel(desc);
  setLabel(desc, std::string(kDescription));

  updateLink_ = makeLabel(this, "LL_Update", 208, 19);
  updateLink_->setTextFormat(Qt::RichText);
  updateLink_->setTextInteractionFlags(Qt::LinksAccessibleByMouse);
  updateLink_->hide();
  connect(updateLink_, &QLabel::linkActivated, this,
          [this](const QString& link) { services_.browser.open(fromQ(link)); });

  const auto iconButton = [this](const char* name, Glyph glyph, int left) {
    QPushButton* b = makeImageButton(this, name, glyph);
    b->setGeometry(left, 8, 50, 50);
    b->setIconSize(QSize(32, 32));
    // Clears whatever style sheet makeImageButton set on these icon buttons.
    b->setStyleSheet(QString());
    return b;
  };
  btnInfo_ = iconButton("Btn_Info", Glyph::Info, 516);
  btnOptions_ = iconButton("Btn_Opz", Glyph::Options, 574);
  btnClose_ = iconButton("Btn_Close", Glyph::Close, 632);

  auto* frame = new QFrame(this);
  frame->setObjectName(QStringLiteral("Shape2"));
  frame->setGeometry(80, 70, 348, 36);
  frame->setStyleSheet(QStringLiteral("QFrame#Shape2 { border: 1px solid silver; }"));
  configTitle_ = makeLabel(this, "L_Name_Conf", 87, 75);
  configName_ = makeLabel(this, "L_Name_Conf_L2", 87, 88);

  beginLabel_ = makeLabel(this, "L_Begin", 16, 84);
  styleTitleLabel(beginLabel_);
  // Six labels, one per step; setLang fills them in this order.
  for (int n = 1; n <= 6; ++n) {
    const std::string name = "L_Step_" + std::to_string(n);
    QLabel* label = makeLabel(this, name.c_str(), 16, stepTop(n));
    styleTitleLabel(label);
    stepLabels_.push_back(label);
  }

  const auto stepButton = [this](const char* name, Glyph glyph, int left, int step) {
    QPushButton* b = makeImageButton(this, name, glyph);
    b->setGeometry(left, stepTop(step) - 16, kStepButtonWidth, kStepButtonHeight);
    return b;
  };
  btnNew_ = stepButton("Btn_New", Glyph::New, kButtonLeft, 1);
  btnOpen_ = stepButton("Btn_Open", Glyph::Open, 258, 1);
  btnParameters_ = stepButton("Btn_Prm_Gen", Glyph::Parameters, kButtonLeft, 2);
  btnConnections_ = stepButton("Btn_EtherNetIP_Access", Glyph::Network, kButtonLeft, 3);
  btnReceive_ = stepButton("Btn_CAN_Rec_Frame", Glyph::Receive, kButtonLeft, 4);
  btnSend_ = stepButton("Btn_CAN_Send_Frame", Glyph::Send, kButtonLeft, 5);
  btnCreateBin_ = stepButton("Btn_CreateBin", Glyph::Update, kButtonLeft, 6);
  // Beside Receive Frames and Send Frames, half a row down: the map shows both tables together.
  btnDataMap_ = stepButton("Btn_Data_Map", Glyph::Parameters, 258, 4);
  // stepTop(4) - 16 is 244, and half a pitch (22) more gives 266.
  btnDataMap_->move(258, stepTop(4) - 16 + kStepPitch / 2);
  btnDataMap_->setIcon(dataMapIcon());
  // Right of the Data Map, in the free space of the frame steps.
  btnBusMonitor_ = stepButton("Btn_Bus_Monitor", Glyph::Bus, 436, 4);
  btnBusMonitor_->move(436, btnDataMap_->y());
  // Hidden without CAN buses, in which case openBusMonitor also returns at once.
  btnBusMonitor_->setVisible(services_.canBuses != nullptr);

  makerLabel_ = makeLabel(this, "L_Veltrona", 565, stepTop(6));
  styleTitleLabel(makerLabel_);
  makerLabel_->setCursor(Qt::PointingHandCursor);
  setLabel(makerLabel_, makerDisplayAddress(makerUrl_));
  // A long address (or a wide fallback font) moves left rather than being cut at the window's edge.
  if (makerLabel_->x() + makerLabel_->width() > kClientWidth - 8)
    makerLabel_->move(std::max(kButtonLeft + kStepButtonWidth + 8, kClientWidth - 8 - makerLabel_->width()),
                      makerLabel_->y());
  // The label handles no clicks itself; eventFilter opens the maker page on a left release.
  makerLabel_->installEventFilter(this);

  auto* line = new QFrame(this);
  line->setObjectName(QStringLiteral("Shape1"));
  // Top at 348 - 16 + 51 = 383, below the Update button's row.
  line->setGeometry(10, stepTop(6) - 16 + 51, 674, 1);
  line->setStyleSheet(QStringLiteral("QFrame#Shape1 { background: silver; }"));

  for (QPushButton* b : {btnNew_, btnOpen_, btnClose_, btnInfo_, btnOptions_, btnParameters_, btnConnections_,
                         btnReceive_, btnSend_, btnCreateBin_, btnDataMap_, btnBusMonitor_})
    connect(b, &QPushButton::clicked, this, [this, b] { buttonClicked(b); });
}

void MainWindow::setLang() {
  // The Qt translations follow the locale named in the current text table.
  qtTranslations_->apply(texts_.message(msg::kLocale));
  setLabel(beginLabel_, texts_[txt::kBegin]);
  for (size_t n = 0; n < stepLabels_.size(); ++n)
    setLabel(stepLabels_[n], texts_[txt::kFirstStep + static_cast<int>(n)]);
  btnInfo_->setToolTip(toQ(texts_[txt::kInformationHint]));
  btnOptions_->setToolTip(toQ(texts_[txt::kOptionsHint]));
  btnClose_->setToolTip(toQ(texts_[txt::kCloseHint]));
  const auto caption = [this](QPushButton* b, int text, int hint) {
    b->setText(toQ(texts_[text]));
    b->setToolTip(toQ(texts_[hint]));
  };
  caption(btnNew_, txt::kNewConfiguration, txt::kNewConfigurationHint);
  caption(btnOpen_, txt::kOpenConfiguration, txt::kOpenConfigurationHint);
  caption(btnCreateBin_, txt::kUpdateDevice, txt::kUpdateDeviceHint);
  caption(btnParameters_, txt::kSetCommunication, txt::kSetCommunicationHint);
  caption(btnConnections_, txt::kEtherNetIpAccess, txt::kEtherNetIpAccessHint);
  caption(btnReceive_, txt::kReceiveFrames, txt::kReceiveFramesHint);
  caption(btnSend_, txt::kSendFrames, txt::kSendFramesHint);
  btnDataMap_->setText(toQ(texts_.message(msg::kMapButton)));
  btnDataMap_->setToolTip(toQ(texts_.message(msg::kMapButtonHint)));
  btnBusMonitor_->setText(toQ(texts_.message(msg::kBusMonitor)));
  btnBusMonitor_->setToolTip(toQ(texts_.message(msg::kBusMonitorHint)));
  // The configuration labels hold texts too, so they are redone with the language.
  showConfigurationLabels();
}

void MainWindow::showConfigurationLabels() {
  if (state_.hasActiveConfiguration()) {
    setLabel(configTitle_, texts_[txt::kOpenedConfiguration]);
    setLabel(configName_, state_.activeName());
  } else {
    setLabel(configTitle_, texts_[txt::kNoConfigurationOpened]);
    setLabel(configName_, texts_[txt::kOpenOrCreateHint]);
  }
}

void MainWindow::changeLanguage() {
  setLang();
  for (KonfexDialog* dialog : languageOrder_) dialog->setLang();
}

void MainWindow::buttonClicked(QPushButton* button) {
  if (button == btnNew_) return createNewProject();
  if (button == btnOpen_) return openProject();
  if (button == btnClose_) {
    close();
    return;
  }
  if (button == btnInfo_) {
    about_->exec();
    return;
  }
  if (button == btnOptions_) return showSoftOptions();
  if (button == btnBusMonitor_) return openBusMonitor(nullptr);  // listening needs no configuration
  // Every button below needs an open configuration. With none, one error is shown and nothing
  // opens.
  if (!state_.hasActiveConfiguration()) {
    services_.messages.error(texts_[txt::kProjectNotValid]);
    return;
  }
  if (button == btnCreateBin_) updateDevice();
  if (button == btnParameters_) parGen_->exec();
  if (button == btnConnections_) connections_->exec();
  if (button == btnReceive_) receiveFrames_->exec();
  if (button == btnSend_) sendFrames_->exec();
  if (button == btnDataMap_) {
    // Captured by value, the paths stay those of the configuration that was active at the click.
    const ProjectPaths paths = state_.projectPaths();
    MapWindowServices mapServices = qtMapWindowServices(services_.messages);
    // The DBC and node memories live in state_, so they outlast this window.
    mapServices.dbcMemory = &state_.mapDbcFiles;
    mapServices.nodeMemory = &state_.mapCanOpenNodes;
    DataMapWindow window(
        this, texts_, std::move(mapServices), [paths] { return mapProject(paths); }, state_.activeFolder());
    // Only a window that holds a map is shown.
    if (window.hasMap()) window.exec();
  }
}

void MainWindow::showSoftOptions() {
  // Settings are saved only after OK. A failed save is reported, and the timer is still reset to
  // the new options.
  if (softOptions_->exec() != QDialog::Accepted) return;
  try {
    state_.saveSettings();
  } catch (const FileError& e) {
    services_.messages.error(texts_.message(msg::kSettingsNotSaved, {e.what()}));
  }
  setUpdateTimer();
}

void MainWindow::setUpdateTimer() {
  // Enabling a running timer leaves its count alone; enabling a stopped one starts it with its interval.
  if (!state_.updateTimerWanted())
    updateTimer_->stop();
  else if (!updateTimer_->isActive())
    updateTimer_->start();
}

void MainWindow::updateTimerFired() {
  // Stopped first so it cannot fire again while the check runs; only the callback starts it again.
  updateTimer_->stop();
  if (busy()) {
    // Inside a wait that pumps events: try again shortly, so the check runs once the wait is over.
    QTimer::singleShot(kBusyRetryMs, this, &MainWindow::updateTimerFired);
    return;
  }
  versionChecker_->check(this, [this](bool newer) {
    if (newer) {
      updateLink_->setText(toQ(updateLinkHtml(downloadPageUrl(makerUrl_), texts_[txt::kNewVersionLink])));
      updateLink_->adjustSize();
      updateLink_->show();
    } else {
      updateLink_->hide();
    }
    // The first check waits kFirstUpdateCheck; every later one waits kUpdateCheckInterval.
    updateTimer_->setInterval(kUpdateCheckInterval);
    // The options may have switched the check off while it ran.
    if (state_.updateTimerWanted()) updateTimer_->start();
  });
}

void MainWindow::createNewProject() {
  // After OK the labels are refreshed from the state.
  if (newProject_->exec() == QDialog::Accepted) showConfigurationLabels();
}

void MainWindow::openProject() {
  if (openConf_->exec() != QDialog::Accepted) return;
  // The chosen name becomes active before the labels read it.
  state_.setActiveConfiguration(openConf_->chosenName());
  showConfigurationLabels();
}

bool MainWindow::updateDevice() {
  try {
    // The image is rebuilt from the files on disk and written before the boot dialog opens, so the
    // update sends the tables as last saved.
    const CompileResult compiled = compileImage(state_.projectPaths());
    writeImage(state_.projectPaths().bankImage, compiled.image);
  } catch (const FileError& e) {
    // Without a fresh image no update may start: report and stop here.
    services_.messages.error(texts_.message(msg::kImageNotWritten, {e.what()}));
    return false;
  }
  boot_->setFormType(1);  // the network form, the only one this product has
  boot_->exec();
  return true;
}

void MainWindow::openBusMonitor(CanFramesDialog* from) {
  if (services_.canBuses == nullptr) return;
  using Direction = CanFramesEditor::Direction;
  const auto fileOf = [this](Direction d) {
    // A pointer to member picks the receive or the send file path out of ProjectPaths.
    return state_.projectPaths().*(d == Direction::Receive ? &ProjectPaths::receiveFrames : &ProjectPaths::sendFrames);
  };
  // An open editor's rows as they stand; the other table as saved.
  const auto tables = [this, from, fileOf] {
    // With no configuration the monitor still runs, with empty tables.
    if (!state_.hasActiveConfiguration()) return FrameTables();
    CanFramesEditor receive(Direction::Receive), send(Direction::Send);
    const auto table = [&](CanFramesEditor& saved) -> const CanFramesEditor& {
      // The editor the monitor was opened from is used as it stands; the other direction is loaded
      // from its saved file.
      if (from != nullptr && from->framesEditor().direction() == saved.direction()) return from->framesEditor();
      saved.load(fileOf(saved.direction()));
      return saved;
    };
    return FrameTables(table(receive), table(send));
  };
  const auto learn = [this, from, fileOf](Direction d,
                                          const std::vector<NewFrame>& frames) -> std::optional<ImportResult> {
    if (!state_.hasActiveConfiguration()) {
      services_.messages.error(texts_[txt::kProjectNotValid]);
      return std::nullopt;
    }
    CanFramesDialog* target = d == Direction::Receive ? receiveFrames_ : sendFrames_;
    // The monitor was opened from this very editor, so the rows go straight into it.
    if (from == target) return target->learnFrames(frames);
    // That table's editor is not open: try on its saved rows first, so an error opens nothing; then show
    // the editor with the rows added, where OK saves them.
    CanFramesEditor saved(d);
    saved.load(fileOf(d));
    // The probe works on rows loaded from disk and checks them against the other table's saved
    // rows; nothing is shown yet.
    ImportResult probe = importFrames(saved, frames, 0, savedOtherTable(state_.projectPaths(), d).get());
    // An error, or nothing to add, returns the probe's result without opening the editor.
    if (probe.error || probe.rows.empty()) return probe;
    ImportResult result;
    // The zero-delay shot runs inside exec's event loop, so the rows are added while the editor is
    // open. result and frames stay alive because exec blocks until the editor closes.
    QTimer::singleShot(0, target, [&result, target, &frames] { result = target->learnFrames(frames); });
    // Cancel drops the rows: the monitor must not report them as added.
    if (target->exec() != QDialog::Accepted) return std::nullopt;
    return result;
  };
  BusMonitorDialog monitor(
      from != nullptr ? static_cast<QWidget*>(from) : this, state_, texts_,
      {*services_.canBuses, services_.clock, services_.messages, services_.filePicker, tables, learn});
  monitor.exec();
}

ProgramRun MainWindow::startProgram(const std::filesystem::path& program, const std::string& parameters, bool hidden) {
  // Input is blocked and busy_ is set for the whole run. Without this, the events pumped below
  // could let clicks and the version check run in the meantime.
  const InputBlocker blocker;
  const struct Busy {
    bool& flag;
    bool was;
    ~Busy() { flag = was; }
  } busy{busy_, std::exchange(busy_, true)};
  return konfex::startProgram(services_.launcher, services_.clock, program, parameters, hidden,
                              [] { QCoreApplication::processEvents(QEventLoop::AllEvents); });
}

void MainWindow::closeEvent(QCloseEvent* event) {
  try {
    // Settings are saved on every close. A failure is reported, but the window closes anyway.
    state_.saveSettings();
  } catch (const FileError& e) {
    services_.messages.error(texts_.message(msg::kSettingsNotSaved, {e.what()}));
  }
  event->accept();
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
  if (watched == makerLabel_ && event->type() == QEvent::MouseButtonRelease &&
      static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
    services_.browser.open(makerPageUrl(makerUrl_));
    // Returning true consumes the release, so the label gets no click of its own.
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace konfex

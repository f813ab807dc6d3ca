/*
 * Builds and runs the options dialog: a tab widget with a paged language chooser, the internet and
 * update-check switches, and two table-editor settings. showEvent reloads every control from the
 * shared Settings and rebuilds the language list. After that the controls change only local state
 * until okClicked copies them back into Settings and accepts. A language click is the exception:
 * once confirmed, it reloads the text table at once and has the services re-apply texts, while the
 * stored language name waits for OK. The update check answers later through a callback, and a
 * counter bumped on each showing lets an answer from an earlier showing be dropped.
 */
#include "gui/app/options_dialog.h"

#include <QCheckBox>
#include <QLabel>
#include <QMouseEvent>
#include <QPixmap>
#include <QPushButton>
#include <QTabWidget>

#include "core/app/options.h"
#include "core/app/version_check.h"
#include "core/io/text.h"
#include "core/lang/text_ids.h"
#include "gui/app/qt_text.h"
#include "gui/app/style.h"
#include "gui/app/version_checker.h"

namespace konfex {

namespace {

constexpr int kWidth = 470;
constexpr int kHeight = 400;
constexpr int kFlagSize = 48;
constexpr int kSlotPitch = 58;

// Checkboxes are only moved, not sized; setLang gives each one its width with adjustSize once its
// text is known.
QCheckBox* makeCheckBox(QWidget* parent, const char* name, int left, int top) {
  auto* box = new QCheckBox(parent);
  box->setObjectName(QString::fromLatin1(name));
  box->move(left, top);
  return box;
}

QPushButton* makeButton(QWidget* parent, const char* name, const QRect& geometry) {
  auto* button = new QPushButton(parent);
  button->setObjectName(QString::fromLatin1(name));
  button->setGeometry(geometry);
  // Without this, a focused button would become the dialog's default and take the Enter key.
  button->setAutoDefault(false);
  return button;
}

}  // namespace

SoftOptionsDialog::SoftOptionsDialog(QWidget* parent, AppState& state, TextTable& texts, Services services,
                                     std::string makerUrl)
    : KonfexDialog(parent, "TFSoftOptions", texts),
      state_(state),
      table_(texts),
      services_(std::move(services)),
      makerUrl_(std::move(makerUrl)) {
  // The pages are made without a parent; addTab hands each one to the tab widget, which then owns
  // it.
  pages_ = new QTabWidget(this);
  pages_->setObjectName(QStringLiteral("PC_Options"));
  languagePage_ = new QWidget;
  languagePage_->setObjectName(QStringLiteral("TS_Language"));
  connectionPage_ = new QWidget;
  connectionPage_->setObjectName(QStringLiteral("TS_Con_Options"));
  settingsPage_ = new QWidget;
  settingsPage_->setObjectName(QStringLiteral("TS_Soft_Settings"));
  for (QWidget* page : {languagePage_, connectionPage_, settingsPage_}) {
    // The window's own background, on which the flags' margins disappear.
    QPalette palette = page->palette();
    palette.setColor(QPalette::Window, kBackground);
    page->setPalette(palette);
    // Without auto-fill the page's palette colour would not be painted at all.
    page->setAutoFillBackground(true);
    pages_->addTab(page, QString());
  }

  selectedLanguage_ = new QLabel(languagePage_);
  selectedLanguage_->setTextFormat(Qt::PlainText);
  selectedLanguage_->setObjectName(QStringLiteral("L_Sel_Lang"));
  selectedLanguage_->move(12, 12);
  // Slots 1 to 3 down the left column, 4 to 6 down the right one.
  for (int k = 0; k < 6; ++k) {
    const int left = k < 3 ? 12 : 224;
    // For example, k = 4 gives left 224 and top 40 + 58 × (4 % 3) = 98, level with k = 1 in the
    // left column.
    const int top = 40 + kSlotPitch * (k % 3);
    const std::string n = std::to_string(k + 1);
    flags_[k] = new QLabel(languagePage_);
    flags_[k]->setObjectName(toQ("I_L" + n));
    flags_[k]->setGeometry(left, top, kFlagSize, kFlagSize);
    flags_[k]->setAlignment(Qt::AlignCenter);
    names_[k] = new QLabel(languagePage_);
    names_[k]->setTextFormat(Qt::PlainText);
    names_[k]->setObjectName(toQ("L_L" + n));
    // The name sits 10 pixels right of its flag and 16 down, roughly level with the middle of the
    // 48-pixel flag.
    names_[k]->move(left + kFlagSize + 10, top + 16);
    for (QLabel* clickable : {flags_[k], names_[k]}) {
      clickable->setCursor(Qt::PointingHandCursor);
      // Both labels of a slot report to this dialog's eventFilter, so a click on either one picks
      // that slot's language.
      clickable->installEventFilter(this);
    }
  }
  pageLabel_ = new QLabel(languagePage_);
  pageLabel_->setTextFormat(Qt::PlainText);
  pageLabel_->setObjectName(QStringLiteral("L_Page_Lang"));
  // This places the label below the three rows at 40 + 58 × 3 + 12 = 226, with the paging buttons
  // six pixels higher at 220.
  pageLabel_->move(12, 40 + kSlotPitch * 3 + 12);
  previous_ = makeButton(languagePage_, "Btn_Prev", QRect(224, 40 + kSlotPitch * 3 + 6, 100, 26));
  next_ = makeButton(languagePage_, "Btn_Next", QRect(332, 40 + kSlotPitch * 3 + 6, 100, 26));
  connect(previous_, &QPushButton::clicked, this, [this] { pageClicked(false); });
  connect(next_, &QPushButton::clicked, this, [this] { pageClicked(true); });

  enableInternet_ = makeCheckBox(connectionPage_, "CB_En_Con", 12, 14);
  enableUpdate_ = makeCheckBox(connectionPage_, "CB_Update", 32, 40);
  checkUpdate_ = makeButton(connectionPage_, "Btn_Check_Update", QRect(12, 76, 220, 28));
  checkResult_ = new QLabel(connectionPage_);
  checkResult_->setObjectName(QStringLiteral("LL_Check_Update"));
  checkResult_->move(12, 116);
  // Activating the link goes through the browser seam connected below rather than Qt opening it
  // itself.
  checkResult_->setTextInteractionFlags(Qt::LinksAccessibleByMouse);
  checkResult_->hide();
  connect(checkUpdate_, &QPushButton::clicked, this, &SoftOptionsDialog::checkUpdateClicked);
  connect(checkResult_, &QLabel::linkActivated, this,
          [this](const QString& link) { services_.browser.open(fromQ(link)); });

  jumpTable_ = makeCheckBox(settingsPage_, "CB_Soft_Set_Jump_Table", 12, 14);
  autoSize_ = makeCheckBox(settingsPage_, "CB_DoubleClick_Auto_Size", 12, 40);
  for (QCheckBox* box : {enableInternet_, enableUpdate_, jumpTable_, autoSize_})
    connect(box, &QCheckBox::toggled, this, &SoftOptionsDialog::updateCheckBox);

  // okButton_ is not made here; its click is the only path that writes the shown values back to
  // Settings.
  connect(okButton_, &QPushButton::clicked, this, &SoftOptionsDialog::okClicked);
  resize(kWidth, kHeight);
  // The size is fixed because pages and controls are placed at absolute coordinates, not in
  // layouts.
  setFixedSize(size());
  setLang();
}

void SoftOptionsDialog::setLang() {
  setFrameTexts(txt::kOptionsFrame);
  pages_->setTabText(0, toQ(texts_[txt::kLanguagePage]));
  pages_->setTabText(1, toQ(texts_[txt::kConnectionOptionsPage]));
  pages_->setTabText(2, toQ(texts_[txt::kSoftwareSettingsPage]));
  // The page texts are filled properly when the dialog is shown.
  setLabel(selectedLanguage_, texts_[txt::kSelectedLanguage]);
  // This is placeholder paging; updateLangPage writes the real page number and count.
  setLabel(pageLabel_, texts_[txt::kPage] + "1" + texts_[txt::kPageOf] + "1");
  previous_->setText(toQ(texts_[txt::kPrevious]));
  next_->setText(toQ(texts_[txt::kNext]));
  for (const auto& [box, text] :
       {std::pair{enableInternet_, txt::kEnableInternet}, std::pair{enableUpdate_, txt::kCheckUpdateAtStart},
        std::pair{jumpTable_, txt::kEnterJumps}, std::pair{autoSize_, txt::kAutoSizeColumns}}) {
    box->setText(toQ(texts_[text]));
    // adjustSize fits each box to its new, possibly longer, translated text, since none of them
    // sits in a layout.
    box->adjustSize();
  }
  checkUpdate_->setText(toQ(texts_[txt::kCheckUpdate]));
}

void SoftOptionsDialog::layoutContent() {
  // The tab widget fills the space between the frame's title strip and its button panel, with an
  // 8-pixel margin at each side.
  pages_->setGeometry(8, kTitleHeight + 4, width() - 16, height() - kTitleHeight - kButtonPanelHeight - 8);
}

void SoftOptionsDialog::showEvent(QShowEvent* event) {
  // Each showing gets a new number; a pending update check compares it against the number it
  // captured and drops its answer if the dialog was shown again.
  ++opening_;
  // A check left running from an earlier showing must not keep the button disabled now.
  checking_ = false;
  // The chosen language is held here; only okClicked writes it back to Settings.
  languageInUse_ = state_.settings().language;
  createLangList();
  checkResult_->hide();
  pages_->setCurrentWidget(languagePage_);
  const Settings& s = state_.settings();
  enableInternet_->setChecked(s.enableInternet);
  enableUpdate_->setChecked(s.enableUpdate);
  jumpTable_->setChecked(s.enableJumpFieldTables);
  autoSize_->setChecked(s.doubleClickAutoSize);
  updateCheckBox();
  KonfexDialog::showEvent(event);
}

void SoftOptionsDialog::createLangList() {
  // The list is rebuilt on every showing, so language files added in the meantime appear, and
  // paging starts again at page 1.
  languages_ = listLanguageFiles(state_.folders().language);
  showPage_ = 1;
  updateLangPage(showPage_);
}

void SoftOptionsDialog::updateLangPage(int page) {
  // languagePage turns the list size and page number into the page count, the first list index
  // shown, the number of filled slots and which paging buttons to show.
  const LanguagePage p = languagePage(languages_.size(), page);
  setLabel(selectedLanguage_, texts_[txt::kSelectedLanguage] + languageInUse_);
  setLabel(pageLabel_, texts_[txt::kPage] + std::to_string(page) + texts_[txt::kPageOf] + std::to_string(p.pages));
  previous_->setVisible(p.previousVisible);
  next_->setVisible(p.nextVisible);
  for (int k = 0; k < 6; ++k) {
    // Slots past the last language on a short final page are hidden.
    if (k >= p.shown) {
      flags_[k]->hide();
      names_[k]->hide();
      continue;
    }
    const std::string language = languageOfFile(languages_[static_cast<size_t>(p.first + k)]);
    setLabel(names_[k], language);
    names_[k]->show();
    QPixmap flag;
    if (const auto file = flagFile(state_.folders().language, language)) flag.load(toQ(utf8String(*file)));
    // A picture that is missing or cannot be read leaves the slot with its name alone.
    if (flag.isNull()) {
      flags_[k]->clear();
      flags_[k]->hide();
      continue;
    }
    // Only pictures larger than the slot are scaled down, keeping their aspect ratio; smaller ones
    // keep their own size and are centred by the label's alignment.
    if (flag.width() > kFlagSize || flag.height() > kFlagSize)
      flag = flag.scaled(kFlagSize, kFlagSize, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    flags_[k]->setPixmap(flag);
    flags_[k]->show();
  }
}

void SoftOptionsDialog::pageClicked(bool next) {
  showPage_ = next ? nextPage(languages_.size(), showPage_) : previousPage(showPage_);
  updateLangPage(showPage_);
}

void SoftOptionsDialog::languageClicked(int slot) {
  const size_t index = static_cast<size_t>(kLanguagesPerPage * (showPage_ - 1) + slot);
  // This guards a click on a slot that holds no language on the current page.
  if (index >= languages_.size()) return;
  const std::string language = languageOfFile(languages_[index]);
  // Asked also when the language is the current one.
  if (!services_.messages.question(texts_[txt::kChangeLanguageFrom] + languageInUse_ + texts_[txt::kChangeLanguageTo] +
                                   language + texts_[txt::kChangeLanguageEnd]))
    return;
  languageInUse_ = language;
  // The stored language name changes only on OK: the table is loaded for the new one meanwhile.
  loadLanguage(table_, state_.folders().language, language);
  // The page is redrawn after this, so the selected-language line shows the new name in the new
  // texts.
  services_.changeLanguage();
  updateLangPage(showPage_);
}

void SoftOptionsDialog::updateCheckBox() {
  // The update box depends on the internet box; the check button needs both ticks and no check
  // already running.
  enableUpdate_->setEnabled(enableInternet_->isChecked());
  checkUpdate_->setEnabled(enableInternet_->isChecked() && enableUpdate_->isChecked() && !checking_);
}

void SoftOptionsDialog::checkUpdateClicked() {
  // The button stays disabled until the answer arrives, so a second click cannot start another
  // check in this showing.
  checking_ = true;
  updateCheckBox();
  const int opening = opening_;
  services_.versionChecker.check(this, [this, opening](bool newer) {
    if (opening != opening_) return;  // the dialog was closed and opened again meanwhile
    checking_ = false;
    updateCheckBox();
    if (newer) {
      // Only the link needs rich text; the other branch resets the format because the label is
      // reused across checks.
      checkResult_->setTextFormat(Qt::RichText);
      checkResult_->setText(toQ(updateLinkHtml(downloadPageUrl(makerUrl_), texts_[txt::kNewVersionAvailable])));
    } else {
      checkResult_->setTextFormat(Qt::PlainText);
      checkResult_->setText(toQ(texts_[txt::kNoUpdateAvailable]));
    }
    // The label is only moved, never laid out, so it is resized to whichever text it now holds.
    checkResult_->adjustSize();
    checkResult_->show();
  });
}

void SoftOptionsDialog::okClicked() {
  Settings& s = state_.settings();
  // If no language was clicked, this writes back the value showEvent copied from Settings, so it
  // stays unchanged.
  s.language = languageInUse_;
  s.enableInternet = enableInternet_->isChecked();
  s.enableUpdate = enableUpdate_->isChecked();  // also while the box is disabled
  s.enableJumpFieldTables = jumpTable_->isChecked();
  s.doubleClickAutoSize = autoSize_->isChecked();
  accept();
}

bool SoftOptionsDialog::eventFilter(QObject* watched, QEvent* event) {
  // Only a left-button release picks a language; every other event falls through to the base
  // filter.
  if (event->type() == QEvent::MouseButtonRelease && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
    for (int k = 0; k < 6; ++k) {
      if (watched == flags_[k] || watched == names_[k]) {
        languageClicked(k);
        // The event is consumed so the label does not also handle the release.
        return true;
      }
    }
  }
  return KonfexDialog::eventFilter(watched, event);
}

}  // namespace konfex

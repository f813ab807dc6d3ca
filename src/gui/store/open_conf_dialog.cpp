#include "gui/store/open_conf_dialog.h"

#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QShowEvent>

#include "core/lang/text_ids.h"
#include "core/store/configurations.h"
#include "gui/app/qt_text.h"

namespace konfex {

OpenConfDialog::OpenConfDialog(QWidget* parent, const AppState& state, const TextTable& texts)
    : KonfexDialog(parent, "TFOpenConf", texts), state_(state) {
  label_ = new QLabel(this);
  label_->setTextFormat(Qt::PlainText);
  label_->setObjectName(QStringLiteral("Label1"));
  label_->move(16, 70);
  list_ = new QListWidget(this);
  list_->setObjectName(QStringLiteral("ListBox1"));
  list_->setSelectionMode(QAbstractItemView::SingleSelection);
  // Each item keeps the folder name's own bytes: a name that is no UTF-8 shows with a replacement character
  // but still opens the folder it came from.
  connect(list_, &QListWidget::currentItemChanged, this, [this](const QListWidgetItem* item) {
    chosen_ = item != nullptr ? item->data(Qt::UserRole).toByteArray().toStdString() : std::string();
  });
  connect(list_, &QListWidget::itemDoubleClicked, okButton_, &QPushButton::click);
  list_->installEventFilter(this);
  connect(okButton_, &QPushButton::clicked, this, &QDialog::accept);
  resize(377, 351);
  setLang();
}

void OpenConfDialog::setLang() {
  setFrameTexts(txt::kOpenConfigurationFrame);
  label_->setText(toQ(texts_[txt::kConfigurationList]));
  label_->adjustSize();
  list_->setToolTip(toQ(texts_[txt::kConfigurationListHint]));
}

void OpenConfDialog::layoutContent() {
  list_->setGeometry(16, 94, width() - 32, height() - 94 - kButtonPanelHeight - 8);
}

void OpenConfDialog::showEvent(QShowEvent* event) {
  KonfexDialog::showEvent(event);
  // A window restored by the system is no new showing: the choice stays.
  if (event->spontaneous()) return;
  const std::vector<std::string> names = listConfigurations(state_.folders().projects);
  list_->clear();
  chosen_.clear();
  for (const std::string& name : names) {
    auto* item = new QListWidgetItem(toQ(name), list_);
    item->setData(Qt::UserRole, QByteArray::fromStdString(name));
  }
  const int found = findConfiguration(names, state_.activeName());
  if (!names.empty()) list_->setCurrentRow(found >= 0 ? found : 0);
  // The keys act on the list at once: arrows move the choice, Enter opens it.
  list_->setFocus(Qt::OtherFocusReason);
}

bool OpenConfDialog::eventFilter(QObject* watched, QEvent* event) {
  if (watched == list_ && event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if ((key == Qt::Key_Return || key == Qt::Key_Enter) && list_->currentItem() != nullptr) {
      okButton_->click();
      return true;
    }
  }
  return KonfexDialog::eventFilter(watched, event);
}

}  // namespace konfex

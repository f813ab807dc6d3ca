#include "gui/app/konfex_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>

#include "core/app/product.h"
#include "gui/app/qt_text.h"
#include "gui/app/style.h"

namespace konfex {

namespace {

// A button drawn through its own style sheet keeps the size the sheet measured for its first text; polished
// again, it measures the new one (a longer caption after a language change would be cut otherwise).
void setStyledText(QPushButton* button, const QString& text) {
  if (button->text() == text) return;
  button->setText(text);
  button->style()->unpolish(button);
  button->style()->polish(button);
  button->updateGeometry();
}

}  // namespace

KonfexDialog::KonfexDialog(QWidget* parent, const char* objectName, const TextTable& texts)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint), texts_(texts) {
  setObjectName(QString::fromLatin1(objectName));
  setModal(true);
  applyWindowLook(this);

  titlePanel_ = new QWidget(this);
  titlePanel_->setObjectName(QStringLiteral("P_Title"));
  codeLabel_ = new QLabel(toQ(kSoftwareCode), titlePanel_);
  codeLabel_->setObjectName(QStringLiteral("L_SW_Code"));
  codeLabel_->setTextFormat(Qt::PlainText);
  styleCodeLabel(codeLabel_);
  codeLabel_->move(16, 6);
  titleLabel_ = new QLabel(titlePanel_);
  titleLabel_->setObjectName(QStringLiteral("L_SW_Desc"));
  titleLabel_->setTextFormat(Qt::PlainText);
  styleTitleLabel(titleLabel_);
  titleLabel_->move(16, 44);

  buttonPanel_ = new QWidget(this);
  buttonPanel_->setObjectName(QStringLiteral("P_Button"));
  okButton_ = makeImageButton(buttonPanel_, "Btn_OK", Glyph::Ok);
  cancelButton_ = makeImageButton(buttonPanel_, "Btn_Cancel", Glyph::Cancel);
  // These two size to their text: without room on the right "Aceptar" and "Cancelar" touch the border.
  for (QPushButton* b : {okButton_, cancelButton_})
    b->setStyleSheet(b->styleSheet().replace(QStringLiteral("; }"), QStringLiteral("; padding-right: 6px; }")));
  auto* row = new QHBoxLayout(buttonPanel_);
  row->setContentsMargins(8, 4, 8, 4);
  row->addWidget(okButton_);
  row->addWidget(cancelButton_);
  row->addStretch(1);
  connect(cancelButton_, &QPushButton::clicked, this, &QDialog::reject);
}

void KonfexDialog::setFrameTexts(int caption, int title, int ok, int cancel, int okHint, int cancelHint) {
  setWindowTitle(toQ(texts_[caption]));
  titleLabel_->setText(toQ(texts_[title]));
  titleLabel_->adjustSize();
  setStyledText(okButton_, toQ(texts_[ok]));
  setStyledText(cancelButton_, toQ(texts_[cancel]));
  okButton_->setToolTip(okHint >= 0 ? toQ(texts_[okHint]) : QString());
  cancelButton_->setToolTip(cancelHint >= 0 ? toQ(texts_[cancelHint]) : QString());
}

void KonfexDialog::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  titlePanel_->setGeometry(0, 0, width(), kTitleHeight);
  buttonPanel_->setGeometry(0, height() - kButtonPanelHeight, width(), kButtonPanelHeight);
  layoutContent();
}

QPushButton* KonfexDialog::addButton(const char* objectName) {
  auto* button = new QPushButton(buttonPanel_);
  button->setObjectName(QString::fromLatin1(objectName));
  button->setAutoDefault(false);
  auto* row = static_cast<QHBoxLayout*>(buttonPanel_->layout());
  row->insertWidget(row->count() - 1, button);  // before the closing stretch
  return button;
}

}  // namespace konfex

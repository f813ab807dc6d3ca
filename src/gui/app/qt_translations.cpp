#include "gui/app/qt_translations.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QTranslator>

namespace konfex {

namespace {

// A locale names a file in a system folder: letters, digits and underscores only, as Qt's files have them.
bool plainLocale(std::string_view locale) {
  if (locale.empty() || locale.size() > 16) return false;
  for (const char c : locale)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')) return false;
  return true;
}

}  // namespace

QtTranslations::QtTranslations(QObject* parent)
    : QObject(parent), folder_(QLibraryInfo::path(QLibraryInfo::TranslationsPath)) {}

QtTranslations::~QtTranslations() {
  remove();
}

bool QtTranslations::apply(std::string_view locale) {
  remove();
  if (!plainLocale(locale) || locale == "en") return false;
  // That very file only: QTranslator's own search would go on to shorter names such as "qtbase.qm".
  const QString file = QDir(folder_).filePath(
      QStringLiteral("qtbase_") + QString::fromLatin1(locale.data(), static_cast<qsizetype>(locale.size())) +
      QStringLiteral(".qm"));
  if (!QFileInfo(file).isFile()) return false;
  auto* translator = new QTranslator(this);
  if (!translator->load(file) || !QCoreApplication::installTranslator(translator)) {
    delete translator;
    return false;
  }
  installed_ = translator;
  return true;
}

void QtTranslations::remove() {
  if (installed_ == nullptr) return;
  QCoreApplication::removeTranslator(installed_);
  delete installed_;
  installed_ = nullptr;
}

}  // namespace konfex

// Qt's own texts (the Yes and No of a question, the file dialogs) in the language the user chose: the
// language file names its locale, and Qt's translation for that locale is installed in the application.
#pragma once

#include <QObject>
#include <QString>
#include <string_view>

class QTranslator;

namespace konfex {

class QtTranslations final : public QObject {
 public:
  explicit QtTranslations(QObject* parent);
  ~QtTranslations() override;

  // Installs Qt's translation for the locale ("de", "pt_BR", ...) from Qt's translations folder, replacing
  // the one installed before; Qt's English when the locale is "en", malformed or has no translation there.
  // True when a translation is installed.
  bool apply(std::string_view locale);
  // The folder the translations are read from; Qt's own by default.
  void setFolder(const QString& folder) { folder_ = folder; }

 private:
  void remove();

  QString folder_;
  QTranslator* installed_ = nullptr;
};

}  // namespace konfex

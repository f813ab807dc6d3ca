// Conversions between core's UTF-8 strings and Qt's strings.
#pragma once

#include <QString>
#include <QTextDocument>
#include <string>
#include <string_view>

namespace konfex {

inline QString toQ(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}
inline std::string fromQ(const QString& text) {
  return text.toUtf8().toStdString();
}

// A hint that shows a name or a file's text as it is: Qt takes a hint that looks like markup for rich text,
// so such a text is escaped (a Mnemonic "<b>Pump" shows its brackets, not a bold word).
inline QString plainToolTip(const QString& text) {
  return Qt::mightBeRichText(text) ? Qt::convertFromPlainText(text, Qt::WhiteSpaceNormal) : text;
}
inline QString plainToolTip(std::string_view text) {
  return plainToolTip(toQ(text));
}

}  // namespace konfex

/*
 * Holds a fixed table of kTextCount indexed texts and a map of keyed messages, reads both from
 * language file lines and writes them back. The constructor and buildDefaults fill the English
 * defaults. applyLanguageText then overrides entries line by line: "STR<index> = text" sets an
 * entry and "MSG.<Key> = text" sets an existing message. toLanguageFile and the single-line
 * writers produce lines in the same pilcrow and escape form that the reader accepts. loadLanguage
 * always rebuilds the defaults before applying a file, so nothing from a previously loaded
 * language survives.
 */
#include "core/lang/text_table.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <system_error>

#include "core/io/files.h"
#include "core/io/format.h"
#include "core/io/text.h"
#include "core/io/text_decoder.h"
#include "core/lang/default_texts.h"
#include "core/lang/messages.h"
#include "core/lang/note.h"

namespace konfex {

namespace fs = std::filesystem;

namespace {

// The single blank is both the unused-entry value and what an out-of-range index returns;
// toLanguageFile leaves out entries that hold it where the default is also blank.
const std::string kBlank = " ";
// Pilcrows mark the ends of a text, so an empty text or one with edge blanks survives the trim on
// reading.
constexpr std::string_view kPilcrow = "\xC2\xB6";  // U+00B6 in UTF-8
constexpr std::string_view kComment = "/#/";

// Reads the index of an entry line: plain decimal digits with an optional sign.
bool parseIndex(std::string_view text, int& index) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return false;
  long long value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
    // Saturating stops overflow on long digit runs: "99999999999999999999" stays at 2400 and then
    // fails the range check; "-0" gives 0 and is accepted.
    if (value > kTextCount) value = kTextCount;  // saturate: out of range either way
  }
  if (negative) value = -value;
  if (value < 0 || value >= kTextCount) return false;
  index = static_cast<int>(value);
  return true;
}

// Start of the UTF-8 character that ends just before `end`.
size_t previousCharStart(std::string_view s, size_t end) {
  // Requires end > 0; steps back over UTF-8 continuation bytes (10xxxxxx), so a two-byte character
  // before '=' is skipped whole.
  size_t i = end - 1;
  while (i > 0 && (static_cast<unsigned char>(s[i]) & 0xC0u) == 0x80u) --i;
  return i;
}

constexpr std::string_view kMessagePrefix = "MSG.";

// The text of an entry line after its '=': trimmed, comment cut, pilcrow form; nullopt leaves the entry.
std::optional<std::string_view> entryText(std::string_view value) {
  // Order matters: emptiness is checked before the pilcrows are stripped, so "¶¶" yields an empty
  // text rather than nullopt, which would leave the entry unchanged.
  value = trim(value);
  if (value.empty()) return std::nullopt;
  if (const size_t c = value.find(kComment); c != std::string_view::npos) {
    value = trim(value.substr(0, c));
    if (value.empty()) return std::nullopt;
  }
  if (value.starts_with(kPilcrow)) value.remove_prefix(kPilcrow.size());
  if (const size_t p = value.find(kPilcrow); p != std::string_view::npos) value = value.substr(0, p);
  return value;
}

// "MSG.<Key> = text": a message of our own; the STR loader never sees these lines.
void applyMessageLine(std::map<std::string, std::string, std::less<>>& messages, std::string_view line) {
  const size_t equals = line.find('=');
  if (equals == std::string_view::npos) return;
  // The key lies between "MSG." and '='; since the line starts with the prefix, '=' is never
  // before the end of the prefix.
  const std::string_view key = trim(line.substr(kMessagePrefix.size(), equals - kMessagePrefix.size()));
  const auto it = messages.find(key);
  if (it == messages.end()) return;  // unknown keys are ignored like stray lines
  const auto value = entryText(line.substr(equals + 1));
  if (!value) return;
  // "\n" in a file stands for a line break, so a message keeps its lines on one file line.
  std::string text;
  // Only a backslash directly followed by 'n' is converted; any other backslash is kept as it is.
  for (size_t i = 0; i < value->size(); ++i) {
    if ((*value)[i] == '\\' && i + 1 < value->size() && (*value)[i + 1] == 'n') {
      text += '\n';
      ++i;
    } else {
      text += (*value)[i];
    }
  }
  it->second = std::move(text);
}

void applyLine(std::vector<std::string>& texts, std::map<std::string, std::string, std::less<>>& messages,
               std::string_view line) {
  line = trim(line);
  // MSG lines are handled before the STR test, so they never reach the index parser.
  if (line.starts_with(kMessagePrefix)) return applyMessageLine(messages, line);
  if (!line.starts_with("STR")) return;
  const size_t equals = line.find('=');
  if (equals == std::string_view::npos || equals < 4) return;  // no room for a skipped character
  // Exactly one character directly before '=' is skipped and never part of the index.
  const size_t skipped = previousCharStart(line, equals);
  // Example: "STR0042 = text" skips the blank at 7 and parses "0042" as 42; "STR0042= x" skips the
  // '2' and parses "004" as 4.
  if (skipped <= 3) return;
  int index = 0;
  if (!parseIndex(trim(line.substr(3, skipped - 3)), index)) return;

  // The index is already range-checked by parseIndex, and texts_ holds kTextCount entries from
  // buildDefaults, so the subscript is in range.
  if (const auto value = entryText(line.substr(equals + 1))) texts[static_cast<size_t>(index)].assign(*value);
}

bool needsPilcrows(const std::string& text) {
  // Pilcrows are needed exactly when trimming on load would change the text or drop it as empty.
  return text.empty() || trim(text).size() != text.size();
}

bool isPlainFileName(const std::string& name) {
  // Rejects separators, NUL and dot names, so name + ".lng" is a file directly in the language
  // folder.
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
         name.find('\\') == std::string::npos && name.find('\0') == std::string::npos;
}

}  // namespace

TextTable::TextTable() {
  buildDefaults();
}

const std::string& TextTable::operator[](int index) const {
  if (index < 0 || index >= kTextCount) return kBlank;
  return texts_[static_cast<size_t>(index)];
}

void TextTable::set(int index, std::string text) {
  if (index >= 0 && index < kTextCount) texts_[static_cast<size_t>(index)] = std::move(text);
}

void TextTable::buildDefaults() {
  // Assigning into the strings that are there keeps their memory: a language switch rebuilds the table.
  texts_.resize(kTextCount);
  // Blanking every entry first reverts entries set by an earlier language file that have no
  // default.
  for (std::string& text : texts_) text.assign(kBlank);
  for (const DefaultText& d : defaultTexts()) texts_[static_cast<size_t>(d.index)].assign(d.text);
  // Only this loop adds message keys: setMessage and applyMessageLine change existing keys only.
  for (const MessageText& m : defaultMessages()) {
    if (const auto it = messages_.find(m.key); it != messages_.end())
      it->second.assign(m.text);
    else
      messages_.emplace(std::string(m.key), std::string(m.text));
  }
}

const std::string& TextTable::message(std::string_view key) const {
  static const std::string kUnknown = "?";
  const auto it = messages_.find(key);
  return it != messages_.end() ? it->second : kUnknown;
}

std::string TextTable::message(std::string_view key, std::initializer_list<std::string_view> values) const {
  return fillPlaceholders(message(key), values);
}

namespace {

std::string fillNote(std::string_view pattern, const Note& note) {
  if (note.line == 0) return fillPlaceholders(pattern, note.values);
  std::vector<std::string_view> values;
  values.reserve(note.values.size() + 1);
  const std::string line = std::to_string(note.line);
  values.push_back(line);
  for (const std::string& v : note.values) values.push_back(v);
  return fillPlaceholders(pattern, std::span<const std::string_view>(values));
}

}  // namespace

std::string noteText(const Note& note, const TextTable& texts) {
  return fillNote(texts.message(note.key), note);
}

std::string noteText(const Note& note) {
  const auto all = defaultMessages();
  // lower_bound relies on defaultMessages being sorted by key; an unknown key is used as its own
  // pattern.
  const auto it = std::lower_bound(all.begin(), all.end(), note.key,
                                   [](const MessageText& m, std::string_view key) { return m.key < key; });
  return fillNote(it != all.end() && it->key == note.key ? it->text : note.key, note);
}

void TextTable::setMessage(std::string_view key, std::string text) {
  if (const auto it = messages_.find(key); it != messages_.end()) it->second = std::move(text);
}

void TextTable::applyLanguageText(std::string_view decoded) {
  forEachLine(decoded, [this](std::string_view line) { applyLine(texts_, messages_, line); });
}

bool TextTable::applyLanguageFile(const fs::path& file) {
  std::string bytes;
  try {
    bytes = readFile(file);
  } catch (const FileError&) {
    // Read failures leave the table untouched; decoding happens only after the bytes are read.
    return false;
  }
  applyLanguageText(decodeTextFile(bytes));
  return true;
}

namespace {

void appendEntryLine(std::string& out, int index, const std::string& text) {
  // "STR0042 = ": four digits, as kTextCount has
  const char head[] = {'S',
                       'T',
                       'R',
                       static_cast<char>('0' + index / 1000),
                       static_cast<char>('0' + index / 100 % 10),
                       static_cast<char>('0' + index / 10 % 10),
                       static_cast<char>('0' + index % 10),
                       ' ',
                       '=',
                       ' '};
  out.append(head, sizeof head);
  if (needsPilcrows(text)) {
    out += kPilcrow;
    out += text;
    out += kPilcrow;
  } else {
    out += text;
  }
  out += '\n';
}

void appendMessageLine(std::string& out, std::string_view key, const std::string& text) {
  out += kMessagePrefix;
  out += key;
  out += " = ";
  std::string escaped;
  // Newlines become "\n" so each message stays on one file line, matching applyMessageLine.
  for (const char c : text) escaped += c == '\n' ? std::string("\\n") : std::string(1, c);
  if (needsPilcrows(escaped)) {
    out += kPilcrow;
    out += escaped;
    out += kPilcrow;
  } else {
    out += escaped;
  }
  out += '\n';
}

}  // namespace

std::string TextTable::toLanguageFile() const {
  const std::span<const DefaultText> defaults = defaultTexts();  // in index order
  auto nextDefault = defaults.begin();
  std::string out = "[Konfex language file]\n";
  out.reserve(64 * 1024);
  for (int i = 0; i < kTextCount; ++i) {
    const std::string& text = texts_[static_cast<size_t>(i)];
    while (nextDefault != defaults.end() && nextDefault->index < i) ++nextDefault;
    // An entry counts as blank by default when it has no default, or its default is the single
    // blank; a blank that replaces a real default is still written, so loading the file gives the
    // blank back.
    const bool blankByDefault = nextDefault == defaults.end() || nextDefault->index != i || nextDefault->text == kBlank;
    // A single blank is the unused-entry default; write it only where it replaces a real text.
    if (text == kBlank && blankByDefault) continue;
    appendEntryLine(out, i, text);
  }
  // Every message is written, in the map's key order.
  for (const auto& [key, text] : messages_) appendMessageLine(out, key, text);
  return out;
}

std::string TextTable::languageFileLine(int index) const {
  std::string out;
  appendEntryLine(out, index, (*this)[index]);
  return out;
}

std::string TextTable::messageFileLine(std::string_view key) const {
  std::string out;
  if (const auto it = messages_.find(key); it != messages_.end()) appendMessageLine(out, key, it->second);
  return out;
}

fs::path languageFilePath(const fs::path& languageFolder, const std::string& name) {
  return languageFolder / utf8Path(name + ".lng");
}

std::string loadLanguage(TextTable& table, const fs::path& languageFolder, const std::string& name) {
  // Rebuilding first means a failed or missing file leaves pure defaults, not the previous
  // language.
  table.buildDefaults();
  std::error_code ec;
  if (isPlainFileName(name)) {
    const fs::path file = languageFilePath(languageFolder, name);
    if (fs::is_regular_file(file, ec)) {
      table.applyLanguageFile(file);
      return name;
    }
  }
  const fs::path english = languageFilePath(languageFolder, "English");
  // The English file is optional; without it the built-in defaults stay, and "English" is still
  // returned.
  if (fs::is_regular_file(english, ec)) table.applyLanguageFile(english);
  return "English";
}

}  // namespace konfex

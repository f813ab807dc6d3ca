/*
 * Reads a DBC CAN database from raw bytes into a DbcFile, keeping messages, their signals, nodes
 * and a few attributes, and reporting problems as warnings with line numbers. Reader decodes the
 * bytes, scan() splits the text into statements at lines that begin with a keyword, and finish()
 * hands each statement to a handler that parses it with a Cursor. Attributes and comments are
 * collected while scanning and attached to their messages by finishMessages() only after the whole
 * file is read. readDbcFile() loads a file under a size limit, DbcIndex looks messages up by
 * identifier, and decodeSignal() turns frame bytes into a signal's physical value.
 */
#include "core/candb/dbc.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <limits>

#include "core/candb/j1939.h"
#include "core/io/files.h"
#include "core/io/format.h"
#include "core/io/text.h"
#include "core/io/text_decoder.h"
#include "core/lang/messages.h"

namespace konfex {

namespace {

// Once this many warnings are stored, further ones are only counted in dropped_, and run() reports
// that count as one summary warning.
constexpr size_t kMaxWarnings = 1000;
constexpr int kMaxDataBytes = 64;  // the longest CAN FD frame
// A message of this name is accepted but not kept, and its SG_ lines are skipped because current_
// stays -1 after it.
constexpr std::string_view kIndependentSignals = "VECTOR__INDEPENDENT_SIG_MSG";

// Character classes by table: the reader looks at every byte of files of many megabytes.
enum CharClass : uint8_t { kBlank = 1, kLineEnd = 2, kWord = 4, kDelimiter = 8 };
// Each byte maps to a set of class bits. Blanks and line ends are also delimiters, so word() stops
// at them. Bytes given no class, such as '-', '.', '+' and every byte above 0x7F, stay inside a
// word, but they cannot be part of a keyword.
constexpr std::array<uint8_t, 256> kClasses = [] {
  std::array<uint8_t, 256> c{};
  for (const char b : std::string_view(" \t\f\v")) c[static_cast<uint8_t>(b)] = kBlank | kDelimiter;
  for (const char b : std::string_view("\r\n")) c[static_cast<uint8_t>(b)] = kLineEnd | kDelimiter;
  for (const char b : std::string_view(":;|@(),[]\"")) c[static_cast<uint8_t>(b)] = kDelimiter;
  for (int b = 'A'; b <= 'Z'; ++b) c[static_cast<size_t>(b)] = kWord;
  for (int b = 'a'; b <= 'z'; ++b) c[static_cast<size_t>(b)] = kWord;
  for (int b = '0'; b <= '9'; ++b) c[static_cast<size_t>(b)] = kWord;
  c['_'] = kWord;
  return c;
}();

bool is(char c, CharClass k) {
  return (kClasses[static_cast<uint8_t>(c)] & k) != 0;
}
bool isBlank(char c) {
  return is(c, kBlank);
}
bool isLineEnd(char c) {
  return is(c, kLineEnd);
}
bool isSpace(char c) {
  // True for a byte with either bit, that is, any blank or line end.
  return is(c, static_cast<CharClass>(kBlank | kLineEnd));
}
bool isWordChar(char c) {
  return is(c, kWord);
}
bool isDelimiter(char c) {
  return is(c, kDelimiter);
}

enum class Keyword {
  None,
  Message,
  Signal,
  Comment,
  AttributeDefinition,
  AttributeDefault,
  Attribute,
  Nodes,
  Other,
  Unknown
};

// Every keyword that may begin a statement. A line whose first token is none of them continues the
// statement above it.
Keyword keywordOf(std::string_view token) {
  static constexpr std::string_view kOther[] = {"BA_DEF_",      "BA_DEF_DEF_REL_",
                                                "BA_DEF_REL_",  "BA_DEF_SGTYPE_",
                                                "BA_REL_",      "BA_SGTYPE_",
                                                "BO_TX_BU_",    "BS_",
                                                "BU_BO_REL_",   "BU_EV_REL_",
                                                "BU_SG_REL_",   "CAT_",
                                                "CAT_DEF_",     "CM_",
                                                "ENVVAR_DATA_", "EV_",
                                                "EV_DATA_",     "FILTER",
                                                "NS_",          "NS_DESC_",
                                                "SGTYPE_",      "SGTYPE_VAL_",
                                                "SG_MUL_VAL_",  "SIGTYPE_VALTYPE_",
                                                "SIG_GROUP_",   "SIG_TYPE_REF_",
                                                "SIG_VALTYPE_", "VAL_",
                                                "VAL_TABLE_",   "VERSION"};
  // Exact names come first. For example, "BO_TX_BU_" is not "BO_", so it falls through to kOther
  // and becomes Other, a statement that finish() neither parses nor warns about.
  if (token == "BO_") return Keyword::Message;
  if (token == "SG_") return Keyword::Signal;
  if (token == "CM_") return Keyword::Comment;
  if (token == "BA_DEF_DEF_") return Keyword::AttributeDefault;
  if (token == "BA_DEF_") return Keyword::AttributeDefinition;
  if (token == "BA_") return Keyword::Attribute;
  if (token == "BU_") return Keyword::Nodes;
  for (const std::string_view k : kOther)
    if (k == token) return Keyword::Other;
  // Shaped like a keyword (capitals, digits, underscores, ending in one): a statement this reader does not know.
  if (token.size() >= 3 && token.back() == '_' && token[0] >= 'A' && token[0] <= 'Z' &&
      std::all_of(token.begin(), token.end(),
                  [](char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'; }))
    return Keyword::Unknown;
  // For example, "Foo" or "12": the line continues the statement above it.
  return Keyword::None;
}

// A statement's text: a keyword line and the lines that continue it.
class Cursor {
 public:
  // Holds only a view, so the text must outlive the Cursor.
  explicit Cursor(std::string_view text) : s_(text) {}

  void skipSpace() {
    while (i_ < s_.size() && isSpace(s_[i_])) ++i_;
  }
  // Line ends count as space, so trailing blank lines leave the cursor at its end.
  bool atEnd() {
    skipSpace();
    return i_ >= s_.size();
  }
  bool eat(char c) {
    skipSpace();
    if (i_ < s_.size() && s_[i_] == c) {
      ++i_;
      return true;
    }
    return false;
  }
  // A run of characters up to a blank or one of :;|@(),[]"
  std::optional<std::string_view> word() {
    skipSpace();
    const size_t start = i_;
    while (i_ < s_.size() && !isDelimiter(s_[i_])) ++i_;
    if (i_ == start) return std::nullopt;
    return s_.substr(start, i_ - start);
  }
  // A quoted string with \" and \\ undone and its line ends (CRLF, CR) made LF, so a text spanning lines
  // reads the same whatever the file's line ends; nullopt when none starts here or it is not closed.
  std::optional<std::string> quoted() {
    skipSpace();
    if (i_ >= s_.size() || s_[i_] != '"') return std::nullopt;
    std::string out;
    for (size_t k = i_ + 1; k < s_.size(); ++k) {
      const char c = s_[k];
      if (c == '\\' && k + 1 < s_.size() && (s_[k + 1] == '"' || s_[k + 1] == '\\')) {
        out.push_back(s_[++k]);
      } else if (c == '"') {
        // The cursor moves past the string only when it closes, so an unclosed string leaves the
        // position where it was.
        i_ = k + 1;
        return out;
      } else if (c == '\r') {
        if (k + 1 < s_.size() && s_[k + 1] == '\n') ++k;
        out.push_back('\n');
      } else {
        out.push_back(c);
      }
    }
    return std::nullopt;
  }
  // An attribute's number: decimal (with fraction or exponent) or hexadecimal after 0x, ending at a blank or
  // a delimiter, so that "0x64" is not read as 0 with text after it.
  std::optional<double> attributeNumber() {
    // The token runs to a delimiter, so the whole token must be a number. For example, "0x64"
    // gives 100, "-0x10" gives -16 and "12abc" gives nullopt.
    const auto token = word();
    if (!token) return std::nullopt;
    std::string_view t = *token;
    const bool negative = t.starts_with('-');
    if (negative || t.starts_with('+')) t.remove_prefix(1);
    // A bare "0x" has size 2, so it takes the decimal path, which fails because the 'x' is left
    // over.
    if (t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) {
      uint64_t value = 0;
      const auto [end, ec] = std::from_chars(t.data() + 2, t.data() + t.size(), value, 16);
      if (ec != std::errc() || end != t.data() + t.size()) return std::nullopt;
      return negative ? -static_cast<double>(value) : static_cast<double>(value);
    }
    double value = 0;
    const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), value);
    if (ec != std::errc() || end != t.data() + t.size()) return std::nullopt;
    return negative ? -value : value;
  }
  // A decimal number (an integer type, or double with fraction and exponent) after an optional '+'.
  template <typename T>
  std::optional<T> number() {
    skipSpace();
    // std::from_chars rejects a leading '+', so it is stepped over here. Trailing text is not
    // checked: "8abc" reads as 8 and leaves "abc" for the next read.
    if (i_ < s_.size() && s_[i_] == '+') ++i_;
    T value = 0;
    const auto [end, ec] = std::from_chars(s_.data() + i_, s_.data() + s_.size(), value);
    if (ec != std::errc()) return std::nullopt;
    // The position moves only after a successful parse.
    i_ = static_cast<size_t>(end - s_.data());
    return value;
  }
  // One character right here (no space skipped).
  std::optional<char> next() {
    while (i_ < s_.size() && isBlank(s_[i_])) ++i_;
    // Line ends are not skipped here, so the "@1+" of a signal has to stay on one line.
    if (i_ >= s_.size()) return std::nullopt;
    return s_[i_++];
  }
  size_t position() const { return i_; }
  // The rest of the current line.
  std::string_view restOfLine() {
    // Starts exactly at the cursor, with no space skipped, and stops before the line end.
    const size_t start = i_;
    while (i_ < s_.size() && !isLineEnd(s_[i_])) ++i_;
    return s_.substr(start, i_ - start);
  }

 private:
  std::string_view s_;
  size_t i_ = 0;
};

// The last data byte (1-based) a signal reaches, without bound.
int64_t lastByteOf(int64_t start, int64_t length, bool motorola) {
  // For Intel order the start bit is the lowest bit. For example, start 12 and length 8 reach bit
  // 19, so byte (19 / 8) + 1 = 3.
  if (length <= 0) return 0;
  if (!motorola) return (start + length - 1) / 8 + 1;
  // For Motorola order the start bit is the highest bit, counting down within its byte. Start 7
  // and length 16 give inFirst 8 and first 1, so the result is 1 + (8 + 7) / 8 = 2.
  const int64_t inFirst = start % 8 + 1;
  const int64_t first = start / 8 + 1;
  if (length <= inFirst) return first;
  return first + (length - inFirst + 7) / 8;
}

class Reader {
 public:
  // decoded_ is declared before data_, so it is built first and data_ can view its text. If the
  // two members were reordered, data_ would point at text not yet built.
  explicit Reader(std::string_view bytes) : decoded_(bytes), data_(decoded_.text()) {}

  DbcFile run() {
    scan();
    finishMessages();
    // This summary is added after the cap, so it is never dropped itself.
    if (dropped_ > 0)
      file_.warnings.push_back(
          {dropped_ == 1 ? msg::kDbcOneMoreWarning : msg::kDbcMoreWarnings, {std::to_string(dropped_)}});
    return std::move(file_);
  }

 private:
  // Converts a slice of the decoded text to UTF-8. Every name and text that is stored passes
  // through here.
  std::string text(std::string_view raw) const { return decoded_.toUtf8(raw); }

  void warn(int line, std::string_view key, std::vector<std::string> values = {}) {
    if (file_.warnings.size() >= kMaxWarnings) {
      ++dropped_;
      return;
    }
    file_.warnings.push_back({key, std::move(values), line});
  }

  // Splits the text into statements: a line whose first token (outside a string) is a keyword starts one.
  void scan() {
    const size_t n = data_.size();
    // Room for every message at once: a list that doubles as it grows holds up to twice what it needs.
    size_t messages = data_.starts_with("BO_ ") ? 1 : 0;
    for (size_t at = data_.find("\nBO_ "); at != std::string_view::npos; at = data_.find("\nBO_ ", at + 5)) ++messages;
    file_.messages.reserve(messages);
    size_t pos = 0;
    int line = 1;
    bool inString = false;
    Keyword kw = Keyword::None;
    size_t begin = 0;
    int beginLine = 1;
    bool haveText = false;  // the current statement (or the text before the first one) holds something
    // Each pass handles one line: first it checks for a keyword at the start of the line, then it
    // scans the rest of the line.
    while (pos < n) {
      // Inside a string, the start of a line is never taken as a keyword, so a comment text can
      // span lines that begin with "BO_".
      if (!inString) {
        size_t p = pos;
        while (p < n && isBlank(data_[p])) ++p;
        size_t q = p;
        while (q < n && isWordChar(data_[q])) ++q;
        const Keyword found = q > p ? keywordOf(data_.substr(p, q - p)) : Keyword::None;
        if (found != Keyword::None) {
          // The previous statement ends where this line starts, before its leading blanks.
          finish(kw, begin, pos, beginLine, haveText);
          kw = found;
          begin = p;
          beginLine = line;
          haveText = true;
        } else if (p < n && !isLineEnd(data_[p]) && !haveText) {
          begin = p;
          beginLine = line;
          haveText = true;
        }
        pos = p;
      }
      // The rest of the line, keeping track of strings.
      while (pos < n) {
        const char c = data_[pos];
        if (isLineEnd(c)) break;
        if (inString) {
          // An escaped quote or backslash is stepped over as a pair, so \" does not close the
          // string.
          if (c == '\\' && pos + 1 < n && (data_[pos + 1] == '"' || data_[pos + 1] == '\\')) {
            pos += 2;
            continue;
          }
          if (c == '"') inString = false;
        } else if (c == '"') {
          inString = true;
        }
        ++pos;
      }
      if (pos < n) {
        // CRLF counts as one line end, as do a lone CR and a lone LF.
        pos += (data_[pos] == '\r' && pos + 1 < n && data_[pos + 1] == '\n') ? 2 : 1;
        ++line;
      }
    }
    // The last statement is not handed to finish(). The warning points at the line where that
    // statement began.
    if (inString) {
      warn(beginLine, msg::kDbcUnclosedString);
      return;
    }
    finish(kw, begin, n, beginLine, haveText);
  }

  void finish(Keyword kw, size_t begin, size_t end, int line, bool haveText) {
    // Nothing has been seen yet: an empty file, or nothing but blank lines before the first
    // keyword.
    if (!haveText) return;
    const std::string_view statement = data_.substr(begin, end - begin);
    if (kw == Keyword::None) {
      warn(line, msg::kDbcNotStatement);
      return;
    }
    Cursor c(statement);
    // A statement always begins at its keyword, so word() here always yields it.
    const std::string_view keyword = *c.word();
    // A keyword with nothing after it ends here with no warning. BO_ and SG_ are the exception:
    // they go on, fail to parse and are warned about as broken.
    if (c.atEnd() && kw != Keyword::Message && kw != Keyword::Signal) return;  // a keyword alone (NS_ list)
    if (kw == Keyword::Unknown) {
      warn(line, msg::kDbcUnknownStatement, {text(keyword)});
      return;
    }
    // Reset for each statement. Only handlers that read their statement to the end set it again,
    // and only then is the text that follows checked.
    whole_ = false;
    bool ok = true;
    switch (kw) {
      case Keyword::Message: ok = message(c, line); break;
      case Keyword::Signal: ok = signal(c, line); break;
      case Keyword::Comment: ok = comment(c); break;
      case Keyword::AttributeDefinition: ok = attributeDefinition(c); break;
      case Keyword::AttributeDefault: ok = attributeDefault(c); break;
      case Keyword::Attribute: ok = attribute(c); break;
      case Keyword::Nodes: nodes(c); break;
      // Other statements are accepted without parsing and without warning.
      default: break;
    }
    if (!ok) {
      warn(line, msg::kDbcBrokenStatement, {std::string(keyword)});
      return;
    }
    // What follows a statement read in full, on lines of their own, is no statement.
    if (!whole_) return;
    // BO_ and SG_ end at their line end with no ';', so the rest of that first line is taken as
    // theirs.
    if (kw == Keyword::Message || kw == Keyword::Signal)
      c.restOfLine();
    else
      c.eat(';');
    if (c.atEnd()) return;
    int at = line;
    for (size_t i = 0; i < c.position(); ++i)
      if (statement[i] == '\n' || (statement[i] == '\r' && (i + 1 >= statement.size() || statement[i + 1] != '\n')))
        ++at;
    warn(at, msg::kDbcNotStatement);
  }

  bool message(Cursor& c, int line) {
    // Cleared first so that the SG_ lines after a BO_ that fails or is skipped are ignored.
    current_ = -1;
    const auto raw = c.number<uint64_t>();
    const auto name = c.word();
    // The raw identifier must fit 32 bits. The name must be followed by ':'.
    if (!raw || *raw > 0xFFFFFFFFu || !name || !c.eat(':')) return false;
    const auto dlc = c.number<int>();
    if (!dlc || *dlc < 0) return false;
    if (*name == kIndependentSignals) return true;
    // The sender is optional. Without one, transmitter stays empty.
    const auto sender = c.word();
    DbcMessage m;
    m.name = text(*name);
    m.rawId = static_cast<uint32_t>(*raw);
    m.dlc = *dlc;
    if (sender) m.transmitter = text(*sender);
    m.line = line;
    bool inRange = true;
    // Bit 31 of the raw value marks an extended frame and the low 29 bits are the identifier. Bits
    // 29 and 30 must then be zero. For example, 0x98FEF100 gives extended id 0x18FEF100, which is
    // in range.
    if (m.rawId & 0x80000000u) {
      m.extended = true;
      m.id = m.rawId & 0x1FFFFFFFu;
      inRange = (m.rawId & 0x60000000u) == 0;
    } else {
      // Without the flag, an identifier above 0x7FF is still taken as extended. For example, 0x800
      // is extended, and 0x20000000 is out of range.
      m.id = m.rawId;
      m.extended = m.id > 0x7FF;
      inRange = m.id <= 0x1FFFFFFFu;
    }
    // Only the first problem found is kept, checked in this order: range, zero length, more than 8
    // bytes. Any of them makes the message unusable.
    if (!inRange) {
      m.reason = Note{msg::kDbcIdOutOfRange, {hexDigits(m.rawId)}};
    } else if (m.dlc == 0) {
      m.reason = Note{msg::kDbcLengthZero, {}};
    } else if (m.dlc > 8) {
      m.reason = Note{msg::kDbcTooLong, {std::to_string(m.dlc)}};
    }
    m.usable = !m.reason;
    // The message before is complete: give back the room its signal list kept for more.
    if (current_ >= 0) file_.messages[static_cast<size_t>(current_)].signalList.shrink_to_fit();
    // Following SG_ lines attach to this index until the next BO_.
    current_ = static_cast<int>(file_.messages.size());
    file_.messages.push_back(std::move(m));
    whole_ = true;
    return true;
  }

  bool signal(Cursor& c, int line) {
    if (current_ < 0) return true;  // after a message that could not be read, or the independent signals
    DbcSignal s;
    const auto name = c.word();
    if (!name) return false;
    // A multiplexed signal carries a second word, such as "M" or "m3", before the ':'.
    if (!c.eat(':')) {
      const auto mux = c.word();
      if (!mux || !c.eat(':')) return false;
      s.multiplexer = text(*mux);
    }
    const auto start = c.number<int>();
    if (!start || *start < 0 || !c.eat('|')) return false;
    const auto length = c.number<int>();
    if (!length || *length < 0 || !c.eat('@')) return false;
    // '0' means Motorola order and '1' means Intel order; '+' is unsigned and '-' is signed.
    const auto order = c.next();
    const auto sign = c.next();
    if (!order || (*order != '0' && *order != '1') || !sign || (*sign != '+' && *sign != '-')) return false;
    if (!c.eat('(')) return false;
    const auto factor = c.number<double>();
    if (!factor || !c.eat(',')) return false;
    const auto offset = c.number<double>();
    if (!offset || !c.eat(')') || !c.eat('[')) return false;
    const auto minimum = c.number<double>();
    if (!minimum || !c.eat('|')) return false;
    const auto maximum = c.number<double>();
    if (!maximum || !c.eat(']')) return false;
    const auto unit = c.quoted();
    if (!unit) return false;
    s.name = text(*name);
    s.startBit = *start;
    s.length = *length;
    s.motorola = *order == '0';
    s.isSigned = *sign == '-';
    s.factor = *factor;
    s.offset = *offset;
    s.minimum = *minimum;
    s.maximum = *maximum;
    s.unit = text(*unit);
    // Receivers are the rest of the first line, split at blanks and commas. Empty pieces are
    // skipped.
    const std::string_view receivers = c.restOfLine();
    for (size_t i = 0; i < receivers.size();) {
      while (i < receivers.size() && (isBlank(receivers[i]) || receivers[i] == ',')) ++i;
      const size_t from = i;
      while (i < receivers.size() && !isBlank(receivers[i]) && receivers[i] != ',') ++i;
      if (i > from) s.receivers.push_back(text(receivers.substr(from, i - from)));
    }
    s.line = line;
    // The warning below compares the unclipped last byte with the message's length.
    const int64_t last = lastByteOf(s.startBit, s.length, s.motorola);
    // A zero-length signal gets first 1 and last 0, so it gets no byte run.
    const int64_t first = s.length > 0 ? s.startBit / 8 + 1 : 1;
    // Clipped to kMaxDataBytes. A signal that starts beyond it gets no byte run, though it is
    // still kept.
    const int64_t end = std::min<int64_t>(last, kMaxDataBytes);
    if (end >= first) s.bytes = ByteRun(static_cast<int>(first), static_cast<int>(end));
    DbcMessage& m = file_.messages[static_cast<size_t>(current_)];
    if (last > m.dlc) warn(line, msg::kDbcSignalBeyondLength, {s.name, std::to_string(m.dlc), m.name});
    // The list starts with room for 8 signals rather than growing one signal at a time.
    if (m.signalList.empty()) m.signalList.reserve(8);
    m.signalList.push_back(std::move(s));
    whole_ = true;
    return true;
  }

  bool comment(Cursor& c) {
    const auto kind = c.word();
    // A '"' is a delimiter, so for CM_ "text" the word is empty and the quoted text must follow.
    if (!kind) return c.quoted().has_value();  // the file's own comment
    // Comments on signals, nodes and other objects are accepted but dropped. whole_ stays false,
    // so the rest of the statement is not checked.
    if (*kind != "BO_") return true;
    const auto raw = c.number<uint32_t>();
    const auto body = c.quoted();
    if (!raw || !body) return false;
    // Keyed by the raw identifier, flag bit included, and attached in finishMessages().
    comments_.emplace_back(*raw, text(*body));
    whole_ = true;
    return true;
  }

  // Only the frame formats' names are kept: VFrameFormat values are indexes into them.
  bool attributeDefinition(Cursor& c) {
    auto name = c.quoted();
    if (!name) {
      // The word read and discarded here is the object kind.
      if (!c.word()) return false;  // the object kind (BO_, SG_, ...)
      name = c.quoted();
    }
    if (!name) return false;
    if (*name != "VFrameFormat") return true;
    const auto type = c.word();
    if (!type || *type != "ENUM") return true;
    // A later VFrameFormat definition replaces the names of an earlier one.
    frameFormats_.clear();
    do {
      const auto value = c.quoted();
      if (!value) return false;
      frameFormats_.push_back(*value);
    } while (c.eat(','));
    whole_ = true;
    return true;
  }

  bool attributeDefault(Cursor& c) {
    const auto name = c.quoted();
    if (!name) return false;
    if (*name == "VFrameFormat") {
      // The default may be given as a format name or as an index into the definition's names.
      if (auto value = c.quoted()) {
        frameFormatDefault_ = std::move(*value);
      } else if (const auto index = c.number<int>()) {
        frameFormatDefaultIndex_ = *index;
      } else {
        return false;
      }
      whole_ = true;
      return true;
    }
    if (*name != "GenMsgCycleTime") return true;
    const auto value = c.attributeNumber();
    if (!value) return false;
    cycleDefault_ = *value;
    whole_ = true;
    return true;
  }

  bool attribute(Cursor& c) {
    const auto name = c.quoted();
    if (!name) return false;
    const bool cycle = *name == "GenMsgCycleTime";
    const bool longMessage = *name == "SystemMessageLongSymbol";
    const bool longSignal = *name == "SystemSignalLongSymbol";
    // ProtocolType counts only as a network attribute, whose quoted value follows the name
    // directly.
    if (*name == "ProtocolType") {
      const auto value = c.quoted();
      if (!value) return true;  // the attribute of an object
      protocolJ1939_ = equalsNoCase(*value, "J1939");
      whole_ = true;
      return true;
    }
    const bool frameFormat = *name == "VFrameFormat";
    if (!cycle && !longMessage && !longSignal && !frameFormat) return true;
    const auto kind = c.word();
    // A long signal name needs SG_; every other attribute needs BO_. An attribute of another kind
    // is skipped. With no kind at all, the statement counts as broken.
    if (!kind || *kind != (longSignal ? "SG_" : "BO_")) return kind.has_value();  // the attribute of another object
    const auto raw = c.number<uint32_t>();
    if (!raw) return false;
    if (frameFormat) {
      const auto value = c.number<int>();
      if (!value) return false;
      frameFormatOf_.emplace_back(*raw, *value);
    } else if (cycle) {
      const auto value = c.attributeNumber();
      if (!value) return false;
      cycles_.emplace_back(*raw, *value);
    } else if (longMessage) {
      const auto value = c.quoted();
      if (!value) return false;
      longMessages_.emplace_back(*raw, text(*value));
    } else {
      // The short signal name comes first, then its long name in quotes.
      const auto signalName = c.word();
      const auto value = c.quoted();
      if (!signalName || !value) return false;
      longSignals_.push_back({*raw, text(*signalName), text(*value)});
    }
    whole_ = true;
    return true;
  }

  void nodes(Cursor& c) {
    c.eat(':');
    while (const auto name = c.word()) file_.nodes.push_back(text(*name));
  }

  static std::optional<int64_t> cycleOf(double value) {
    // A value that is not finite, is negative or is above 1e15 gives no cycle time, and it clears
    // a default that was already set. Otherwise the value is rounded: 99.6 gives 100.
    if (!std::isfinite(value) || value < 0 || value > 1e15) return std::nullopt;
    return static_cast<int64_t>(std::llround(value));
  }

  // Calls f on every message with the raw identifier; the last one may take `value` by move.
  template <typename F>
  void forEachWithRaw(const std::vector<std::pair<uint32_t, uint32_t>>& byRaw, uint32_t raw, F f) {
    // Pairs sort by raw id and then by index, so {raw, 0} finds the first message with that raw
    // id.
    auto it = std::lower_bound(byRaw.begin(), byRaw.end(), std::pair<uint32_t, uint32_t>{raw, 0});
    for (; it != byRaw.end() && it->first == raw; ++it) {
      // last is true for the final match, so a caller may move its value into that message and
      // copy it into the others.
      const bool last = std::next(it) == byRaw.end() || std::next(it)->first != raw;
      f(file_.messages[it->second], last);
    }
  }

  // Attributes and comments may stand anywhere in the file; they reach their messages here, the later of
  // two for the same message winning. Sorted indexes rather than hash maps: no allocation per message.
  void finishMessages() {
    std::vector<DbcMessage>& messages = file_.messages;
    // Pairs of raw id and message index, sorted so that every attribute can find its messages by
    // binary search.
    std::vector<std::pair<uint32_t, uint32_t>> byRaw(messages.size());
    for (size_t i = 0; i < messages.size(); ++i) byRaw[i] = {messages[i].rawId, static_cast<uint32_t>(i)};
    std::sort(byRaw.begin(), byRaw.end());

    // The default is applied first, so per-message values, applied in file order, override it.
    if (cycleDefault_)
      for (DbcMessage& m : messages) m.cycleTimeMs = cycleOf(*cycleDefault_);
    for (const auto& cycle : cycles_)
      forEachWithRaw(byRaw, cycle.first, [&](DbcMessage& m, bool) { m.cycleTimeMs = cycleOf(cycle.second); });
    // Comments are applied in file order, so a later comment on the same message overwrites an
    // earlier one.
    for (auto& c : comments_)
      forEachWithRaw(byRaw, c.first,
                     [&](DbcMessage& m, bool last) { m.comment = last ? std::move(c.second) : c.second; });
    for (PendingSignal& p : longSignals_)
      forEachWithRaw(byRaw, p.rawId, [&](DbcMessage& m, bool) {
        // A long name replaces every signal of the message whose current name matches the short
        // name.
        for (DbcSignal& s : m.signalList)
          if (s.name == p.signal) s.name = p.name;
      });
    // Messages are renamed last, so the duplicate warnings below use the long names.
    for (auto& n : longMessages_)
      forEachWithRaw(byRaw, n.first, [&](DbcMessage& m, bool last) { m.name = last ? std::move(n.second) : n.second; });

    // J1939: by the frame format (an index into the definition's names), else by the file's protocol.
    const auto formatName = [&](int index) -> std::optional<std::string_view> {
      if (index < 0 || static_cast<size_t>(index) >= frameFormats_.size()) return std::nullopt;
      return frameFormats_[static_cast<size_t>(index)];
    };
    // The default given by name wins over the default given by index.
    std::optional<std::string> fallback = frameFormatDefault_;
    if (!fallback && frameFormatDefaultIndex_)
      if (const auto name = formatName(*frameFormatDefaultIndex_)) fallback = std::string(*name);
    // Only extended messages can be J1939. A file whose ProtocolType is J1939 marks every extended
    // message.
    for (DbcMessage& m : messages) m.j1939 = m.extended && (protocolJ1939_ || (fallback && *fallback == "J1939PG"));
    for (const auto& [raw, index] : frameFormatOf_) {
      const auto name = formatName(index);
      forEachWithRaw(byRaw, raw, [&](DbcMessage& m, bool) {
        // A message's own VFrameFormat overrides the default. An index naming no format counts as
        // not J1939PG.
        m.j1939 = m.extended && (protocolJ1939_ || (name && *name == "J1939PG"));
      });
    }

    // Duplicate identifiers, each named on the later message's line, in file order.
    std::vector<std::pair<uint64_t, uint32_t>> byId(messages.size());
    // The extended bit sits above the 32-bit identifier, so standard 0x100 and extended 0x100
    // count as different.
    for (size_t i = 0; i < messages.size(); ++i)
      byId[i] = {(uint64_t{messages[i].extended} << 32) | messages[i].id, static_cast<uint32_t>(i)};
    std::sort(byId.begin(), byId.end());
    std::vector<std::pair<uint32_t, uint32_t>> duplicates;  // (message, first with its identifier)
    // Equal keys sort by index, so group holds the earliest message with that key. Messages at
    // indexes 2, 5 and 9 with one identifier give the pairs (5, 2) and (9, 2).
    for (size_t i = 1, group = 0; i < byId.size(); ++i) {
      if (byId[i].first != byId[i - 1].first)
        group = i;
      else
        duplicates.emplace_back(byId[i].second, byId[group].second);
    }
    // Sorting by the later message's index puts the warnings in file order.
    std::sort(duplicates.begin(), duplicates.end());
    for (const auto& [later, first] : duplicates) {
      const DbcMessage& m = messages[later];
      const DbcMessage& other = messages[first];
      warn(m.line, msg::kDbcDuplicateId, {m.name, other.name, std::to_string(other.line)});
    }

    // The senders the node list leaves out, in order of appearance.
    std::vector<std::string> known = file_.nodes;
    // A sorted copy is searched with binary search, so the order of the node list itself is kept.
    std::sort(known.begin(), known.end());
    for (const DbcMessage& m : messages) {
      if (m.transmitter.empty()) continue;
      const auto at = std::lower_bound(known.begin(), known.end(), m.transmitter);
      if (at != known.end() && *at == m.transmitter) continue;
      // Inserting at the lower bound keeps known sorted, so each sender is added once.
      known.insert(at, m.transmitter);
      file_.nodes.push_back(m.transmitter);
    }
  }

  DecodedText decoded_;
  std::string_view data_;
  DbcFile file_;
  size_t dropped_ = 0;
  // Index in file_.messages of the message that takes the next SG_ line, or -1 when there is none.
  int current_ = -1;
  bool whole_ = false;  // the statement just read was read to its end
  // Set by BA_DEF_DEF_ "GenMsgCycleTime"; applied to every message before the per-message values.
  std::optional<double> cycleDefault_;
  // A long signal name waiting to be applied: the message's raw id, the short name as it appears
  // in SG_, and the long name.
  struct PendingSignal {
    uint32_t rawId;
    std::string signal;
    std::string name;
  };
  // These lists hold raw id and value pairs in file order, so that finishMessages() lets the later
  // of two values win.
  std::vector<std::pair<uint32_t, double>> cycles_;
  // The names of the VFrameFormat enum; a frame format index selects one of them.
  std::vector<std::string> frameFormats_;
  std::optional<std::string> frameFormatDefault_;
  std::optional<int> frameFormatDefaultIndex_;
  std::vector<std::pair<uint32_t, int>> frameFormatOf_;
  bool protocolJ1939_ = false;
  std::vector<std::pair<uint32_t, std::string>> comments_;
  std::vector<std::pair<uint32_t, std::string>> longMessages_;
  std::vector<PendingSignal> longSignals_;
};

}  // namespace

std::vector<int> DbcMessage::coveredBytes() const {
  // Byte numbers are 1-based, so index 0 is never set.
  std::array<bool, 9> covered{};
  // Only bytes within both the DLC and 8 are counted, even for signals that reach further.
  const int last = std::min(dlc, 8);
  for (const DbcSignal& s : signalList)
    for (const int b : s.bytes)
      if (b <= last) covered[static_cast<size_t>(b)] = true;
  std::vector<int> out;
  for (int b = 1; b <= last; ++b)
    if (covered[static_cast<size_t>(b)]) out.push_back(b);
  return out;
}

DbcFile readDbc(std::string_view bytes) {
  return Reader(bytes).run();
}

DbcFile readDbcFile(const std::filesystem::path& file) {
  std::error_code ec;
  if (std::filesystem::is_directory(file, ec)) throw FileError(file, "is a folder, not a file");
  std::ifstream in(file, std::ios::binary);
  if (!in) throw FileError(file, "cannot open for reading");
  // Read at most one byte past the limit, so that no device or endless file is read without end. A regular
  // file is read straight into its buffer.
  std::string bytes;
  const auto size = std::filesystem::file_size(file, ec);
  const bool known = !ec && std::filesystem::is_regular_file(file, ec);
  // A regular file within the limit is read in one go into a buffer of its size.
  if (known && size <= kDbcMaxFileBytes) {
    bytes.resize(static_cast<size_t>(size));
    in.read(bytes.data(), static_cast<std::streamsize>(size));
    // gcount trims the buffer if the file turned out shorter than its reported size.
    bytes.resize(static_cast<size_t>(in.gcount()));
  }
  char block[65536];
  // Reads in 64 KiB blocks. For a regular file this only catches growth after the size was taken.
  // For other files it is the whole read, and it stops once the limit is passed. The gcount test
  // keeps a final partial block.
  while (in && (!known || size <= kDbcMaxFileBytes) && bytes.size() <= kDbcMaxFileBytes &&
         (in.read(block, sizeof block) || in.gcount() > 0))
    bytes.append(block, static_cast<size_t>(in.gcount()));
  if (in.bad()) throw FileError(file, "read failed");
  // A file too large by its size or by what was read is refused. The limit is shown in MB by
  // shifting it right by 20 bits.
  if (bytes.size() > kDbcMaxFileBytes || (known && size > kDbcMaxFileBytes))
    throw FileError(file, "larger than " + std::to_string(kDbcMaxFileBytes >> 20) + " MB: not read as a CAN database");
  return readDbc(bytes);
}

void DbcIndex::add(const DbcFile& file) {
  for (const DbcMessage& m : file.messages) {
    // The key is the identifier shifted left by one, with the extended flag in bit 0. try_emplace
    // keeps the first message added for a key, so earlier files and earlier messages win.
    byKey_.try_emplace(uint64_t{m.id} << 1 | (m.extended ? 1u : 0u), &m);
    if (m.j1939 && m.extended) byPgn_.try_emplace(j1939Pgn(m.id), &m);
  }
}

const DbcMessage* DbcIndex::find(uint32_t id, bool extended) const {
  const auto it = byKey_.find(uint64_t{id} << 1 | (extended ? 1u : 0u));
  if (it != byKey_.end()) return it->second;
  // Only extended identifiers fall back to the lookup by j1939Pgn, and only when some J1939
  // message was added.
  if (!extended || byPgn_.empty()) return nullptr;
  const auto group = byPgn_.find(j1939Pgn(id));
  return group == byPgn_.end() ? nullptr : group->second;
}

double decodeSignal(const DbcSignal& signal, std::span<const uint8_t> data) {
  // Lengths outside 0 to 64 are clamped, so a zero length yields raw 0.
  const int length = std::clamp(signal.length, 0, 64);
  auto bitAt = [&](int64_t p) -> uint64_t {
    const auto byte = static_cast<size_t>(p / 8);
    // Bits beyond the data read as zero, so a short frame decodes as if padded with zero bytes.
    return byte < data.size() ? (data[byte] >> (p % 8)) & 1u : 0u;
  };
  uint64_t raw = 0;
  if (signal.motorola) {
    int64_t p = signal.startBit;
    for (int i = 0; i < length; ++i) {
      raw = (raw << 1) | bitAt(p);
      // Motorola bits are taken from the most significant down. At bit 0 of a byte the walk jumps
      // to bit 7 of the next byte, for example from 8 to 23. With start 7 and length 16 it reads
      // bits 7 down to 0, then bits 15 down to 8.
      p = (p % 8 == 0) ? p + 15 : p - 1;
    }
  } else {
    // For Intel order, the bit at startBit + i becomes bit i of the raw value.
    for (int i = 0; i < length; ++i) raw |= bitAt(int64_t{signal.startBit} + i) << i;
  }
  double value = 0;
  if (signal.isFloat && length == 32) {
    float f;
    const auto bits = static_cast<uint32_t>(raw);
    std::memcpy(&f, &bits, sizeof f);
    value = f;
  } else if (signal.isFloat && length == 64) {
    std::memcpy(&value, &raw, sizeof value);
  } else if (signal.isSigned && length > 0 && length < 64 && (raw >> (length - 1)) & 1u) {
    value = static_cast<double>(static_cast<int64_t>(raw | (~uint64_t{0} << length)));
  } else if (signal.isSigned && length == 64) {
    value = static_cast<double>(static_cast<int64_t>(raw));
  } else {
    value = static_cast<double>(raw);
  }
  // The physical value is raw times factor plus offset. For example, raw 100 with factor 0.5 and
  // offset -40 gives 10.
  return value * signal.factor + signal.offset;
}

}  // namespace konfex

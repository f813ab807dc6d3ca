/*
 * Reads the [Device], [Assembly] and [Params] sections of an EDS text and derives connection data
 * sizes and the default RPI from them. decodeEdsSections cuts the decoded text into lines and
 * feeds them to SectionReader, which joins multi-line "Keyword = value;" entries and stores them
 * in an EdsSections. readEdsDescription checks and reads the file, then decodes the sections from
 * the decoded text and, on request, the connections from the same raw bytes. SizeResolver follows
 * Size fields, ParamN defaults and AssemN members through the stored maps. It remembers each
 * assembly's result and tracks the chain being resolved, so it can report loops. limited turns any
 * public result above the int32 range into TooLarge.
 */
#include "core/editors/eds_sections.h"

#include <algorithm>
#include <limits>
#include <set>
#include <system_error>
#include <vector>

#include "core/editors/number_text.h"
#include "core/io/files.h"
#include "core/io/text.h"

namespace konfex {

namespace {

enum class Section { Other, Device, Assembly, Params };

// Bounds the memory of a read whatever the file holds, as the connection decoder does.
constexpr size_t kMaxStoredBytes = 32 * 1024 * 1024;

// Names compare without case, so "[device]" counts too; every other name, an empty one included,
// is Other, and line() drops the entries of an Other section.
Section sectionOf(std::string_view name) {
  if (equalsNoCase(name, "Device")) return Section::Device;
  if (equalsNoCase(name, "Assembly")) return Section::Assembly;
  if (equalsNoCase(name, "Params")) return Section::Params;
  return Section::Other;
}

// Collects the entries of the three sections. An entry is "Keyword = value;" and may span lines; a "$"
// outside quotation marks starts a comment up to the line's end, a ";" outside them ends the entry.
class SectionReader {
 public:
  explicit SectionReader(EdsSections& out) : out_(out) {}

  void line(std::string_view text) {
    text = trim(text);
    if (text.empty()) return;
    if (text.front() == '[') {
      // A header ends an unfinished entry even without its ";": it is stored under the section it
      // began in, before section_ changes.
      if (inEntry_) store();
      const size_t close = text.find(']');
      // The name is the text between "[" and the first "]", or the rest of the line when there is
      // no "]": "[ Params ] x" gives "Params".
      section_ = sectionOf(trim(text.substr(1, close == std::string_view::npos ? text.size() - 1 : close - 1)));
      if (section_ == Section::Device) out_.hasDevice = true;
      return;
    }
    if (section_ == Section::Other) return;
    // An entry starts only on a line with "="; upper-casing the keyword lets lookups such as
    // "ASSEM100" match however the file writes it.
    if (!inEntry_) {
      if (text.front() == '$') return;
      const size_t equals = text.find('=');
      if (equals == std::string_view::npos) return;
      keyword_ = toUpperAscii(trim(text.substr(0, equals)));
      value_.clear();
      inEntry_ = true;
      inQuote_ = false;
      text.remove_prefix(equals + 1);
    }
    take(text);
  }

  void finish() {
    if (inEntry_) store();
  }

 private:
  // "$" outside quotation marks stops the scan, and the rest of the line is a comment. A ";"
  // outside them stores the entry and passes the remainder to line(), so "A = 1; B = 2;" stores A
  // as "1", then B as "2".
  void take(std::string_view text) {
    size_t i = 0;
    for (; i < text.size(); ++i) {
      const char ch = text[i];
      if (ch == '"') {
        inQuote_ = !inQuote_;
      } else if (!inQuote_ && ch == '$') {
        break;
      } else if (!inQuote_ && ch == ';') {
        append(text.substr(0, i));
        store();
        line(text.substr(i + 1));  // another entry may follow on the same line
        return;
      }
    }
    append(text.substr(0, i));
    // A string that is still open at the line's end continues on the next line as EDS strings do not:
    // close it so that a stray quotation mark cannot swallow the rest of the file.
    inQuote_ = false;
  }

  // Once value_ holds kEdsMaxEntryBytes, the cut is zero and nothing more is added; at 65530 bytes
  // at most 6 more are taken.
  void append(std::string_view piece) {
    value_.append(piece.substr(0, kEdsMaxEntryBytes - std::min(value_.size(), kEdsMaxEntryBytes)));
  }

  // The entry state is cleared before the budget check, so an entry dropped for the budget still
  // leaves the reader ready for the next one.
  void store() {
    inEntry_ = false;
    inQuote_ = false;
    const std::string_view value = trim(value_);
    // Past the budget the entry is dropped without counting, so later, smaller entries can still
    // fit; a repeated keyword keeps its last value.
    if (stored_ + keyword_.size() + value.size() > kMaxStoredBytes) return;
    stored_ += keyword_.size() + value.size();
    switch (section_) {
      case Section::Device: device(value); break;
      case Section::Assembly: out_.assemblies.insert_or_assign(keyword_, std::string(value)); break;
      case Section::Params: out_.params.insert_or_assign(keyword_, std::string(value)); break;
      case Section::Other: break;
    }
  }

  // Only the first comma field counts, without its quotation marks. A repeated keyword overwrites
  // the earlier value, and keywords other than these seven are ignored.
  void device(std::string_view value) {
    const auto fields = detail::edsFields(value);
    const std::string_view first = fields.empty() ? std::string_view() : fields.front();
    const auto number = [&]() -> std::optional<uint32_t> {
      const auto v = parseIntText(detail::edsUnquoted(first));
      if (!v || *v < 0) return std::nullopt;
      return static_cast<uint32_t>(*v);
    };
    EdsDevice& d = out_.device;
    if (keyword_ == "VENDCODE") d.vendCode = number();
    if (keyword_ == "VENDNAME") d.vendName = detail::edsUnquoted(first);
    if (keyword_ == "PRODTYPE") d.prodType = number();
    if (keyword_ == "PRODCODE") d.prodCode = number();
    if (keyword_ == "MAJREV") d.majRev = number();
    if (keyword_ == "MINREV") d.minRev = number();
    if (keyword_ == "PRODNAME") d.prodName = detail::edsUnquoted(first);
  }

  EdsSections& out_;
  Section section_ = Section::Other;
  bool inEntry_ = false;
  bool inQuote_ = false;
  std::string keyword_;
  std::string value_;
  size_t stored_ = 0;
};

// Resolves sizes; each assembly's result is remembered, so shared members cost once and a loop is seen.
class SizeResolver {
 public:
  // Holds a reference to the sections, which must outlive it; each public function makes a fresh
  // resolver, so what it remembers lasts one call.
  explicit SizeResolver(const EdsSections& sections) : s_(sections) {}

  // A size field of a connection: a number of bytes, ParamN (its default), else the format's assembly.
  EdsSize connectionField(std::string_view size, std::string_view format) {
    // A non-empty size wins even when a format is given; with neither the result is NoSize, and a
    // format that is not AssemN gives NotANumber.
    size = trim(size);
    if (!size.empty()) return number(size, 1);
    format = trim(format);
    if (format.empty()) return {std::nullopt, EdsSizeProblem::NoSize, {}};
    if (!isReference(format, "ASSEM")) return {std::nullopt, EdsSizeProblem::NotANumber, std::string(format)};
    return assembly(format);
  }

  EdsSize assembly(std::string_view name) {
    const std::string key = toUpperAscii(trim(name));
    // The remembered results are checked before busy_, so an assembly shared by several members is
    // resolved once. Failures are remembered too.
    if (const auto known = done_.find(key); known != done_.end()) return known->second;
    const auto entry = s_.assemblies.find(key);
    if (entry == s_.assemblies.end()) return {std::nullopt, EdsSizeProblem::MissingReference, std::string(name)};
    // A key already in busy_ lies on the current chain: Assem1 naming Assem2, which names Assem1,
    // gives Loop.
    if (!busy_.insert(key).second) return {std::nullopt, EdsSizeProblem::Loop, std::string(name)};
    const EdsSize result = assemblyEntry(std::string(name), entry->second);
    busy_.erase(key);
    done_.emplace(key, result);
    return result;
  }

  // A number or ParamN's default, times `scale` (8 for sizes in bits).
  EdsSize number(std::string_view text, int64_t scale) {
    text = trim(text);
    if (isReference(text, "PARAM")) return paramField(text, kParamDefault, scale);
    const auto v = parseIntText(text);
    if (!v || *v < 0) return {std::nullopt, EdsSizeProblem::NotANumber, std::string(text)};
    return {int64_t{*v} * scale, EdsSizeProblem::None, {}};
  }

 private:
  static constexpr size_t kParamDataSize = 5;  // field 6
  static constexpr size_t kParamDefault = 11;  // field 12
  static constexpr size_t kAssemSize = 2;      // field 3
  static constexpr size_t kAssemMembers = 6;   // fields 7 and 8 are the first member's size and reference
  static constexpr int64_t kMaxBytes = std::numeric_limits<int32_t>::max();

  // The word, in any case, must be followed by at least one digit and only digits: "Assem100"
  // matches, "Assem" and "Assem1a" do not.
  static bool isReference(std::string_view text, std::string_view word) {
    if (text.size() <= word.size() || !equalsNoCase(text.substr(0, word.size()), word)) return false;
    for (const char c : text.substr(word.size()))
      if (c < '0' || c > '9') return false;
    return true;
  }

  EdsSize paramField(std::string_view name, size_t field, int64_t scale) {
    const auto entry = s_.params.find(toUpperAscii(name));
    if (entry == s_.params.end()) return {std::nullopt, EdsSizeProblem::MissingReference, std::string(name)};
    const auto fields = detail::edsFields(entry->second);
    // Field indices count from 0; a missing field reads as empty text and so gives NotANumber,
    // with a subject showing the name and the text.
    const std::string_view text = field < fields.size() ? fields[field] : std::string_view();
    const auto v = parseIntText(detail::edsUnquoted(text));
    if (!v || *v < 0)
      return {std::nullopt, EdsSizeProblem::NotANumber, std::string(name) + ": \"" + std::string(text) + "\""};
    return {int64_t{*v} * scale, EdsSizeProblem::None, {}};
  }

  EdsSize assemblyEntry(const std::string& name, std::string_view value) {
    const auto fields = detail::edsFields(value);
    // A non-empty Size field (index 2) decides alone, and the members are then ignored.
    if (fields.size() > kAssemSize && !fields[kAssemSize].empty()) {
      EdsSize size = number(fields[kAssemSize], 1);
      // The subject is rewritten only when the field's own text failed as a number; a ParamN it
      // names has already set its own subject.
      if (!size.bytes && size.problem == EdsSizeProblem::NotANumber && size.subject == fields[kAssemSize])
        size.subject = name + ": \"" + size.subject + "\"";
      return size;
    }
    int64_t bits = 0;
    bool anyMember = false;
    // Members are pairs from index 6: a size in bits and a reference. Parts of 16 bits and 8 bits,
    // or 17 bits, both give 3 bytes through (bits + 7) / 8.
    for (size_t i = kAssemMembers; i < fields.size(); i += 2) {
      const std::string_view bitsText = fields[i];
      const std::string_view ref = i + 1 < fields.size() ? fields[i + 1] : std::string_view();
      EdsSize member;
      if (!bitsText.empty()) {
        member = number(bitsText, 1);  // already in bits
        if (!member.bytes && member.subject == bitsText) member.subject = name + ": \"" + member.subject + "\"";
      } else if (isReference(ref, "ASSEM")) {
        member = assembly(ref);
        // A nested assembly's size is in bytes, so it is scaled to bits; the ParamN path scales
        // its data size by 8 for the same reason.
        if (member.bytes) *member.bytes *= 8;
      } else if (isReference(ref, "PARAM")) {
        member = paramField(ref, kParamDataSize, 8);
      } else if (ref.empty()) {
        continue;  // a trailing comma
      } else {
        member = {std::nullopt, EdsSizeProblem::NotANumber, name + ": \"" + std::string(ref) + "\""};
      }
      // The first member that fails ends the sum, and its result is returned unchanged.
      if (!member.bytes) return member;
      anyMember = true;
      bits += *member.bytes;
      if (bits > kMaxBytes * 8) return {std::nullopt, EdsSizeProblem::TooLarge, name};
    }
    // Fewer than seven fields, or only trailing commas, leave no member: NoSize.
    if (!anyMember) return {std::nullopt, EdsSizeProblem::NoSize, name};
    return {(bits + 7) / 8, EdsSizeProblem::None, {}};
  }

  const EdsSections& s_;
  std::map<std::string, EdsSize, std::less<>> done_;
  std::set<std::string, std::less<>> busy_;
};

// Failures pass unchanged; only a found size above the int32 maximum becomes TooLarge, with the
// caller's subject.
EdsSize limited(EdsSize size, std::string_view subject) {
  if (size.bytes && *size.bytes > std::numeric_limits<int32_t>::max())
    return {std::nullopt, EdsSizeProblem::TooLarge, std::string(subject)};
  return size;
}

}  // namespace

// The result always holds at least one field: an empty value gives one empty field, and
// "1,\"a,b\", 3" gives three.
std::vector<std::string_view> detail::edsFields(std::string_view value) {
  std::vector<std::string_view> fields;
  bool quote = false;
  size_t start = 0;
  for (size_t i = 0; i < value.size(); ++i) {
    if (value[i] == '"') quote = !quote;
    if (value[i] == ',' && !quote) {
      fields.push_back(trim(value.substr(start, i - start)));
      start = i + 1;
    }
  }
  fields.push_back(trim(value.substr(start)));
  return fields;
}

// With quotation marks, only the characters inside them are kept: "ab" x "cd" gives abcd.
std::string detail::edsUnquoted(std::string_view field) {
  if (field.find('"') == std::string_view::npos) return std::string(trim(field));
  std::string out;
  bool quote = false;
  for (const char c : field) {
    if (c == '"')
      quote = !quote;
    else if (quote)
      out.push_back(c);
  }
  return out;
}

EdsSections decodeEdsSections(std::string_view text) {
  EdsSections out;
  SectionReader reader(out);
  LineEndFinder ends(text);
  size_t pos = 0;
  while (pos < text.size()) {
    const size_t end = ends.next(pos);
    // Each line is cut at kEdsMaxLineBytes before the reader sees it; pos moves past the line end
    // that ends stops at.
    reader.line(text.substr(pos, std::min(end - pos, kEdsMaxLineBytes)));
    pos = end + 1;
  }
  reader.finish();
  return out;
}

EdsReadResult readEdsDescription(const std::filesystem::path& file, bool withConnections) {
  EdsReadResult result;
  std::error_code ec;
  // A missing path is no error for is_regular_file, so ec stays clear and the detail reads "not a
  // file".
  if (!std::filesystem::is_regular_file(file, ec)) {
    result.problem = EdsReadProblem::Unreadable;
    result.detail = ec ? ec.message() : std::string("not a file");
    return result;
  }
  const uintmax_t size = std::filesystem::file_size(file, ec);
  // The early check is skipped when file_size fails; the check after reading also catches a file
  // that grew in between.
  if (!ec && size > kEdsMaxFileBytes) {
    result.problem = EdsReadProblem::TooLarge;
    return result;
  }
  std::string bytes;
  try {
    bytes = readFile(file);
  } catch (const FileError& e) {
    result.problem = EdsReadProblem::Unreadable;
    result.detail = e.reason();
    return result;
  }
  if (bytes.size() > kEdsMaxFileBytes) {
    result.problem = EdsReadProblem::TooLarge;
    return result;
  }
  result.sections = decodeEdsSections(decodeTextFile(bytes));
  // The connections are decoded from the raw bytes, with their own encoding detection, not from
  // the text the sections use.
  if (withConnections) result.connections = decodeEdsFileBytes(bytes);
  return result;
}

EdsConnectionSizes edsConnectionSizes(const EdsSections& sections, const ConnData& c) {
  SizeResolver resolver(sections);
  // Index 1 is field 4 (O > T size) and index 2 field 5 (its format); indices 4 and 5 are fields 7
  // and 8. Both sides share one resolver, so an assembly used by both is resolved once.
  const auto& f = c.raw.rateSizeFormat;  // fields 3 to 12
  return {limited(resolver.connectionField(f[1], f[2]), f[1].empty() ? f[2] : f[1]),
          limited(resolver.connectionField(f[4], f[5]), f[4].empty() ? f[5] : f[4])};
}

EdsSize edsAssemblySize(const EdsSections& sections, std::string_view name) {
  return limited(SizeResolver(sections).assembly(name), name);
}

std::optional<int64_t> edsDefaultRpiMicroseconds(const EdsSections& sections, const ConnData& c) {
  const std::string& rpi = c.raw.rateSizeFormat[0];
  // Field 3 is taken as written with scale 1; an empty, unresolvable or zero value gives no RPI.
  if (trim(rpi).empty()) return std::nullopt;
  const EdsSize value = SizeResolver(sections).number(rpi, 1);
  if (!value.bytes || *value.bytes == 0) return std::nullopt;
  return value.bytes;
}

}  // namespace konfex

// The parts of an adapter's EDS file beyond its connections: the device's identity ([Device]) and the
// entries ([Assembly], [Params]) from which the data sizes of a connection are found. Read with the text
// rules of Import EDS: byte-order marks, UTF-8 or else Windows-1252, "$" comments, values over several lines.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "core/editors/eds.h"

namespace konfex {

// The [Device] section. A number that is missing or not a number stays empty.
struct EdsDevice {
  std::optional<uint32_t> vendCode;
  std::string vendName;
  std::optional<uint32_t> prodType;
  std::optional<uint32_t> prodCode;
  std::optional<uint32_t> majRev;
  std::optional<uint32_t> minRev;
  std::string prodName;

  bool operator==(const EdsDevice&) const = default;
};

struct EdsSections {
  bool hasDevice = false;  // the file has a [Device] section
  EdsDevice device;
  // Entry values as written (up to their ending ";"), keyed by the keyword in upper case: "ASSEM100".
  std::map<std::string, std::string, std::less<>> assemblies;
  std::map<std::string, std::string, std::less<>> params;
};

// Whole files larger than this are not read: no real EDS file comes near it.
inline constexpr uintmax_t kEdsMaxFileBytes = 64ull * 1024 * 1024;

// The sections of a text already decoded to UTF-8.
EdsSections decodeEdsSections(std::string_view decodedText);

enum class EdsReadProblem { None, Unreadable, TooLarge };
struct EdsReadResult {
  EdsReadProblem problem = EdsReadProblem::None;
  std::string detail;  // the system's reason for Unreadable
  EdsSections sections;
  std::vector<ConnData> connections;  // as Import EDS lists them
};
// Reads the file once: its sections and its connections. `withConnections` false skips the connections
// (the library's index needs the identity only).
EdsReadResult readEdsDescription(const std::filesystem::path& file, bool withConnections = true);

// Why a size could not be found; `subject` names the entry or text concerned.
enum class EdsSizeProblem { None, MissingReference, Loop, NotANumber, NoSize, TooLarge };
struct EdsSize {
  std::optional<int64_t> bytes;
  EdsSizeProblem problem = EdsSizeProblem::None;
  std::string subject;

  bool operator==(const EdsSize&) const = default;
};

struct EdsConnectionSizes {
  EdsSize ot;  // O > T data bytes (no sequence count, no header)
  EdsSize to;  // T > O
};

// Field 4 (O > T) and field 7 (T > O): a number or ParamN (its default value); when empty, the size of the
// assembly named by field 5 / field 8.
EdsConnectionSizes edsConnectionSizes(const EdsSections& sections, const ConnData& connection);
// The size of AssemN: its Size field, or the sum of its member sizes in bits, rounded up to bytes.
EdsSize edsAssemblySize(const EdsSections& sections, std::string_view name);
// The requested packet interval of field 3 (O > T RPI) in microseconds: a number or ParamN's default.
std::optional<int64_t> edsDefaultRpiMicroseconds(const EdsSections& sections, const ConnData& connection);

namespace detail {
// The comma-separated fields of an entry value, trimmed; commas inside quotation marks do not separate.
std::vector<std::string_view> edsFields(std::string_view value);
// A field without its quotation marks; adjacent quoted pieces join ("ab" "cd" gives abcd).
std::string edsUnquoted(std::string_view field);
}  // namespace detail

}  // namespace konfex

// The commissioning report of a configuration: what the gateway gets, as a sheet to hand over. Core builds
// its content once (sections of fields, paragraphs and tables, the data map, the signal sheet) from the same
// models as `check`, `map` and `compile`; the HTML and CSV forms are written here, the PDF by the Qt renderer
// from the same content.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/candb/dbc.h"
#include "core/image/data_map.h"
#include "core/lang/text_table.h"
#include "core/report/map_picture.h"

namespace konfex {

class TableEditor;

struct ReportTable {
  std::vector<std::string> headers;
  std::vector<std::vector<std::string>> rows;
  std::vector<float> widths;  // relative column widths, one per header
  std::vector<bool> whole;    // columns whose cells are names that must never break (missing: false)
};

struct ReportSection {
  std::string heading;
  std::vector<std::pair<std::string, std::string>> fields;  // label, value
  std::vector<std::string> paragraphs;
  bool mapPicture = false;  // the data map picture follows the paragraphs
  std::optional<ReportTable> table;
  std::vector<std::string> notes;  // after the table
};

struct Report {
  std::string title;
  std::string configuration;  // the folder's name, repeated at the foot of every PDF page
  std::string pageFormat;     // "Page %1 of %2" in the report's language
  std::vector<ReportSection> sections;
  DataMap map;
  MapTexts mapTexts;
  // The CSV form: the signal sheet with a DBC file, else one line per enabled frame.
  std::vector<std::vector<std::string>> csvRows;
  bool hasSignals = false;
};

// The last column names a multiplexed signal's mark as the database writes it: "M" for the multiplexor,
// "m3" for a signal shown when the multiplexor is 3.
inline constexpr std::string_view kReportCsvHeader =
    "table,row,cobId,message,signal,positions,startBit,length,byteOrder,signed,factor,offset,unit,multiplexer";

// A CAN database of the signal sheet and its file name, as printed.
struct ReportDbc {
  const DbcFile* file = nullptr;
  std::string name;
};

struct ReportInput {
  std::filesystem::path folder;  // the configuration folder; its name is the configuration's name
  std::string date;              // as printed, e.g. "2026-12-13"
  // The signal sheet's databases, if any; for a frame that several describe, the first one that does.
  std::vector<ReportDbc> dbcs;
  // A table as its editor holds it, before OK: it stands in for its saved file, and the report says so.
  const TableEditor* editing = nullptr;
};

// Throws XmlError for a project file that is not well-formed and FileError for one that cannot be read: a
// report cannot describe an image that cannot be compiled.
Report buildReport(const ReportInput& input, const TextTable& texts);

std::string reportHtml(const Report& report);
std::string reportCsv(const Report& report);

// Today's date as YYYY-MM-DD (local time).
std::string todayText();

}  // namespace konfex

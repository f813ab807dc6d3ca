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

struct ReportTable {
  std::vector<std::string> headers;
  std::vector<std::vector<std::string>> rows;
  std::vector<float> widths;  // relative column widths, one per header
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

inline constexpr std::string_view kReportCsvHeader =
    "table,row,cobId,message,signal,positions,startBit,length,byteOrder,signed,factor,offset,unit";

struct ReportInput {
  std::filesystem::path folder;  // the configuration folder; its name is the configuration's name
  std::string date;              // as printed, e.g. "2026-12-13"
  const DbcFile* dbc = nullptr;  // the signal sheet's database, if any
  std::string dbcName;           // its file name, as printed
};

// Throws XmlError for a project file that is not well-formed and FileError for one that cannot be read: a
// report cannot describe an image that cannot be compiled.
Report buildReport(const ReportInput& input, const TextTable& texts);

std::string reportHtml(const Report& report);
std::string reportCsv(const Report& report);

// Today's date as YYYY-MM-DD (local time).
std::string todayText();

}  // namespace konfex

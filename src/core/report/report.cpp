/*
 * Builds the configuration report from a project folder and any table being edited, and renders it
 * as HTML and CSV. buildReport maps the project once; each section builder then reads the compiled
 * image and data map to fill fixed fields, tables and paragraphs, in a set order. With DBC files,
 * a signal sheet adds a section and its CSV rows; without them, the CSV lists the frames instead.
 * reportHtml walks the sections and draws the map picture where a section asks for it, and
 * reportCsv writes the rows under a fixed header.
 */
#include "core/report/report.h"

#include <algorithm>
#include <charconv>
#include <ctime>
#include <unordered_map>

#include "core/app/product.h"
#include "core/bus/can_frame.h"
#include "core/editors/table_editor.h"
#include "core/image/image_dump.h"
#include "core/image/image_fields.h"
#include "core/io/format.h"
#include "core/io/text.h"
#include "core/lang/messages.h"
#include "core/store/configurations.h"

namespace konfex {

namespace fs = std::filesystem;

namespace {

std::string number(uint64_t n) {
  return std::to_string(n);
}

// The shortest text that reads back as the same double: 0.1 stays "0.1", 1 is "1".
std::string realText(double v) {
  char s[64];
  const auto r = std::to_chars(s, s + sizeof s, v);
  return std::string(s, r.ptr);
}

// Whole kilobits print as integers, anything else through realText: 125000 gives "125 kbit/s" and
// 83333 gives "83.333 kbit/s".
std::string bitRateText(uint32_t bitsPerSecond) {
  if (bitsPerSecond % 1000 == 0) return number(bitsPerSecond / 1000) + " kbit/s";
  return realText(bitsPerSecond / 1000.0) + " kbit/s";
}

// Four consecutive bytes of the parameter block, in stored order, used as an IPv4 address.
std::array<uint8_t, 4> blockAddress(std::span<const uint8_t> block, size_t offset) {
  return {block[offset], block[offset + 1], block[offset + 2], block[offset + 3]};
}

std::string frameType(const FrameRecord& f) {
  return (f.identifier & kExtendedIdentifier) != 0 ? "2.0B (29 bits)" : "2.0A (11 bits)";
}

// The frame's positions for data bytes 1..length ("-" where a byte has none).
std::string positionsText(const FrameRecord& f, const std::vector<int>& bytes) {
  std::string out;
  for (const int b : bytes) {
    if (!out.empty()) out += ' ';
    // A byte outside 1..8 or past the frame's length prints "-", like a byte with no position. For
    // example, a length-2 frame asked for bytes 1, 2 and 3 gives two positions and then "-".
    const bool inFrame = b >= 1 && b <= 8 && b <= f.length;
    const uint16_t p = inFrame ? f.positions[static_cast<size_t>(b - 1)] : kNoPosition;
    out += p == kNoPosition ? "-" : number(p);
  }
  return out;
}

std::vector<int> frameBytes(const FrameRecord& f) {
  std::vector<int> bytes;
  // Lengths above 8 are capped, matching the 1..8 range positionsText accepts.
  for (int b = 1; b <= std::min<int>(f.length, 8); ++b) bytes.push_back(b);
  return bytes;
}

std::string timingText(const MappedFrame& frame, const TextTable& texts) {
  const FrameRecord& f = frame.record;
  // Receive frames show their timeout, with zero meaning none. Send frames list on-change and
  // on-timer (with its period) joined by a comma, or "-" when neither flag is set.
  if (!frame.send)
    return f.timeout == 0 ? texts.message(msg::kReportNoTimeout)
                          : texts.message(msg::kReportTimeout, {number(f.timeout)});
  std::string out;
  if ((f.sendFlags & kSendOnChange) != 0) out = texts.message(msg::kReportOnChange);
  if ((f.sendFlags & kSendOnTimer) != 0)
    out += (out.empty() ? "" : ", ") + texts.message(msg::kReportOnTimer, {number(f.period)});
  return out.empty() ? "-" : out;
}

// Fixed identity fields come first. DBC names are joined with commas only when any are given, and
// a paragraph names the table when one is being edited.
ReportSection identity(const ReportInput& input, const TextTable& texts) {
  ReportSection s;
  s.fields = {{texts.message(msg::kReportProduct), std::string(kSoftwareCode) + " - " + std::string(kDescription)},
              {texts.message(msg::kReportDevice), std::string(kDeviceCode)},
              {texts.message(msg::kReportConfiguration), utf8String(input.folder.filename())},
              {texts.message(msg::kReportDate), input.date},
              {texts.message(msg::kReportVersion), "Konfex " + std::string(kProgramVersion)}};
  if (!input.dbcs.empty()) {
    std::string names;
    for (const ReportDbc& d : input.dbcs) names += (names.empty() ? "" : ", ") + d.name;
    s.fields.push_back({texts.message(msg::kReportDbcFile), names});
  }
  if (input.editing != nullptr)
    s.paragraphs.push_back(texts.message(msg::kReportUnsavedEdits, {input.editing->fileName()}));
  return s;
}

ReportSection communication(const CompileResult& compiled, const TextTable& texts) {
  const std::span<const uint8_t> block =
      std::span<const uint8_t>(compiled.image).subspan(kParamBlockOffset, kParamBlockSize);
  // Fields come from the compiled image's parameter block: the address at kAddress, the subnet
  // mask 4 bytes on and the gateway 8 bytes on.
  const auto gateway = blockAddress(block, block::kAddress + 8);
  ReportSection s;
  s.heading = texts.message(msg::kReportCommunication);
  s.fields = {{texts.message(msg::kReportIpAddress), ipv4Text(blockAddress(block, block::kAddress))},
              {texts.message(msg::kReportSubnetMask), ipv4Text(blockAddress(block, block::kAddress + 4))},
              {texts.message(msg::kReportGateway), gateway == std::array<uint8_t, 4>{255, 255, 255, 255}
                                                       ? texts.message(msg::kReportNoGateway)
                                                       : ipv4Text(gateway)},
              {texts.message(msg::kReportPort), "44818"},
              {texts.message(msg::kReportBitRate), bitRateText(readU32(block, block::kBitRate))}};
  return s;
}

// The connection table's columns after the row: fields of the connection record, by their one name.
struct FieldColumn {
  std::string_view field;
  std::string_view header;
  float width;
};
// Each column names a field of the connection field table, so its value is formatted by that
// field's own read and show functions.
constexpr FieldColumn kConnectionColumns[] = {{"ip", msg::kReportAdapter, 14},
                                              {"numInput", msg::kReportInput, 10},
                                              {"inputOffset", msg::kReportInputOffset, 10},
                                              {"numOutput", msg::kReportOutput, 10},
                                              {"outputOffset", msg::kReportOutputOffset, 10},
                                              {"timePoll", msg::kReportPollTime, 11}};

// Linear search by name over the field table; every name in kConnectionColumns must exist in it.
const ImageField<ConnectionRecord>& connectionField(std::string_view name) {
  const auto fields = connectionFields();
  return *std::find_if(fields.begin(), fields.end(), [name](const auto& f) { return f.name == name; });
}

ReportSection connections(const ProjectMap& pm, const TextTable& texts) {
  ReportSection s;
  s.heading = texts.message(msg::kReportConnections);
  ReportTable t;
  t.headers = {texts.message(msg::kReportRow)};
  t.widths = {5};
  for (const FieldColumn& c : kConnectionColumns) {
    t.headers.push_back(texts.message(c.header));
    t.widths.push_back(c.width);
  }
  t.headers.push_back(texts.message(msg::kReportMnemonic));
  t.widths.push_back(30);
  const std::span<const uint8_t> image(pm.compiled.image);
  for (size_t n = 0; n < pm.map.connections.size(); ++n) {
    const ConnectionArea& a = pm.map.connections[n];
    // The n-th map connection is paired with the n-th record of the image's connection table,
    // which starts at kConnectionTableOffset in steps of kRecordSize bytes.
    const ConnectionRecord r =
        getConnection(image.subspan(kConnectionTableOffset + n * kRecordSize).first<kRecordSize>());
    // Shows the source row when it is positive, else the record number.
    std::vector<std::string> row = {a.row > 0 ? number(a.row) : number(a.record)};
    for (const FieldColumn& c : kConnectionColumns) {
      const auto& field = connectionField(c.field);
      row.push_back(fieldText(field.show, field.read(r)));
    }
    row.push_back(a.mnemonic);
    t.rows.push_back(std::move(row));
  }
  // An empty table adds a "none" paragraph, since reportHtml skips tables without rows.
  if (t.rows.empty()) s.paragraphs.push_back(texts.message(msg::kReportNone));
  s.table = std::move(t);
  s.notes.push_back(texts.message(
      msg::kReportTotals, {number(pm.map.connections.size()), number(pm.map.inputTotal), number(pm.map.outputTotal)}));
  return s;
}

ReportSection frames(const DataMap& map, bool send, const TextTable& texts) {
  ReportSection s;
  s.heading = texts.message(send ? msg::kReportSendFrames : msg::kReportReceiveFrames);
  ReportTable t;
  t.headers = {texts.message(msg::kReportRow),     texts.message(msg::kReportCobId),
               texts.message(msg::kReportType),    texts.message(msg::kReportLength),
               texts.message(msg::kReportTiming),  texts.message(msg::kReportPositions),
               texts.message(msg::kReportMnemonic)};
  t.widths = {5, 9, 11, 7, 16, 28, 22};
  for (const MappedFrame& f : map.frames) {
    if (f.send != send) continue;
    // The CobID is shown without the extended flag; the type column carries the format.
    t.rows.push_back({number(f.row), cobIdText(f.record.identifier & ~kExtendedIdentifier), frameType(f.record),
                      number(f.record.length), timingText(f, texts), positionsText(f.record, frameBytes(f.record)),
                      f.mnemonic});
  }
  if (t.rows.empty()) s.paragraphs.push_back(texts.message(msg::kReportNone));
  s.table = std::move(t);
  return s;
}

// Carries only the summary and a flag; reportHtml draws the picture itself from Report::map and
// mapTexts.
ReportSection mapSection(const DataMap& map, const MapTexts& mapTexts, const TextTable& texts) {
  ReportSection s;
  s.heading = texts.message(msg::kReportMap);
  s.paragraphs.push_back(mapTexts.summary);
  s.mapPicture = true;
  (void)map;
  return s;
}

// What `check` reports: each file's OK validation and warnings, the receive table's conflicts, and what the
// compiler had to leave out.
ReportSection checks(const fs::path& folder, const TableEditor* editing, const ProjectMap& pm, const TextTable& texts) {
  ReportSection s;
  s.heading = texts.message(msg::kReportChecks);
  // A new model of each table file is created and loaded from the folder, except for the table
  // being edited.
  for (const auto& owned : makeEditorModels()) {
    const std::string name = owned->fileName();
    // The table being edited is checked as it stands, like its OK would check it.
    if (editing != nullptr && name == editing->fileName()) {
      if (const auto failure = editing->validate(texts))
        s.paragraphs.push_back(texts.message(msg::kReportFileFailed, {name, *failure}));
      else
        s.paragraphs.push_back(texts.message(msg::kReportFileOk, {name}));
      for (const std::string& w : editing->warnings())
        s.paragraphs.push_back(texts.message(msg::kReportWarning, {name, w}));
      continue;
    }
    EditorModel* model = owned.get();
    const LoadResult loaded = model->load(folder / name);
    // A missing or malformed file gets one paragraph and skips validation and warnings.
    if (loaded.status == LoadResult::Status::Missing) {
      s.paragraphs.push_back(texts.message(msg::kReportFileMissing, {name}));
      continue;
    }
    if (loaded.status == LoadResult::Status::Malformed) {
      s.paragraphs.push_back(texts.message(msg::kReportFileFailed, {name, loaded.error}));
      continue;
    }
    if (const auto failure = model->validate(texts))
      s.paragraphs.push_back(texts.message(msg::kReportFileFailed, {name, *failure}));
    else
      s.paragraphs.push_back(texts.message(msg::kReportFileOk, {name}));
    for (const std::string& w : model->warnings())
      s.paragraphs.push_back(texts.message(msg::kReportWarning, {name, w}));
  }
  // Lists the rows that collide on each conflicting position; every position in conflicts must
  // have a use entry, since it is read directly.
  for (const uint16_t p : pm.map.conflicts) {
    std::string rows;
    for (const int r : pm.map.useOf(p)->conflictRows)
      rows += (rows.empty() ? "" : ", ") + number(static_cast<uint64_t>(r));
    s.paragraphs.push_back(texts.message(msg::kReportConflict, {number(p), rows}));
  }
  // Byte uses that point outside the data array, each with its position and user.
  for (const DataMap::Outside& o : pm.map.outside)
    s.paragraphs.push_back(texts.message(msg::kReportOutside, {number(o.position), byteUseText(o.send, o.use, texts)}));
  // Rows the compiler left out are reported only when there are any.
  if (pm.compiled.ignoredConnectionRows + pm.compiled.ignoredFrameRows > 0)
    s.paragraphs.push_back(texts.message(
        msg::kReportIgnoredRows, {number(pm.compiled.ignoredConnectionRows), number(pm.compiled.ignoredFrameRows)}));
  return s;
}

ReportSection imageSection(const CompileResult& compiled, const TextTable& texts) {
  ReportSection s;
  s.heading = texts.message(msg::kReportImage);
  // The checksum is printed in decimal, then in hex in parentheses.
  s.fields = {{texts.message(msg::kReportImageSize), texts.message(msg::kReportBytes, {number(kImageSize)})},
              {texts.message(msg::kReportChecksum), number(compiled.checksum) + " (" + hex32(compiled.checksum) + ")"},
              {texts.message(msg::kReportFrameRecords), number(compiled.frameRecords)},
              {texts.message(msg::kReportConnectionRecords), number(compiled.connectionRecords)}};
  return s;
}

// The signal sheet: each signal of every enabled frame whose CobID and format match a DBC message.
void signalSheet(Report& report, const DataMap& map, const std::vector<ReportDbc>& dbcs, const TextTable& texts) {
  DbcIndex byId;  // the first database, and in it the first message, wins
  for (const ReportDbc& d : dbcs)
    if (d.file != nullptr) byId.add(*d.file);

  ReportSection s;
  s.heading = texts.message(msg::kReportSignals);
  ReportTable t;
  t.headers = {
      texts.message(msg::kReportTable),    texts.message(msg::kReportRow),    texts.message(msg::kReportCobId),
      texts.message(msg::kReportMessage),  texts.message(msg::kReportSignal), texts.message(msg::kReportPositions),
      texts.message(msg::kReportStartBit), texts.message(msg::kReportBits),   texts.message(msg::kReportByteOrder),
      texts.message(msg::kReportSigned),   texts.message(msg::kReportFactor), texts.message(msg::kReportOffset),
      texts.message(msg::kReportUnit)};
  t.widths = {7, 5, 9, 13, 13, 12, 5.5f, 4.5f, 8, 6.5f, 6.5f, 6.5f, 6};
  t.whole = {false, false, false, false, true};  // a signal's name is read whole
  for (const MappedFrame& f : map.frames) {
    // The flag bit is stripped for the lookup and passed on its own, so an 11-bit and a 29-bit
    // message with the same number stay apart.
    const uint32_t id = f.record.identifier & ~kExtendedIdentifier;
    const bool extended = (f.record.identifier & kExtendedIdentifier) != 0;
    const DbcMessage* found = byId.find(id, extended);
    if (found == nullptr) continue;
    const DbcMessage& m = *found;
    for (const DbcSignal& sig : m.signalList) {
      // CSV table names stay untranslated; the HTML row translates them.
      const std::string table = f.send ? "send" : "receive";
      const std::string order = sig.motorola ? "motorola" : "intel";
      // The CSV row has 14 fields, the last being the multiplexer text or empty. startBit modulo 8
      // gives the bit within its byte, so start bit 19 gives 3.
      const std::vector<std::string> row = {table,
                                            number(f.row),
                                            cobIdText(id),
                                            m.name,
                                            sig.name,
                                            positionsText(f.record, sig.bytes),
                                            number(static_cast<uint64_t>(sig.startBit % 8)),
                                            number(static_cast<uint64_t>(sig.length)),
                                            order,
                                            sig.isSigned ? "Y" : "N",
                                            realText(sig.factor),
                                            realText(sig.offset),
                                            sig.unit,
                                            sig.multiplexer.value_or("")};
      report.csvRows.push_back(row);
      // The HTML row uses the first 13 CSV fields, dropping the multiplexer, with the table name
      // translated.
      t.rows.push_back({texts.message(f.send ? msg::kReportTableSend : msg::kReportTableReceive), row[1], row[2],
                        row[3], row[4], row[5], row[6], row[7], row[8], row[9], row[10], row[11], row[12]});
    }
  }
  if (t.rows.empty()) s.paragraphs.push_back(texts.message(msg::kReportNoSignals));
  s.table = std::move(t);
  report.sections.push_back(std::move(s));
  // Set even when no frame matched a message.
  report.hasSignals = true;
}

// Without a DBC file the CSV lists the frames: each as one block of bytes from bit 0 of its first position.
void frameList(Report& report, const DataMap& map) {
  for (const MappedFrame& f : map.frames) {
    const std::vector<int> bytes = frameBytes(f.record);
    // Same 14 columns as the signal sheet: the mnemonic stands in the message column, the signal
    // is empty, and bits count 8 per byte, so a 3-byte frame gives 24.
    report.csvRows.push_back({f.send ? "send" : "receive", number(f.row),
                              cobIdText(f.record.identifier & ~kExtendedIdentifier), f.mnemonic, "",
                              positionsText(f.record, bytes), "0", number(8 * bytes.size()), "", "", "", "", "", ""});
  }
}

// Invalid UTF-8 is repaired first. A field with a comma, quote, CR or LF is quoted with inner
// quotes doubled, so a"b becomes "a""b".
std::string csvField(std::string_view s) {
  const std::string text = repairUtf8(s);
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

}  // namespace

Report buildReport(const ReportInput& input, const TextTable& texts) {
  // The project is mapped once, including the edited table, and every section reads that one
  // result.
  const ProjectPaths paths = ProjectPaths::in(input.folder);
  const ProjectMap pm = mapProject(paths, input.editing);
  Report report;
  report.title = texts.message(msg::kReportTitle);
  report.configuration = utf8String(input.folder.filename());
  report.pageFormat = texts.message(msg::kReportPage);
  // The map is kept in the report so reportHtml can draw the picture later without the project.
  report.map = pm.map;
  report.mapTexts = mapTexts(pm.map, texts);
  report.sections.push_back(identity(input, texts));
  report.sections.push_back(communication(pm.compiled, texts));
  report.sections.push_back(connections(pm, texts));
  report.sections.push_back(frames(pm.map, false, texts));
  report.sections.push_back(frames(pm.map, true, texts));
  report.sections.push_back(mapSection(pm.map, report.mapTexts, texts));
  report.sections.push_back(checks(input.folder, input.editing, pm, texts));
  report.sections.push_back(imageSection(pm.compiled, texts));
  // Either the signal sheet or the frame list fills csvRows, never both.
  if (!input.dbcs.empty())
    signalSheet(report, pm.map, input.dbcs, texts);
  else
    frameList(report, pm.map);
  return report;
}

std::string reportHtml(const Report& report) {
  std::string out;
  // Every text written below is markup-escaped, so translated strings and mnemonics cannot break
  // the page.
  out.reserve(256 * 1024);
  out += "<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n<title>";
  appendMarkupEscaped(out, report.title);
  out +=
      "</title>\n<style>\n"
      "body { font-family: sans-serif; font-size: 10pt; margin: 2em; color: #222; }\n"
      "h1 { font-size: 16pt; } h2 { font-size: 12pt; margin-top: 1.6em; border-bottom: 1px solid #999; }\n"
      "table { border-collapse: collapse; margin: 0.4em 0; }\n"
      "th, td { border: 1px solid #bbb; padding: 2px 6px; text-align: left; vertical-align: top; }\n"
      "th { background: #eee; } table.fields th { background: none; border: none; padding-right: 1.5em; }\n"
      "table.fields td { border: none; } svg { max-width: 100%; height: auto; }\n"
      "@media print { h2 { break-after: avoid; } tr { break-inside: avoid; } }\n"
      "</style>\n</head>\n<body>\n<h1>";
  appendMarkupEscaped(out, report.title);
  out += "</h1>\n";
  // Each section writes its heading, fields, paragraphs, map picture, table and notes, in that
  // order, each only when present.
  for (const ReportSection& s : report.sections) {
    if (!s.heading.empty()) {
      out += "<h2>";
      appendMarkupEscaped(out, s.heading);
      out += "</h2>\n";
    }
    if (!s.fields.empty()) {
      out += "<table class=\"fields\">\n";
      for (const auto& [label, value] : s.fields) {
        out += "<tr><th>";
        appendMarkupEscaped(out, label);
        out += "</th><td>";
        appendMarkupEscaped(out, value);
        out += "</td></tr>\n";
      }
      out += "</table>\n";
    }
    for (const std::string& p : s.paragraphs) {
      out += "<p>";
      appendMarkupEscaped(out, p);
      out += "</p>\n";
    }
    // The picture is drawn again from the map and its prepared texts each time HTML is made.
    if (s.mapPicture) out += mapPictureSvg(drawMapPicture(report.map, report.mapTexts));
    if (s.table && !s.table->rows.empty()) {
      out += "<table>\n<tr>";
      for (const std::string& h : s.table->headers) {
        out += "<th>";
        appendMarkupEscaped(out, h);
        out += "</th>";
      }
      out += "</tr>\n";
      for (const auto& row : s.table->rows) {
        out += "<tr>";
        for (const std::string& cell : row) {
          out += "<td>";
          appendMarkupEscaped(out, cell);
          out += "</td>";
        }
        out += "</tr>\n";
      }
      out += "</table>\n";
    }
    for (const std::string& n : s.notes) {
      out += "<p>";
      appendMarkupEscaped(out, n);
      out += "</p>\n";
    }
  }
  out += "</body>\n</html>\n";
  return out;
}

std::string reportCsv(const Report& report) {
  // Lines end in CRLF, the header included.
  std::string out(kReportCsvHeader);
  out += "\r\n";
  for (const auto& row : report.csvRows) {
    for (size_t i = 0; i < row.size(); ++i) {
      if (i > 0) out += ',';
      out += csvField(row[i]);
    }
    out += "\r\n";
  }
  return out;
}

std::string todayText() {
  // localtime_s and localtime_r fill the caller's struct instead of shared static storage; 16
  // bytes hold the 10-character date.
  const std::time_t now = std::time(nullptr);
  std::tm local{};
#ifdef _WIN32
  localtime_s(&local, &now);
#else
  localtime_r(&now, &local);
#endif
  char s[16];
  std::strftime(s, sizeof s, "%Y-%m-%d", &local);
  return s;
}

}  // namespace konfex

/*
 * Registers the "report" subcommand and returns a Runner that produces the commissioning report.
 * When run, the Runner checks the folder and options and reads each --dbc file into a signal
 * sheet. It then builds a Report from the folder and those sheets and writes it as HTML, CSV or,
 * when built with KONFEX_REPORT_PDF, PDF, to a file or to stdout. The options sit in a shared_ptr
 * held both by the CLI11 parser, which fills them, and by the returned lambda, which reads them
 * after parsing.
 */
#include "report_command.h"

#include <memory>
#include <ostream>
#include <system_error>
#include <vector>

#include "core/app/app_state.h"
#include "core/app/settings.h"
#include "core/candb/canopen.h"
#include "core/candb/dbc.h"
#include "core/io/files.h"
#include "core/io/text.h"
#include "core/lang/messages.h"
#include "core/report/report.h"
#ifdef KONFEX_REPORT_PDF
#include "gui/map/report_pdf.h"
#endif

namespace konfex::cli {

namespace fs = std::filesystem;

namespace {

struct Options {
  std::string folder;
  std::string format = "html";
  std::string output;
  std::vector<std::string> dbcs;
  // Stays empty unless --node is given; CLI::Range limits it to 1 through 127.
  std::optional<int> node;
};

}  // namespace

Runner reportCommand(CLI::App& app) {
  // Shared ownership keeps the options alive after this function returns, for as long as the
  // Runner exists.
  auto o = std::make_shared<Options>();
  CLI::App* sub = app.add_subcommand(
      "report", "Write the commissioning report: parameters, connections, frames, data map, checks, image");
  sub->add_option("CONFIG_DIR", o->folder, "The configuration folder")->required();
  sub->add_option("--format", o->format, "html (default), pdf, or csv (the signal sheet, else the frame list)")
      ->check(CLI::IsMember({"html", "pdf", "csv"}));
  sub->add_option("--output", o->output, "Write to FILE (default CONFIG_DIR/report.FORMAT; - for stdout)")
      ->type_name("FILE");
  sub->add_option("--dbc", o->dbcs,
                  "Add the signal sheet of the frames this CAN database (or CANopen EDS/DCF file) describes (repeat "
                  "for several; for a frame that several describe, the first one counts)")
      ->type_name("FILE")
      ->expected(1)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  sub->add_option("--node", o->node, "The node ID of a CANopen file given to --dbc (default: the DCF's)")
      ->type_name("N")
      ->check(CLI::Range(1, 127));
  return [o](const Context& c) {
    std::error_code ec;
    const fs::path folder = utf8Path(o->folder);
    // The error_code overload turns a filesystem error into the "no such configuration folder"
    // usage error instead of an exception.
    if (!fs::is_directory(folder, ec)) throw UsageError("no such configuration folder: " + o->folder);
#ifndef KONFEX_REPORT_PDF
    if (o->format == "pdf") throw UsageError("this konfex-cli was built without Qt and cannot write PDF");
#endif
    const TextTable texts = programTexts(c);
    std::vector<DbcFile> dbcs;
    dbcs.reserve(o->dbcs.size());  // the report points into it
    for (const std::string& name : o->dbcs) {
      if (!fs::is_regular_file(utf8Path(name), ec)) throw UsageError("no such file: " + name);
      DbcFile dbc = readSignalFile(utf8Path(name), o->node);
      // Warnings from a signal file are reported but do not stop the report.
      for (const Note& note : dbc.warnings) complain(c, name + ": " + noteText(note, texts));
      // Not a CAN database at all: an empty sheet would hide that.
      if (dbc.messages.empty()) throw UsageError(texts.message(msg::kDbcNoMessages, {name}));
      dbcs.push_back(std::move(dbc));
    }
    // "CONFIG_DIR/." and "CONFIG_DIR/" name the folder too: the report prints its name.
    fs::path named = fs::absolute(folder, ec).lexically_normal();
    // For example, "/cfg/." normalizes to "/cfg/", whose filename is empty, so the parent "/cfg"
    // is used as the folder name.
    if (named.filename().empty()) named = named.parent_path();
    ReportInput input{named, todayText(), {}, nullptr};
    // Each entry pairs the address of dbcs[i] with the bare file name of o->dbcs[i]. The indices
    // line up because every name either adds one sheet or throws. dbcs must outlive report.
    for (size_t i = 0; i < dbcs.size(); ++i)
      input.dbcs.push_back({&dbcs[i], utf8String(utf8Path(o->dbcs[i]).filename())});
    const Report report = buildReport(input, texts);

    std::string bytes;
    // For "pdf" bytes stays empty here; PDF bytes are produced only on the stdout path or by
    // writeReportPdf.
    if (o->format == "html") bytes = reportHtml(report);
    if (o->format == "csv") bytes = reportCsv(report);
    if (o->output == "-") {
#ifdef KONFEX_REPORT_PDF
      if (o->format == "pdf") bytes = reportPdf(report);
#endif
      c.out << bytes;
      return 0;
    }
    // Without --output the file goes into the folder, for example CONFIG_DIR/report.csv for
    // --format csv.
    const fs::path output = o->output.empty() ? folder / ("report." + o->format) : utf8Path(o->output);
#ifdef KONFEX_REPORT_PDF
    if (o->format == "pdf") writeReportPdf(report, output);
#endif
    // HTML and CSV go through writeFileAtomically; PDF is written only by writeReportPdf.
    if (o->format != "pdf") writeFileAtomically(output, bytes);
    c.out << "report written: " << utf8String(output) << "\n";
    return 0;
  };
}

}  // namespace konfex::cli

/*
 * Builds konfex-cli's command line with CLI11 and runs the one subcommand given. runCli calls each
 * Command in kCommands, which adds its subcommand and options and returns a Runner. Each Runner's
 * closure shares its option struct with CLI11 through a shared_ptr, so the parsed values are in
 * place when it runs. After parsing, the runner of the parsed subcommand gets a Context holding
 * the program folder and the two streams. Its exceptions become exit codes: UsageError gives 2,
 * and Failure or FileError gives 1. The shared JSON printers, printJson and JsonObjectStream, are
 * defined here so every command formats JSON alike.
 */
#include "cli.h"

#include <algorithm>
#include <memory>
#include <ostream>
#include <system_error>

#include "bus_commands.h"
#include "canopen_command.h"
#include "cli_command.h"
#include "cli_json.h"
#include "core/app/app_state.h"
#include "core/app/product.h"
#include "core/app/settings.h"
#include "core/editors/eds.h"
#include "core/enip/eds_library.h"
#include "core/image/bank_image.h"
#include "core/image/image_dump.h"
#include "core/io/files.h"
#include "core/io/format.h"
#include "core/io/text.h"
#include "core/lang/text_ids.h"
#include "core/lang/text_table.h"
#include "dbc_command.h"
#include "diff_command.h"
#include "eds_library_command.h"
#include "enip_command.h"
#include "project_commands.h"
#include "report_command.h"

namespace konfex {

namespace fs = std::filesystem;

namespace cli {

void printJson(std::ostream& out, const Json& value) {
  out << value.dump(2, ' ', false, Json::error_handler_t::replace) << "\n";
}

// The object opens at construction, so the calls must follow the order beginArray, item…,
// endArray, repeated per array, then finish, which alone closes it.
JsonObjectStream::JsonObjectStream(std::ostream& out) : out_(out) {
  out_ << "{";
}

void JsonObjectStream::beginArray(std::string_view key) {
  // firstMember_ decides whether a comma comes before the key; the key goes through Json so its
  // quoting and escaping match printJson.
  out_ << (firstMember_ ? "\n  " : ",\n  ") << Json(key).dump() << ": [";
  firstMember_ = false;
  // Reset per array so the new array's first item gets no leading comma.
  firstItem_ = true;
}

void JsonObjectStream::item(const Json& value) {
  out_ << (firstItem_ ? "\n    " : ",\n    ");
  firstItem_ = false;
  // The item two levels in: every line after its first moves right by four.
  const std::string text = value.dump(2, ' ', false, Json::error_handler_t::replace);
  size_t from = 0;
  // Writes each piece of the dump through its line end, then four spaces. For {"a": 1}, dumped as
  // "{\n  \"a\": 1\n}", the inner line ends up six spaces in and the closing brace four, as
  // printJson would place an item two levels deep.
  for (size_t end = text.find('\n'); end != std::string::npos; from = end + 1, end = text.find('\n', from))
    out_ << std::string_view(text).substr(from, end + 1 - from) << "    ";
  // The last line has no line end after it, so it gets no extra indent.
  out_ << std::string_view(text).substr(from);
}

void JsonObjectStream::endArray() {
  // An array with no items stays "[]" on the key's line, which is how nlohmann prints an empty
  // array.
  out_ << (firstItem_ ? "]" : "\n  ]");
}

void JsonObjectStream::finish() {
  // With no arrays the output is "{}" and a line end, matching printJson of an empty object.
  out_ << (firstMember_ ? "}\n" : "\n}\n");
}

void complain(const Context& context, const std::string& text) {
  context.err << "konfex-cli: " << text << "\n";
}

namespace {

std::string firstLine(const std::string& text) {
  // With no line end, find gives npos and substr returns the whole text.
  return text.substr(0, text.find('\n'));
}

// Where the usage is, after a mistake on the command line.
std::string helpPointer(const std::string& program, const std::string& command) {
  // With an empty command the hint names only the program, e.g. "Run 'konfex-cli --help' to see
  // how it is used."
  return "Run '" + program + (command.empty() ? "" : " " + command) + " --help' to see how it is used.\n";
}

}  // namespace

// Reads the settings file in the program folder's working folders for the chosen language and
// loads that language's texts over a default table.
TextTable programTexts(const Context& context) {
  TextTable texts;
  const WorkingFolders folders = WorkingFolders::at(context.programFolder);
  loadLanguage(texts, folders.language, readSettings(folders.settingsFile).language);
  return texts;
}

namespace {

fs::path existingFolder(const std::string& text, const char* what) {
  std::error_code ec;
  // The error_code overload keeps a missing or unreadable path from throwing filesystem_error.
  // Either case becomes a UsageError, which runCli turns into exit 2.
  if (!fs::is_directory(utf8Path(text), ec)) throw UsageError(std::string("no such ") + what + ": " + text);
  return utf8Path(text);
}

fs::path existingFile(const std::string& text) {
  std::error_code ec;
  // Only regular files pass: a folder or a missing path is a UsageError.
  if (!fs::is_regular_file(utf8Path(text), ec)) throw UsageError("no such file: " + text);
  return utf8Path(text);
}

Runner compileCommand(CLI::App& app) {
  struct Options {
    std::string folder;
    std::string output;
  };
  // Shared by the option bindings and the runner: CLI11 writes the parsed values into *o during
  // parse, after this function has already returned.
  auto o = std::make_shared<Options>();
  CLI::App* sub = app.add_subcommand("compile", "Compile the configuration image (default CONFIG_DIR/bin/bank.bin)");
  sub->add_option("CONFIG_DIR", o->folder, "The configuration folder")->required();
  sub->add_option("--output", o->output, "Write the image to FILE instead")->type_name("FILE");
  return [o](const Context& c) {
    const ProjectPaths paths = ProjectPaths::in(existingFolder(o->folder, "configuration folder"));
    // With no --output the image goes to the configuration's bank image path.
    const fs::path output = o->output.empty() ? paths.bankImage : utf8Path(o->output);
    const CompileResult r = compileImage(paths);
    // The image is written only after compileImage has returned a result.
    writeImage(output, r.image);
    c.out << "compiled " << utf8String(output) << ": " << kImageSize << " bytes, " << r.frameRecords
          << " frame records, " << r.connectionRecords << " connection records, input " << r.inputTotal
          << " bytes, output " << r.outputTotal << " bytes, checksum " << r.checksum << " (" << hex32(r.checksum)
          << "), ignored rows: " << r.ignoredConnectionRows << " connection, " << r.ignoredFrameRows << " frame\n";
    return 0;
  };
}

Runner dumpCommand(CLI::App& app) {
  struct Options {
    std::string file;
    bool json = false;
  };
  auto o = std::make_shared<Options>();
  CLI::App* sub = app.add_subcommand("dump", "Decode a configuration image: parameter block, connections, frames");
  sub->add_option("FILE", o->file, "The image file")->required();
  sub->add_flag("--json", o->json, "Print JSON");
  return [o](const Context& c) {
    const std::string bytes = readFile(existingFile(o->file));
    const DecodedImage image =
        decodeImage(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
    if (o->json)
      printJson(c.out, imageJson(image));
    else
      c.out << formatDumpText(image);
    // At most one problem is reported: a wrong size hides a checksum mismatch.
    if (!image.sizeMatches())
      complain(c, o->file + " is " + std::to_string(image.size) + " bytes long, not " + std::to_string(kImageSize));
    else if (!image.checksumMatches())
      complain(c, o->file + " has a wrong parameter block checksum");
    // The decode is printed either way; only an image that is not intact gives exit 1.
    return image.intact() ? 0 : 1;
  };
}

Runner textsCommand(CLI::App& app) {
  struct Options {
    std::string language;
    std::string file;
    bool json = false;
  };
  auto o = std::make_shared<Options>();
  CLI::App* sub = app.add_subcommand("texts", "Print the effective text table as a language file or JSON");
  CLI::Option* language =
      sub->add_option("--language", o->language, "A language of the LANGUAGE folder")->type_name("NAME");
  CLI::Option* file = sub->add_option("--file", o->file, "A language file")->type_name("PATH");
  // --language and --file exclude each other. With neither, the table keeps its built-in texts.
  language->excludes(file);
  sub->add_flag("--json", o->json, "Print JSON");
  return [o, language, file](const Context& c) {
    TextTable table;
    // count() tells whether the option was given at all, independent of its value.
    if (language->count() > 0) {
      const std::string used = loadLanguage(table, WorkingFolders::at(c.programFolder).language, o->language);
      // loadLanguage returns the language it actually used. A different one means that language
      // had no file; the run warns and still exits 0.
      if (used != o->language) complain(c, "no language file for \"" + o->language + "\", using English");
    } else if (file->count() > 0) {
      // A language file that cannot be applied ends the run with exit 1.
      if (!table.applyLanguageFile(existingFile(o->file))) throw Failure("cannot read " + o->file);
    }
    if (o->json)
      printJson(c.out, textsJson(table));
    else
      c.out << table.toLanguageFile();
    return 0;
  };
}

std::string sizeText(const TextTable& texts, const EdsSize& size) {
  // A known size prints as its number, e.g. "8". An unknown one prints as "unknown (" followed by
  // the problem text and ")".
  return size.bytes ? std::to_string(*size.bytes) : "unknown (" + edsSizeProblemText(texts, size) + ")";
}

void printEds(std::ostream& out, const std::vector<ConnData>& list, const std::vector<EdsConnectionSizes>& sizes) {
  const TextTable texts;  // the selection grid's English headers
  for (size_t n = 0; n < list.size(); ++n) {
    const ConnData& conn = list[n];
    const auto cells = edsGridTexts(conn);
    // cells[0] is the entry's heading line. Cells 1 onward are labelled with the grid header texts
    // at kEdsFirstHeader + i.
    out << cells[0] << "\n";
    for (int i = 1; i < kEdsGridColumns; ++i)
      out << "  " << texts[txt::kEdsFirstHeader + i] << ": " << cells[static_cast<size_t>(i)] << "\n";
    const EdsRawFields& raw = conn.raw;
    out << "  raw keyword: " << raw.keyword << "\n"
        << "  raw field 1 (trigger and transport): " << raw.triggerTransport << "\n"
        << "  raw field 2 (connection parameters): " << raw.connectionParameters << "\n"
        << "  raw fields 3 to 12 (rates, sizes, formats):";
    // The fields are joined by " | ", with a single space before the first.
    for (size_t i = 0; i < raw.rateSizeFormat.size(); ++i) out << (i ? " | " : " ") << raw.rateSizeFormat[i];
    out << "\n  raw field 15 (path): " << raw.path << "\n  path bytes:";
    // A path with no bytes leaves the line without a trailing space.
    if (!raw.pathBytes.empty()) out << ' ' << hexBytes(raw.pathBytes, " ");
    // sizes is indexed like list, so it needs one entry per connection; edsCommand builds it that
    // way.
    out << "\n  data bytes O > T: " << sizeText(texts, sizes[n].ot)
        << "\n  data bytes T > O: " << sizeText(texts, sizes[n].to) << "\n";
  }
}

Runner edsCommand(CLI::App& app) {
  struct Options {
    std::string file;
    bool json = false;
  };
  auto o = std::make_shared<Options>();
  CLI::App* sub = app.add_subcommand(
      "eds", "List the connections of an EDS file as the import would, with the raw fields of each entry");
  sub->add_option("FILE", o->file, "The EDS file")->required();
  sub->add_flag("--json", o->json, "Print JSON: one object per connection");
  return [o](const Context& c) {
    const fs::path file = existingFile(o->file);
    const std::vector<ConnData> list = readEdsFile(file);
    // The sizes come from [Assembly] and [Params]; a file too large or unreadable for them leaves them unknown.
    const EdsSections sections = readEdsDescription(file, false).sections;
    std::vector<EdsConnectionSizes> sizes;
    for (const ConnData& conn : list) sizes.push_back(edsConnectionSizes(sections, conn));
    if (o->json)
      printJson(c.out, edsJson(list, sizes));
    else
      printEds(c.out, list, sizes);
    // The listing is printed even when empty. No connections means exit 1 with the program's own
    // text for that case.
    if (!list.empty()) return 0;
    complain(c, programTexts(c)[txt::kEdsNoConnection]);
    return 1;
  };
}

Runner checkCommand(CLI::App& app) {
  auto o = std::make_shared<CheckOptions>();
  // The folder text is kept apart from CheckOptions because its folder field is a path, set only
  // after existingFolder has checked the text.
  auto folder = std::make_shared<std::string>();
  CLI::App* sub = app.add_subcommand("check", "Run the editors' OK validation on a configuration's files");
  sub->add_option("CONFIG_DIR", *folder, "The configuration folder")->required();
  sub->add_flag("--json", o->json, "Print JSON");
  sub->add_flag("--write", o->write, "Rewrite each file that passes as its dialog's OK would");
  return [o, folder](const Context& c) {
    o->folder = existingFolder(*folder, "configuration folder");
    // checkConfiguration's return value is the exit code.
    return checkConfiguration(*o, programTexts(c), c.out, c.err);
  };
}

Runner mapCommand(CLI::App& app) {
  struct Options {
    std::string folder;
    bool json = false;
  };
  auto o = std::make_shared<Options>();
  CLI::App* sub = app.add_subcommand("map", "Show the data array as the compiled image uses it");
  sub->add_option("CONFIG_DIR", o->folder, "The configuration folder")->required();
  sub->add_flag("--json", o->json, "Print JSON");
  return [o](const Context& c) {
    // mapConfiguration's return value is the exit code.
    return mapConfiguration(existingFolder(o->folder, "configuration folder"), o->json, c.out, c.err);
  };
}

// Every command, in the order --help lists them.
constexpr Command kCommands[] = {
    compileCommand, dumpCommand, textsCommand,  edsCommand, edsLibraryCommand, checkCommand,
    mapCommand,     diffCommand, reportCommand, dbcCommand, canOpenCommand,    enipCommand,
#ifdef KONFEX_WITH_BUS
    monitorCommand, sendCommand,
#endif
};

std::string versionText() {
  // KONFEX_BUILD_VERSION must expand to a string literal, joined to the text by adjacent-literal
  // concatenation.
  return "konfex-cli " + std::string(kProgramVersion) + " (build " KONFEX_BUILD_VERSION ")";
}

}  // namespace

}  // namespace cli

int runCli(const std::vector<std::string>& args, const fs::path& programFolder, std::ostream& out, std::ostream& err) {
  using namespace cli;
  CLI::App app("Konfex without a window: compile, decode and inspect configurations.", "konfex-cli");
  auto formatter = std::make_shared<CLI::Formatter>();
  formatter->label("Usage", "usage");
  formatter->label("SUBCOMMAND", "COMMAND");
  formatter->label("SUBCOMMANDS", "COMMANDS");
  app.formatter(formatter);
  // CLI11 signals --version by throwing CallForVersion, whose what() is this text; it is caught
  // below.
  app.set_version_flag("--version", versionText());
  // Exactly one subcommand: none, or a second one, is a parse error and gives exit 2.
  app.require_subcommand(1);

  std::vector<std::pair<CLI::App*, Runner>> commands;
  for (const Command add : kCommands) {
    Runner run = add(app);
    // Each Command must add exactly one subcommand. The one it added is then last in the app's
    // list, and it is paired with its runner so the parsed one can be found after parsing.
    commands.emplace_back(app.get_subcommands([](CLI::App*) { return true; }).back(), std::move(run));
  }

  const Context context{programFolder, out, err};
  // "help" alone, as earlier versions took it.
  std::vector<std::string> reversed = args.size() == 1 && args[0] == "help" ? std::vector<std::string>{"--help"} : args;
  // CLI11's parse of a string vector consumes arguments from the back, so they are passed in
  // reverse.
  std::reverse(reversed.begin(), reversed.end());
  try {
    app.parse(reversed);
  } catch (const CLI::CallForHelp&) {
    // Help and version output go to stdout with exit 0.
    out << app.help();
    return 0;
  } catch (const CLI::CallForAllHelp&) {
    out << app.help("", CLI::AppFormatMode::All);
    return 0;
  } catch (const CLI::CallForVersion& e) {
    out << e.what() << "\n";
    return 0;
  } catch (const CLI::ParseError& e) {
    // One line for the mistake and where to read more; the whole usage would bury the line.
    std::string command;
    // Finds the subcommand that was parsed before the error, if any, so the hint names that
    // command's own --help.
    for (const auto& [sub, run] : commands)
      if (sub->parsed()) command = sub->get_name();
    complain(context, firstLine(e.what()));
    err << helpPointer(app.get_name(), command);
    return 2;
  }

  for (const auto& [sub, run] : commands) {
    // require_subcommand(1) means at most one entry is parsed, so the first match returns.
    if (!sub->parsed()) continue;
    try {
      // Exceptions other than these three propagate out of runCli.
      return run(context);
    } catch (const UsageError& e) {
      complain(context, firstLine(e.what()));
      err << helpPointer(app.get_name(), sub->get_name());
      return 2;
    } catch (const Failure& e) {
      complain(context, e.what());
      return 1;
    } catch (const FileError& e) {
      complain(context, e.what());
      return 1;
    }
  }
  return 2;  // unreachable: one command is required
}

}  // namespace konfex

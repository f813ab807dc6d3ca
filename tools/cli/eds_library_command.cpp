/*
 * Lists the EDS library in the program folder, or copies the named EDS files into it, printing
 * text or JSON. Both paths first load the text table in the language chosen in the settings file,
 * because skip reasons and add results are worded through it. Adding checks that every named file
 * exists before copying any, then adds them one at a time and reports each outcome. A failed add
 * sets exit code 1 but does not stop the later files. Listing reports each skipped file through
 * complain, then prints the indexed files.
 */
#include "eds_library_command.h"

#include <memory>
#include <ostream>
#include <system_error>

#include "core/app/app_state.h"
#include "core/app/settings.h"
#include "core/enip/eds_library.h"
#include "core/io/text.h"
#include "core/lang/text_table.h"

namespace konfex::cli {

namespace fs = std::filesystem;

namespace {

// A missing identity number becomes JSON null rather than 0, so a reader can tell an absent field
// from a real zero.
Json optionalNumber(const std::optional<uint32_t>& value) {
  return value ? Json(*value) : Json(nullptr);
}

Json libraryJson(const EdsLibrary& library, const TextTable& texts) {
  Json files = Json::array();
  for (const EdsLibraryFile& f : library.files) {
    const EdsDevice& d = f.device;
    files.push_back({{"file", f.name},
                     {"vendCode", optionalNumber(d.vendCode)},
                     {"vendName", d.vendName},
                     {"prodType", optionalNumber(d.prodType)},
                     {"prodCode", optionalNumber(d.prodCode)},
                     {"majRev", optionalNumber(d.majRev)},
                     {"minRev", optionalNumber(d.minRev)},
                     {"prodName", d.prodName}});
  }
  Json skipped = Json::array();
  for (const EdsLibrarySkip& s : library.skipped)
    skipped.push_back({{"file", s.name}, {"reason", edsSkipText(texts, s)}});
  return {{"folder", utf8String(library.folder)}, {"files", files}, {"skipped", skipped}};
}

// Same rule for text: a missing number prints as "?", so a revision with neither part reads "?.?".
std::string numberText(const std::optional<uint32_t>& value) {
  return value ? std::to_string(*value) : std::string("?");
}

void printLibrary(std::ostream& out, const EdsLibrary& library) {
  out << "EDS library: " << utf8String(library.folder) << " (" << library.files.size() << " files)\n";
  for (const EdsLibraryFile& f : library.files) {
    const EdsDevice& d = f.device;
    out << f.name << "\n  vendor " << numberText(d.vendCode) << " " << d.vendName << ", product code "
        << numberText(d.prodCode) << ", type " << numberText(d.prodType) << ", revision " << numberText(d.majRev) << "."
        << numberText(d.minRev) << ": " << d.prodName << "\n";
  }
}

// Failed breaks out of the switch to share the final return. That return also covers any value the
// switch does not name.
const char* outcomeKey(EdsAddOutcome outcome) {
  switch (outcome) {
    case EdsAddOutcome::Added: return "added";
    case EdsAddOutcome::AlreadyThere: return "already";
    case EdsAddOutcome::Failed: break;
  }
  return "failed";
}

}  // namespace

Runner edsLibraryCommand(CLI::App& app) {
  struct Options {
    std::vector<std::string> files;
    bool json = false;
  };
  auto o = std::make_shared<Options>();
  CLI::App* sub = app.add_subcommand("eds-library",
                                     "List the EDS library (the program folder's EDS folder) or add EDS files to it");
  sub->add_flag("--json", o->json, "Print JSON");
  CLI::App* list = sub->add_subcommand("list", "List the indexed files and the files skipped (the default)");
  CLI::App* add = sub->add_subcommand("add", "Copy EDS files into the library");
  add->add_option("FILE", o->files, "The EDS files")->required();
  // With fallthrough, --json given after list or add still reaches the parent's flag.
  // require_subcommand(0, 1) makes list optional, so a bare eds-library lists.
  list->fallthrough();
  add->fallthrough();
  sub->require_subcommand(0, 1);
  return [o, add](const Context& c) {
    TextTable texts;
    const WorkingFolders folders = WorkingFolders::at(c.programFolder);
    loadLanguage(texts, folders.language, readSettings(folders.settingsFile).language);
    const fs::path folder = edsLibraryFolder(c.programFolder);
    // Only add is tested. Everything else, whether list was given or not, takes the listing path.
    if (add->parsed()) {
      std::vector<fs::path> paths;
      for (const std::string& f : o->files) {
        std::error_code ec;
        // Every file is checked before the copy loop, so one missing name aborts the command
        // before anything is added.
        if (!fs::is_regular_file(utf8Path(f), ec)) throw UsageError("no such file: " + f);
        paths.push_back(utf8Path(f));
      }
      int code = 0;
      Json results = Json::array();
      for (size_t i = 0; i < paths.size(); ++i) {
        const EdsAddResult r = addToEdsLibrary(folder, paths[i]);
        const std::string text = edsAddText(texts, o->files[i], r);
        // code stays 1 once any file fails, while the remaining files are still tried.
        if (r.outcome == EdsAddOutcome::Failed) code = 1;
        if (o->json) {
          Json item = {{"file", o->files[i]}, {"outcome", outcomeKey(r.outcome)}};
          item["name"] = r.outcome == EdsAddOutcome::Failed ? Json(nullptr) : Json(r.name);
          // identity is false for a failed add and for a file added without an identity.
          item["identity"] = r.outcome != EdsAddOutcome::Failed && !r.noIdentity;
          item["message"] = text;
          results.push_back(std::move(item));
        } else if (r.outcome == EdsAddOutcome::Failed) {
          complain(c, text);
        } else {
          c.out << text << "\n";
        }
      }
      if (o->json) printJson(c.out, results);
      return code;
    }
    const EdsLibrary library = loadEdsLibrary(folder);
    // Skips go through complain in both modes. The text listing below shows only indexed files,
    // while JSON also repeats the skips under "skipped".
    for (const EdsLibrarySkip& s : library.skipped) complain(c, "skipped: " + edsSkipText(texts, s));
    if (o->json)
      printJson(c.out, libraryJson(library, texts));
    else
      printLibrary(c.out, library);
    return 0;
  };
}

}  // namespace konfex::cli

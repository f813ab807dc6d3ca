/*
 * Creates, checks, lists and finds the configuration folders under a PROJECTS folder. The
 * filesystem calls use their error_code forms, so failures come back as a CreateOutcome or a
 * shorter list. Names go through utf8Path and utf8String, so a listed name leads back to its own
 * folder.
 */
#include "core/store/configurations.h"

#include <algorithm>
#include <system_error>

#include "core/io/text.h"
#include "core/lang/text_ids.h"

namespace konfex {

namespace fs = std::filesystem;

bool isConfigurationName(const std::string& name) {
  // Both separators are refused on every platform, and so is a NUL byte, which keeps the name a
  // single path component: "a.b" passes, while "a/b" and ".." do not.
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
         name.find('\\') == std::string::npos && name.find('\0') == std::string::npos;
}

ProjectPaths ProjectPaths::in(const fs::path& folder) {
  // The initializer order must follow the member order of ProjectPaths: parGen, connections,
  // receiveFrames, sendFrames, bankImage.
  return {folder / "ParGen.xml", folder / "EtherNetIP_Master_Rules.xml", folder / "CAN_Rec_Frames.xml",
          folder / "CAN_Send_Frames.xml", folder / "bin" / "bank.bin"};
}

CreateOutcome createConfiguration(const fs::path& projectsFolder, const std::string& name) {
  if (name.empty()) return CreateOutcome::EmptyName;
  if (!isConfigurationName(name)) return CreateOutcome::NotValid;
  const fs::path folder = projectsFolder / utf8Path(name);
  std::error_code ec;
  // An error while testing counts as not a directory, and the creation below then decides the
  // outcome.
  if (fs::is_directory(folder, ec)) return CreateOutcome::AlreadyExists;
  // One level only: a missing PROJECTS folder, a file of that name or a refused name all fail here.
  if (!fs::create_directory(folder, ec) || ec) return CreateOutcome::NotValid;
  fs::create_directories(folder / "bin", ec);
  return CreateOutcome::Created;
}

int messageTextFor(CreateOutcome outcome) {
  switch (outcome) {
    case CreateOutcome::EmptyName: return txt::kNameEmpty;
    case CreateOutcome::AlreadyExists: return txt::kNameExists;
    case CreateOutcome::NotValid: return txt::kNameNotValid;
    case CreateOutcome::Created: break;
  }
  return -1;
}

std::vector<std::string> listConfigurations(const fs::path& projectsFolder) {
  std::vector<std::string> names;
  std::error_code ec;
  // A missing or unreadable PROJECTS folder, or an error part way through, ends the loop quietly
  // with the names gathered so far.
  for (fs::directory_iterator it(projectsFolder, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code typeError;
    // An entry whose type cannot be read counts as not a directory and is skipped.
    if (!it->is_directory(typeError)) continue;
    std::string name = utf8String(it->path().filename());
    if (name.empty() || name.front() == '.') continue;  // hidden
    names.push_back(std::move(name));
  }
  // Directory order is arbitrary on Linux; list the names as a user expects them.
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) { return lessNoCase(a, b); });
  return names;
}

int findConfiguration(const std::vector<std::string>& names, std::string_view name) {
  for (size_t i = 0; i < names.size(); ++i)
    if (names[i] == name) return static_cast<int>(i);
  // The second pass runs only when there is no exact match. With "Test" listed before "test", a
  // search for "test" therefore gets "test".
  for (size_t i = 0; i < names.size(); ++i)
    if (equalsNoCase(names[i], name)) return static_cast<int>(i);
  return -1;
}

}  // namespace konfex

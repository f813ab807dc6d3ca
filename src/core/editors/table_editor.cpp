/*
 * Gives every editor model one load and save path, and gives table editors their XML reading,
 * writing and warnings. load and loadText reset the model, then hand the text to the subclass's
 * read. A failure resets again and sets malformed_, which save consults to keep a backup before
 * its atomic write. TableEditor fills its grid from the children of the first top-level node, one
 * row each, and writes back only the rows up to the grid's extent. validate and warnings reuse
 * walkFaults and the grid's first dropped row.
 */
#include "core/editors/table_editor.h"

#include <system_error>

#include "core/editors/editors.h"
#include "core/io/files.h"
#include "core/io/text.h"
#include "core/io/xml.h"
#include "core/lang/messages.h"

namespace konfex {

namespace fs = std::filesystem;

LoadResult EditorModel::load(const fs::path& file) {
  reset();
  malformed_ = false;
  std::error_code ec;
  // Resetting first means a missing file leaves the defaults and returns Status::Missing. The
  // error_code keeps exists from throwing, so an error there counts as missing.
  if (file.empty() || !fs::exists(file, ec)) return {};
  std::string text;
  try {
    text = readFile(file);
  } catch (const FileError& e) {
    malformed_ = true;
    return {LoadResult::Status::Malformed, e.reason()};
  }
  return loadText(text, file);
}

LoadResult EditorModel::loadText(const std::string& xmlText, const fs::path& nameForErrors) {
  reset();
  malformed_ = false;
  try {
    read(xmlText, nameForErrors);
  } catch (const FileError& e) {
    // Whatever was read before the parser gave up is dropped: the dialog shows its defaults.
    reset();
    malformed_ = true;
    return {LoadResult::Status::Malformed, e.reason()};
  }
  return {LoadResult::Status::Loaded, {}};
}

void EditorModel::save(const fs::path& file) {
  const std::string xml = toXml();
  // The damaged file is the user's only copy of what it held: keep it before replacing it.
  std::error_code ec;
  // If the atomic write throws, malformed_ stays set, so a later save still keeps the backup.
  if (malformed_ && fs::exists(file, ec)) keepBackup(file);
  writeFileAtomically(file, xml);
  malformed_ = false;
}

void TableEditor::read(const std::string& xmlText, const fs::path& file) {
  pugi::xml_document doc;
  loadXmlText(doc, xmlText, file, XmlText::DropBlankTextKeepInstructions);
  // Rows are numbered from 1. Column 0 is never read here or written by toXml.
  int row = 1;
  fileRows_ = 0;
  for (const pugi::xml_node child : firstTopLevelNode(doc).children()) {
    ++fileRows_;
    if (row > grid_.rowCount()) continue;  // beyond the fixed size: counted for the warning, never shown
    for (int c = 1; c < grid_.columnCount(); ++c) {
      const ColumnLayout& col = grid_.column(c);
      // A fixed column ignores the file's attribute and always takes the layout's text.
      if (!col.fixed.empty()) {
        grid_.setCell(row, c, std::string(col.fixed));
        continue;
      }
      if (const auto text = attributeText(child, col.attribute)) {
        grid_.setCell(row, c, std::string(*text));
      } else if (col.missingRule == Missing::ZeroWhenOnTimerY) {
        // Looks at the OnTimer cell just loaded, which precedes this column.
        int onTimer = 0;
        // The last column before c whose attribute is OnTimer is used; 0 means there is none.
        for (int k = 1; k < c; ++k)
          if (std::string_view(grid_.column(k).attribute) == "OnTimer") onTimer = k;
        // An absent value gives "0" when that row's OnTimer cell is "Y", and an empty cell
        // otherwise.
        grid_.setCell(row, c, onTimer != 0 && grid_.cell(row, onTimer) == "Y" ? "0" : "");
      } else {
        grid_.setCell(row, c, std::string(col.missing));
      }
    }
    ++row;
  }
}

std::string TableEditor::toXml() const {
  pugi::xml_document doc;
  pugi::xml_node root = doc.append_child(layout().root);
  // The comment is appended to the document after the root, so it is written after the root
  // element.
  doc.append_child(pugi::node_comment).set_value(layout().versionComment);
  // Only rows up to the extent are written; the row after it holds an empty key, and any rows past
  // that are lost.
  const int rows = grid_.extent();
  for (int r = 1; r <= rows; ++r) {
    pugi::xml_node row = root.append_child("row");
    for (int c = 1; c < grid_.columnCount(); ++c) {
      const ColumnLayout& col = grid_.column(c);
      row.append_attribute(col.attribute)
          .set_value(col.fixed.empty() ? grid_.cell(r, c).c_str() : std::string(col.fixed).c_str());
    }
  }
  return xmlToString(doc);
}

std::optional<std::string> TableEditor::validate(const TextTable& texts) const {
  std::optional<std::string> first;
  // The sink keeps the message and returns false, so the walk stops at its first fault.
  walkFaults(texts, [&first](int, int, std::string message) {
    first = std::move(message);
    return false;
  });
  return first;
}

std::optional<std::string> TableEditor::dropQuestion(const TextTable& texts) const {
  const int row = grid_.firstDroppedRowWithData();
  // 0 means no row beyond the extent holds data.
  if (row == 0) return std::nullopt;
  // The row whose empty key ends the list, and the first row the user would miss.
  return texts.message(msg::kRowsWouldBeDropped, {std::to_string(grid_.extent() + 1), std::to_string(row)});
}

std::vector<std::string> TableEditor::warnings() const {
  std::vector<std::string> out;
  // For example, a 32-row table read from a 40-row file warns about rows 33 to 40.
  if (fileRows_ > grid_.rowCount())
    out.push_back("the file holds " + std::to_string(fileRows_) + " rows; rows " +
                  std::to_string(grid_.rowCount() + 1) + " to " + std::to_string(fileRows_) +
                  " lie beyond the table's " + std::to_string(grid_.rowCount()) + " rows and are not saved");
  if (const int row = grid_.firstDroppedRowWithData(); row != 0)
    out.push_back("row " + std::to_string(row) + " and the rows after it hold data but are not saved: row " +
                  std::to_string(grid_.extent() + 1) + " has an empty key");
  // Only rows up to the extent are checked, since only they are saved. Column 1 holds the Enable
  // text.
  for (int r = 1; r <= grid_.extent(); ++r) {
    const std::string& enable = grid_.cell(r, 1);
    const bool editor = editorSeesEnabled(enable);
    if (editor != compilerSeesEnabled(enable))
      out.push_back("row " + std::to_string(r) + ": Enable \"" + enable + "\" is " + (editor ? "enabled" : "disabled") +
                    " for the editor but " + (editor ? "disabled" : "enabled") + " for the image compiler");
  }
  return out;
}

std::vector<std::unique_ptr<EditorModel>> makeEditorModels() {
  std::vector<std::unique_ptr<EditorModel>> models;
  models.push_back(std::make_unique<ParGenModel>());
  models.push_back(std::make_unique<ConnectionsEditor>());
  models.push_back(std::make_unique<CanFramesEditor>(CanFramesEditor::Direction::Receive));
  models.push_back(std::make_unique<CanFramesEditor>(CanFramesEditor::Direction::Send));
  return models;
}

}  // namespace konfex

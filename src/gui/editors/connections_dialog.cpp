#include "gui/editors/connections_dialog.h"

#include <vector>

#include <QPushButton>

#include "core/editors/eds.h"
#include "core/enip/eds_library.h"
#include "core/io/text.h"
#include "core/lang/text_ids.h"
#include "gui/app/qt_text.h"
#include "gui/editors/eds_dialog.h"

namespace konfex {

namespace {

constexpr TableTexts kTexts{800, 801, 802, 803, 804, 805, 806, 807, 808, 809, 810, 811, 812, 813};

}  // namespace

ConnectionsDialog::ConnectionsDialog(QWidget* parent, AppState& state, const TextTable& texts, MessageBoxes& messages,
                                     const ItemLists& items, FilePicker* filePicker,
                                     std::function<EdsDialog&()> edsDialog)
    : TableDialog(parent, "TFEtherNetIP_Master_Access", "ACG", state, texts, messages, items,
                  std::make_unique<ConnectionsEditor>(), &ProjectPaths::connections, kTexts, QSize(1180, 337), false),
      filePicker_(filePicker),
      edsDialog_(std::move(edsDialog)) {
  importButton_ = addButton("Btn_Import_EDS");
  connect(importButton_, &QPushButton::clicked, this, &ConnectionsDialog::importEds);
  // Ten rows and their headers fit the client height without scrolling.
  gridView().setCompactRows();
  setLang();
}

void ConnectionsDialog::setLang() {
  TableDialog::setLang();
  importButton_->setText(toQ(texts_[txt::kImportEds]));
  importButton_->setToolTip(toQ(texts_[txt::kImportEdsHint]));
}

// Only the grid changes: the file is written when the user confirms the table with OK.
void ConnectionsDialog::importEds() {
  if (filePicker_ == nullptr) return;
  gridView().commitEdit();
  const std::filesystem::path library = edsLibraryFolder(state_.folders().program);
  const auto chosen = filePicker_->openFileIn(kEdsFilter, library);
  if (!chosen) return;
  EdsDialog& eds = edsDialog_();
  eds.setFileName(*chosen);
  eds.setLibraryFolder(library);
  if (eds.exec() != QDialog::Accepted) return;
  if (eds.keepInLibrary()) {
    const EdsAddResult kept = addToEdsLibrary(library, *chosen);
    if (kept.outcome == EdsAddOutcome::Failed)
      messages_.error(edsAddText(texts_, utf8String(chosen->filename()), kept));
  }

  Grid& grid = editor().grid();
  std::vector<EdsImportRow> rows;
  for (int r = 1; r <= grid.rowCount(); ++r)
    rows.push_back({grid.cell(r, ConnectionsEditor::kIpAddress), grid.cell(r, ConnectionsEditor::kInstanceTO)});
  const int target = edsImportTargetRow(rows);
  if (target == 0) return;
  const auto texts = eds.selectedTexts();
  RowWrite write{target, grid.copyRow(target)};
  for (const EdsImportCopy& copy : kEdsImportCopies)
    write.texts[static_cast<size_t>(copy.tableColumn - 1)] = texts[static_cast<size_t>(copy.selectionColumn)];
  writeRows({write}, importButton_->text());
}

}  // namespace konfex

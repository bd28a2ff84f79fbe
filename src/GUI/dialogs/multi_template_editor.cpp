/*
 * Keeps the template being edited as one ordered vector, _stat_ids, and redraws both the list
 * widget and the preview text from it after each change. The add, remove and move buttons alter
 * only this vector and set an unsaved status; the store is written when store_save runs. The
 * overrides connect the template base class to the storage functions, while load_content,
 * clear_content and restore_default replace the whole vector. The widgets must exist before the
 * first refresh, so the constructor fills them last.
 */
#include "GUI/dialogs/multi_template_editor.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

#include "GUI/widgets/searchable_stat_combo.h"
#include "HUD/hud_layout_schema.h"
#include "database/multi_template_storage.h"

namespace velmarn {

using ordered_json = nlohmann::ordered_json;

namespace {

QString qs(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

MultiTemplateEditor::MultiTemplateEditor(QWidget* parent)
    : TemplateEditorBase({QStringLiteral("Template multi"), QStringLiteral("Nuovo template multi"),
                          QStringLiteral("Duplica template multi"),
                          QStringLiteral("Nessun template/stat da salvare.")},
                         parent),
      _catalog(_build_stat_catalog()) {
  auto* outer = new QHBoxLayout(this);
  outer->setContentsMargins(4, 4, 4, 4);
  outer->addWidget(build_template_bar(), 0);

  auto* stats = new QVBoxLayout;
  stats->addWidget(new QLabel(QStringLiteral("Statistiche del template"), this));
  auto* hint = new QLabel(QStringLiteral("Aggiungi con il campo sotto • usa ↑/↓ per ordinare"), this);
  hint->setStyleSheet(QStringLiteral("color: #888; font-size: 9px;"));
  hint->setWordWrap(true);
  stats->addWidget(hint);
  m_list = new QListWidget(this);
  // The stretch of 1 hands all spare height of the column to the list, so the rows below keep
  // their natural size.
  stats->addWidget(m_list, 1);

  auto* add_line = new QHBoxLayout;
  m_choice = new SearchableStatCombo(this);
  // The statistic id travels as item data beside the visible text; _add_stat reads that data back
  // and so never has to parse a label.
  for (const auto& [id, label] : _catalog) m_choice->addItem(catalog_item_text(id, label), qs(id));
  add_line->addWidget(m_choice, 1);
  auto* add = new QPushButton(QStringLiteral("+"), this);
  connect(add, &QPushButton::clicked, this, &MultiTemplateEditor::_add_stat);
  add_line->addWidget(add);
  stats->addLayout(add_line);

  auto* order_line = new QHBoxLayout;
  auto* up = new QPushButton(QStringLiteral("↑"), this);
  auto* down = new QPushButton(QStringLiteral("↓"), this);
  auto* remove = new QPushButton(QStringLiteral("− Rimuovi"), this);
  // Row 0 is the top of the list, so "up" means an index one lower and "down" one higher.
  connect(up, &QPushButton::clicked, this, [this] { _move_stat(-1); });
  connect(down, &QPushButton::clicked, this, [this] { _move_stat(+1); });
  connect(remove, &QPushButton::clicked, this, &MultiTemplateEditor::_remove_stat);
  order_line->addWidget(up);
  order_line->addWidget(down);
  order_line->addStretch();
  order_line->addWidget(remove);
  stats->addLayout(order_line);
  outer->addLayout(stats, 1);

  auto* preview = new QVBoxLayout;
  preview->addWidget(new QLabel(QStringLiteral("Anteprima"), this));
  m_preview = new QLabel(this);
  // The popup's dark ground: light text on the window's own ground is unreadable.
  m_preview->setStyleSheet(QStringLiteral("color: #CCC; font-size: 11px; background-color: #2C2C2C; "
                                          "border: 1px solid #666; border-radius: 4px; padding: 8px;"));
  m_preview->setWordWrap(true);
  m_preview->setMinimumWidth(280);
  preview->addWidget(m_preview);
  preview->addStretch();
  outer->addLayout(preview, 1);

  // Runs only now because it writes to m_list and m_preview, both created above. It shows the
  // empty state first, then the stored templates are read.
  _refresh_stat_list();
  _load_templates();
}

std::string MultiTemplateEditor::_label_for(const std::string& stat_id) const {
  return stat_label_or_id(stat_id);
}

std::vector<TemplateEditorBase::ListedTemplate> MultiTemplateEditor::list_stored() {
  std::vector<ListedTemplate> out;
  for (const auto& item : list_multi_templates()) out.push_back({item.template_name, item.is_builtin});
  return out;
}

// Three answers are possible: no value when no template has this name, otherwise true or false for
// a built-in or user template. Callers must not read "no value" as "not built-in".
std::optional<bool> MultiTemplateEditor::stored_builtin(const std::string& name) {
  if (auto stored = get_multi_template(name)) return stored->is_builtin;
  return std::nullopt;
}

bool MultiTemplateEditor::store_rename(const std::string& old_name, const std::string& new_name) {
  return rename_multi_template(old_name, new_name);
}

bool MultiTemplateEditor::store_delete(const std::string& name) {
  return delete_multi_template(name);
}

// The vector turns into a JSON array of strings in the order shown, so ids a, b, c are saved as
// ["a","b","c"] and the order survives a reload.
void MultiTemplateEditor::store_save(const std::string& name) {
  save_multi_template(name, ordered_json(_stat_ids));
}

// A name without a stored record empties the list instead of leaving the ids of the template shown
// before, which a later save would write under the wrong name.
void MultiTemplateEditor::load_content(const std::string& name) {
  const auto stored = get_multi_template(name);
  _stat_ids = stored ? stored->stat_ids : std::vector<std::string>{};
  _refresh_stat_list();
}

void MultiTemplateEditor::clear_content() {
  _stat_ids.clear();
  _refresh_stat_list();
}

// Looks the name up among the shipped defaults and puts that list into the editor only; the store
// keeps its record until a save. A match must carry "stat_ids" as an array of strings. When
// nothing matches it returns false and leaves the current list as it was.
bool MultiTemplateEditor::restore_default(const std::string& name) {
  for (const auto& tmpl : get_default_multi_templates()) {
    if (tmpl.value("template_name", "") != name) continue;
    _stat_ids = tmpl["stat_ids"].get<std::vector<std::string>>();
    _refresh_stat_list();
    return true;
  }
  return false;
}

// Row i of the widget always stands for _stat_ids[i]; removing and moving use the row as an index
// into the vector, so each change to the vector has to end here.
void MultiTemplateEditor::_refresh_stat_list() {
  m_list->clear();
  for (const auto& id : _stat_ids) m_list->addItem(catalog_item_text(id, _label_for(id)));
  // Leaves no row current after a rebuild, so a second click on remove does nothing until the user
  // picks a row again.
  m_list->setCurrentRow(-1);
  _refresh_preview();
}

void MultiTemplateEditor::_refresh_preview() {
  if (_stat_ids.empty()) {
    m_preview->setText(QStringLiteral(
        "Aggiungi stat al template per vedere l'anteprima.\n\nAl click su una stat con questo "
        "popup, verra' mostrato un MultiStatPopup con una tabella di breakdown per ciascuna."));
    return;
  }
  QStringList lines{QStringLiteral("Al click mostrera':")};
  for (const auto& id : _stat_ids) {
    lines << QStringLiteral("  • ") + catalog_item_text(id, _label_for(id));
  }
  // The empty string becomes a blank line when the lines are joined, setting the closing remark
  // apart from the list.
  lines << QString() << QStringLiteral("Ciascuna con tabella posizione/percentuale/sample.");
  m_preview->setText(lines.join('\n'));
}

// Appends the chosen statistic at the end of the list. Without a chosen entry it returns silently
// and the status stays as it was.
void MultiTemplateEditor::_add_stat() {
  if (m_choice->currentIndex() < 0) return;
  const std::string id = m_choice->currentData().toString().toStdString();
  // An id already in the list is refused, so adding c to a, b, c changes nothing and does not mark
  // the template as changed.
  if (id.empty() || std::find(_stat_ids.begin(), _stat_ids.end(), id) != _stat_ids.end()) return;
  _stat_ids.push_back(id);
  _refresh_stat_list();
  set_status(QStringLiteral("Modifiche non salvate."));
}

void MultiTemplateEditor::_remove_stat() {
  const int row = m_list->currentRow();
  // With no current row Qt reports -1, which would make erase step before the start of the vector.
  if (row < 0 || row >= static_cast<int>(_stat_ids.size())) return;
  _stat_ids.erase(_stat_ids.begin() + row);
  _refresh_stat_list();
  set_status(QStringLiteral("Modifiche non salvate."));
}

// Swaps the current entry with its neighbour. With a, b, c, row 2 and delta -1, other is 1, the
// list becomes a, c, b and row 1 is current. At row 0 the same delta gives -1 and the call does
// nothing.
void MultiTemplateEditor::_move_stat(int delta) {
  const int row = m_list->currentRow();
  const int other = row + delta;
  const int count = static_cast<int>(_stat_ids.size());
  // Both indexes need the check: with no current row, row is -1 and a delta of +1 gives other = 0,
  // which looks valid by itself.
  if (row < 0 || row >= count || other < 0 || other >= count) return;
  std::swap(_stat_ids[row], _stat_ids[other]);
  _refresh_stat_list();
  // The refresh dropped the current row; setting it to the new place lets repeated clicks carry
  // the same statistic further.
  m_list->setCurrentRow(other);
  set_status(QStringLiteral("Modifiche non salvate."));
}

}  // namespace velmarn

/*
 * Edits HUD profiles, each a JSON array of rows with statistics held in _rows and shown in two
 * lists, their forms and a live preview. The forms are not bound to the data: _prev_row_idx and
 * _prev_stat_idx mark the entry they show, and the commit methods write a form back into that
 * entry. Commands that restructure _rows therefore clear the affected markers before they rebuild
 * the lists, or the old form would overwrite an entry that has moved. Edited rows reach storage
 * through _save_and_accept, while renaming, deleting and activating a profile act on storage at
 * once.
 */
#include "GUI/dialogs/hud_layout_dialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSplitter>
#include <QTabWidget>
#include <QVBoxLayout>
#include <exception>
#include <functional>

#include "GUI/dialogs/multi_template_editor.h"
#include "GUI/dialogs/popup_template_editor.h"
#include "GUI/message_boxes.h"
#include "GUI/widgets/searchable_stat_combo.h"
#include "HUD/hud_layout_schema.h"
#include "HUD/player_panel.h"
#include "config/logging_config.h"
#include "database/hud_layout_storage.h"
#include "database/multi_template_storage.h"
#include "database/popup_template_storage.h"
#include "shared/errors.h"

namespace velmarn {

using ordered_json = nlohmann::ordered_json;

// Pairs of stored value and shown label. The combo box is filled in this order, so the position
// index_of returns is also the combo index, and the first pair is what an unknown stored value
// falls back to.
const std::vector<std::pair<std::string, QString>> _VISIBILITY_LABELS = {
    {"always", QStringLiteral("Sempre")}, {"preflop", QStringLiteral("Preflop")},
    {"flop", QStringLiteral("Flop")},     {"turn", QStringLiteral("Turn")},
    {"river", QStringLiteral("River")}};

// The stored values are compared as literals elsewhere: "tile" and "multi" decide which form
// fields are enabled and which popup_config is written. Changing one here means changing those
// tests too.
const std::vector<std::pair<std::string, QString>> _POPUP_LABELS = {
    {"single", QStringLiteral("Singolo (StatPopup)")},
    {"multi", QStringLiteral("Multiplo (MultiStatPopup)")},
    {"dimensional", QStringLiteral("Dimensionale (5-tab)")},
    {"tile", QStringLiteral("Tile (popup custom)")}};

namespace {

auto& log() {
  static auto logger = get_logger("GUI.hud_layout_dialog");
  return logger;
}

QString qs(const std::string& text) { return QString::fromStdString(text); }
QString error_text(const std::exception& e) { return QString::fromUtf8(e.what()); }

// A map entry as text, "?" when missing or empty.
QString text_or_mark(const ordered_json& map, const char* key) {
  if (!map.is_object() || !map.contains(key)) return QStringLiteral("?");
  const std::string text = json_to_text(map[key]);
  return text.empty() ? QStringLiteral("?") : qs(text);
}

QString label_of(const std::vector<std::pair<std::string, QString>>& labels,
                 const std::string& value) {
  for (const auto& [v, label] : labels) {
    if (v == value) return label;
  }
  return QStringLiteral("?");
}

int index_of(const std::vector<std::pair<std::string, QString>>& labels, const std::string& value) {
  for (std::size_t i = 0; i < labels.size(); ++i) {
    if (labels[i].first == value) return static_cast<int>(i);
  }
  return -1;
}

// Gives a text such as "Label  [Flop, 3 stat]". value() raises on JSON that is not an object,
// hence the is_object tests; a malformed row is listed as "?  [?, 0 stat]" instead of breaking the
// list.
QString row_item_text(const ordered_json& row) {
  const std::string visibility = row.is_object() ? json_to_text(row.value("visibility", ordered_json()))
                                                 : std::string();
  const auto stats = row.is_object() ? row.value("stats", ordered_json::array()) : ordered_json();
  return QStringLiteral("%1  [%2, %3 stat]")
      .arg(text_or_mark(row, "label"), label_of(_VISIBILITY_LABELS, visibility))
      .arg(stats.is_array() ? stats.size() : 0);
}

QString stat_item_text(const ordered_json& stat) {
  return text_or_mark(stat, "label") + QStringLiteral(" → ") + text_or_mark(stat, "stat_id");
}

// The signals are blocked so that clearing and refilling do not look like a user's choice. Adding
// to an empty combo box selects its first entry, so callers that want no selection must set index
// -1 afterwards. Without names the box is disabled, a state _build_multi_popup_config_from_form
// checks.
void fill_names(QComboBox* combo, const std::vector<std::string>& names) {
  const QSignalBlocker block(combo);
  combo->clear();
  for (const auto& name : names) combo->addItem(qs(name), qs(name));
  combo->setEnabled(combo->count() > 0);
}

std::vector<std::string> _list_template_names() {
  std::vector<std::string> names;
  for (const auto& item : list_templates()) names.push_back(item.template_name);
  return names;
}

std::vector<std::string> _list_multi_template_names() {
  std::vector<std::string> names;
  for (const auto& item : list_multi_templates()) names.push_back(item.template_name);
  return names;
}

using Command = std::pair<QString, std::function<void()>>;

// One push button per command, appended to the line.
void add_buttons(QBoxLayout* line, QWidget* parent, std::initializer_list<Command> commands) {
  for (const auto& [text, slot] : commands) {
    auto* button = new QPushButton(text, parent);
    // The parent is the connection's context object, so the command is no longer called once the
    // parent is destroyed. Qt keeps its own copy of the function, which therefore outlives the
    // initializer list.
    QObject::connect(button, &QPushButton::clicked, parent, slot);
    line->addWidget(button);
  }
}

// "↑", "↓", "+ {what}", "− {what}" in one line at the foot of a list's column.
void add_list_commands(QVBoxLayout* column, QWidget* parent, const QString& what,
                       const std::function<void(int)>& move, const std::function<void()>& add,
                       const std::function<void()>& remove) {
  auto* buttons = new QHBoxLayout;
  // The lambdas capture move by copy because the clicks arrive after this function has returned,
  // when the reference parameter is gone.
  add_buttons(buttons, parent,
              {{QStringLiteral("↑"), [move] { move(-1); }},
               {QStringLiteral("↓"), [move] { move(+1); }},
               {QStringLiteral("+ ") + what, add},
               {QStringLiteral("− ") + what, remove}});
  column->addLayout(buttons);
  column->addStretch();
}

// The catalogue, or the built-in rows' statistics when the registry fails.
StatCatalog layout_catalog() {
  // An empty catalogue would leave the statistic combo box without entries, so the default rows
  // supply their ids and labels.
  StatCatalog catalog = _build_stat_catalog();
  if (!catalog.empty()) return catalog;
  for (const auto& row : DEFAULT_ROWS) {
    for (const auto& stat : row["stats"]) {
      catalog.emplace_back(stat["stat_id"].get<std::string>(), stat["label"].get<std::string>());
    }
  }
  return catalog;
}

}  // namespace

HUDLayoutDialog::HUDLayoutDialog(QWidget* parent) : QDialog(parent), _catalog(layout_catalog()) {
  setWindowTitle(QStringLiteral("Layout HUD"));
  setMinimumSize(1040, 720);
  // The widgets must exist before _load_profiles fills them, and the catalogue must be there
  // before build_stats_group reads it; the initializer list has already set it.
  build_widgets();
  _load_profiles();
}

PlayerPanel* HUDLayoutDialog::preview_panel() const { return _preview_panel.data(); }

// ---- widgets ------------------------------------------------------------------

void HUDLayoutDialog::build_widgets() {
  auto* layout = new QVBoxLayout(this);

  auto* profile = new QGroupBox(QStringLiteral("Profilo"), this);
  auto* profile_line = new QHBoxLayout(profile);
  m_profile_combo = new QComboBox(profile);
  profile_line->addWidget(m_profile_combo, 1);
  // Connected before the box has entries; _load_profiles blocks the signal while it fills the box
  // and then calls the handler itself.
  connect(m_profile_combo, &QComboBox::currentIndexChanged, this,
          [this] { _on_profile_selected(); });
  add_buttons(profile_line, profile,
              {{QStringLiteral("Nuovo"), [this] { _new_profile(); }},
               {QStringLiteral("Duplica"), [this] { _duplicate_profile(); }},
               {QStringLiteral("Rinomina"), [this] { _rename_profile(); }},
               {QStringLiteral("Elimina"), [this] { _delete_profile(); }},
               {QStringLiteral("Imposta attivo"), [this] { _activate_profile(); }}});
  layout->addWidget(profile);

  m_tabs = new QTabWidget(this);
  m_tabs->addTab(build_panel_tab(), QStringLiteral("Pannello"));
  m_tabs->addTab(build_popup_tab(), QStringLiteral("Popup"));
  layout->addWidget(m_tabs, 1);

  m_buttons = new QDialogButtonBox(this);
  auto* save = m_buttons->addButton(QStringLiteral("Salva profilo"), QDialogButtonBox::AcceptRole);
  auto* cancel = m_buttons->addButton(QStringLiteral("Annulla"), QDialogButtonBox::RejectRole);
  auto* restore = m_buttons->addButton(QStringLiteral("Ripristina default"),
                                       QDialogButtonBox::ResetRole);
  // The buttons' own clicks are connected, not the box's accepted signal, so saving can fail and
  // leave the dialog open: accept() is reached only at the end of _save_and_accept.
  connect(save, &QPushButton::clicked, this, &HUDLayoutDialog::_save_and_accept);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(restore, &QPushButton::clicked, this, &HUDLayoutDialog::_restore_defaults);
  layout->addWidget(m_buttons);

  // Enter in a label edit must not save and close the dialog.
  for (auto* button : findChildren<QPushButton*>()) button->setAutoDefault(false);
}

QWidget* HUDLayoutDialog::build_panel_tab() {
  auto* splitter = new QSplitter(Qt::Horizontal);
  auto* forms = new QWidget(splitter);
  auto* forms_layout = new QVBoxLayout(forms);
  forms_layout->setContentsMargins(0, 0, 0, 0);
  forms_layout->addWidget(build_rows_group(), 1);
  forms_layout->addWidget(build_stats_group(), 1);
  splitter->addWidget(forms);

  auto* preview = new QWidget(splitter);
  m_preview_column = new QVBoxLayout(preview);
  m_preview_column->setContentsMargins(4, 4, 4, 4);
  auto* hint = new QLabel(QStringLiteral("Anteprima live — trascina le stat tra le righe •\n"
                                         "click su una stat per selezionarla nel form a sinistra"),
                          preview);
  hint->setStyleSheet(QStringLiteral("color: #888; font-size: 10px; padding: 2px;"));
  hint->setWordWrap(true);
  // The hint takes position 0 and the stretch follows it. _refresh_preview inserts the panel at
  // position 1, between the two, so a widget added before the hint would shift it.
  m_preview_column->addWidget(hint);
  m_preview_column->addStretch();
  splitter->addWidget(preview);

  splitter->setStretchFactor(0, 3);
  splitter->setStretchFactor(1, 2);
  splitter->setSizes({620, 380});
  return splitter;
}

QWidget* HUDLayoutDialog::build_rows_group() {
  auto* group = new QGroupBox(QStringLiteral("Righe"));
  auto* line = new QHBoxLayout(group);
  m_rows_list = new QListWidget(group);
  line->addWidget(m_rows_list, 1);
  connect(m_rows_list, &QListWidget::currentRowChanged, this, &HUDLayoutDialog::_on_row_selected);

  auto* column = new QVBoxLayout;
  column->addWidget(new QLabel(QStringLiteral("Etichetta:"), group));
  m_row_label = new QLineEdit(group);
  m_row_label->setPlaceholderText(QStringLiteral("Etichetta riga"));
  column->addWidget(m_row_label);
  column->addWidget(new QLabel(QStringLiteral("Visibilità:"), group));
  m_visibility = new QComboBox(group);
  // The stored value goes into the item's data and the translated label is only shown;
  // _commit_row_edit reads the data back.
  for (const auto& [value, label] : _VISIBILITY_LABELS) m_visibility->addItem(label, qs(value));
  column->addWidget(m_visibility);

  add_list_commands(column, group, QStringLiteral("Rig"), [this](int delta) { _move_row(delta); },
                    [this] { _add_row(); }, [this] { _delete_row(); });
  line->addLayout(column);
  return group;
}

QWidget* HUDLayoutDialog::build_stats_group() {
  auto* group = new QGroupBox(QStringLiteral("Statistiche della riga selezionata"));
  auto* line = new QHBoxLayout(group);
  m_stats_list = new QListWidget(group);
  line->addWidget(m_stats_list, 1);
  connect(m_stats_list, &QListWidget::currentRowChanged, this, &HUDLayoutDialog::_on_stat_selected);

  auto* column = new QVBoxLayout;
  auto* form = new QFormLayout;
  m_stat_label = new QLineEdit(group);
  form->addRow(QStringLiteral("Etichetta:"), m_stat_label);
  m_stat_choice = new SearchableStatCombo(group);
  // The longest statistic names would otherwise take the list's width.
  m_stat_choice->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  m_stat_choice->setMinimumContentsLength(26);
  // The item data holds the bare id, which set_stat_choice searches for with findData; the visible
  // text comes from catalog_item_text.
  for (const auto& [id, label] : _catalog) m_stat_choice->addItem(catalog_item_text(id, label), qs(id));
  connect(m_stat_choice, &QComboBox::currentIndexChanged, this,
          &HUDLayoutDialog::on_stat_choice_changed);
  form->addRow(QStringLiteral("Statistica:"), m_stat_choice);
  m_popup = new QComboBox(group);
  for (const auto& [value, label] : _POPUP_LABELS) m_popup->addItem(label, qs(value));
  // Connected after the items are added: the first addItem changes the current index, and the
  // handler would then use m_sub_stats and the template boxes before they are created below.
  connect(m_popup, &QComboBox::currentIndexChanged, this,
          [this] { _on_popup_type_changed(); });
  form->addRow(QStringLiteral("Popup:"), m_popup);
  m_sub_stats = new QLineEdit(group);
  m_sub_stats->setPlaceholderText(QStringLiteral("stat_id separati da virgola"));
  m_sub_stats->setEnabled(false);
  form->addRow(QStringLiteral("Sub-stat (multi):"), m_sub_stats);
  m_tile_template = new QComboBox(group);
  m_tile_template->setEnabled(false);
  form->addRow(QStringLiteral("Template (tile):"), m_tile_template);
  m_multi_template = new QComboBox(group);
  m_multi_template->setEnabled(false);
  form->addRow(QStringLiteral("Template (multi):"), m_multi_template);
  column->addLayout(form);

  add_list_commands(column, group, QStringLiteral("Stat"), [this](int delta) { _move_stat(delta); },
                    [this] { _add_stat(); }, [this] { _delete_stat(); });
  line->addLayout(column);
  return group;
}

QWidget* HUDLayoutDialog::build_popup_tab() {
  auto* tabs = new QTabWidget;
  const auto unavailable = [](const QString& text) {
    auto* label = new QLabel(text + QStringLiteral("\nVerificare che il modulo dell'editor sia presente."));
    label->setStyleSheet(QStringLiteral("color: #888; padding: 20px;"));
    return label;
  };
  // Each editor is built in its own try block, so if one constructor throws, its tab shows a grey
  // notice and the other tab and the panel page still work.
  try {
    _popup_editor = new PopupTemplateEditor;
    tabs->addTab(_popup_editor, QStringLiteral("Popup a tile"));
  } catch (const std::exception& e) {
    VLOG_ERROR(log(), "PopupTemplateEditor non disponibile: {}", e.what());
    tabs->addTab(unavailable(QStringLiteral("Editor popup a tile non disponibile.")),
                 QStringLiteral("Popup a tile"));
  }
  try {
    _multi_editor = new MultiTemplateEditor;
    tabs->addTab(_multi_editor, QStringLiteral("Popup multi"));
  } catch (const std::exception& e) {
    VLOG_ERROR(log(), "MultiTemplateEditor non disponibile: {}", e.what());
    tabs->addTab(unavailable(QStringLiteral("Editor popup multi non disponibile.")),
                 QStringLiteral("Popup multi"));
  }
  return tabs;
}

// ---- rows as JSON -------------------------------------------------------------

ordered_json* HUDLayoutDialog::row_at(int index) {
  // Returns null for -1, for an index past the end (3 with three rows) and for a row that is not
  // an object. The commit methods rely on this: with a marker at -1 they do nothing. The pointer
  // leads into _rows, so adding or removing rows, or replacing _rows, makes it invalid.
  if (index < 0 || !_rows.is_array() || index >= static_cast<int>(_rows.size())) return nullptr;
  ordered_json& row = _rows[static_cast<std::size_t>(index)];
  return row.is_object() ? &row : nullptr;
}

ordered_json* HUDLayoutDialog::stat_at(int row, int stat) {
  ordered_json* r = row_at(row);
  // contains comes before the [] access because [] on a non-const object would insert a missing
  // "stats" key. The entry returned may itself not be an object; _on_stat_selected tests for that.
  if (!r || stat < 0 || !r->contains("stats")) return nullptr;
  ordered_json& stats = (*r)["stats"];
  if (!stats.is_array() || stat >= static_cast<int>(stats.size())) return nullptr;
  return &stats[static_cast<std::size_t>(stat)];
}

// ---- profiles -----------------------------------------------------------------

void HUDLayoutDialog::_load_profiles() {
  std::vector<HudLayoutItem> items;
  try {
    items = list_layouts();
  } catch (const std::exception& e) {
    VLOG_WARNING(log(), "Lettura dei profili HUD fallita: {}", e.what());
  }
  {
    // Without the block, the first addItem would load that profile at once, and setCurrentIndex
    // could then load a second one.
    const QSignalBlocker block(m_profile_combo);
    m_profile_combo->clear();
    int shown = 0;
    for (const auto& item : items) {
      const QString prefix = item.is_active    ? QStringLiteral("★ ")
                             : item.is_builtin ? QStringLiteral("  ")
                                               : QString();
      // The count before adding is the index the item will get. With no active profile, shown
      // stays 0 and the first one is displayed.
      if (item.is_active) shown = m_profile_combo->count();
      // The star or indent is only in the visible text. The item data keeps the plain name, which
      // is what the storage calls need.
      m_profile_combo->addItem(prefix + qs(item.profile_name), qs(item.profile_name));
    }
    // No profiles, or a failed read: _rows, _current_profile and the lists stay as they were.
    if (m_profile_combo->count() == 0) return;
    m_profile_combo->setCurrentIndex(shown);
  }
  // Called by hand because the signal was blocked. It reads the shown profile from storage, so
  // each reload replaces _rows, also after a rename or an activation.
  _on_profile_selected();
}

void HUDLayoutDialog::_on_profile_selected() {
  if (m_profile_combo->currentIndex() < 0) return;
  const std::string name = m_profile_combo->currentData().toString().toStdString();
  _current_profile = name;
  std::optional<HudLayoutProfile> stored;
  try {
    stored = get_layout(name);
  } catch (const std::exception& e) {
    VLOG_WARNING(log(), "Lettura del profilo '{}' fallita: {}", name, e.what());
  }
  // A failed read is treated like an unknown name: the default rows, not marked as built-in. A
  // stored profile whose rows are empty or not an array also shows the defaults but keeps its
  // built-in flag.
  if (!stored) {
    _rows = get_default_rows();
    _current_profile_is_builtin = false;
  } else {
    _rows = stored->rows.is_array() && !stored->rows.empty() ? stored->rows : get_default_rows();
    _current_profile_is_builtin = stored->is_builtin;
  }
  // The forms still hold the previous profile's entry. With the markers left set, the rebuild
  // would commit that entry into the rows just loaded.
  _invalidate_selection_markers();
  rebuild_rows_list();
}

void HUDLayoutDialog::append_unsaved_profile(const std::string& name) {
  // Selecting the new item with signals on would run _on_profile_selected, which looks the name up
  // in storage, where this call has not put it, and would replace the rows prepared by the caller.
  const QSignalBlocker block(m_profile_combo);
  m_profile_combo->addItem(QStringLiteral("  ") + qs(name), qs(name));
  m_profile_combo->setCurrentIndex(m_profile_combo->count() - 1);
}

void HUDLayoutDialog::_new_profile() {
  const auto typed = ask_text(this, QStringLiteral("Nuovo profilo"), QStringLiteral("Nome profilo:"));
  if (!typed) return;
  const std::string name = trim_text(typed->toStdString());
  if (name.empty()) return;
  _current_profile = name;
  _current_profile_is_builtin = false;
  // Clearing the markers is what matters here, since the rows are replaced on the next line; the
  // rebuild then has no entry to commit the old form into.
  _commit_and_invalidate_selection();
  _rows = get_default_rows();
  rebuild_rows_list();
  append_unsaved_profile(name);
}

void HUDLayoutDialog::_duplicate_profile() {
  if (!_current_profile) return;
  const auto typed = ask_text(this, QStringLiteral("Duplica profilo"),
                              QStringLiteral("Nome nuovo profilo:"),
                              qs(*_current_profile) + QStringLiteral(" (copia)"));
  if (!typed) return;
  const std::string name = trim_text(typed->toStdString());
  if (name.empty()) return;
  _current_profile = name;
  _current_profile_is_builtin = false;
  // The copy is the current _rows under a new name, so the pending form edits are written in first
  // and become part of it. Nothing is stored until the profile is saved.
  _commit_and_invalidate_selection();
  rebuild_rows_list();
  append_unsaved_profile(name);
}

void HUDLayoutDialog::_rename_profile() {
  if (!_current_profile) return;
  if (_current_profile_is_builtin) {
    show_information(this, QStringLiteral("Rinomina"),
                     QStringLiteral("Il profilo di sistema non è rinominabile."));
    return;
  }
  const std::string old_name = *_current_profile;
  const auto typed = ask_text(this, QStringLiteral("Rinomina profilo"), QStringLiteral("Nuovo nome:"),
                              qs(old_name));
  if (!typed) return;
  const std::string name = trim_text(typed->toStdString());
  // An unchanged name stops here too, so the storage is never asked to rename a profile to itself.
  if (name.empty() || name == old_name) return;
  if (!run_store_command(this, QStringLiteral("Rinomina"),
                         [&] { return rename_layout(old_name, name); })) {
    return;
  }
  _current_profile = name;
  // The reload picks the active profile, or the first if none is active, and sets _current_profile
  // again from that choice.
  _load_profiles();
}

void HUDLayoutDialog::_delete_profile() {
  if (!_current_profile) return;
  if (_current_profile_is_builtin) {
    show_information(this, QStringLiteral("Elimina"),
                     QStringLiteral("Il profilo di sistema non è eliminabile."));
    return;
  }
  const std::string name = *_current_profile;
  if (!ask_yes_no(this, QStringLiteral("Elimina profilo"),
                  QStringLiteral("Eliminare il profilo '%1'?").arg(qs(name)))) {
    return;
  }
  if (!run_store_command(this, QStringLiteral("Elimina"), [&] { return delete_layout(name); })) {
    return;
  }
  // If the list turns out empty, _load_profiles returns early and no profile stays current, so the
  // profile commands that need one do nothing and saving shows a warning.
  _current_profile.reset();
  _load_profiles();
}

void HUDLayoutDialog::_activate_profile() {
  if (!_current_profile) return;
  // A copy, because _load_profiles assigns _current_profile again before the closing message uses
  // the name.
  const std::string name = *_current_profile;
  if (!run_store_command(this, QStringLiteral("Attiva"), [&] { return set_active_layout(name); })) {
    return;
  }
  _load_profiles();
  show_information(this, QStringLiteral("Profilo attivo"),
                   QStringLiteral("Profilo '%1' impostato come attivo.\n"
                                  "Sarà applicato al prossimo avvio dell'HUD.")
                       .arg(qs(name)));
}

// ---- views --------------------------------------------------------------------

void HUDLayoutDialog::rebuild_rows_list() {
  // One preview at the end, not one per list rebuilt on the way.
  m_rebuilding_rows = true;
  {
    // The selection handler is called by hand below, once. With signals on, clear() and
    // setCurrentRow would call it as well, while the list is only partly built. Callers have
    // cleared the markers by now, so the handler commits nothing.
    const QSignalBlocker block(m_rows_list);
    m_rows_list->clear();
    if (_rows.is_array()) {
      for (const auto& row : _rows) m_rows_list->addItem(row_item_text(row));
    }
    if (m_rows_list->count() > 0) m_rows_list->setCurrentRow(0);
  }
  if (m_rows_list->count() > 0) {
    _on_row_selected(0);
  } else {
    // -1 matches no row, so the handler empties the label and the statistics list.
    _on_row_selected(-1);
  }
  m_rebuilding_rows = false;
  _refresh_preview();
}

void HUDLayoutDialog::_on_row_selected(int index) {
  // Both commits must run before the markers change, as the forms still show the old row and
  // statistic.
  _commit_row_edit(_prev_row_idx);
  _commit_stat_edit(_prev_row_idx, _prev_stat_idx);
  // Must be cleared before rebuild_stats_list, which commits the marked statistic. Going from row
  // 0 with statistic 2 selected to row 1 would otherwise write that statistic over row 1's
  // statistic 2.
  _prev_stat_idx = -1;
  _prev_row_idx = index;
  const ordered_json* row = row_at(index);
  if (!row) {
    m_row_label->clear();
    // No row: its statistics list must not show another row's entries.
    const QSignalBlocker block(m_stats_list);
    m_stats_list->clear();
    return;
  }
  m_row_label->setText(qs(json_to_text(row->value("label", ordered_json()))));
  const int visibility = index_of(_VISIBILITY_LABELS, json_to_text(row->value("visibility", ordered_json())));
  // An unknown visibility is shown as the first choice, "always", and the next commit of this row
  // stores that value.
  m_visibility->setCurrentIndex(visibility < 0 ? 0 : visibility);
  rebuild_stats_list();
}

void HUDLayoutDialog::rebuild_stats_list() {
  {
    const QSignalBlocker block(m_stats_list);
    m_stats_list->clear();
    // Reads the row through _prev_row_idx, not through the list's current row, so callers must set
    // that marker first; _delete_stat and _move_stat restore it for this reason.
    if (const ordered_json* row = row_at(_prev_row_idx); row && row->contains("stats") &&
                                                         (*row)["stats"].is_array()) {
      for (const auto& stat : (*row)["stats"]) m_stats_list->addItem(stat_item_text(stat));
    }
    if (m_stats_list->count() > 0) m_stats_list->setCurrentRow(0);
  }
  // An empty list leaves the statistic form as it was. Its contents are written nowhere, since the
  // callers have set _prev_stat_idx to -1, but _add_stat can still use them.
  if (m_stats_list->count() > 0) _on_stat_selected(0);
  // Skipped during rebuild_rows_list, which draws the preview itself at the end.
  if (!m_rebuilding_rows) _refresh_preview();
}

void HUDLayoutDialog::select_row(int index) {
  if (m_rows_list->currentRow() == index) return;
  m_rows_list->setCurrentRow(index);
}

void HUDLayoutDialog::_on_stat_selected(int index) {
  // Commits before moving the marker, so the form goes back into the statistic it was loaded from.
  // The pointer to the new entry is fetched only afterwards.
  _commit_stat_edit(_prev_row_idx, _prev_stat_idx);
  _prev_stat_idx = index;
  const ordered_json* stat = stat_at(_prev_row_idx, index);
  if (!stat || !stat->is_object()) return;
  m_stat_label->setText(qs(json_to_text(stat->value("label", ordered_json()))));
  set_stat_choice(json_to_text(stat->value("stat_id", ordered_json())));
  const std::string popup = json_to_text(stat->value("popup", ordered_json()));
  {
    // The handler is called by hand below instead: the signal would not come at all when two
    // statistics in a row have the same popup type, and the template list would then not be
    // refilled.
    const QSignalBlocker block(m_popup);
    const int i = index_of(_POPUP_LABELS, popup);
    m_popup->setCurrentIndex(i < 0 ? 0 : i);
  }
  // Has to run before the template is looked up below, since it fills the template box that
  // findData searches.
  _on_popup_type_changed();

  const ordered_json config = stat->value("popup_config", ordered_json::object());
  QStringList sub_stats;
  if (config.is_object() && config.contains("sub_stat_ids") && config["sub_stat_ids"].is_array()) {
    for (const auto& id : config["sub_stat_ids"]) sub_stats << qs(json_to_text(id));
  }
  // Shown as comma-separated text, the form in which _build_multi_popup_config_from_form splits it
  // again.
  m_sub_stats->setText(sub_stats.join(','));
  const std::string template_name =
      config.is_object() ? json_to_text(config.value("template_name", ordered_json())) : "";
  const std::string type = m_popup->currentData().toString().toStdString();
  if (type == "tile") {
    const int i = m_tile_template->findData(qs(template_name));
    if (i >= 0) m_tile_template->setCurrentIndex(i);
  } else if (type == "multi") {
    // Without a template the statistic keeps its own sub-statistic list.
    if (trim_text(template_name).empty()) {
      // The refill has selected the first template. Left like that, the next commit would store
      // that template in place of the sub-statistic list.
      m_multi_template->setCurrentIndex(-1);
    } else if (const int i = m_multi_template->findData(qs(template_name)); i >= 0) {
      m_multi_template->setCurrentIndex(i);
    }
  }
}

void HUDLayoutDialog::set_stat_choice(const std::string& stat_id) {
  // The id is kept apart from the combo box because an id outside the catalogue has no item to
  // read it from; stat_from_form uses this member alone.
  m_form_stat_id = stat_id;
  const QSignalBlocker block(m_stat_choice);
  const int index = m_stat_choice->findData(qs(stat_id));
  m_stat_choice->setCurrentIndex(index);
  if (index < 0) {
    // Ids outside the registry (the panel keys "AF", "fold_to_3bet") stay as
    // they are until another statistic is chosen.
    m_stat_choice->setEditText(catalog_item_text(stat_id, stat_label_or_id(stat_id)));
  }
}

void HUDLayoutDialog::on_stat_choice_changed(int index) {
  // Index -1 means no item is selected, and the last known id is kept in that case.
  if (index >= 0) m_form_stat_id = m_stat_choice->itemData(index).toString().toStdString();
}

void HUDLayoutDialog::_on_popup_type_changed() {
  const std::string type = m_popup->currentData().toString().toStdString();
  // The names are read again on each call, so the lists follow the stored templates whenever a
  // statistic is shown or its popup type changes. A type without a template disables the fields
  // that do not apply to it.
  if (type == "tile") {
    fill_names(m_tile_template, _list_template_names());
  } else {
    m_tile_template->setEnabled(false);
  }
  if (type == "multi") {
    fill_names(m_multi_template, _list_multi_template_names());
    m_sub_stats->setEnabled(true);
  } else {
    m_multi_template->setEnabled(false);
    m_sub_stats->setEnabled(false);
  }
}

void HUDLayoutDialog::_refresh_preview() {
  if (_preview_panel) {
    // The drag that reported a drop may still run on one of its labels.
    m_preview_column->removeWidget(_preview_panel);
    _preview_panel->hide();
    _preview_panel->deleteLater();
    _preview_panel = nullptr;
  }
  try {
    // An empty layout is previewed with the default rows, while _rows itself stays empty.
    const ordered_json rows = _rows.is_array() && !_rows.empty() ? _rows : get_default_rows();
    // The panel belongs to the widget around the column. It is built anew from the rows each time,
    // and if that fails the dialog goes on without a preview.
    auto* panel = new PlayerPanel(QStringLiteral("PlayerName"), m_preview_column->parentWidget(),
                                  std::nullopt, true, rows);
    connect(panel, &PlayerPanel::stat_clicked, this, &HUDLayoutDialog::_on_stat_clicked_in_preview);
    connect(panel, &PlayerPanel::stat_relocated, this,
            &HUDLayoutDialog::_on_stat_relocated_in_preview);
    panel->set_sample_stats();
    m_preview_column->insertWidget(1, panel, 0, Qt::AlignLeft | Qt::AlignTop);
    _preview_panel = panel;
  } catch (const std::exception& e) {
    VLOG_ERROR(log(), "Creazione preview panel fallita: {}", e.what());
  }
}

// ---- commits ------------------------------------------------------------------

void HUDLayoutDialog::_commit_row_edit(int row_index) {
  ordered_json* row = row_at(row_index);
  if (!row) return;
  // Only label and visibility are written, so the row's statistics and other keys stay. An empty
  // or blank label becomes "Riga".
  const std::string label = trim_text(m_row_label->text().toStdString());
  (*row)["label"] = label.empty() ? std::string("Riga") : label;
  (*row)["visibility"] = m_visibility->currentData().toString().toStdString();
  // The list was filled with texts, not bound to the rows, so the entry must be renewed by hand to
  // show the committed label and visibility.
  if (auto* item = m_rows_list->item(row_index)) {
    const QSignalBlocker block(m_rows_list);
    item->setText(row_item_text(*row));
  }
}

void HUDLayoutDialog::_commit_stat_edit(int row_index, int stat_index) {
  ordered_json* stat = stat_at(row_index, stat_index);
  if (!stat) return;
  *stat = stat_from_form();
  // The preview is not redrawn here; it shows the change after the next rebuild of a list.
  if (auto* item = m_stats_list->item(stat_index)) {
    const QSignalBlocker block(m_stats_list);
    item->setText(stat_item_text(*stat));
  }
}

ordered_json HUDLayoutDialog::stat_from_form() const {
  const std::string id = m_form_stat_id;
  const std::string label = trim_text(m_stat_label->text().toStdString());
  const std::string popup = m_popup->currentData().toString().toStdString();
  // Builds the statistic anew instead of changing the stored one. A key that is not set here is
  // lost at the next commit, so a new key needs a place in the form. For "single" and
  // "dimensional" no popup_config is written, which also drops an earlier one. An empty label
  // falls back to the id.
  ordered_json stat = {{"label", label.empty() ? id : label}, {"stat_id", id}, {"popup", popup}};
  if (popup == "multi") {
    stat["popup_config"] = _build_multi_popup_config_from_form(id);
  } else if (popup == "tile") {
    // With no template selected, as when none are stored, the name is empty.
    const std::string name = m_tile_template->currentIndex() >= 0
                                 ? m_tile_template->currentData().toString().toStdString()
                                 : std::string();
    stat["popup_config"] = {{"template_name", name}};
  }
  return stat;
}

ordered_json HUDLayoutDialog::_build_multi_popup_config_from_form(const std::string& stat_id) const {
  // A selected template wins over the sub-statistic text, which is then not stored. The text
  // counts when the box is disabled for lack of templates or when its index is -1, as
  // _on_stat_selected sets it for a statistic without a template.
  if (m_multi_template->isEnabled() && m_multi_template->currentIndex() >= 0) {
    return {{"template_name", m_multi_template->currentData().toString().toStdString()}};
  }
  ordered_json ids = ordered_json::array();
  // Blank parts are skipped: "a, ,b" gives the ids "a" and "b".
  for (const QString& part : m_sub_stats->text().split(',')) {
    const std::string id = trim_text(part.toStdString());
    if (!id.empty()) ids.push_back(id);
  }
  // The list is never stored empty; a blank text yields the statistic's own id as its single
  // entry.
  if (ids.empty()) ids.push_back(stat_id);
  return {{"sub_stat_ids", ids}};
}

void HUDLayoutDialog::_commit_and_invalidate_selection() {
  _commit_row_edit(_prev_row_idx);
  _commit_stat_edit(_prev_row_idx, _prev_stat_idx);
  _invalidate_selection_markers();
}

void HUDLayoutDialog::_invalidate_selection_markers() {
  // -1 turns the next commits into no-ops, because row_at and stat_at return null for it.
  _prev_row_idx = -1;
  _prev_stat_idx = -1;
}

// ---- row and statistic commands ---------------------------------------------------

void HUDLayoutDialog::_add_row() {
  _invalidate_selection_markers();
  if (!_rows.is_array()) _rows = ordered_json::array();
  // The new row has no statistics yet; the rebuild selects row 0 and select_row then moves to the
  // new last row.
  _rows.push_back({{"label", "Nuova riga"}, {"visibility", "always"}, {"stats", ordered_json::array()}});
  rebuild_rows_list();
  select_row(static_cast<int>(_rows.size()) - 1);
}

void HUDLayoutDialog::_delete_row() {
  // Read before the rebuild, which sets the selection back to row 0. The commits keep the number
  // and order of rows, so the index still fits afterwards.
  const int row = m_rows_list->currentRow();
  _commit_and_invalidate_selection();
  if (row_at(row)) _rows.erase(static_cast<std::size_t>(row));
  rebuild_rows_list();
}

void HUDLayoutDialog::_move_row(int delta) {
  const int row = m_rows_list->currentRow();
  // With row 2 and delta -1, rows 2 and 1 are swapped and row 1 is selected at the end. For row 0
  // and delta -1, other is -1, row_at gives null and nothing is swapped.
  const int other = row + delta;
  _commit_and_invalidate_selection();
  const bool both = row_at(row) && row_at(other);
  if (both) std::swap(_rows[static_cast<std::size_t>(row)], _rows[static_cast<std::size_t>(other)]);
  rebuild_rows_list();
  // Without a neighbour the row stays selected where it is.
  if (row_at(row)) select_row(both ? other : row);
}

void HUDLayoutDialog::_add_stat() {
  const int row_index = m_rows_list->currentRow();
  // The statistic form holds the statistic to add, not an edit of the
  // selected one; the row form still shows this row.
  _prev_stat_idx = -1;
  _prev_row_idx = row_index;
  ordered_json* row = row_at(row_index);
  // Without a selected row there is nowhere to add the statistic.
  if (!row) return;
  if (!row->contains("stats") || !(*row)["stats"].is_array()) (*row)["stats"] = ordered_json::array();
  (*row)["stats"].push_back(stat_from_form());
  // Taken before the rebuild, which selects statistic 0 and loads it into the form; the selection
  // then moves on to the new entry.
  const int last = static_cast<int>((*row)["stats"].size()) - 1;
  rebuild_stats_list();
  m_stats_list->setCurrentRow(last);
}

void HUDLayoutDialog::_delete_stat() {
  const int row_index = m_rows_list->currentRow();
  // Both indexes are read first, because the rebuild resets the selection to the first statistic.
  const int stat_index = m_stats_list->currentRow();
  _commit_and_invalidate_selection();
  _prev_row_idx = row_index;  // the row form was just written into this row
  // stat_at returns an entry only when its row exists, so row_at cannot be null in this
  // expression.
  if (stat_at(row_index, stat_index)) (*row_at(row_index))["stats"].erase(static_cast<std::size_t>(stat_index));
  rebuild_stats_list();
}

void HUDLayoutDialog::_move_stat(int delta) {
  const int row_index = m_rows_list->currentRow();
  const int stat_index = m_stats_list->currentRow();
  const int other = stat_index + delta;
  _commit_and_invalidate_selection();
  _prev_row_idx = row_index;
  // At either end of the list other lies outside it, stat_at gives null and the order stays; the
  // statistic is then simply selected again.
  const bool both = stat_at(row_index, stat_index) && stat_at(row_index, other);
  if (both) {
    auto& stats = (*row_at(row_index))["stats"];
    std::swap(stats[static_cast<std::size_t>(stat_index)], stats[static_cast<std::size_t>(other)]);
  }
  rebuild_stats_list();
  if (stat_at(row_index, stat_index)) m_stats_list->setCurrentRow(both ? other : stat_index);
}

void HUDLayoutDialog::_restore_defaults() {
  _commit_and_invalidate_selection();
  // Replaces only the rows in memory. The stored profile keeps its own until the profile is saved.
  _rows = get_default_rows();
  rebuild_rows_list();
}

// ---- preview signals ------------------------------------------------------------

void HUDLayoutDialog::_on_stat_clicked_in_preview(const QString&, const QString& stat) {
  // The preview reports a statistic id and not a position, so the first match in row order is
  // selected, even when the same id also stands in a later row.
  const std::string wanted = stat.toStdString();
  if (!_rows.is_array()) return;
  for (int r = 0; r < static_cast<int>(_rows.size()); ++r) {
    const ordered_json* row = row_at(r);
    if (!row || !row->contains("stats") || !(*row)["stats"].is_array()) continue;
    const auto& stats = (*row)["stats"];
    for (int s = 0; s < static_cast<int>(stats.size()); ++s) {
      const auto& entry = stats[static_cast<std::size_t>(s)];
      if (!entry.is_object() || json_to_text(entry.value("stat_id", ordered_json())) != wanted) continue;
      // select_row does nothing when row r is already current, and then no selection change would
      // commit the row form.
      _commit_row_edit(_prev_row_idx);
      select_row(r);
      // Must follow select_row, which refills the statistics list with row r's entries; before
      // that, s would point into another row's list.
      m_stats_list->setCurrentRow(s);
      return;
    }
  }
}

void HUDLayoutDialog::_on_stat_relocated_in_preview(int source_row, int source_stat, int dest_row,
                                                    int /*dest_index: always the row's end*/) {
  // Writes the forms first, so a moved statistic takes its latest edits along. The commits add and
  // remove no entries, so the indexes from the preview still fit.
  _commit_and_invalidate_selection();
  if (!stat_at(source_row, source_stat)) return;
  auto& source = (*row_at(source_row))["stats"];
  // Copied before the erase, which destroys the original. A drop on the same row works too: moving
  // index 0 of a, b, c leaves b, c and then appends a.
  ordered_json moved = source[static_cast<std::size_t>(source_stat)];
  source.erase(static_cast<std::size_t>(source_stat));
  ordered_json* dest = row_at(dest_row);
  if (!dest) {
    // No such destination row: the statistic goes back to the position it came from.
    source.insert(source.begin() + source_stat, moved);
    return;
  }
  if (!dest->contains("stats") || !(*dest)["stats"].is_array()) (*dest)["stats"] = ordered_json::array();
  (*dest)["stats"].push_back(std::move(moved));
  rebuild_rows_list();
}

// ---- save ---------------------------------------------------------------------------

void HUDLayoutDialog::_save_and_accept() {
  if (!_current_profile) {
    show_warning(this, QStringLiteral("Salva"), QStringLiteral("Nessun profilo selezionato."));
    return;
  }
  // The markers stay set, unlike in the other commands: if validation or saving fails, the dialog
  // stays open and the forms still belong to the same entries.
  _commit_row_edit(_prev_row_idx);
  _commit_stat_edit(_prev_row_idx, _prev_stat_idx);
  ordered_json normalised;
  try {
    // The value returned by validate_layout is what gets saved, not _rows. An exception from it is
    // shown to the user, and nothing is stored.
    normalised = validate_layout(_rows);
  } catch (const std::exception& e) {
    show_warning(this, QStringLiteral("Layout non valido"), error_text(e));
    return;
  }
  const std::string name = *_current_profile;
  try {
    // Passes on the flag read with the profile, so a built-in profile is saved as built-in, and a
    // new or duplicated one as not built-in.
    save_layout(name, normalised, _current_profile_is_builtin);
  } catch (const std::exception& e) {
    show_warning(this, QStringLiteral("Salva"),
                 QStringLiteral("Errore di salvataggio: %1").arg(error_text(e)));
    return;
  }
  show_information(this, QStringLiteral("Salvato"),
                   QStringLiteral("Profilo '%1' salvato.\n"
                                  "Le modifiche saranno visibili al prossimo avvio dell'HUD.")
                       .arg(qs(name)));
  accept();
}

}  // namespace velmarn

/*
 * Lets the user build groups of player names under an alias, working on an in-memory map,
 * m_aliases, that reaches the store only in save_and_close. Opening builds the widgets, reads the
 * players and the aliases, then fills the alias list. The form in the middle serves both creation
 * and editing: editing loads an alias into the name field and the player selection, and creating
 * under the same name replaces it. List items carry the raw name in Qt::UserRole, which is how the
 * methods get from a row back to the map. Names remembered at load time decide what a save
 * deletes.
 */
#include "GUI/dialogs/player_alias.h"

#include <algorithm>
#include <set>

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSplitter>
#include <QVBoxLayout>

#include "GUI/message_boxes.h"
#include "GUI/widgets/bidi_text.h"
#include "config/logging_config.h"
#include "database/connection_pool.h"
#include "shared/alias_resolver.h"

namespace velmarn {
namespace {

// The function-local static is created on first use and then shared by all later calls.
auto& log() {
  static auto logger = get_logger("GUI.player_alias");
  return logger;
}

const QString DETAILS_PLACEHOLDER = QStringLiteral("Seleziona un alias per vedere i dettagli");

QString q(const std::string& text) {
  return QString::fromStdString(text);
}

// For names placed in labels that show rich text: a name such as <b>x would otherwise be taken as
// markup and change the layout of the details.
QString html_escaped(const std::string& text) {
  return q(text).toHtmlEscaped();
}

}  // namespace

// The order matters: the loaders write to widgets made by build_ui, and update_alias_list draws
// the map that load_aliases fills.
PlayerAliasDialog::PlayerAliasDialog(QWidget* parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("Gestione Alias Giocatori"));
  setModal(true);
  resize(800, 600);
  build_ui();
  load_players();
  load_aliases();
  update_alias_list();
}

void PlayerAliasDialog::build_ui() {
  auto* layout = new QVBoxLayout(this);
  auto* splitter = new QSplitter(Qt::Horizontal, this);

  auto* players_box = new QGroupBox(QStringLiteral("Giocatori Disponibili"), splitter);
  auto* players_layout = new QVBoxLayout(players_box);
  m_search = new QLineEdit(players_box);
  m_search->setPlaceholderText(QStringLiteral("Cerca giocatore\u2026"));
  m_player_list = new QListWidget(players_box);
  // Each click adds or removes one entry: no modifier keys needed.
  m_player_list->setSelectionMode(QAbstractItemView::MultiSelection);
  players_layout->addWidget(m_search);
  players_layout->addWidget(m_player_list);

  auto* edit_box = new QGroupBox(QStringLiteral("Crea / Modifica Alias"), splitter);
  auto* edit_layout = new QVBoxLayout(edit_box);
  edit_layout->addWidget(new QLabel(QStringLiteral("Nome Alias:"), edit_box));
  m_name = new QLineEdit(edit_box);
  edit_layout->addWidget(m_name);
  auto* create = new QPushButton(QStringLiteral("Crea Alias"), edit_box);
  auto* edit = new QPushButton(QStringLiteral("Modifica Alias Selezionato"), edit_box);
  edit->setToolTip(
      QStringLiteral("Carica l'alias selezionato per modificarne i player,\n"
                     "poi premi 'Crea Alias' per salvare con lo stesso nome."));
  auto* remove = new QPushButton(QStringLiteral("Elimina Alias"), edit_box);
  edit_layout->addWidget(create);
  edit_layout->addWidget(edit);
  edit_layout->addWidget(remove);
  edit_layout->addStretch();

  auto* aliases_box = new QGroupBox(QStringLiteral("Alias Esistenti"), splitter);
  auto* aliases_layout = new QVBoxLayout(aliases_box);
  m_legacy_warning = new QLabel(aliases_box);
  m_legacy_warning->setWordWrap(true);
  m_legacy_warning->setStyleSheet(QStringLiteral("color: #b00020;"));
  m_legacy_warning->hide();
  aliases_layout->addWidget(m_legacy_warning);
  m_alias_list = new QListWidget(aliases_box);
  m_details = new QLabel(DETAILS_PLACEHOLDER, aliases_box);
  m_details->setWordWrap(true);
  m_details->setStyleSheet(QStringLiteral(
      "QLabel { padding: 10px; border: 1px solid gray; background-color: #f0f0f0; }"));
  aliases_layout->addWidget(m_alias_list);
  aliases_layout->addWidget(m_details);

  // The order of these calls sets the column indexes 0, 1 and 2 used by the stretch factors, the
  // collapsible flag and the sizes below.
  splitter->addWidget(players_box);
  splitter->addWidget(edit_box);
  splitter->addWidget(aliases_box);
  splitter->setStretchFactor(0, 2);
  splitter->setStretchFactor(1, 1);
  splitter->setStretchFactor(2, 2);
  // The middle column never gets less than its buttons need once styled: the
  // settings dialog's sheet, which this dialog inherits from it, pads them,
  // and 160 pixels cut "Modifica Alias Selezionato" down to its middle.
  edit_box->ensurePolished();
  const int edit_width = std::max(160, edit_box->sizeHint().width());
  edit_box->setMinimumWidth(edit_width);
  splitter->setCollapsible(1, false);
  splitter->setSizes({320, edit_width, 320});
  layout->addWidget(splitter);

  auto* buttons = new QHBoxLayout();
  buttons->addStretch();
  m_save = new QPushButton(QStringLiteral("Salva"), this);
  auto* cancel = new QPushButton(QStringLiteral("Annulla"), this);
  buttons->addWidget(m_save);
  buttons->addWidget(cancel);
  layout->addLayout(buttons);

  connect(create, &QPushButton::clicked, this, &PlayerAliasDialog::create_alias);
  connect(edit, &QPushButton::clicked, this, &PlayerAliasDialog::edit_alias);
  connect(remove, &QPushButton::clicked, this, &PlayerAliasDialog::delete_alias);
  // Bound to clicks rather than to changes of the current item, so refilling the list from code
  // does not replace the details text.
  connect(m_alias_list, &QListWidget::itemClicked, this, &PlayerAliasDialog::on_alias_selected);
  connect(m_search, &QLineEdit::textChanged, this, &PlayerAliasDialog::_filter_players);
  connect(m_save, &QPushButton::clicked, this, &PlayerAliasDialog::save_and_close);
  // Cancelling needs no undo step: edits exist only in m_aliases and go away with the dialog.
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

// On failure the dialog still opens, with an empty player list after the error message; aliases
// are read separately and can still be shown.
void PlayerAliasDialog::load_players() {
  try {
    auto conn = get_postgres_connection();
    const auto rows =
        conn->exec("SELECT name, COUNT(*) FROM players GROUP BY name ORDER BY COUNT(*) DESC, name");
    // The query only reads, so ending the transaction by rollback loses nothing and does not leave
    // it open on the connection.
    conn->rollback();
    m_players.clear();
    for (const auto& row : rows) {
      m_players.emplace_back(row.get<std::string>(0), row.get<std::int64_t>(1));
    }
  } catch (const std::exception& e) {
    // A row that fails to convert can leave the vector half filled; a partial list is dropped
    // rather than shown as if complete.
    m_players.clear();
    show_critical(this, QStringLiteral("Errore"),
                  QStringLiteral("Errore nel caricamento dei giocatori: %1").arg(e.what()));
  }
  _rebuild_players_list();
}

// Recreates the rows and carries the selection over by name. The names must be collected before
// clear(), which deletes the items that hold the selection.
void PlayerAliasDialog::_rebuild_players_list() {
  const auto selected = selected_player_names();
  const std::set<std::string> keep(selected.begin(), selected.end());
  m_player_list->clear();
  for (const auto& [name, hands] : m_players) {
    auto* item =
        new QListWidgetItem(QStringLiteral("%1 (%2 mani)").arg(bidi_isolated(q(name))).arg(hands));
    // The visible text also holds the hand count and the wrapping for text direction, so the bare
    // name is stored apart for lookups and filtering.
    item->setData(Qt::UserRole, q(name));
    m_player_list->addItem(item);
    // Must follow addItem: the selection belongs to the list widget, and an item not yet in one
    // ignores setSelected.
    if (keep.count(name)) item->setSelected(true);
  }
  // New rows start visible, so the current search text is applied again.
  _filter_players(m_search->text());
}

// Ends in one of three states: aliases read, aliases taken over from the legacy file, or a failed
// read with an empty map and saving disabled. A legacy file problem alone shows the warning but
// leaves saving enabled, because the store itself was read.
void PlayerAliasDialog::load_aliases() {
  m_aliases.clear();
  m_loaded_names.clear();
  // Cleared first and set only after the last read has succeeded, so an exception at any point in
  // between leaves saving blocked.
  m_aliases_readable = false;
  std::string legacy_problem;
  try {
    m_aliases = m_store.read_all_aliases();
    // The import is tried only when the store holds no alias, so old entries are never mixed into
    // existing ones. After it succeeds the cache is dropped and the map is read again, so the
    // dialog shows what the store really holds.
    if (m_aliases.empty() && import_legacy_aliases(m_store, &legacy_problem)) {
      invalidate_cache();
      m_aliases = m_store.read_all_aliases();
    }
    m_aliases_readable = true;
  } catch (const std::exception& e) {
    // The first read may have filled the map before a later step threw; emptying it keeps the list
    // in line with the failed state.
    m_aliases.clear();
    VLOG_ERROR(log(), "Lettura alias fallita: {}", e.what());
    show_warning(this, QStringLiteral("Avviso"),
                 QStringLiteral("Errore nel caricamento degli alias: %1").arg(e.what()));
  }
  // The old file's aliases are missing from the list: say why.
  m_legacy_warning->setText(
      legacy_problem.empty()
          ? QString()
          : QStringLiteral("⚠ %1 non è leggibile (%2): i suoi alias non sono stati importati.")
                .arg(q(std::string(LEGACY_ALIAS_FILE)), q(legacy_problem)));
  m_legacy_warning->setVisible(!legacy_problem.empty());
  // Taken after a possible import, so imported names count as stored and can be deleted later.
  // After a failed read the map is empty, hence no name is a candidate for deletion.
  m_loaded_names = m_aliases.keys();
  m_save->setEnabled(m_aliases_readable);
  m_save->setToolTip(
      m_aliases_readable
          ? QString()
          : QStringLiteral("Alias non letti dal database: salvataggio disattivato."));
}

// Rebuilds the list from m_aliases and must run after each change to the map. Existing items are
// deleted, so pointers to them do not survive this call.
void PlayerAliasDialog::update_alias_list() {
  m_alias_list->clear();
  for (const auto& [name, players] : m_aliases) {
    // Passing the list as parent inserts the item at once, which is why no addItem follows.
    auto* item = new QListWidgetItem(
        QStringLiteral("%1 (%2 giocatori)").arg(bidi_isolated(q(name))).arg(players.size()),
        m_alias_list);
    item->setData(Qt::UserRole, q(name));
  }
}

std::vector<std::string> PlayerAliasDialog::selected_player_names() const {
  std::vector<std::string> names;
  // In list order, whatever order the clicks came in.
  for (int i = 0; i < m_player_list->count(); ++i) {
    const auto* item = m_player_list->item(i);
    // Tests the selection alone, without asking whether the search filter currently hides the row.
    if (item->isSelected()) names.push_back(item->data(Qt::UserRole).toString().toStdString());
  }
  return names;
}

// Hides rows instead of removing them, so clearing the search brings them back without reading the
// database. Matching ignores case and surrounding spaces: " al " becomes "al", which keeps Alba
// and hides Gino.
void PlayerAliasDialog::_filter_players(const QString& text) {
  const QString needle = text.trimmed().toLower();
  for (int i = 0; i < m_player_list->count(); ++i) {
    auto* item = m_player_list->item(i);
    // Compares with the stored name rather than the row text, so typing a digit does not match
    // hand counts.
    const QString name = item->data(Qt::UserRole).toString().toLower();
    item->setHidden(!needle.isEmpty() && !name.contains(needle));
  }
}

// Adds or replaces an alias in memory from the name field and the selected players. It is also the
// second half of editing: edit_alias fills the form and this call stores the result under the name
// found there. Each early return leaves both the map and the form unchanged, so the user can
// correct the input and try again.
void PlayerAliasDialog::create_alias() {
  const QString alias = m_name->text().trimmed();
  if (alias.isEmpty()) {
    show_warning(this, QStringLiteral("Avviso"), QStringLiteral("Inserisci un nome per l'alias."));
    return;
  }
  const std::string key = alias.toStdString();
  // Replacing swaps the whole member list, it does not merge, so an existing name needs a
  // confirmation first.
  if (m_aliases.contains(key) &&
      !ask_yes_no(this, QStringLiteral("Conferma"),
                  QStringLiteral("L'alias '%1' esiste gia'. Vuoi sovrascriverlo?").arg(alias))) {
    return;
  }
  auto names = selected_player_names();
  if (names.empty()) {
    show_warning(this, QStringLiteral("Avviso"), QStringLiteral("Seleziona almeno un giocatore."));
    return;
  }
  // Read before the move on the next line, after which the content of names can no longer be
  // relied on.
  const auto count = names.size();
  m_aliases.insert_or_assign(key, std::move(names));
  update_alias_list();
  // Empties the form after success so that the next alias does not start with the members of this
  // one.
  m_name->clear();
  m_player_list->clearSelection();
  show_information(this, QStringLiteral("Successo"),
                   QStringLiteral("Alias '%1' creato con %2 giocatori.").arg(alias).arg(count));
}

// Loads the chosen alias into the form without changing the map. The alias is replaced only if
// create_alias runs with the name untouched; with another name typed in, a second alias is added
// and the first stays.
void PlayerAliasDialog::edit_alias() {
  const auto* current = m_alias_list->currentItem();
  if (!current) {
    show_warning(this, QStringLiteral("Avviso"),
                 QStringLiteral("Seleziona un alias dalla lista per modificarlo."));
    return;
  }
  const QString alias = current->data(Qt::UserRole).toString();
  const auto* members = m_aliases.get(alias.toStdString());
  if (!members) return;
  m_name->setText(alias);
  // Clearing the text triggers _filter_players, which shows all rows again, so the members
  // selected below are not hidden by an old search.
  m_search->clear();
  // The list adds up selections, so players picked earlier would otherwise end up in the edited
  // alias.
  m_player_list->clearSelection();
  const std::set<std::string> wanted(members->begin(), members->end());
  for (int i = 0; i < m_player_list->count(); ++i) {
    auto* item = m_player_list->item(i);
    if (wanted.count(item->data(Qt::UserRole).toString().toStdString())) item->setSelected(true);
  }
  m_details->setText(QStringLiteral("<b>Modalita' modifica:</b> %1<br>Modifica la selezione dei "
                                    "player, poi premi <b>Crea Alias</b> per salvare.")
                         .arg(alias.toHtmlEscaped()));
}

// Takes the alias out of the map only. If it was in the store, save_and_close finds it missing and
// deletes it there; one created since opening simply never gets written.
void PlayerAliasDialog::delete_alias() {
  const auto* current = m_alias_list->currentItem();
  if (!current) {
    show_warning(this, QStringLiteral("Avviso"),
                 QStringLiteral("Seleziona un alias da eliminare."));
    return;
  }
  // Copied out of the item now, because update_alias_list deletes the item while the name is still
  // needed for the final message.
  const QString alias = current->data(Qt::UserRole).toString();
  if (!ask_yes_no(this, QStringLiteral("Conferma"),
                  QStringLiteral("Sei sicuro di voler eliminare l'alias '%1'?").arg(alias))) {
    return;
  }
  m_aliases.erase(alias.toStdString());
  update_alias_list();
  // The label may still describe the alias just removed, or still show the editing hint for it.
  reset_details();
  show_information(this, QStringLiteral("Successo"),
                   QStringLiteral("Alias '%1' eliminato.").arg(alias));
}

void PlayerAliasDialog::reset_details() {
  m_details->setText(DETAILS_PLACEHOLDER);
}

// Shows the members as the map holds them now, unsaved changes included. It returns quietly when
// no row is current or the name is no longer in the map.
void PlayerAliasDialog::on_alias_selected() {
  const auto* current = m_alias_list->currentItem();
  if (!current) return;
  const std::string alias = current->data(Qt::UserRole).toString().toStdString();
  const auto* members = m_aliases.get(alias);
  if (!members) return;
  QString text = QStringLiteral("<b>Alias:</b> %1<br><br><b>Giocatori inclusi (%2):</b><br>")
                     .arg(html_escaped(alias))
                     .arg(members->size());
  for (const auto& player : *members)
    text += QStringLiteral("\u2022 %1<br>").arg(html_escaped(player));
  m_details->setText(text);
}

// Writes the map together with the list of names to delete. If A and B were loaded and the user
// removed B and added C, the map holds A and C and deleted holds B.
void PlayerAliasDialog::save_and_close() {
  if (!m_aliases_readable) return;  // the button is disabled; never overwrite unread aliases
  std::vector<std::string> deleted;
  // Only names seen at load time are compared, so an alias that another process stored meanwhile
  // is not put up for deletion. A name removed and then created again is in the map and is
  // therefore kept.
  for (const auto& name : m_loaded_names) {
    if (!m_aliases.contains(name)) deleted.push_back(name);
  }
  try {
    m_store.write_aliases(m_aliases, deleted);
    // Follows the write, since a cache dropped earlier could be filled again with the old aliases.
    invalidate_cache();
  } catch (const std::exception& e) {
    VLOG_ERROR(log(), "Salvataggio alias fallito: {}", e.what());
    // Stays open with the edits, so that nothing typed here is lost.
    show_critical(this, QStringLiteral("Errore"),
                  QStringLiteral("Errore nel salvataggio degli alias: %1").arg(e.what()));
    return;
  }
  // Reached only after a successful write, so receivers that read the store again find the new
  // aliases.
  emit aliases_changed();
  accept();
}

}  // namespace velmarn

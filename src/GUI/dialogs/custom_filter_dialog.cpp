/*
 * Builds a hand filter from action cards per street and hand or board selections, stores or
 * reloads it, and runs it as a search over the database. The two tabs hold the editing state; the
 * dialog gathers them into one CustomFilterState for saving and searching, and spreads such a
 * state back over them on loading. The last saved or loaded name and file path are remembered, and
 * deletion acts on those. A search runs as a background task on a copy of the state, one at a
 * time, and its hits go to a results window that is reused from search to search.
 */
#include "GUI/dialogs/custom_filter_dialog.h"

#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>

#include <QButtonGroup>
#include <QComboBox>
#include <QDateTime>
#include <QFileDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QVBoxLayout>

#include "GUI/GUI_principale.h"
#include "GUI/dialogs/custom_filter_hand_strength_widgets.h"
#include "GUI/dialogs/custom_filter_widgets.h"
#include "GUI/dialogs/main_window.h"
#include "GUI/message_boxes.h"
#include "config/logging_config.h"
#include "config/paths.h"
#include "config/private_files.h"
#include "database/filter_storage.h"

namespace velmarn {

namespace fs = std::filesystem;
using ordered_json = nlohmann::ordered_json;

namespace {

auto& log() {
  static auto logger = get_logger("GUI.custom_filter");
  return logger;
}

// The length is passed along because a string_view need not end in a null character.
QString qs(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<int>(text.size()));
}

QString error_text(const std::exception& e) { return QString::fromUtf8(e.what()); }

// Only the first letter changes: "flop" becomes "Flop". Empty text is returned as it is.
QString capitalised(const QString& text) {
  return text.isEmpty() ? text : text.left(1).toUpper() + text.mid(1);
}

// Compared with the text of the main window's player box in resolve_hero, so it must match that
// entry exactly.
const QString NO_PLAYER = QStringLiteral("Tutti i players");
const QString QUICK_LOAD_CAPTION = QStringLiteral("— Carica rapido —");

// Created without a parent, like the other helper widgets here; the layout it is added to gives it
// one.
QPushButton* coloured_button(const QString& text, const char* colour, const char* hover) {
  auto* button = new QPushButton(text);
  button->setCursor(Qt::PointingHandCursor);
  button->setStyleSheet(QStringLiteral(
                            "QPushButton { background: %1; color: white; border: none;"
                            " border-radius: 3px; padding: 5px 14px; font-weight: bold; }"
                            "QPushButton:hover { background: %2; }")
                            .arg(colour, hover));
  return button;
}

QPushButton* footer_button(const QString& text) {
  auto* button = new QPushButton(text);
  button->setStyleSheet(QStringLiteral(
      "QPushButton { font-weight: bold; background: #e8e8e8; border: 1px solid #aaa;"
      " border-radius: 3px; padding: 5px 18px; color: #111; }"
      "QPushButton:hover { background: #d0d0d0; }"));
  return button;
}

QFrame* v_line() {
  auto* line = new QFrame;
  line->setFixedWidth(1);
  line->setStyleSheet(QStringLiteral("background: #c8c8c8; border: none;"));
  return line;
}

// The document of a file, read as UTF-8 JSON; raises with the reason.
ordered_json read_document_file(const fs::path& path) {
  // Binary mode hands the bytes to the parser unchanged, without line-end translation.
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("impossibile aprire il file " + path.string());
  std::stringstream buffer;
  buffer << in.rdbuf();
  ordered_json doc = ordered_json::parse(buffer.str());
  // A list or a bare number is valid JSON too, but a filter document must be an object. Malformed
  // text has already thrown in parse().
  if (!doc.is_object()) throw std::runtime_error("il file non contiene un oggetto JSON");
  return doc;
}

// Whether the file lies inside the folder, both resolved (links, "..").
bool lies_inside(const fs::path& file, const fs::path& folder) {
  // An error while resolving either path answers false, and the caller then leaves the file
  // undeleted.
  std::error_code ec;
  const fs::path f = fs::weakly_canonical(file, ec);
  if (ec) return false;
  const fs::path d = fs::weakly_canonical(folder, ec);
  if (ec) return false;
  auto fi = f.begin();
  // Compares whole path components, not characters: "/a/custom_filters_old/x.json" does not lie
  // inside "/a/custom_filters", although the text starts the same.
  for (auto di = d.begin(); di != d.end(); ++di, ++fi) {
    if (di->empty()) continue;  // the trailing separator of a folder path
    if (fi == f.end() || *fi != *di) return false;
  }
  // Something must remain after the folder's components, so the folder itself does not count as
  // inside.
  return fi != f.end();
}

}  // namespace

fs::path custom_filters_folder() { return program_path("custom_filters"); }

void ensure_custom_filters_folder() {
  static std::mutex lock;
  static bool made = false;
  const std::lock_guard guard(lock);
  // The directory is checked even after a first success, so a folder removed while the program
  // runs is created again.
  if (made && fs::is_directory(custom_filters_folder())) return;
  try {
    create_private_directories(custom_filters_folder());
  } catch (const std::exception& e) {
    throw std::runtime_error("Impossibile creare la cartella " + custom_filters_folder().string() +
                             ": " + e.what());
  }
  // Set only once the creation has succeeded; after a failure the next call tries again.
  made = true;
}

// ---- Actions tab -----------------------------------------------------------------

ActionsTab::ActionsTab(QWidget* parent) : QWidget(parent) {
  // The tab keeps two views of each card: a widget in a street column and a record in m_cards. The
  // card id ties them together, and the signals connected here pass that id or the street's index.
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(4, 4, 4, 4);
  layout->setSpacing(6);
  m_palette = new ActionPaletteWidget;
  layout->addWidget(m_palette);
  auto* line = new QFrame;
  line->setFixedHeight(1);
  line->setStyleSheet(QStringLiteral("background: #dddddd; border: none;"));
  layout->addWidget(line);
  auto* row = new QHBoxLayout;
  row->setSpacing(6);
  for (std::size_t i = 0; i < STREET_KEYS.size(); ++i) {
    auto* column = new StreetColumnWidget(qs(STREET_NAMES[i]));
    m_columns[i] = column;
    row->addWidget(column, 1);
    // The index is captured by value, so each column keeps its own street after the loop has moved
    // on.
    connect(column, &StreetColumnWidget::clicked, this, [this, i] { set_active_street(i); });
    connect(column, &StreetColumnWidget::action_selected, this,
            [this, i](const QString& id) { select_card(i, id); });
    // A removal needs no street, since the record is found by its id alone.
    connect(column, &StreetColumnWidget::action_remove_requested, this,
            [this](const QString& id) { on_card_removed(id); });
  }
  m_drawer = new ActionPropertiesDrawer;
  row->addWidget(m_drawer, 0);
  layout->addLayout(row, 1);
  connect(m_palette, &ActionPaletteWidget::action_requested, this,
          [this](const QString& caption) { add_action(caption); });
  connect(m_drawer, &ActionPropertiesDrawer::properties_changed, this,
          [this](const QString& id, const FilterCardProperties& properties) {
            // Edits in the drawer go straight into the card's record. The lookup may find nothing
            // if the card has been removed, and the edit is then dropped.
            if (FilterActionCard* card = find_card(id)) card->set_properties(properties);
          });
  // Gives new cards a street from the start, before any column has been clicked.
  set_active_street(0);
  m_drawer->show_default();
}

// The active street is where add_action puts new cards. One column at a time is marked.
void ActionsTab::set_active_street(std::size_t street) {
  m_active = street;
  for (std::size_t i = 0; i < m_columns.size(); ++i) m_columns[i]->set_active(i == street);
}

// Returns a pointer into m_cards, or null for an unknown id. Do not keep it across adding or
// removing cards, which may move the records.
FilterActionCard* ActionsTab::find_card(const QString& id) {
  const std::string key = id.toStdString();
  for (auto& card : m_cards) {
    if (card.id() == key) return &card;
  }
  return nullptr;
}

const FilterActionCard* ActionsTab::card(const QString& id) const {
  // The cast only reuses the lookup, which changes nothing, and the result is const again for the
  // caller.
  return const_cast<ActionsTab*>(this)->find_card(id);
}

void ActionsTab::add_action(const QString& caption) {
  const std::string street(STREET_KEYS[m_active]);
  FilterActionCard card = FilterActionCard::create(street, caption.toStdString());
  // The id is read here, before the card is moved into m_cards on the next line.
  m_columns[m_active]->add_card(QString::fromStdString(card.id()), caption);
  m_cards.push_back(std::move(card));
}

void ActionsTab::select_card(std::size_t street, const QString& id) {
  const FilterActionCard* card = find_card(id);
  if (!card) return;
  // Every edit of the shown card has already reached its record, so moving
  // to another card needs no copy (and an unedited card keeps what it had).
  m_selected = id;
  // Street "flop" and label "Bet" give the title "Flop — Bet Properties".
  const QString title = capitalised(QString::fromStdString(card->street())) +
                        QStringLiteral(" — ") + QString::fromStdString(card->label()) +
                        QStringLiteral(" Properties");
  m_drawer->open_for_action(id, title, card->properties());
  (void)street;
}

void ActionsTab::on_card_removed(const QString& id) {
  const std::string key = id.toStdString();
  std::erase_if(m_cards, [&](const FilterActionCard& c) { return c.id() == key; });
  // The drawer is reset only if it was showing the removed card; an open card other than that one
  // stays open.
  if (m_selected == id) {
    m_selected.reset();
    m_drawer->show_default();
  }
}

// Drops the selection but keeps the cards. The dialog calls it on every change of tab.
void ActionsTab::close_context_drawer() {
  m_selected.reset();
  m_drawer->show_default();
}

// The drawer lets go of its card first, then both the column widgets and the records go, so that
// neither is left without the other.
void ActionsTab::clear_all() {
  m_selected.reset();
  m_drawer->show_default();
  for (auto* column : m_columns) column->clear_cards();
  m_cards.clear();
}

void ActionsTab::load_actions(const std::array<std::vector<FilterActionCard>, 4>& actions) {
  // Loading replaces the present cards; it does not add to them.
  clear_all();
  for (std::size_t i = 0; i < actions.size(); ++i) {
    for (const auto& card : actions[i]) {
      // The card is rebuilt with the street of the array slot it comes from, so slot and street
      // agree. The id and label for the column are then taken from the rebuilt card, not from the
      // stored one.
      FilterActionCard placed = FilterActionCard::from_stored(card.json(), STREET_KEYS[i]);
      m_columns[i]->add_card(QString::fromStdString(placed.id()),
                             QString::fromStdString(placed.label()));
      m_cards.push_back(std::move(placed));
    }
  }
}

// Splits the flat list by street. Within a street the cards keep the order in which they were
// added; one whose street has no index is left out.
std::array<std::vector<FilterActionCard>, 4> ActionsTab::get_all_actions() const {
  std::array<std::vector<FilterActionCard>, 4> out;
  for (const auto& card : m_cards) {
    if (const auto index = street_index(card.street())) out[*index].push_back(card);
  }
  return out;
}

// ---- Hand strength tab -------------------------------------------------------------

HandStrengthTab::HandStrengthTab(QWidget* parent) : QWidget(parent) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(4, 4, 4, 4);
  layout->setSpacing(6);
  auto* bar = new QHBoxLayout;
  bar->addWidget(new QLabel(QStringLiteral("Chi:")));
  const QString style = QStringLiteral(
      "QPushButton { background: #f0f0f0; color: #333; border: 1px solid #ccc;"
      " border-radius: 3px; padding: 4px 14px; }"
      "QPushButton:checked { background: #4a90d9; color: white; border: 1px solid #4a90d9; }");
  m_hero = new QPushButton(QStringLiteral("Hero"));
  m_villain = new QPushButton(QStringLiteral("Villain"));
  auto* group = new QButtonGroup(this);
  // Exclusive, so checking one of the two buttons unchecks the other; deserialize relies on this
  // and sets only one.
  group->setExclusive(true);
  for (auto* b : {m_hero, m_villain}) {
    b->setCheckable(true);
    b->setStyleSheet(style);
    group->addButton(b);
    bar->addWidget(b);
  }
  m_hero->setChecked(true);
  bar->addStretch(1);
  layout->addLayout(bar);

  auto* row = new QHBoxLayout;
  row->setContentsMargins(4, 4, 4, 4);
  row->setSpacing(8);
  // The side panels keep their widths while the hand values fit beside
  // them, and give way down to these minimums when they would not.
  m_logic = new LogicPanel;
  m_logic->setMinimumWidth(200);
  m_logic->setMaximumWidth(300);
  m_hand_value = new HandValuePanel;
  m_board = new BoardTexturePanel;
  m_board->setMinimumWidth(380);
  m_board->setMaximumWidth(480);
  row->addWidget(m_logic);
  row->addWidget(v_line());
  row->addWidget(m_hand_value, 1);
  row->addWidget(v_line());
  row->addWidget(m_board);
  layout->addLayout(row, 1);

  // Either panel's change rebuilds the whole list of chips in the logic panel, so the chips follow
  // from the selections and are never edited one by one here.
  connect(m_hand_value, &HandValuePanel::state_changed, this, [this] { rebuild_items(); });
  connect(m_board, &BoardTexturePanel::state_changed, this, [this] { rebuild_items(); });
}

void HandStrengthTab::rebuild_items() {
  // deserialize holds this flag while it ticks many boxes and calls this method itself afterwards.
  if (m_loading) return;
  std::vector<LogicItem> items;
  for (const auto& entry : m_hand_value->get_selected()) items.push_back({"hand_value", entry});
  const BoardTextureState board = m_board->get_state();
  for (const auto& street : board.streets) {
    // A street without a board selection is unset and adds nothing.
    if (!street) continue;
    for (const auto& [key, entries] : *street) {
      // In these three sections an entry alone would not tell which card it refers to, so the key
      // goes in front: entry "A" under "high_card" becomes "high_card: A". Entries of the other
      // sections are shown as they are.
      const bool rank_section = key == "high_card" || key == "second_card" || key == "third_card";
      for (const auto& entry : entries) {
        items.push_back({"board", rank_section ? key + ": " + entry : entry});
      }
    }
  }
  m_logic->set_items(std::move(items));
}

// Reads the two panels and the actor buttons. The chips of the logic panel are not stored, as
// rebuild_items derives them again.
HandStrengthState HandStrengthTab::serialize() const {
  HandStrengthState s;
  s.actor = m_villain->isChecked() ? "Villain" : "Hero";
  s.hand_value = m_hand_value->get_state();
  s.board = m_board->get_state();
  return s;
}

// An actor other than "Villain" selects Hero. Without a state the tab stays as it is, and a panel
// the state lacks keeps its present selection.
void HandStrengthTab::deserialize(const std::optional<HandStrengthState>& state) {
  if (!state) return;
  (state->actor == "Villain" ? m_villain : m_hero)->setChecked(true);
  // One rebuild of the chips at the end rather than one per box the load
  // ticks: the load ends with the chips of the restored selections.
  m_loading = true;
  if (state->hand_value) m_hand_value->set_state(*state->hand_value);
  if (state->board) m_board->set_state(*state->board);
  m_loading = false;
  rebuild_items();
}

// ---- Dialog ------------------------------------------------------------------------

CustomFilterDialog::CustomFilterDialog(QWidget* parent) : QDialog(parent), m_parent_window(parent) {
  // Comes first because it throws when the folder cannot be made, in which case the dialog is not
  // created.
  ensure_custom_filters_folder();
  setWindowTitle(QStringLiteral("Custom Filter"));
  setMinimumSize(1100, 700);
  // The hero is read once, at creation. A different player chosen later in the main window does
  // not reach this dialog.
  resolve_hero(parent);
  build();
  // Done before the combo box is filled, so that any filter it adds is listed at once. A failure
  // is only logged, and the dialog opens without the import.
  try {
    migrate_from_directory(custom_filters_folder());
  } catch (const std::exception& e) {
    VLOG_DEBUG(log(), "import custom_filters: {}", e.what());
  }
  _refresh_load_combo();
}

// Leaves m_hero_players unset when the parent is not the main window or no single player is
// chosen; the search then receives no hero names. Otherwise it holds the names behind the chosen
// alias.
void CustomFilterDialog::resolve_hero(QWidget* parent) {
  try {
    // Gives null for any other kind of parent, which ends the method without an error.
    auto* main = dynamic_cast<VelmarnMainWindow*>(parent);
    if (!main || !main->ui()) return;
    const QString text = main->ui()->playerComboBox->currentText();
    if (text.isEmpty() || text == NO_PLAYER) return;
    std::vector<std::string> names;
    for (const auto& name : main->get_players_for_alias(text)) names.push_back(name.toStdString());
    m_hero_players = std::move(names);
  } catch (const std::exception& e) {
    VLOG_DEBUG(log(), "hero filtro: {}", e.what());
    m_hero_players.reset();
  }
}

void CustomFilterDialog::build() {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(8, 8, 8, 8);
  layout->setSpacing(4);

  auto* top = new QHBoxLayout;
  top->setSpacing(6);
  top->addWidget(new QLabel(QStringLiteral("Filtro:")));
  m_name = new QLineEdit;
  m_name->setPlaceholderText(QStringLiteral("Nome filtro…"));
  m_name->setMaximumWidth(250);
  top->addWidget(m_name, 1);
  m_save = coloured_button(QStringLiteral("Salva"), "#28a745", "#218838");
  m_load = coloured_button(QStringLiteral("Carica"), "#007bff", "#0069d9");
  m_load_combo = new QComboBox;
  m_load_combo->setMinimumWidth(160);
  m_delete = coloured_button(QStringLiteral("Elimina"), "#dc3545", "#c82333");
  top->addWidget(m_save);
  top->addWidget(m_load);
  top->addWidget(m_load_combo);
  top->addWidget(m_delete);
  top->addStretch(1);
  layout->addLayout(top);

  m_tabs = new QTabWidget;
  m_tabs->setStyleSheet(flat_tab_style(13));
  m_actions = new ActionsTab;
  m_hand_strength = new HandStrengthTab;
  m_tabs->addTab(m_actions, QStringLiteral("Actions"));
  m_tabs->addTab(m_hand_strength, QStringLiteral("Hand Strength"));
  layout->addWidget(m_tabs, 1);

  auto* footer = new QFrame;
  footer->setObjectName(QStringLiteral("filterFooter"));
  footer->setStyleSheet(QStringLiteral(
      "QFrame#filterFooter { background: #d3d3d3; border: none; border-top: 1px solid #bbb; }"));
  auto* buttons = new QHBoxLayout(footer);
  buttons->setContentsMargins(8, 6, 8, 6);
  buttons->addStretch(1);
  m_cancel = footer_button(QStringLiteral("CANCEL"));
  m_ok = footer_button(QStringLiteral("OK"));
  // How far a search has read the history, while it runs.
  m_progress = new QProgressBar(footer);
  m_progress->setObjectName(QStringLiteral("filterSearchProgress"));
  m_progress->setFixedWidth(220);
  m_progress->setTextVisible(true);
  m_progress->setFormat(QStringLiteral("Ricerca… %p%"));
  m_progress->hide();
  // Index 1 is the place after the stretch, so the bar stands to the left of the two buttons added
  // below.
  buttons->insertWidget(1, m_progress);
  buttons->addWidget(m_cancel);
  buttons->addWidget(m_ok);
  layout->addWidget(footer);

  connect(m_save, &QPushButton::clicked, this, [this] { _save_filter(); });
  connect(m_load, &QPushButton::clicked, this, [this] { _load_filter(); });
  connect(m_load_combo, &QComboBox::currentIndexChanged, this,
          [this](int index) { _on_load_combo_changed(index); });
  connect(m_delete, &QPushButton::clicked, this, [this] { _delete_filter(); });
  connect(m_ok, &QPushButton::clicked, this, [this] { _on_ok(); });
  connect(m_cancel, &QPushButton::clicked, this, [this] { close(); });
  // The properties of a selected card are closed on leaving or entering the Actions tab; the edits
  // are already in the card's record.
  connect(m_tabs, &QTabWidget::currentChanged, this, [this] { m_actions->close_context_drawer(); });
}

// Both saving and searching use this snapshot, so a filter can be run without being saved. The
// name is taken as typed, without trimming.
CustomFilterState CustomFilterDialog::_serialize() const {
  CustomFilterState state;
  state.filter_name = m_name->text().toStdString();
  state.actions = m_actions->get_all_actions();
  state.hand_strength = m_hand_strength->serialize();
  state.default_properties = m_actions->drawer()->default_ranges();
  return state;
}

// The default ranges come after load_actions, which has by then put the drawer back on its default
// view. A state without them leaves the present ranges.
void CustomFilterDialog::_deserialize(const CustomFilterState& state) {
  m_name->setText(QString::fromStdString(state.filter_name));
  m_actions->load_actions(state.actions);
  m_hand_strength->deserialize(state.hand_strength);
  if (state.default_properties) m_actions->drawer()->set_default_ranges(*state.default_properties);
}

void CustomFilterDialog::_refresh_load_combo() {
  // Refilling changes the current index, which would otherwise call _on_load_combo_changed and
  // load a filter.
  const QSignalBlocker block(m_load_combo);
  m_load_combo->clear();
  // The caption takes index 0, so real filters start at 1; the change handler counts on this.
  m_load_combo->addItem(QUICK_LOAD_CAPTION, QString());
  try {
    for (const auto& item : list_filters()) {
      const QString name = QString::fromStdString(item.filter_name);
      m_load_combo->addItem(name, name);
    }
  } catch (const std::exception& e) {
    VLOG_DEBUG(log(), "load combo filtri: {}", e.what());
  }
}

void CustomFilterDialog::_on_load_combo_changed(int index) {
  const QString name = index > 0 ? m_load_combo->itemData(index).toString() : QString();
  if (!name.isEmpty()) {
    try {
      // The list may be older than the storage, so a listed filter can be gone by now and gets a
      // warning.
      const auto doc = get_filter_by_name(name.toStdString());
      if (!doc) {
        show_warning(this, QStringLiteral("Errore"),
                     QStringLiteral("Filtro '%1' non trovato.").arg(name));
      } else {
        _deserialize(CustomFilterState::from_json(*doc));
        m_current_name = name;
        // This filter came from the database, so a file loaded earlier must no longer be linked to
        // it: _delete_filter would try to remove that file too.
        m_current_path.reset();
      }
    } catch (const std::exception& e) {
      show_critical(this, QStringLiteral("Errore"),
                    QStringLiteral("Errore caricamento rapido: %1").arg(error_text(e)));
    }
  }
  // Back to the first entry, which loads nothing.
  const QSignalBlocker block(m_load_combo);
  // The box works as a menu. Returning to the caption lets the same filter be picked twice in a
  // row, since the signal fires only when the index changes.
  m_load_combo->setCurrentIndex(0);
}

void CustomFilterDialog::_save_filter() {
  // The trimmed text is the name used for storage, so a name of blanks only counts as missing.
  const QString name = m_name->text().trimmed();
  if (name.isEmpty()) {
    show_warning(this, QStringLiteral("Errore"), QStringLiteral("Inserisci un nome per il filtro."));
    return;
  }
  try {
    save_filter(name.toStdString(), _serialize().to_json());
    // From here on "Elimina" refers to the filter just saved, and to no file.
    m_current_name = name;
    m_current_path.reset();
    _refresh_load_combo();
    show_information(this, QStringLiteral("Salvato"),
                     QStringLiteral("Filtro '%1' salvato nel database.").arg(name));
  } catch (const std::exception& e) {
    show_critical(this, QStringLiteral("Errore"),
                  QStringLiteral("Errore durante il salvataggio: %1").arg(error_text(e)));
  }
}

std::optional<QString> CustomFilterDialog::choose_filter_file() {
  const QString path = QFileDialog::getOpenFileName(
      this, QStringLiteral("Carica filtro"), QString::fromStdString(custom_filters_folder().string()),
      QStringLiteral("Filtri (*.json)"));
  // The file dialog returns an empty path when it is cancelled.
  if (path.isEmpty()) return std::nullopt;
  return path;
}

void CustomFilterDialog::_load_filter() {
  try {
    const std::optional<QString> path = choose_filter_file();
    if (!path) return;
    ordered_json doc;
    // This inner handler covers opening and parsing the file. Errors in turning the document into
    // a filter go to the outer one.
    try {
      doc = read_document_file(fs::path(path->toStdString()));
    } catch (const std::exception& e) {
      show_critical(this, QStringLiteral("Errore"),
                    QStringLiteral("Errore durante il caricamento: %1").arg(error_text(e)));
      return;
    }
    // The whole document is converted before any widget is touched, so one that cannot be
    // converted leaves the dialog as it was.
    const CustomFilterState state = CustomFilterState::from_json(doc);
    _deserialize(state);
    QString name = QString::fromStdString(state.filter_name).trimmed();
    // A document without a name takes that of its file: "river bet.json" gives "river bet".
    if (name.isEmpty()) name = QString::fromStdString(fs::path(path->toStdString()).stem().string()).trimmed();
    m_current_name = name.isEmpty() ? std::nullopt : std::optional<QString>(name);
    // Remembered so that deleting this filter also looks at the file it came from.
    m_current_path = *path;
    show_information(this, QStringLiteral("Caricato"),
                     QStringLiteral("Filtro '%1' caricato.").arg(name));
  } catch (const std::exception& e) {
    show_critical(this, QStringLiteral("Errore"),
                  QStringLiteral("Errore durante il caricamento: %1").arg(error_text(e)));
  }
}

void CustomFilterDialog::_delete_filter() {
  QString name;
  // Deletion goes by the last saved or loaded filter, not by the text in the name field. The
  // file's stem is used only when no name is known.
  if (m_current_name) {
    name = *m_current_name;
  } else if (m_current_path) {
    name = QString::fromStdString(fs::path(m_current_path->toStdString()).stem().string());
  }
  if (name.isEmpty()) {
    show_warning(this, QStringLiteral("Errore"), QStringLiteral("Nessun filtro da eliminare."));
    return;
  }
  if (!ask_yes_no(this, QStringLiteral("Conferma"),
                  QStringLiteral("Eliminare il filtro '%1'?").arg(name))) {
    return;
  }
  bool deleted = false;
  try {
    // The database comes first: if it throws, the method returns before the file has been touched.
    deleted = delete_filter(name.toStdString());
  } catch (const std::exception& e) {
    show_critical(this, QStringLiteral("Errore"), QStringLiteral("Errore: %1").arg(error_text(e)));
    return;
  }
  if (m_current_path) {
    const fs::path file(m_current_path->toStdString());
    // With the error code neither the check nor the removal throws.
    std::error_code ec;
    if (fs::exists(file, ec)) {
      // Only a file of the filters folder is ever deleted: "Carica" may have
      // opened one from anywhere.
      if (lies_inside(file, custom_filters_folder())) {
        fs::remove(file, ec);
      } else {
        show_warning(this, QStringLiteral("Attenzione"),
                     QStringLiteral("Il file '%1' non si trova nella cartella custom_filters: "
                                    "non è stato eliminato.")
                         .arg(*m_current_path));
      }
    }
  }
  // By now the file has been dealt with, whether or not the database knew the name.
  if (!deleted) {
    show_warning(this, QStringLiteral("Errore"),
                 QStringLiteral("Filtro '%1' non trovato nel database.").arg(name));
    return;
  }
  _refresh_load_combo();
  show_information(this, QStringLiteral("Eliminato"), QStringLiteral("Filtro eliminato."));
  // Forgetting both means a second "Elimina" finds nothing to delete. The cards and selections
  // stay on show; only the name is cleared.
  m_current_name.reset();
  m_current_path.reset();
  m_name->clear();
}

// A search may still be running when the dialog goes. It is released first, because its signals
// lead to lambdas that use this dialog.
CustomFilterDialog::~CustomFilterDialog() { release_background_task(m_search, this); }

void CustomFilterDialog::_on_ok() {
  // One search at a time; the pointer is cleared when the task finishes.
  if (m_search) return;
  // Over a large database a rare combination of cards reads every action
  // row: seconds the window must not freeze for.
  auto found = std::make_shared<std::vector<FoundHand>>();
  // The document and the hero names are copied into the task on the GUI thread, so the worker
  // reads no widgets and later edits do not affect the running search. The result list is shared
  // with the finish handler, which reads it only after the work has ended.
  auto* task = new BackgroundTask(
      [found, document = _serialize().to_json(), heroes = m_hero_players](
          const BackgroundTask::Context& context) {
        *found = run_filter_search(document, heroes,
                                   FilterSearchProgress{context.progress, context.stop_requested});
      });
  m_search = task;
  m_ok->setEnabled(false);
  m_ok->setText(QStringLiteral("Ricerca..."));
  m_progress->setRange(0, 0);  // busy until the first report
  m_progress->show();
  connect(task, &BackgroundTask::progress, this, [this](qint64 done, qint64 total) {
    // Without a known total the bar stays in its busy state.
    if (total <= 0) return;
    m_progress->setRange(0, static_cast<int>(total));
    // A count beyond the total is held at the end of the range: 120 of 100 shows as 100.
    m_progress->setValue(static_cast<int>(std::min(done, total)));
  });
  connect(task, &BackgroundTask::task_finished, this, [this, found](bool ok, const QString& error) {
    // Search state and controls are restored before any outcome is shown, so the dialog already
    // accepts a new search by then.
    m_search = nullptr;
    m_progress->hide();
    m_ok->setEnabled(true);
    m_ok->setText(QStringLiteral("OK"));
    if (!ok) {
      show_critical(nullptr, QStringLiteral("Errore filtro"),
                    QStringLiteral("Errore nell'esecuzione del filtro: %1").arg(error));
      return;
    }
    show_found(*found);
  });
  // Started only after both connections are made, so that no report or finish signal is lost.
  task->start();
}

// Without hits only a message appears; a results window still open from an earlier search keeps
// its rows.
void CustomFilterDialog::show_found(const std::vector<FoundHand>& hands) {
  if (hands.empty()) {
    show_information(this, QStringLiteral("Risultati filtro"),
                     QStringLiteral("Nessuna mano trovata con i filtri specificati."));
    return;
  }
  try {
    show_results(hands);
  } catch (const std::exception& e) {
    show_critical(this, QStringLiteral("Errore filtro"),
                  QStringLiteral("Errore nell'esecuzione del filtro: %1").arg(error_text(e)));
  }
}

// Null until a search has found at least one hand.
HandSearchResultsDialog* CustomFilterDialog::results_window() const { return m_results; }

void CustomFilterDialog::show_results(const std::vector<FoundHand>& hands) {
  std::vector<HandSearchResult> results;
  results.reserve(hands.size());
  for (const auto& hand : hands) {
    HandSearchResult r;
    r.hand_id = QString::fromStdString(hand.hand_id);
    // The stored text is read as an ISO date and time, such as "2024-03-01T20:15:00". A hand
    // without a date leaves the field as constructed.
    if (hand.date) r.date = QDateTime::fromString(QString::fromStdString(*hand.date), Qt::ISODate);
    r.stake = hand.stake;
    results.push_back(std::move(r));
  }
  // One window for the dialog's life: a closed one is only hidden, and the
  // next search shows it again with its rows replaced.
  if (m_results) {
    m_results->set_results(std::move(results));
  } else {
    // The hero names are handed over only when the window is created. They need no update later,
    // since the dialog reads them just once. An unset list stays distinct from an empty one.
    std::optional<QStringList> heroes;
    if (m_hero_players) {
      heroes.emplace();
      for (const auto& name : *m_hero_players) heroes->push_back(QString::fromStdString(name));
    }
    // Without a main window the dialog owns it, so it never outlives both.
    QWidget* parent = m_parent_window ? m_parent_window.data() : static_cast<QWidget*>(this);
    m_results = new HandSearchResultsDialog(std::move(results), parent, heroes);
  }
  // Not modal, so the filter can be changed and searched again while the results stay open.
  m_results->setModal(false);
  m_results->show();
  // A window that is already open may lie behind others, and show() alone would not bring it
  // forward.
  m_results->raise();
  m_results->activateWindow();
}

}  // namespace velmarn

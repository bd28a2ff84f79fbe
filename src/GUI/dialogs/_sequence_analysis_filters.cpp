/*
 * Builds the filter box of the sequence analysis window and turns its widgets into optional
 * values, where no value means no restriction. The player field rebuilds its shown items on each
 * edit from a full list it keeps, while the group holds its own list of entries to judge the typed
 * text against. Changing the table size refills the positions. The window learns of changes
 * through two signals and reads the getters when it needs the values.
 */
#include "GUI/dialogs/_sequence_analysis_filters.h"

#include <QCompleter>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStringListModel>

#include "GUI/dialogs/_sequence_analysis_service.h"
#include "config/game_config.h"
#include "shared/alias_resolver.h"

namespace velmarn {

namespace {

QString qs(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<int>(text.size()));
}

const QString ALL_PLAYERS = QStringLiteral("Tutti i player");

// The "Tutti" and "Tutte" entries carry an empty string as data, which reads as no choice, just as
// a combo without a current item does.
std::optional<QString> data_of(const QComboBox* combo) {
  const QVariant data = combo->currentData();
  if (!data.isValid() || data.isNull() || data.toString().isEmpty()) return std::nullopt;
  return data.toString();
}

}  // namespace

// ---- Searchable player field ---------------------------------------------------

FilterComboBox::FilterComboBox(QWidget* parent) : QComboBox(parent) {
  // Has to come first: until the combo is editable there is no line edit for the completer or for
  // the connection below.
  setEditable(true);
  setInsertPolicy(QComboBox::NoInsert);
  // The matches show in the completer's list, which leaves the keyboard to
  // the field: the combo's own drop-down would take the focus after the
  // first character and swallow the rest of the name.
  m_matches = new QStringListModel(this);
  auto* completer = new QCompleter(m_matches, this);
  completer->setCaseSensitivity(Qt::CaseInsensitive);
  completer->setFilterMode(Qt::MatchContains);
  completer->setCompletionMode(QCompleter::PopupCompletion);
  completer->setMaxVisibleItems(12);
  setCompleter(completer);
  // textEdited fires for the user's typing and not for text set by code, so the setEditText inside
  // apply_filter_text does not call it again.
  connect(lineEdit(), &QLineEdit::textEdited, this,
          [this](const QString& text) { apply_filter_text(text); });
}

// Refilling an emptied combo makes its first item current, and with the signals blocked nobody is
// told.
void FilterComboBox::set_items(const QStringList& items) {
  m_items = items;
  m_matches->setStringList(items);
  const QSignalBlocker block(this);
  clear();
  addItems(items);
}

void FilterComboBox::apply_filter_text(const QString& text) {
  // Setting the text moves the cursor to the end; without restoring it, typing in the middle of a
  // name would jump.
  const int cursor = lineEdit()->cursorPosition();
  {
    const QSignalBlocker block(this);
    clear();
    for (const auto& item : m_items) {
      if (text.isEmpty() || item.contains(text, Qt::CaseInsensitive)) addItem(item);
    }
    // Typing "ro" with "Hero1" and "Rover" listed shows both, finds no exact entry and leaves the
    // index at -1 with "ro" in the field.
    const int again = findText(text, Qt::MatchExactly);
    setCurrentIndex(again);
    // Clearing the items empties the field: the typed text stays.
    setEditText(text);
    lineEdit()->setCursorPosition(cursor);
  }
}

// ---- Filter group -----------------------------------------------------------------

SequenceAnalysisFilters::SequenceAnalysisFilters(QWidget* parent)
    : QGroupBox(QStringLiteral("Filtri"), parent) {
  auto* form = new QFormLayout(this);

  m_player = new FilterComboBox;
  m_player->setMinimumWidth(180);
  // Read from the database once, here. The "Tutti i player" text stays out of m_entries, so
  // player_choice never takes it for a player.
  for (const auto& entry : load_player_list(true)) m_entries << QString::fromStdString(entry);
  QStringList items{ALL_PLAYERS};
  items << m_entries;
  m_player->set_items(items);
  m_player->setCurrentIndex(0);
  form->addRow(QStringLiteral("Player:"), m_player);

  m_stat = new QComboBox;
  m_stat->setMinimumWidth(180);
  for (const auto& [id, name] : get_trigger_stat_choices()) {
    m_stat->addItem(QString::fromStdString(name), QString::fromStdString(id));
  }
  form->addRow(QStringLiteral("Stat:"), m_stat);

  m_table = new QComboBox;
  m_table->setMinimumWidth(120);
  m_table->addItem(QStringLiteral("Tutti"), QString());
  for (const auto& [key, label] : PLAYER_COUNT_LABELS) m_table->addItem(qs(label), qs(key));
  form->addRow(QStringLiteral("Table:"), m_table);

  m_position = new QComboBox;
  m_position->setMinimumWidth(120);
  m_position->addItem(QStringLiteral("Tutte"), QString());
  form->addRow(QStringLiteral("Posizione:"), m_position);

  m_stack = new QComboBox;
  m_stack->setMinimumWidth(150);
  m_stack->addItem(QStringLiteral("Tutti"), QString());
  for (auto key : STACK_RANGE_KEYS) m_stack->addItem(qs(key), qs(key));
  form->addRow(QStringLiteral("Stack:"), m_stack);

  m_board = new QComboBox;
  m_board->setMinimumWidth(150);
  // These items carry no data: get_board_key uses the row as an index into the same table, so no
  // item may be added or moved.
  for (const auto& [label, key] : BOARD_FILTER_OPTIONS) m_board->addItem(qs(label));
  form->addRow(QStringLiteral("Board:"), m_board);

  m_analyze = new QPushButton(QStringLiteral("Analizza"));
  m_analyze->setMinimumWidth(120);
  auto* row = new QHBoxLayout;
  row->addStretch(1);
  row->addWidget(m_analyze);
  form->addRow(row);

  // Connected after the combos are filled, so building the group sends no signals of its own.
  connect(m_table, &QComboBox::currentIndexChanged, this, [this] { refill_positions(); });
  connect(m_analyze, &QPushButton::clicked, this, [this] { emit analysis_requested(); });
  // The title follows the field as it is typed, not only a choice from the list.
  connect(m_player, &QComboBox::editTextChanged, this, [this] { emit player_changed(); });
  connect(m_player, &QComboBox::currentIndexChanged, this, [this] { emit player_changed(); });
}

// Keeps the chosen position when the new table size also has it. The position combo's signals are
// blocked meanwhile, and without a table size only "Tutte" is offered.
void SequenceAnalysisFilters::refill_positions() {
  const QString previous = m_position->currentText();
  const QSignalBlocker block(m_position);
  m_position->clear();
  m_position->addItem(QStringLiteral("Tutte"), QString());
  if (const auto key = get_table_size_key()) {
    if (const auto* positions = POSITIONS_BY_COUNT.find(key->toStdString())) {
      for (auto p : *positions) m_position->addItem(qs(p), qs(p));
    }
  }
  const int again = m_position->findText(previous);
  // Both -1, for a position that is gone, and 0, for "Tutte", end on the first item.
  m_position->setCurrentIndex(again > 0 ? again : 0);
}

void SequenceAnalysisFilters::set_player_text(const QString& text) {
  m_player->setEditText(text);
  // setEditText reports nothing when the text is unchanged, so the signal is sent here as well. A
  // text that does change signals twice, and slots must bear that.
  emit player_changed();
}

void SequenceAnalysisFilters::add_player_entry(const QString& name) {
  if (name.trimmed().isEmpty() || name == ALL_PLAYERS || m_entries.contains(name)) return;
  m_entries << name;
  QStringList items{ALL_PLAYERS};
  items << m_entries;
  // This puts the field back on "Tutti i player", so a caller that wants the new player shown sets
  // the text after adding the entry.
  m_player->set_items(items);
}

PlayerChoice SequenceAnalysisFilters::player_choice() const {
  const QString text = m_player->currentText().trimmed();
  if (text.isEmpty() || text == ALL_PLAYERS) return {PlayerChoice::All, {}};
  if (m_entries.contains(text) || text.startsWith(QStringLiteral("[Alias]"))) {
    return {PlayerChoice::Entry, text};
  }
  // Lets an alias be typed without its prefix. The text is returned as typed, not as the entry it
  // matched.
  const QString alias_entry = QString::fromUtf8(ALIAS_PREFIX.data(), int(ALIAS_PREFIX.size())) + text;
  for (const auto& entry : m_entries) {
    if (entry.endsWith(text) || entry == alias_entry) return {PlayerChoice::Entry, text};
  }
  return {PlayerChoice::Unmatched, text};
}

std::optional<QString> SequenceAnalysisFilters::get_player_selection() const {
  const PlayerChoice choice = player_choice();
  // Both "all players" and an unmatched text give no value here; a caller that must tell them
  // apart uses player_choice.
  if (choice.kind != PlayerChoice::Entry) return std::nullopt;
  return choice.text;
}

QString SequenceAnalysisFilters::get_player_display() const {
  return get_player_selection().value_or(ALL_PLAYERS);
}

std::optional<QString> SequenceAnalysisFilters::get_stat_id() const { return data_of(m_stat); }
std::optional<QString> SequenceAnalysisFilters::get_table_size_key() const {
  return data_of(m_table);
}
std::optional<QString> SequenceAnalysisFilters::get_position() const { return data_of(m_position); }
std::optional<QString> SequenceAnalysisFilters::get_stack_range_key() const {
  return data_of(m_stack);
}

std::optional<QString> SequenceAnalysisFilters::get_board_key() const {
  const int index = m_board->currentIndex();
  if (index < 0 || index >= static_cast<int>(BOARD_FILTER_OPTIONS.size())) return std::nullopt;
  const auto key = BOARD_FILTER_OPTIONS[static_cast<std::size_t>(index)].second;
  if (key.empty()) return std::nullopt;
  return qs(key);
}

}  // namespace velmarn

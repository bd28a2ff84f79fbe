/*
 * Lists the bookmarked hands and lets the user annotate, open or remove them. load_saved_hands
 * reads bookmarks, players and card data, picks a hero per hand with choose_hero, stores the
 * result in m_rows and m_hand_ids, and has fill_table draw it. Edits to a note travel back through
 * on_item_changed, which m_filling keeps quiet while the table is being filled. Opening a hand
 * works out its hero afresh, and a removal or a failed note update leads to a full reload.
 * bookmark_hand stands apart from the window and turns the result of saving a hand into a message.
 */
#include "GUI/dialogs/saved_hands.h"

#include <exception>
#include <map>
#include <unordered_map>

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "GUI/dialogs/visual_history.h"
#include "GUI/hand_replay.h"
#include "GUI/message_boxes.h"
#include "config/logging_config.h"
#include "database/connection_pool.h"
#include "database/saved_hands_store.h"
#include "shared/alias_resolver.h"
#include "shared/cards_images.h"
#include "shared/console_output.h"

namespace velmarn {
namespace {

auto& log() {
  static auto logger = get_logger("saved_hands");
  return logger;
}

QString qs(const std::string& text) { return QString::fromStdString(text); }

// SQL NULL and an empty string both come back as no value, so callers can put one placeholder in
// for either.
std::optional<QString> optional_text(const pg::Row& row, int column) {
  const auto value = row[column].as<std::optional<std::string>>();
  if (!value || value->empty()) return std::nullopt;
  return qs(*value);
}

// The real names a main-window answer stands for, as every player selector
// resolves them (an alias's members in the order the user gave), resolved
// once per answer and load.
class AliasMembers {
 public:
  // The returned reference points into a std::map node, so it stays valid while later answers are
  // added. If resolving throws, the names gathered so far, possibly none, are stored too, and this
  // object does not try that answer again.
  const QStringList& of(const QString& answer) {
    const auto it = m_members.find(answer);
    if (it != m_members.end()) return it->second;
    QStringList members;
    try {
      for (const auto& name : resolve_player_selection(answer.toStdString()).player_names) {
        members << qs(name);
      }
    } catch (const std::exception& e) {
      VLOG_ERROR(log(), "get_hero_for_hand: Errore nel caricamento degli alias: {}", e.what());
    }
    return m_members.emplace(answer, members).first->second;
  }

 private:
  std::map<QString, QStringList> m_members;
};

// The hero among a hand's players (in name order): the main window's answer
// when it sits there, else the first of the names it stands for who sits
// there, else the first player by name.
std::optional<QString> choose_hero(const std::optional<QString>& answer, const QStringList& players,
                                   AliasMembers& aliases) {
  // Take players A, B and C. The answer B gives B; an answer that stands for C and B gives C,
  // because the member order decides and not the table order; an answer matching nobody gives A.
  // No value comes back just when the hand has no players.
  if (players.isEmpty()) return std::nullopt;
  if (answer && !answer->isEmpty()) {
    if (players.contains(*answer)) return answer;
    for (const QString& member : aliases.of(*answer)) {
      if (players.contains(member)) return member;
    }
  }
  return players.first();
}

}  // namespace

// No value means the bookmark is new and there is nothing to tell. Exceptions do not reach the
// caller: they are printed to the console and returned as a message with is_error set.
std::optional<BookmarkMessage> bookmark_hand(const QString& hand_id) {
  try {
    if (save_hand(hand_id.toStdString()) == SaveHandOutcome::AlreadySaved) {
      return BookmarkMessage{false, QStringLiteral("Mano già salvata"),
                             QStringLiteral("Questa mano è già stata salvata.")};
    }
    return std::nullopt;
  } catch (const std::exception& e) {
    const QString text = QStringLiteral("Errore durante il salvataggio della mano: %1")
                             .arg(QString::fromUtf8(e.what()));
    print_console(text.toStdString());
    return BookmarkMessage{true, QStringLiteral("Errore"), text};
  }
}

// The table and its connections are complete before load_saved_hands runs at the end, because
// filling needs m_table and a load error is shown with this dialog as parent.
SavedHandsDialog::SavedHandsDialog(QWidget* parent, HeroContext heroes)
    : QDialog(parent), m_heroes(std::move(heroes)) {
  setWindowTitle(QStringLiteral("Mani Salvate"));
  setMinimumSize(800, 600);

  auto* layout = new QVBoxLayout(this);
  auto* heading = new QLabel(QStringLiteral("Mani Salvate"), this);
  heading->setStyleSheet(QStringLiteral("font-weight: bold; font-size: 16px; margin-bottom: 10px;"));
  layout->addWidget(heading);

  // The five labels follow the order of the Column enum, through which the rest of the class
  // addresses the cells.
  m_table = new QTableWidget(0, 5, this);
  m_table->setHorizontalHeaderLabels({QStringLiteral("Hand ID"), QStringLiteral("Posizione"),
                                      QStringLiteral("Carte"), QStringLiteral("Board"),
                                      QStringLiteral("Note")});
  QHeaderView* header = m_table->horizontalHeader();
  // The loop counts on HAND_ID being the first and NOTE the last value of the enum; a column added
  // after NOTE would need its own resize mode.
  for (int c = HAND_ID; c < NOTE; ++c) header->setSectionResizeMode(c, QHeaderView::ResizeToContents);
  header->setSectionResizeMode(NOTE, QHeaderView::Stretch);
  m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
  m_table->verticalHeader()->setVisible(false);
  // Rows stay in the query's order until the user sorts by a column.
  m_table->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
  // A double click opens the replayer, so a note is edited from the keyboard
  // or by a click on the selected cell.
  m_table->setEditTriggers(QAbstractItemView::SelectedClicked | QAbstractItemView::EditKeyPressed);
  // Qt emits customContextMenuRequested only under this policy, so the menu below depends on it.
  m_table->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(m_table, &QTableWidget::itemChanged, this,
          [this](QTableWidgetItem* item) { on_item_changed(item); });
  connect(m_table, &QTableWidget::cellDoubleClicked, this,
          [this](int row, int) { show_hand_replay(hand_id_of_row(row)); });
  connect(m_table, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& position) { show_context_menu(position); });
  layout->addWidget(m_table);

  auto* buttons = new QHBoxLayout;
  auto* refresh = new QPushButton(QStringLiteral("Aggiorna"), this);
  connect(refresh, &QPushButton::clicked, this, [this] { load_saved_hands(); });
  buttons->addWidget(refresh);
  buttons->addStretch();
  auto* close_button = new QPushButton(QStringLiteral("Chiudi"), this);
  connect(close_button, &QPushButton::clicked, this, &QDialog::close);
  buttons->addWidget(close_button);
  layout->addLayout(buttons);

  load_saved_hands();
}

// The new rows are built in local variables and moved into the members after the last query. A
// failing query therefore leaves the previous rows, ids and table contents as they were, and the
// user sees an error box.
void SavedHandsDialog::load_saved_hands() {
  try {
    auto conn = get_postgres_connection();
    const std::vector<SavedHand> saved = list_saved_hands(*conn);
    std::vector<std::string> ids;
    ids.reserve(saved.size());
    for (const auto& s : saved) ids.push_back(s.hand_id);

    // Every saved hand's players at once, in name order per hand.
    std::unordered_map<std::string, QStringList> players;
    for (const auto& row : conn->exec(
             "SELECT hand_id, name FROM players WHERE hand_id = ANY($1::text[])"
             " ORDER BY hand_id, name",
             ids)) {
      players[row[0].as<std::string>()] << qs(row[1].as<std::string>());
    }

    AliasMembers aliases;
    // Runs parallel to saved and rows: index i means the same hand in all three. An empty string
    // marks a hand without a hero, which the last query filters out.
    std::vector<std::string> heroes(saved.size());
    std::vector<SavedHandRow> rows;
    rows.reserve(saved.size());
    for (std::size_t i = 0; i < saved.size(); ++i) {
      SavedHandRow row;
      row.hand_id = qs(saved[i].hand_id);
      if (saved[i].note) row.note = qs(*saved[i].note);
      row.position = QStringLiteral("N/A");
      // The inner try confines a failing hero lookup to its own hand, which keeps "N/A" as its
      // position while the others load normally.
      try {
        std::optional<QString> answer;
        if (m_heroes.dynamic_hero) answer = m_heroes.dynamic_hero(row.hand_id);
        const auto it = players.find(saved[i].hand_id);
        const auto hero =
            choose_hero(answer, it == players.end() ? QStringList() : it->second, aliases);
        if (hero) heroes[i] = hero->toStdString();
      } catch (const std::exception& e) {
        VLOG_ERROR(log(),
                   "get_hero_for_hand: Errore durante la determinazione dell'hero per Hand ID {}: {}",
                   saved[i].hand_id, e.what());
      }
      rows.push_back(std::move(row));
    }

    // The heroes' position and cards and the boards, one statement for all.
    for (const auto& row : conn->exec(
             "SELECT r.ord, pl.position, hc.cards, b.board"
             " FROM unnest($1::text[], $2::text[]) WITH ORDINALITY AS r(hand_id, hero, ord)"
             " JOIN players pl ON pl.hand_id = r.hand_id AND pl.name = r.hero"
             " LEFT JOIN hole_cards hc ON hc.hand_id = r.hand_id AND hc.player = r.hero"
             " LEFT JOIN boards b ON b.hand_id = r.hand_id"
             " WHERE r.hero <> ''",
             ids, heroes)) {
      // WITH ORDINALITY counts from 1, so ord 1 belongs to rows[0]. Carrying the index through the
      // query makes the order of the returned rows irrelevant. Hands that the WHERE clause or the
      // players join leaves out keep the defaults set above.
      SavedHandRow& target = rows[static_cast<std::size_t>(row[0].as<long long>() - 1)];
      target.position = optional_text(row, 1).value_or(QStringLiteral("N/A"));
      target.cards = optional_text(row, 2);
      target.board = optional_text(row, 3);
    }

    // m_rows has to be replaced before fill_table, which draws from it. m_hand_ids is rebuilt from
    // the same rows, so the replayer's list matches the query order.
    m_rows = std::move(rows);
    m_hand_ids.clear();
    for (const auto& row : m_rows) m_hand_ids << row.hand_id;
    fill_table();
  } catch (const std::exception& e) {
    const QString text = QStringLiteral("Errore durante il caricamento delle mani salvate: %1")
                             .arg(QString::fromUtf8(e.what()));
    VLOG_ERROR(log(), "{}", text.toStdString());
    show_critical(this, QStringLiteral("Errore"), text);
  }
}

void SavedHandsDialog::fill_table() {
  // Filling never writes notes.
  m_filling = true;
  // Stops the table's own signals until the function returns; m_filling makes on_item_changed
  // ignore any change during the same stretch.
  const QSignalBlocker block(m_table);
  // With sorting on, putting an item into the sorted column can move its row at once, and the
  // cells that follow would then land in another hand's row.
  m_table->setSortingEnabled(false);
  m_table->clearContents();
  m_table->setRowCount(static_cast<int>(m_rows.size()));
  for (int r = 0; r < m_table->rowCount(); ++r) {
    const SavedHandRow& row = m_rows[static_cast<std::size_t>(r)];
    // Clears just the editable flag, so the cell can still be selected and used for a double click
    // or the context menu.
    auto read_only = [](QTableWidgetItem* item) {
      item->setFlags(item->flags() & ~Qt::ItemIsEditable);
      return item;
    };
    m_table->setItem(r, HAND_ID, read_only(new QTableWidgetItem(row.hand_id)));
    m_table->setItem(r, POSITION, read_only(new QTableWidgetItem(row.position)));
    set_cards_cell(m_table, r, CARDS, row.cards.value_or(QString()), QStringLiteral("N/A"), true);
    // set_cards_cell places the item itself, so it has to run first; the item is then fetched back
    // to lose its editable flag.
    read_only(m_table->item(r, CARDS));
    set_cards_cell(m_table, r, BOARD, row.board.value_or(QString()), QStringLiteral("N/A"), false);
    read_only(m_table->item(r, BOARD));
    auto* note = new QTableWidgetItem(row.note.value_or(QString()));
    // The note carries its hand id, so an edit finds its hand wherever sorting has moved the row.
    // An index into m_rows would no longer fit.
    note->setData(Qt::UserRole, row.hand_id);
    m_table->setItem(r, NOTE, note);
    m_table->setRowHeight(r, CARD_CELL_HEIGHT);
  }
  // Turning sorting back on applies the header's current sort column again, so a reload keeps an
  // order the user has chosen.
  m_table->setSortingEnabled(true);
  m_filling = false;
}

// Reads the id from the cell because a sorted table no longer lines up with m_rows. A row without
// an item gives an empty id, which show_hand_replay ignores.
QString SavedHandsDialog::hand_id_of_row(int row) const {
  const QTableWidgetItem* item = m_table->item(row, HAND_ID);
  return item ? item->text() : QString();
}

void SavedHandsDialog::on_item_changed(QTableWidgetItem* item) {
  // The signal fires for changes in all columns, but only a note leads to a write. A note cleared
  // by the user is stored as empty text.
  if (m_filling || !item || item->column() != NOTE) return;
  const QString hand_id = item->data(Qt::UserRole).toString();
  if (hand_id.isEmpty()) return;
  try {
    update_saved_hand_note(hand_id.toStdString(), item->text().toStdString());
    VLOG_DEBUG(log(), "Nota aggiornata per la mano {}", hand_id.toStdString());
  } catch (const std::exception& e) {
    show_critical(this, QStringLiteral("Errore"),
                  QStringLiteral("Errore durante l'aggiornamento della nota: %1")
                      .arg(QString::fromUtf8(e.what())));
    // After the edit has finished: reloading here would delete the item
    // whose change is still being delivered.
    QTimer::singleShot(0, this, [this] { load_saved_hands(); });
  }
}

// A click below the last row hits no item and opens no menu. The actions capture the id by value,
// so they do not depend on the row still being there. The position is relative to the viewport,
// hence the mapping through it.
void SavedHandsDialog::show_context_menu(const QPoint& position) {
  const QTableWidgetItem* item = m_table->itemAt(position);
  if (!item) return;
  const QString hand_id = hand_id_of_row(item->row());
  QMenu menu(this);
  menu.addAction(QStringLiteral("Visualizza Replay"), this,
                 [this, hand_id] { show_hand_replay(hand_id); });
  menu.addAction(QStringLiteral("Visualizza Viewer"), this,
                 [this, hand_id] { show_hand_viewer(hand_id); });
  menu.addSeparator();
  menu.addAction(QStringLiteral("Rimuovi mano"), this,
                 [this, hand_id] { remove_saved_hand(hand_id); });
  menu.exec(m_table->viewport()->mapToGlobal(position));
}

// Applies the same choice as load_saved_hands, but for one hand and with fresh data. A failure is
// logged and gives no hero, and the callers open the hand anyway.
std::optional<QString> SavedHandsDialog::get_hero_for_hand(const QString& hand_id) {
  try {
    std::optional<QString> answer;
    if (m_heroes.dynamic_hero) answer = m_heroes.dynamic_hero(hand_id);
    QStringList players;
    {
      // The inner block lets go of the connection before choose_hero runs, since that may have to
      // resolve an alias.
      auto conn = get_postgres_connection();
      for (const auto& row : conn->exec("SELECT name FROM players WHERE hand_id = $1 ORDER BY name",
                                        hand_id.toStdString())) {
        players << qs(row[0].as<std::string>());
      }
    }
    AliasMembers aliases;
    return choose_hero(answer, players, aliases);
  } catch (const std::exception& e) {
    VLOG_ERROR(log(),
               "get_hero_for_hand: Errore durante la determinazione dell'hero per Hand ID {}: {}",
               hand_id.toStdString(), e.what());
    return std::nullopt;
  }
}

// An empty id comes from a row without an id cell, and nothing is opened for it.
void SavedHandsDialog::show_hand_replay(const QString& hand_id) {
  if (hand_id.isEmpty()) return;
  const auto hero = get_hero_for_hand(hand_id);
  try {
    // m_hand_ids is in query order, so paging in the replayer does not follow a sort made in the
    // table. The member is a QPointer and turns null once the window is destroyed.
    m_replay_window = open_hand_replay_window(hand_id, hero, m_hand_ids);
  } catch (const std::exception& e) {
    VLOG_ERROR(log(), "Errore nell'apertura del replay della mano {}: {}", hand_id.toStdString(),
               e.what());
  }
}

void SavedHandsDialog::show_hand_viewer(const QString& hand_id) {
  const auto hero = get_hero_for_hand(hand_id);
  try {
    // exec blocks until the viewer is closed, so the dialog can live on the stack.
    VisualHistoryDialog dialog(hand_id, this, hero);
    dialog.exec();
  } catch (const std::exception& e) {
    show_critical(this, QStringLiteral("Errore"),
                  QStringLiteral("Errore nel recuperare la hand history: %1")
                      .arg(QString::fromUtf8(e.what())));
  }
}

void SavedHandsDialog::remove_saved_hand(const QString& hand_id) {
  if (!ask_yes_no(this, QStringLiteral("Conferma rimozione"),
                  QStringLiteral("Sei sicuro di voler rimuovere la mano %1 dai salvati?")
                      .arg(hand_id))) {
    return;
  }
  try {
    // Within the class the bare name finds this method and hides the function of the same name in
    // the namespace, so the prefix is needed.
    velmarn::remove_saved_hand(hand_id.toStdString());
  } catch (const std::exception& e) {
    show_critical(this, QStringLiteral("Errore"),
                  QStringLiteral("Errore durante la rimozione della mano: %1")
                      .arg(QString::fromUtf8(e.what())));
    // Leaves before the success message and the reload, so after an error the hand remains in the
    // table.
    return;
  }
  show_information(this, QStringLiteral("Mano rimossa"),
                   QStringLiteral("Mano %1 rimossa dai salvati.").arg(hand_id));
  load_saved_hands();
}

}  // namespace velmarn

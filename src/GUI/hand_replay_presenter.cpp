/*
 * Reads a stored hand from the database, turns its actions and board into a list of events, and
 * plays those events onto a ReplayView. m_event_index is the next event to play: a step forward
 * plays one, while a move back resets the table and replays from the start. A hand is read
 * completely before the state changes; then the table is drawn, the side list refilled and the
 * statistics started. Later list pages and the statistics come from workers whose deliveries carry
 * a generation number, and a delivery that no longer matches the presenter's counter is dropped.
 */
#include "GUI/hand_replay_presenter.h"

#include <algorithm>
#include <exception>
#include <set>

#include "config/logging_config.h"
#include "GUI/detached_workers.h"
#include "database/connection_pool.h"
#include "shared/alias_resolver.h"

namespace velmarn {

namespace {

auto& log() {
  static auto logger = get_logger("hand_replay_presenter");
  return logger;
}

// NULL becomes a null QString, which the rest of the code treats like an empty text.
QString qs(const std::optional<std::string>& text) {
  return text ? QString::fromStdString(*text) : QString();
}

// The forced bets that are on the table before the first step. They get no event of their own.
bool is_leading_posting(const QString& word) {
  return word == QLatin1String("ante") || word == QLatin1String("button blind");
}

// Repeated or trailing spaces produce no empty cards, and an empty text gives an empty list.
QStringList split_cards(const QString& text) {
  return text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

}  // namespace

// Everything read for one hand, gathered apart from the members, so that a failed read leaves the
// hand on show untouched.
struct HandReplayPresenter::LoadedHand {
  std::optional<double> stake;
  QString game_type;
  QString flop, turn, river;
  std::vector<ReplayPlayerRow> players;
  std::vector<ReplayActionRow> actions;
  std::vector<ReplayShowdownRow> showdown;
};

// Example with five board cards: ante (0), ante (1), raise (2), call (3), then a check on the flop
// (4). The events are action 2, action 3, board flop, action 4, board turn, board river. orig_idx
// keeps the position in the action list, because event numbers and action numbers drift apart;
// board events carry -1.
std::vector<ReplayEvent> build_replay_events(const std::vector<ReplayActionRow>& actions,
                                             int board_card_count) {
  const auto available = [board_card_count](const QString& street) {
    if (street == QLatin1String("flop")) return board_card_count >= 3;
    if (street == QLatin1String("turn")) return board_card_count >= 4;
    if (street == QLatin1String("river")) return board_card_count >= 5;
    return false;
  };
  std::vector<ReplayEvent> events;
  std::set<QString> emitted;
  QString walk_street = QStringLiteral("preflop");
  for (std::size_t i = 0; i < actions.size(); ++i) {
    const auto& row = actions[i];
    if (is_leading_posting(row.action)) continue;
    if (row.street != walk_street) {
      // A street named by an action but lacking its cards gets no board event, while its actions
      // are still played. The set keeps a street from being dealt twice.
      if (available(row.street) && !emitted.count(row.street)) {
        events.push_back({QStringLiteral("board"), row.street, -1});
        emitted.insert(row.street);
      }
      // Advanced even when no board event was added, so the next action on this street is not
      // taken for another change.
      walk_street = row.street;
    }
    events.push_back({QStringLiteral("action"), row.street, static_cast<int>(i)});
  }
  // Streets dealt after the last action (an all-in earlier) still get their board.
  for (const QString& street :
       {QStringLiteral("flop"), QStringLiteral("turn"), QStringLiteral("river")}) {
    if (available(street) && !emitted.count(street)) {
      events.push_back({QStringLiteral("board"), street, -1});
      emitted.insert(street);
    }
  }
  return events;
}

HandReplayPresenter::HandReplayPresenter(ReplayView* view, const QString& hand_id,
                                         const std::optional<QString>& hero_name,
                                         const std::optional<QStringList>& hand_ids,
                                         QObject* parent)
    : QObject(parent), m_view(view), m_hand_id(hand_id) {
  // The constructor loads the hand and draws it, so the view passed in must be ready to take
  // calls.
  install_replayer_cache_invalidation();
  if (hand_ids && !hand_ids->isEmpty()) m_custom_ids = *hand_ids;
  if (hero_name) {
    m_hero_name = *hero_name;
  } else {
    // Without a given hero, the alphabetically first player of the hand stands in. A failed query
    // is only logged: the hero stays unset and the hand still opens.
    try {
      auto conn = get_postgres_connection();
      const auto r = conn->exec(
          "SELECT DISTINCT name FROM players WHERE hand_id = $1 ORDER BY name LIMIT 1",
          m_hand_id.toStdString());
      if (!r.empty()) m_hero_name = QString::fromStdString(r[0][0].as<std::string>());
    } catch (const std::exception& e) {
      VLOG_ERROR(log(), "Errore nel determinare l'HERO di default: {}", e.what());
    }
  }
  if (m_hero_name && !m_hero_name->isEmpty()) {
    // One selected name can stand for several stored player names; these are the names compared
    // with the seats and used for the side list. An empty hero name skips this and leaves the list
    // empty.
    for (const auto& name : resolve_player_selection(m_hero_name->toStdString()).player_names) {
      m_real_hero_names.append(QString::fromStdString(name));
    }
  }
  load_hand_data();
}

HandReplayPresenter::~HandReplayPresenter() {
  // Running loaders finish on their own and delete themselves; what they
  // still deliver has no receiver any more. They are counted until they end,
  // so the process never exits under one still using the pool.
  if (m_sidebar_loader) {
    // Cancelling comes before the running check, and nothing waits here, so closing the window is
    // not held up by a query.
    m_sidebar_loader->cancel();
    if (m_sidebar_loader->isRunning()) detach_running_worker(m_sidebar_loader);
  }
  if (m_stats_loader) {
    m_stats_loader->cancel();
    if (m_stats_loader->isRunning()) detach_running_worker(m_stats_loader);
  }
}

// Returns nullopt only when the hands table has no such row; database errors leave as exceptions
// and are handled in try_read_hand.
std::optional<HandReplayPresenter::LoadedHand> HandReplayPresenter::read_hand(
    const QString& hand_id) const {
  const std::string id = hand_id.toStdString();
  auto conn = get_postgres_connection();
  const auto head = conn->exec(
      "SELECT h.stake, h.game_type, b.flop, b.turn, b.river FROM hands h "
      "LEFT JOIN boards b ON b.hand_id = h.hand_id WHERE h.hand_id = $1",
      id);
  if (head.empty()) return std::nullopt;
  LoadedHand hand;
  // The stake stays optional so that NULL remains distinct from zero. The left join returns the
  // hand even without a board row, and its streets are then empty.
  hand.stake = head[0][0].as<std::optional<double>>();
  hand.game_type = qs(head[0][1].as<std::optional<std::string>>());
  hand.flop = qs(head[0][2].as<std::optional<std::string>>());
  hand.turn = qs(head[0][3].as<std::optional<std::string>>());
  hand.river = qs(head[0][4].as<std::optional<std::string>>());

  // The left join keeps players whose cards are unknown; their cards member stays unset. A NULL
  // stack or seat is read as 0.
  for (const auto& row : conn->exec(
           "SELECT p.name, p.position, p.stack, p.seat, hc.cards FROM players p "
           "LEFT JOIN hole_cards hc ON hc.hand_id = p.hand_id AND hc.player = p.name "
           "WHERE p.hand_id = $1 ORDER BY p.seat, p.name",
           id)) {
    ReplayPlayerRow p;
    p.name = QString::fromStdString(row[0].as<std::string>());
    p.position = qs(row[1].as<std::optional<std::string>>());
    p.stack = row[2].value_or<double>(0.0);
    p.seat = row[3].value_or<int>(0);
    if (auto cards = row[4].as<std::optional<std::string>>()) {
      p.cards = QString::fromStdString(*cards);
    }
    hand.players.push_back(std::move(p));
  }
  // The order matters: from here on an action is identified by its position in this vector, not by
  // action_order, in the events as well as in the timeline.
  for (const auto& row : conn->exec(
           "SELECT player, action, amount, street, action_order, is_allin FROM actions "
           "WHERE hand_id = $1 ORDER BY action_order",
           id)) {
    ReplayActionRow a;
    a.player = qs(row[0].as<std::optional<std::string>>());
    a.action = qs(row[1].as<std::optional<std::string>>());
    // A missing amount is kept apart from zero, because apply_initial_actions places no bet for
    // it.
    a.amount = row[2].as<std::optional<double>>();
    a.street = QString::fromStdString(row[3].as<std::string>());
    a.action_order = row[4].as<int>();
    a.is_allin = row[5].value_or<bool>(false);
    hand.actions.push_back(std::move(a));
  }
  for (const auto& row :
       conn->exec("SELECT player, cards, won FROM showdown WHERE hand_id = $1 ORDER BY player",
                  id)) {
    ReplayShowdownRow s;
    s.player = QString::fromStdString(row[0].as<std::string>());
    s.cards = qs(row[1].as<std::optional<std::string>>());
    // NULL counts as not won; show_showdown takes exactly 1 as a win.
    s.won = row[2].value_or<int>(0);
    hand.showdown.push_back(std::move(s));
  }
  return hand;
}

// message is set only when nullopt is returned, with different texts for a missing hand and a
// failed read. No member changes, so the caller can still decide to keep the current hand.
std::optional<HandReplayPresenter::LoadedHand> HandReplayPresenter::try_read_hand(
    const QString& hand_id, QString& message) const {
  try {
    auto hand = read_hand(hand_id);
    if (!hand) message = QStringLiteral("Mano %1 non trovata nel database.").arg(hand_id);
    return hand;
  } catch (const std::exception& e) {
    VLOG_ERROR(log(), "Errore nel caricamento: {}", e.what());
    message = QStringLiteral("Errore nel caricamento della mano %1: %2")
                  .arg(hand_id, QString::fromUtf8(e.what()));
    return std::nullopt;
  }
}

// Used for the first hand, when there is nothing to fall back on; load_new_hand handles the later
// ones.
void HandReplayPresenter::load_hand_data() {
  QString message;
  if (auto hand = try_read_hand(m_hand_id, message)) {
    show_hand(std::move(*hand));
  } else {
    show_empty_state(message);
  }
}

void HandReplayPresenter::show_empty_state(const QString& message) {
  // Nothing of another hand may stay on screen under this hand's title.
  m_hand_loaded = false;
  m_players.clear();
  m_actions.clear();
  m_showdown.clear();
  m_board_cards.clear();
  m_events.clear();
  m_last_action_event = -1;
  m_event_index = 0;
  m_current_action_index = 0;
  m_current_street = QStringLiteral("preflop");
  m_showdown_reached = false;
  stop_sidebar_loader();
  if (m_stats_loader) m_stats_loader->cancel();
  // Cancelling cannot recall a result already on its way, so the counter moves on and such a
  // result no longer matches.
  ++m_stats_generation;
  m_view->setup_table({}, {});
  m_view->set_timeline_data({});
  m_view->set_timeline_index(0);
  m_view->populate_hand_list({});
  m_view->update_pot_display();
  m_view->show_load_message(message, true);
}

// The order of the view calls matters: the currency goes first because the window reads the unit
// back from the table when it gets the timeline data, and the players must be seated before the
// forced bets are placed.
void HandReplayPresenter::show_hand(LoadedHand hand) {
  m_hand_loaded = true;
  m_players = std::move(hand.players);
  m_actions = std::move(hand.actions);
  m_showdown = std::move(hand.showdown);
  m_event_index = 0;
  m_current_action_index = 0;
  m_current_street = QStringLiteral("preflop");
  m_showdown_reached = false;

  // The first ante that has an amount other than zero is handed to _compute_bb_value, together
  // with the game type and stake.
  std::optional<double> first_ante;
  for (const auto& a : m_actions) {
    if (a.action == QLatin1String("ante") && a.amount && *a.amount != 0) {
      first_ante = a.amount;
      break;
    }
  }
  m_bb_value = _compute_bb_value(hand.game_type, hand.stake, first_ante);
  m_view->set_table_currency(true, m_bb_value);

  // The flop is one text of several cards, the turn and river one card each. build_replay_events
  // judges the streets by the number of cards alone, so a blank street must not add an entry.
  m_board_cards = split_cards(hand.flop);
  if (!hand.turn.trimmed().isEmpty()) m_board_cards.append(hand.turn.trimmed());
  if (!hand.river.trimmed().isEmpty()) m_board_cards.append(hand.river.trimmed());
  m_view->setup_table(m_players, m_board_cards);
  m_view->set_hero_info(m_hero_name, m_real_hero_names);
  apply_initial_actions();
  m_events = build_replay_events(m_actions, static_cast<int>(m_board_cards.size()));
  // The position of the last action among the events, or -1 without one. Both ways of playing
  // events use it to return an uncalled bet as soon as the action is over.
  m_last_action_event = -1;
  for (std::size_t i = 0; i < m_events.size(); ++i) {
    if (m_events[i].type == QLatin1String("action")) m_last_action_event = static_cast<int>(i);
  }
  m_event_index = 0;
  m_view->set_timeline_data(m_actions);
  m_view->set_timeline_index(m_current_action_index);
  _refresh_sidebar();
  // The override is the table size filter chosen earlier, so a new hand keeps it.
  start_loader(m_stats_override);
}

// Puts the forced bets on the table and sets the action index past them: after two antes and a
// button blind it is 3. It stops at the first other action. _go_to_event_index calls it again
// after each reset, since the reset clears these bets too.
void HandReplayPresenter::apply_initial_actions() {
  if (m_actions.empty()) return;
  m_current_action_index = 0;
  m_event_index = 0;
  for (std::size_t i = 0; i < m_actions.size(); ++i) {
    const auto& row = m_actions[i];
    if (!is_leading_posting(row.action)) break;
    if (row.amount) {
      m_view->update_pot_and_stack(row.player, *row.amount, row.action == QLatin1String("ante"));
    }
    // Moved on even when the amount is missing, so the index still counts the row.
    m_current_action_index = static_cast<int>(i) + 1;
  }
  m_view->update_pot_display();
}

// Once the events are used up, one more step shows the cards, once and only if the river was
// reached. After an early all-in the trailing board events bring the street there. m_event_index
// does not move for this step, so going back from the showdown undoes the last event.
void HandReplayPresenter::next_action() {
  if (m_event_index >= static_cast<int>(m_events.size())) {
    if (!m_showdown_reached && m_current_street == QLatin1String("river")) {
      show_showdown();
      m_showdown_reached = true;
    }
    return;
  }
  const ReplayEvent& ev = m_events[static_cast<std::size_t>(m_event_index)];
  // The street just played is settled first: the uncalled bet goes back and the actions are
  // cleared, then the new cards appear. Nobody is active until the next action.
  if (ev.type == QLatin1String("board")) {
    m_current_street = ev.street;
    m_view->return_uncalled_bet();
    m_view->clear_player_actions();
    m_view->update_visible_board_cards(ev.street);
    m_view->set_active_player(std::nullopt);
    m_view->set_hud_street(ev.street);
  } else {
    const auto& row = m_actions[static_cast<std::size_t>(ev.orig_idx)];
    m_view->update_player_action(row.player, row.action, row.amount, true, m_bb_value,
                                 row.is_allin);
    // When everyone else folds, no board event follows to return the bet, so the last action does
    // it. If board cards do follow, the view gets this call again and must accept a repeat.
    if (m_event_index == m_last_action_event) m_view->return_uncalled_bet();
    m_view->set_active_player(row.player);
    // One past the action just played, which makes it the number of actions done so far, forced
    // bets included.
    m_current_action_index = ev.orig_idx + 1;
  }
  ++m_event_index;
  m_view->set_timeline_index(m_current_action_index);
}

// Events have no inverse, so one step back is a full replay up to the previous event.
void HandReplayPresenter::previous_action() {
  if (m_event_index == 0) return;
  _go_to_event_index(m_event_index - 1);
}

// Moves to the moment just before the chosen action, so that the next step plays it. In the
// example at build_replay_events, action 4 is event 3: the flop is dealt and the check is still to
// come. An index without an event, such as an ante, leads to the start.
void HandReplayPresenter::go_to_action(int action_index) {
  int target = 0;
  for (std::size_t i = 0; i < m_events.size(); ++i) {
    if (m_events[i].type == QLatin1String("action") && m_events[i].orig_idx == action_index) {
      target = static_cast<int>(i);
      break;
    }
  }
  _go_to_event_index(target);
}

// Plays the events before target, so target is the next one to be played. A target equal to the
// number of events plays them all.
void HandReplayPresenter::_go_to_event_index(int target) {
  m_current_action_index = 0;
  m_current_street = QStringLiteral("preflop");
  m_showdown_reached = false;
  // Without the reset, the forced bets and the replayed actions would be added to those already on
  // the table.
  m_view->reset_table();
  apply_initial_actions();
  m_event_index = 0;
  // Clamped before the loop, as go_to_action and previous_action pass on positions without
  // checking the upper end.
  target = std::clamp(target, 0, static_cast<int>(m_events.size()));
  std::optional<QString> active;
  for (int i = 0; i < target; ++i) {
    const ReplayEvent& ev = m_events[static_cast<std::size_t>(i)];
    if (ev.type == QLatin1String("board")) {
      m_current_street = ev.street;
      m_view->return_uncalled_bet();
      m_view->update_visible_board_cards(ev.street);
      m_view->clear_player_actions();
    } else {
      const auto& row = m_actions[static_cast<std::size_t>(ev.orig_idx)];
      m_view->update_player_action(row.player, row.action, row.amount, true, m_bb_value,
                                   row.is_allin);
      if (i == m_last_action_event) m_view->return_uncalled_bet();
      m_current_action_index = ev.orig_idx + 1;
      active = row.player;
    }
    m_event_index = i + 1;
  }
  m_view->set_active_player(active);
  // Set once after the loop, since only the street finally reached matters for the panels.
  m_view->set_hud_street(m_current_street);
  m_view->update_pot_display();
  m_view->set_timeline_index(m_current_action_index);
}

// Reveals the recorded showdown first, then players whose hole cards are known and who neither
// folded nor appear there. If the query for those fails, the recorded showdown is still shown.
void HandReplayPresenter::show_showdown() {
  std::vector<ShowdownReveal> reveal;
  for (const auto& s : m_showdown) reveal.push_back({s.player, split_cards(s.cards), s.won == 1});
  try {
    auto conn = get_postgres_connection();
    const auto rows = conn->exec(
        "SELECT player, cards FROM hole_cards WHERE hand_id = $1 AND cards IS NOT NULL "
        "ORDER BY player",
        m_hand_id.toStdString());
    std::set<QString> with_showdown;
    for (const auto& s : m_showdown) with_showdown.insert(s.player);
    std::set<QString> folded;
    for (const auto& a : m_actions) {
      // Both spellings occur, because later streets can use the longer verb forms.
      if (a.action == QLatin1String("fold") || a.action == QLatin1String("folds")) {
        folded.insert(a.player);
      }
    }
    for (const auto& row : rows) {
      const QString player = QString::fromStdString(row[0].as<std::string>());
      const QString cards = QString::fromStdString(row[1].as<std::string>());
      // Skipping players already in the showdown keeps a hand from being revealed twice and the
      // winner from being marked as a loser.
      if (with_showdown.count(player) || cards.trimmed().isEmpty() || folded.count(player)) {
        continue;
      }
      reveal.push_back({player, split_cards(cards), false});
    }
  } catch (const std::exception& e) {
    VLOG_ERROR(log(), "Errore nel caricamento delle carte per lo showdown: {}", e.what());
  }
  m_view->show_showdown_cards(reveal);
}

// Neighbours follow the database's order of hand ids, without regard to the side list or its
// restriction. The strict comparison excludes the current hand. No neighbour and a failed query
// both give nullopt, and the callers then stay where they are.
std::optional<QString> HandReplayPresenter::neighbour_hand(bool previous) const {
  try {
    auto conn = get_postgres_connection();
    const auto r = conn->exec(previous ? "SELECT hand_id FROM hands WHERE hand_id < $1 "
                                         "ORDER BY hand_id DESC LIMIT 1"
                                       : "SELECT hand_id FROM hands WHERE hand_id > $1 "
                                         "ORDER BY hand_id ASC LIMIT 1",
                              m_hand_id.toStdString());
    if (r.empty()) return std::nullopt;
    return QString::fromStdString(r[0][0].as<std::string>());
  } catch (const std::exception& e) {
    if (previous) {
      VLOG_ERROR(log(), "Errore nel caricamento della mano precedente: {}", e.what());
    } else {
      VLOG_ERROR(log(), "Errore nel caricamento della prossima mano: {}", e.what());
    }
    return std::nullopt;
  }
}

void HandReplayPresenter::go_to_previous_hand() {
  if (auto id = neighbour_hand(true)) load_new_hand(*id);
}

void HandReplayPresenter::go_to_next_hand() {
  if (auto id = neighbour_hand(false)) load_new_hand(*id);
}

// Clicking the row of the hand on show does nothing, so the position in the replay is kept.
void HandReplayPresenter::go_to_hand_id(const QString& hand_id) {
  if (hand_id != m_hand_id) load_new_hand(hand_id);
}

// Reads first and changes state afterwards. A failure while a hand is on show keeps that hand; a
// failure with an empty table takes over the new id and shows its message there.
void HandReplayPresenter::load_new_hand(const QString& hand_id) {
  QString message;
  auto hand = try_read_hand(hand_id, message);
  if (!hand && m_hand_loaded) {
    // The hand shown stays, and with it its title and its row in the list.
    m_view->update_sidebar_selection(m_hand_id);
    m_view->show_load_message(message, false);
    return;
  }
  // Set before show_hand, because the side list searches for this id and the showdown query uses
  // it.
  m_hand_id = hand_id;
  m_view->set_window_title(QStringLiteral("Hand Replay - %1").arg(m_hand_id));
  m_view->update_sidebar_selection(m_hand_id);
  if (hand) {
    show_hand(std::move(*hand));
  } else {
    show_empty_state(message);
  }
}

// Rotates the table so that the hero sits at the preferred place. Seats are ranked in order, gaps
// ignored: with six players and the hero third (rank 2), preferred seat 1 gives (1 - 1 - 2) % 6 =
// -2, and adding 6 makes an offset of 4, which carries rank 2 round to place 1.
void HandReplayPresenter::set_seat_preferences(int preferred_display_seat) {
  // Stored before the early returns, so the preference takes effect with a later hand even if this
  // one has no players.
  m_preferred_display_seat = preferred_display_seat;
  if (m_players.empty()) return;
  std::optional<int> hero_seat;
  for (const auto& p : m_players) {
    if ((m_hero_name && p.name == *m_hero_name) || m_real_hero_names.contains(p.name)) {
      hero_seat = p.seat;
      break;
    }
  }
  // Without the hero at the table there is nothing to align, and the offset is left alone.
  if (!hero_seat) return;
  std::vector<int> seats;
  for (const auto& p : m_players) seats.push_back(p.seat);
  std::sort(seats.begin(), seats.end());
  const int n = static_cast<int>(seats.size());
  const int rank = static_cast<int>(std::find(seats.begin(), seats.end(), *hero_seat) -
                                    seats.begin());
  // The remainder of a negative number is negative in C++, hence the second modulo. n cannot be 0
  // here, because an empty player list has already returned.
  const int offset = (((preferred_display_seat - 1 - rank) % n) + n) % n;
  m_view->set_seat_offset(offset);
}

void HandReplayPresenter::key_press_event(int key) {
  switch (key) {
    case Qt::Key_Right:
      next_action();
      break;
    case Qt::Key_Left:
      previous_action();
      break;
    case Qt::Key_Up:
      go_to_previous_hand();
      break;
    case Qt::Key_Down:
      go_to_next_hand();
      break;
    case Qt::Key_Escape:
      m_view->close_window();
      break;
    default:
      break;
  }
}

// ---------------------------------------------------------------------------
// Side list

SidebarQuery HandReplayPresenter::sidebar_query() const {
  SidebarQuery q;
  // The resolved names take precedence over the name as given. With neither, the query carries no
  // hero names.
  if (!m_real_hero_names.isEmpty()) {
    q.hero_names = m_real_hero_names;
  } else if (m_hero_name && !m_hero_name->isEmpty()) {
    q.hero_names = QStringList{*m_hero_name};
  }
  q.custom_ids = m_custom_ids;
  return q;
}

// Runs the query on the calling thread and returns the rows at once; it fills the list when a hand
// is shown, while scrolling uses SidebarHandsLoader.
SidebarHandRows HandReplayPresenter::load_session_hands(int offset, int limit) const {
  return load_sidebar_page(sidebar_query(), offset, limit);
}

void HandReplayPresenter::stop_sidebar_loader() {
  ++m_sidebar_generation;  // whatever a running page loader delivers is dropped
  // Cleared here because _on_more_sidebar_hands returns early for a dropped page and would not
  // clear it; no further page could then be asked for.
  m_loading_more_hands = false;
  if (m_sidebar_loader) {
    m_sidebar_loader->cancel();
    m_sidebar_loader->quit();
    m_sidebar_loader->wait(500);
    m_sidebar_loader = nullptr;
  }
}

void HandReplayPresenter::_refresh_sidebar() {
  m_sidebar_offset = 0;
  m_no_more_sidebar_hands = false;
  stop_sidebar_loader();
  SidebarHandRows page = load_session_hands(0, SIDEBAR_PAGE_SIZE);
  std::size_t asked = SIDEBAR_PAGE_SIZE;
  const auto listed = [&] {
    return std::any_of(page.begin(), page.end(),
                       [&](const SidebarHandRow& row) { return row.hand_id == m_hand_id; });
  };
  // A short first page means the list has already ended, so searching further could not find the
  // hand.
  if (page.size() == asked && !listed()) {
    // A hand beyond the first page (a row clicked further down, a hand
    // opened or stepped to): every page up to its own, so that it is
    // listed and selected.
    if (const auto before = sidebar_position(sidebar_query(), m_hand_id, SIDEBAR_ROWS_TO_A_HAND)) {
      // Rounded up to whole pages: with pages of 100 rows and 250 rows before the hand, through is
      // 300 and the second read fetches 200 rows from offset 100. If no position is found, the
      // first page stands alone.
      const int through = (*before / SIDEBAR_PAGE_SIZE + 1) * SIDEBAR_PAGE_SIZE;
      SidebarHandRows rest = load_session_hands(SIDEBAR_PAGE_SIZE, through - SIDEBAR_PAGE_SIZE);
      asked = static_cast<std::size_t>(through);
      page.insert(page.end(), std::make_move_iterator(rest.begin()),
                  std::make_move_iterator(rest.end()));
    }
  }
  if (!page.empty()) {
    // Offset and end flag are set before the view is filled, because selecting a row can scroll
    // the list and ask for the next page straight away.
    m_sidebar_offset = static_cast<int>(page.size());
    // Fewer rows than asked for means the end. asked was raised along with the extra pages, so the
    // comparison also holds after a longer read.
    if (page.size() < asked) m_no_more_sidebar_hands = true;
  } else {
    m_no_more_sidebar_hands = true;
  }
  m_view->populate_hand_list(page);
  m_view->update_sidebar_selection(m_hand_id);
  // Once the window has applied the preference, every hand gets the seat
  // stored for its own table size.
  if (m_preferred_display_seat && !m_players.empty()) {
    // While the constructor runs no preference is set yet, so this is skipped and the window calls
    // set_seat_preferences itself afterwards.
    set_seat_preferences(m_view->preferred_seat_for_table_size(static_cast<int>(m_players.size())));
  }
}

// One page at a time: the flag stays up until the page arrives or stop_sidebar_loader runs, so no
// two loaders work from the same offset.
void HandReplayPresenter::load_more_sidebar_hands() {
  if (m_no_more_sidebar_hands || m_loading_more_hands) return;
  m_loading_more_hands = true;
  auto* loader = new SidebarHandsLoader(sidebar_query(), m_sidebar_offset, SIDEBAR_PAGE_SIZE,
                                        ++m_sidebar_generation);
  // Connected before start(), so a quick result cannot be missed.
  connect(loader, &SidebarHandsLoader::hands_ready, this,
          &HandReplayPresenter::_on_more_sidebar_hands);
  m_sidebar_loader = loader;
  loader->start();
}

void HandReplayPresenter::_on_more_sidebar_hands(quint64 generation, const SidebarHandRows& rows) {
  // Also leaves the flags and the pointer alone, as they may already belong to a newer loader.
  if (generation != m_sidebar_generation) return;
  try {
    m_loading_more_hands = false;
    m_sidebar_loader = nullptr;
    if (!rows.empty()) {
      // Advanced by the rows received, not by the page size, so the next page begins right after
      // the last row listed.
      m_sidebar_offset += static_cast<int>(rows.size());
      m_view->append_hand_list(rows);
      if (rows.size() < static_cast<std::size_t>(SIDEBAR_PAGE_SIZE)) {
        m_no_more_sidebar_hands = true;
      }
    } else {
      m_no_more_sidebar_hands = true;
    }
  } catch (const std::exception& e) {
    VLOG_ERROR(log(), "Errore lazy-load sidebar (offset={}): {}", m_sidebar_offset, e.what());
  }
  // Sent for an empty page and after a logged exception too, but not for a dropped one.
  emit sidebar_page_received();
}

// ---------------------------------------------------------------------------
// HUD statistics

void HandReplayPresenter::_start_stats_loader(std::optional<int> player_count_override) {
  // A filter the user chose holds for the later hands too, so the panels'
  // label and their values always agree.
  if (player_count_override) m_stats_override = player_count_override;
  // An override of 0 is still a value, so choosing no filter replaces an earlier size instead of
  // being taken for no choice.
  start_loader(player_count_override);
}

void HandReplayPresenter::start_loader(std::optional<int> player_count_override) {
  ++m_stats_generation;  // a superseded loader's results are dropped
  if (m_stats_loader) {
    // The old loader gets at most 1500 ms to stop; one still running is detached to finish alone,
    // so the interface is not blocked for longer.
    m_stats_loader->cancel();
    m_stats_loader->quit();
    m_stats_loader->wait(1500);
    if (m_stats_loader->isRunning()) detach_running_worker(m_stats_loader);
    m_stats_loader = nullptr;
  }
  // Tested after the old loader has been stopped, so a hand without players does not receive the
  // previous hand's statistics.
  if (m_players.empty()) return;
  QStringList names;
  for (const auto& p : m_players) names.append(p.name);
  auto* loader = new ReplayerStatsLoader(names, player_count_override, m_stats_generation);
  connect(loader, &ReplayerStatsLoader::stats_ready, this,
          &HandReplayPresenter::_on_player_stats_ready);
  // The end of a superseded loader is not announced, so a listener hears only about the current
  // one.
  connect(loader, &ReplayerStatsLoader::finished_all, this, [this](quint64 generation) {
    if (generation == m_stats_generation) emit stats_loading_finished();
  });
  m_stats_loader = loader;
  loader->start();
}

void HandReplayPresenter::_on_player_stats_ready(quint64 generation, const QString& player,
                                                 const PanelStats& payload) {
  // Results arrive per player, and one for an earlier hand could name somebody who also sits here,
  // so the name alone would not be enough.
  if (generation != m_stats_generation) return;
  try {
    m_view->update_player_stats(player, payload);
  } catch (const std::exception& e) {
    VLOG_ERROR(log(), "Errore aggiornamento pannello HUD replayer: {}", e.what());
  }
}

}  // namespace velmarn

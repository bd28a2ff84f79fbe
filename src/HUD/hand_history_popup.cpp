/*
 * Finds the hands behind a player's statistic, reads their details and lists them in a dialog with
 * a preview and a replay button. get_stat_hand_ids chooses the source by the kind of statistic,
 * and get_hand_detail_rows turns ids into rows with one compact action line per street. The dialog
 * fills its table from such rows, read by itself or passed in, and takes the hand to preview or
 * replay back from the selected table row. The replay window comes from a process-wide opener that
 * must be set beforehand. The queries written here log a failure and return an empty list.
 */
#include "HUD/hand_history_popup.h"

#include "GUI/message_boxes.h"

#include <mutex>

#include <QHBoxLayout>
#include <QHeaderView>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QSplitter>
#include <QTableWidget>
#include <QVBoxLayout>
#include <fmt/format.h>

#include "GUI/dialogs/visual_history.h"
#include "GUI/front_window.h"
#include "config/logging_config.h"
#include "database/connection_pool.h"
#include "database/statement_stop.h"
#include "shared/cards_images.h"
#include "stats_builder/lines_stats.h"
#include "stats_builder/stats_registry.h"

namespace velmarn {

namespace {

auto& log() {
  static auto logger = get_logger("hand_history_popup");
  return logger;
}

QString qs(const std::string& text) { return QString::fromStdString(text); }

std::string lower(std::string text) {
  // The cast matters because std::tolower is undefined for negative values, which a plain char can
  // hold for bytes above 127.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Guards g_opener, which is set and read only through the two functions that take this lock.
std::mutex g_opener_mutex;
ReplayWindowOpener g_opener;

// Returns a copy, so the lock is released before the opener runs and a replacement set meanwhile
// cannot destroy the one in use.
ReplayWindowOpener replay_opener() {
  std::lock_guard lock(g_opener_mutex);
  return g_opener;
}

// The id must be the first column of the query. The order of the result is kept.
std::vector<std::string> ids_of(const pg::Result& result) {
  std::vector<std::string> ids;
  ids.reserve(static_cast<std::size_t>(result.rows()));
  for (const auto& row : result) ids.push_back(row[0].as<std::string>());
  return ids;
}

// Reads the hands of statistics that are counted from hand_action_flags. Each optional filter adds
// its own clause, and an absent one leaves that dimension open.
std::vector<std::string> flag_sample_hand_ids(const std::string& player, const std::string& stat_id,
                                              const std::vector<std::string>& conditions,
                                              const std::optional<std::string>& position,
                                              std::optional<int> player_count,
                                              const std::optional<std::string>& stack_range) {
  pg::Params params;
  params.add(player);
  std::string sql =
      "SELECT f.hand_id FROM hand_action_flags f JOIN hands h ON h.hand_id = f.hand_id"
      " WHERE f.player_name = $1";
  if (position) {
    // The value is added before its clause is written, so params.size() is its placeholder number.
    // The player is $1; with a position and a stack range but no player count, these become $2 and
    // $3.
    params.add(*position);
    sql += fmt::format(" AND f.position = ${}", params.size());
  }
  if (player_count) {
    params.add(*player_count);
    sql += fmt::format(" AND f.player_count = ${}", params.size());
  }
  if (stack_range) {
    params.add(*stack_range);
    sql += fmt::format(" AND f.stack_range = ${}", params.size());
  }
  // Program constants of the statistic, never outside input.
  for (const auto& condition : conditions) sql += " AND (" + condition + ")";
  // Grouping returns a hand once even if several flag rows match. The date is in the group because
  // the result is ordered by it, and the hand id settles equal dates so that the order stays the
  // same between reads.
  sql += " GROUP BY f.hand_id, h.date ORDER BY h.date DESC, f.hand_id DESC";
  // A failed connection or query looks to the caller like a player without hands; only the log
  // tells them apart.
  try {
    auto conn = get_postgres_connection();
    return ids_of(conn->exec_params(sql, params));
  } catch (const std::exception& e) {
    VLOG_ERROR(log(), "Error fetching hand_ids for {}: {}", stat_id, e.what());
    return {};
  }
}

std::vector<std::string> general_hand_ids(const std::string& player,
                                          const std::optional<std::string>& position) {
  try {
    auto conn = get_postgres_connection();
    // An absent position is sent as NULL, which makes the first half of the condition true and
    // lets every position through. The cast gives that parameter a definite type.
    return ids_of(conn->exec(
        "SELECT p.hand_id FROM players p JOIN hands h ON h.hand_id = p.hand_id"
        " WHERE p.name = $1 AND ($2::text IS NULL OR p.position = $2)"
        " GROUP BY p.hand_id, h.date ORDER BY h.date DESC, p.hand_id DESC",
        player, position));
  } catch (const std::exception& e) {
    VLOG_ERROR(log(), "Error fetching general hand_ids: {}", e.what());
    return {};
  }
}

// Expects lower-case text and looks for the words anywhere in it, so "posts small blind" matches
// as well as "ante".
bool is_forced_preflop_word(const std::string& lowered) {
  return lowered.find("ante") != std::string::npos || lowered.find("blind") != std::string::npos ||
         lowered.find("posts") != std::string::npos;
}

}  // namespace

// Storing an empty opener turns replay off: open_replay then reports that no replayer is
// available.
void set_replay_window_opener(ReplayWindowOpener opener) {
  std::lock_guard lock(g_opener_mutex);
  g_opener = std::move(opener);
}

std::vector<std::string> get_stat_hand_ids(const std::string& player_name,
                                           const std::string& stat_id,
                                           const std::optional<std::string>& position,
                                           std::optional<int> player_count,
                                           const std::optional<std::string>& stack_range) {
  const StatType* type = STAT_REGISTRY.find(stat_id);
  // An id unknown to the registry falls back to the player's hands in general, narrowed by
  // position alone.
  if (!type) return general_hand_ids(player_name, position);
  // Line statistics find their hands with their own code, so an instance is created just for this
  // call. If it turns out not to be a LineStatistic, the list is empty.
  if (type->kind == StatKind::Line) {
    auto stat = type->create();
    if (auto* line = dynamic_cast<LineStatistic*>(stat.get()))
      return line->get_hand_ids(player_name, position, stack_range, player_count, true);
    return {};
  }
  // A statistic without sample conditions adds no clause, so its sample is every flagged hand that
  // passes the position, player count and stack filters.
  return flag_sample_hand_ids(player_name, stat_id,
                              type->sample_conditions.value_or(std::vector<std::string>{}),
                              position, player_count, stack_range);
}

// Gives a short code and, where possible, the amount in big blinds: "raises" with 150 at a big
// blind of 50 becomes "R 3.0". Only a raise shows that it was all-in, as "R.AI". A word that is
// not recognised is kept in its original case.
std::string format_compact_action(const std::string& action, std::optional<double> amount,
                                  bool is_allin, std::optional<double> big_blind) {
  const std::string word = lower(action);
  std::string code;
  if (word == "call" || word == "calls") {
    code = "C";
  } else if (word == "fold" || word == "folds") {
    code = "F";
  } else if (word == "check" || word == "checks") {
    code = "X";
  } else if (word == "bet" || word == "bets") {
    code = "B";
  } else if (word == "raise" || word == "raises") {
    code = is_allin ? "R.AI" : "R";
  } else {
    code = action;
  }
  // Without a positive amount and a positive big blind only the code is returned, which also keeps
  // the division away from zero.
  if (amount && *amount > 0 && big_blind && *big_blind > 0)
    code += fmt::format(" {:.1f}", *amount / *big_blind);
  return code;
}

// Shortens the amounts in an action line for display: "R 3.0 / B 2.5" becomes "R 3 / B 2.50".
QString format_action_line_numbers(const QString& line) {
  // The look-arounds refuse a match that touches another digit or dot, so a text such as "1.2.3"
  // is left as it is. Whole numbers without a dot do not match either.
  static const QRegularExpression number(R"((?<![\d.])\d+\.\d+(?![\d.]))");
  QString out;
  qsizetype last = 0;
  for (auto it = number.globalMatch(line); it.hasNext();) {
    const auto match = it.next();
    // Copies the text between the previous number and this one unchanged.
    out += line.mid(last, match.capturedStart() - last);
    const double value = match.captured().toDouble();
    out += value == std::floor(value) ? QString::number(static_cast<long long>(value))
                                      : QString::number(value, 'f', 2);
    last = match.capturedEnd();
  }
  // Adds what follows the last number, or the whole line if there was none.
  out += line.mid(last);
  return out;
}

std::vector<HandDetailRow> get_hand_detail_rows(const std::vector<std::string>& hand_ids,
                                                const std::string& player_name) {
  return get_hand_detail_rows(hand_ids, std::vector<std::string>{player_name});
}

std::vector<HandDetailRow> get_hand_detail_rows(const std::vector<std::string>& hand_ids,
                                                const std::vector<std::string>& player_names,
                                                StatementStop* stop) {
  // An empty list or a stop that has already been requested ends here, before a connection is
  // taken from the pool.
  if (hand_ids.empty() || (stop && stop->requested())) return {};
  std::vector<HandDetailRow> rows;
  try {
    auto conn = get_postgres_connection();
    // Declared outside the block so that the result survives it. The watch ends with the block, as
    // soon as the query is done and while conn is still held, so it does not outlast the use of
    // that connection.
    pg::Result result;
    {
      StatementStop::Watch watch(stop, conn.get());
      // Tested again because the stop may have been requested while waiting for the connection;
      // the query is then not sent at all.
      if (stop && stop->requested()) return {};
      // The pairs of hand and player come from actions, so a player without an action in a hand
      // gets no row for it. The left joins keep pairs that lack flags, hole cards or a board and
      // return NULL there. All four arrays are sorted by action_order, so the same index describes
      // the same action in each. Rows come newest first, whatever the order of hand_ids.
      result = conn->exec(
        "WITH target AS ("
        "  SELECT DISTINCT a.hand_id, a.player FROM actions a"
        "  WHERE a.hand_id = ANY($1::text[]) AND a.player = ANY($2::text[]))"
        " SELECT t.hand_id, t.player, f.position, hc.cards, f.player_count,"
        "        b.flop, b.turn, b.river, h.date::text, h.stake::float8,"
        "        acts.streets, acts.words, acts.amounts, acts.allins"
        " FROM target t"
        " JOIN hands h ON h.hand_id = t.hand_id"
        " LEFT JOIN hand_action_flags f ON f.hand_id = t.hand_id AND f.player_name = t.player"
        " LEFT JOIN hole_cards hc ON hc.hand_id = t.hand_id AND hc.player = t.player"
        " LEFT JOIN boards b ON b.hand_id = t.hand_id"
        " LEFT JOIN LATERAL ("
        "   SELECT array_agg(a.street ORDER BY a.action_order) AS streets,"
        "          array_agg(a.action ORDER BY a.action_order) AS words,"
        "          array_agg(a.amount::float8 ORDER BY a.action_order) AS amounts,"
        "          array_agg(a.is_allin ORDER BY a.action_order) AS allins"
        "   FROM actions a WHERE a.hand_id = t.hand_id AND a.player = t.player) acts ON TRUE"
        " ORDER BY h.date DESC, t.player ASC",
        hand_ids, player_names);
    }
    rows.reserve(static_cast<std::size_t>(result.rows()));
    for (const auto& r : result) {
      HandDetailRow row;
      row.hand_id = r[0].as<std::string>();
      row.player = r[1].as<std::string>();
      row.position = r[2].as<std::optional<std::string>>();
      row.hole_cards = r[3].as<std::optional<std::string>>();
      row.player_count = r[4].as<std::optional<int>>();
      // A hand that ended before a street has no board for it, which is stored as an empty string.
      row.flop_board = r[5].value_or(std::string());
      row.turn_board = r[6].value_or(std::string());
      row.river_board = r[7].value_or(std::string());
      row.date = r[8].as<std::optional<std::string>>();
      const auto stake = r[9].as<std::optional<double>>();
      // A NULL array becomes an empty one, and the action lines then stay empty. Single words,
      // amounts and all-in flags may be NULL inside their arrays.
      const auto streets = r[10].value_or(std::vector<std::string>{});
      const auto words = r[11].value_or(std::vector<std::optional<std::string>>{});
      const auto amounts = r[12].value_or(std::vector<std::optional<double>>{});
      const auto allins = r[13].value_or(std::vector<std::optional<bool>>{});
      // Streets and words are both needed, so the shorter one ends the loop. Amounts and flags are
      // checked one by one below and may be shorter.
      for (std::size_t i = 0; i < streets.size() && i < words.size(); ++i) {
        const std::string word = words[i].value_or("");
        std::string* line = nullptr;
        if (streets[i] == "preflop") {
          // Antes and blinds are not decisions of the player, so they are left out of the preflop
          // line.
          if (is_forced_preflop_word(lower(word))) continue;
          line = &row.preflop_actions;
        } else if (streets[i] == "flop") {
          line = &row.flop_actions;
        } else if (streets[i] == "turn") {
          line = &row.turn_actions;
        } else if (streets[i] == "river") {
          line = &row.river_actions;
        } else {
          // An action on a street with another name has no column and is skipped.
          continue;
        }
        // The separator goes in only from the second action on: a call followed by a raise to
        // three big blinds reads "C / R 3.0".
        if (!line->empty()) *line += " / ";
        *line += format_compact_action(word, i < amounts.size() ? amounts[i] : std::nullopt,
                                       i < allins.size() && allins[i].value_or(false), stake);
      }
      rows.push_back(std::move(row));
    }
  } catch (const std::exception& e) {
    // A cancelled read is the caller's stop, not a failure.
    if (stop && stop->requested()) return {};
    // Rows already converted are dropped as well, so the caller gets the complete list or none.
    VLOG_ERROR(log(), "get_hand_detail_rows error: {}", e.what());
    return {};
  }
  return rows;
}

// ---------------------------------------------------------------------------
// The window

const QStringList& HandHistoryListDialog::HEADERS() {
  // The order is tied to the column numbers in fill_rows and to the resize modes in build_form,
  // and the number of headers to COLUMN_COUNT.
  static const QStringList headers = {
      "Hand ID",      "Player",     "Position",     "Hole Cards",
      "Players",      "Preflop",    "Flop board",   "Flop actions",
      "Turn board",   "Turn actions", "River board", "River actions"};
  return headers;
}

HandHistoryListDialog::HandHistoryListDialog(const QString& player_name, const QString& stat_id,
                                             const QString& position,
                                             const std::vector<std::string>& hand_ids,
                                             QWidget* parent,
                                             const std::optional<PlayerHandFilter>& player_hand_filter)
    : QDialog(parent),
      m_players{player_name},
      m_player_list(false),
      m_hand_ids(hand_ids),
      m_filter(player_hand_filter) {
  init(stat_id, position);
}

HandHistoryListDialog::HandHistoryListDialog(const QStringList& player_names,
                                             const QString& stat_id, const QString& position,
                                             const std::vector<std::string>& hand_ids,
                                             QWidget* parent,
                                             const std::optional<PlayerHandFilter>& player_hand_filter)
    : QDialog(parent),
      m_players(player_names),
      m_player_list(true),
      m_hand_ids(hand_ids),
      m_filter(player_hand_filter) {
  init(stat_id, position);
}

HandHistoryListDialog::HandHistoryListDialog(const QStringList& player_names,
                                             const QString& stat_id, const QString& position,
                                             const std::vector<std::string>& hand_ids,
                                             const std::vector<HandDetailRow>& rows,
                                             QWidget* parent,
                                             const std::optional<PlayerHandFilter>& player_hand_filter)
    : QDialog(parent),
      m_players(player_names),
      m_player_list(true),
      m_hand_ids(hand_ids),
      m_filter(player_hand_filter) {
  // The rows were read beforehand, so init does not query the database on this path.
  init(stat_id, position, rows);
}

HandHistoryListDialog::~HandHistoryListDialog() = default;

void HandHistoryListDialog::init(const QString& stat_id, const QString& position,
                                 const std::optional<std::vector<HandDetailRow>>& rows) {
  m_stat_id = stat_id;
  m_position = position;
  const QString stat_display = qs(get_label(stat_id.toStdString()));
  QString name_for_title;
  // value(0) gives an empty string for an empty list, where indexing would fail. Three players
  // make the title end in "3 player".
  if (!m_player_list || m_players.size() == 1) {
    name_for_title = m_players.value(0);
  } else {
    name_for_title = QString("%1 player").arg(m_players.size());
  }
  setWindowTitle(QString("Sample Hands - %1 (%2) - %3").arg(stat_display, position, name_for_title));
  setMinimumSize(750, 500);
  // fill_rows writes into the table, so the form is built first.
  build_form();
  // An empty list passed in still counts as given and shows an empty table. Only an absent one
  // starts the read, which blocks the caller until the database answers.
  if (rows) {
    fill_rows(*rows);
  } else {
    std::vector<std::string> players;
    for (const QString& p : m_players) players.push_back(p.toStdString());
    fill_rows(get_hand_detail_rows(m_hand_ids, players));
  }
}

void HandHistoryListDialog::build_form() {
  setStyleSheet(
      "QDialog { background-color: #2C2C2C; }"
      "QLabel { color: white; font-family: \"Segoe UI\", Arial, sans-serif; }"
      "QTableWidget { background-color: #222; color: #DDD; border: 1px solid #444;"
      " gridline-color: #444; font-size: 11px; selection-background-color: #444; }"
      "QHeaderView::section { background-color: #333; color: white; font-weight: bold;"
      " font-size: 11px; border: 1px solid #444; padding: 4px; }"
      "QPushButton { background-color: #444; color: white; font-size: 11px;"
      " border: 1px solid #555; border-radius: 4px; padding: 6px 12px; }"
      "QPushButton:hover { background-color: #555; }");

  auto* layout = new QVBoxLayout(this);
  m_splitter = new QSplitter(Qt::Horizontal, this);
  m_table = new QTableWidget(0, COLUMN_COUNT, m_splitter);
  m_table->setHorizontalHeaderLabels(HEADERS());
  m_table->verticalHeader()->setVisible(false);
  // Rows start at the height that card images need.
  m_table->verticalHeader()->setDefaultSectionSize(CARD_CELL_HEIGHT);
  m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
  m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
  m_table->setSelectionMode(QAbstractItemView::SingleSelection);
  // Rows stay in the order they are added, which fill_rows relies on when it writes to row r
  // column by column.
  m_table->setSortingEnabled(false);
  auto* header = m_table->horizontalHeader();
  // Shared columns never shrink below a board of three cards or their header;
  // the table scrolls sideways instead.
  header->setMinimumSectionSize(84);
  // Columns 0 to 4, from the hand id to the player count, fit their contents. The boards and
  // action lines from 5 on share the remaining width.
  for (int c = 0; c < COLUMN_COUNT; ++c)
    header->setSectionResizeMode(c, c <= 4 ? QHeaderView::ResizeToContents : QHeaderView::Stretch);
  m_preview = new VisualHistoryWidget(m_splitter);
  // The row's player is marked by colour alone: he need not be the hero, who
  // may sit in the same hand under his own name.
  m_preview->set_hero_tag(QString());
  m_splitter->addWidget(m_table);
  m_splitter->addWidget(m_preview);
  m_splitter->setSizes({350, 400});
  layout->addWidget(m_splitter, 1);

  auto* buttons = new QHBoxLayout();
  buttons->addStretch();
  m_replay_button = new QPushButton("Open Replay", this);
  m_close_button = new QPushButton("Close", this);
  buttons->addWidget(m_replay_button);
  buttons->addWidget(m_close_button);
  layout->addLayout(buttons);

  connect(m_table, &QTableWidget::itemSelectionChanged, this,
          [this] { on_selection_changed(); });
  // The first click of a double click already selects the row, so open_replay can ask current_hand
  // and the cell coordinates are not needed.
  connect(m_table, &QTableWidget::cellDoubleClicked, this, [this](int, int) { open_replay(); });
  connect(m_replay_button, &QPushButton::clicked, this, [this] { open_replay(); });
  connect(m_close_button, &QPushButton::clicked, this, &QDialog::accept);
}

void HandHistoryListDialog::fill_rows(const std::vector<HandDetailRow>& rows) {
  // A missing filter and an empty one both let every row through.
  const bool filtered = m_filter && !m_filter->isEmpty();

  // Repainting is held back while the rows go in and is switched on again after the loop.
  m_table->setUpdatesEnabled(false);
  for (const auto& row : rows) {
    const QString player = qs(row.player);
    if (filtered) {
      // A player who is not in the filter loses all his rows; one who is keeps only the hands in
      // his own set. A hand shared by two players can therefore appear for one of them and not for
      // the other.
      auto it = m_filter->find(player);
      if (it == m_filter->end() || !it->contains(qs(row.hand_id))) continue;
    }
    // The count before the insertion is the index of the new last row. Skipped rows leave no gap,
    // because the table is counted and not the input.
    const int r = m_table->rowCount();
    m_table->insertRow(r);
    const auto text_item = [&](int column, const QString& text) {
      m_table->setItem(r, column, new QTableWidgetItem(text));
    };
    const auto board = [&](int column, const std::string& cards) {
      set_cards_cell(m_table, r, column, qs(cards), "-", false);
    };
    // current_hand reads the id and the player back from the text of columns 0 and 1, so both must
    // stay unformatted.
    text_item(0, qs(row.hand_id));
    text_item(1, player);
    text_item(2, row.position ? qs(*row.position) : QString());
    set_cards_cell(m_table, r, 3, row.hole_cards ? qs(*row.hole_cards) : QString(), {}, true);
    text_item(4, row.player_count ? QString::number(*row.player_count) : QString());
    // The stored line has one decimal per amount; here "R 3.0" is shown as "R 3".
    text_item(5, format_action_line_numbers(qs(row.preflop_actions)));
    board(6, row.flop_board);
    text_item(7, format_action_line_numbers(qs(row.flop_actions)));
    board(8, row.turn_board);
    text_item(9, format_action_line_numbers(qs(row.turn_actions)));
    board(10, row.river_board);
    text_item(11, format_action_line_numbers(qs(row.river_actions)));
    m_table->setRowHeight(r, CARD_CELL_HEIGHT);
  }
  m_table->setUpdatesEnabled(true);
}

// Gives the hand id and player of the current row, or nothing when no row is current, for instance
// in an empty table. The preview and the replay both depend on it.
std::optional<std::pair<QString, QString>> HandHistoryListDialog::current_hand() const {
  const int row = m_table->currentRow();
  if (row < 0) return std::nullopt;
  const QTableWidgetItem* id = m_table->item(row, 0);
  if (!id) return std::nullopt;
  const QTableWidgetItem* player = m_table->item(row, 1);
  QString hero = player ? player->text() : QString();
  // A row without a player name falls back to the first player the dialog was opened for.
  if (hero.isEmpty()) hero = m_players.value(0);
  return std::make_pair(id->text(), hero);
}

void HandHistoryListDialog::on_selection_changed() {
  // A hand that fails to load is only logged, so the list stays usable and no exception leaves the
  // signal handler.
  try {
    if (auto hand = current_hand()) m_preview->load_hand(hand->first, hand->second);
  } catch (const std::exception& e) {
    VLOG_ERROR(log(), "Sample hands preview failed: {}", e.what());
  }
}

void HandHistoryListDialog::open_replay() {
  const auto hand = current_hand();
  // Without a current row the button and the double click do nothing.
  if (!hand) return;
  try {
    // A missing opener and one that returns no window are thrown as errors, so that both end in
    // the same message box as a failure inside the opener.
    const ReplayWindowOpener opener = replay_opener();
    if (!opener) throw std::runtime_error("il replayer non è disponibile");
    QWidget* window = opener(hand->first, hand->second);
    if (!window) throw std::runtime_error("il replayer non è disponibile");
    // Only the newest replayer is held here; each one frees itself when closed.
    window->setAttribute(Qt::WA_DeleteOnClose);
    m_replay_window = window;
    show_maximized_in_front(window);
  } catch (const std::exception& e) {
    show_error("Error", "Could not open replay: " + QString::fromUtf8(e.what()));
  }
}

void HandHistoryListDialog::show_error(const QString& title, const QString& text) {
  show_critical(this, title, text);
}

void HandHistoryListDialog::show() {
  // The maximised window covers the screen; 1200 by 700 is the size it returns to when the user
  // restores it.
  resize(1200, 700);
  showMaximized();
}

}  // namespace velmarn

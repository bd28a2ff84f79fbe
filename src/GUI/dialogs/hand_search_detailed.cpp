#include "GUI/dialogs/hand_search_detailed.h"

#include <algorithm>
#include <exception>
#include <memory>

#include <QComboBox>
#include <QDateEdit>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QVBoxLayout>

#include "GUI/background_task.h"
#include "GUI/dialogs/_main_window_stats.h"
#include "GUI/message_boxes.h"
#include "config/game_config.h"
#include "config/logging_config.h"
#include "database/connection_pool.h"
#include "preflop_analyzer/ui/hand_matrix_widget.h"

namespace velmarn {
namespace {

auto& log() {
  static auto logger = get_logger("hand_search_detailed");
  return logger;
}

const QStringList PERIODS = {QStringLiteral("Overall"),         QStringLiteral("Oggi"),
                             QStringLiteral("Questo mese"),     QStringLiteral("Quest'anno"),
                             QStringLiteral("Ultime 50k mani"), QStringLiteral("Custom Date")};

// Hands walked newest first, one probe per hand, before the whole table is
// searched: the walk stops at the 500th match, so filters that match one hand
// in a hundred need no full scan, and a rarer one costs a few hundred ms more.
constexpr int NEWEST_HANDS_WINDOW = 50000;

constexpr const char* ALL_PLAYERS_TEXT = "Tutti i players";

// The hero names in lower case, as the server lowers them.
std::string lowered_names(SqlParams& params, const QStringList& names) {
  std::vector<std::string> texts;
  for (const QString& name : names) texts.push_back(name.toStdString());
  return "(SELECT lower(n) FROM unnest(" + params.add(texts) + "::text[]) n)";
}

// A hand's place in the search's order: by date, newest first (no date
// before any date), then by hand id, highest first.
struct HandPlace {
  std::optional<std::string> date;  // none: a hand without a date
  std::string hand_id;
};

// Whether `a` comes before `b` in that order.
bool comes_before(const HandPlace& a, const HandPlace& b) {
  if (!a.date || !b.date) {
    if (a.date.has_value() != b.date.has_value()) return !a.date;
    return a.hand_id > b.hand_id;
  }
  return *a.date > *b.date || (*a.date == *b.date && a.hand_id > b.hand_id);
}

// The hand after the `skip` newest (of the hero, else of the database); none
// when there are no more.
std::optional<HandPlace> hand_after_newest(pg::Connection& conn, const QStringList& heroes,
                                           int skip) {
  SqlParams params;
  // A per-hand probe, so that the walk over the date index stops there.
  const std::string seated =
      heroes.isEmpty() ? std::string()
                       : " WHERE EXISTS (SELECT 1 FROM players lp WHERE lp.hand_id = lh.hand_id"
                         " AND lower(lp.name) = ANY " + lowered_names(params, heroes) + " OFFSET 0)";
  const auto rows = conn.exec_params(
      "SELECT to_char(lh.date, 'YYYY-MM-DD HH24:MI:SS.US'), lh.hand_id FROM hands lh" + seated +
          " ORDER BY lh.date DESC, lh.hand_id DESC OFFSET " + std::to_string(skip) + " LIMIT 1",
      params.params());
  if (rows.empty()) return std::nullopt;
  return HandPlace{rows[0][0].as<std::optional<std::string>>(), rows[0][1].as<std::string>()};
}

struct SearchQuery {
  std::string newest_window_sql;
  std::string full_sql;
  SqlParams params;
};

SearchQuery build_search_query(const HandSearchFilters& f,
                               const std::optional<HandPlace>& cutoff) {
  SearchQuery q;
  SqlParams& params = q.params;
  std::vector<std::string> hand;  // on the hand "h"
  std::vector<std::string> pair;  // on the player "pl" and the cards "hc"
  std::optional<std::string> heroes;
  if (!f.hero_names.isEmpty()) {
    heroes = lowered_names(params, f.hero_names);
    pair.push_back("lower(pl.name) = ANY " + *heroes);
  }

  if (f.period == QLatin1String(LAST_50K_PERIOD)) {
    // The hero's (else the database's) 50,000 most recent hands: those from
    // the oldest of them on, in the order of the search (no date first).
    if (cutoff && cutoff->date) {
      const std::string date = params.add(*cutoff->date);
      const std::string id = params.add(cutoff->hand_id);
      hand.push_back("(h.date IS NULL OR h.date > " + date + "::timestamp OR (h.date = " + date +
                     "::timestamp AND h.hand_id >= " + id + "))");
    } else if (cutoff) {
      hand.push_back("(h.date IS NULL AND h.hand_id >= " + params.add(cutoff->hand_id) + ")");
    }
  } else if (f.period == QLatin1String(CUSTOM_DATE_PERIOD)) {
    hand_filters::custom_dates(hand, params, f.date_from, f.date_to);
  } else {
    hand_filters::named_period(hand, f.period);
  }

  if (f.combo && f.combo->size() >= 2) {
    const std::string r1 = params.add(f.combo->left(1).toUpper().toStdString());
    const std::string r2 = params.add(f.combo->mid(1, 1).toUpper().toStdString());
    const std::string cards = "replace(hc.cards, ' ', '')";
    const std::string first = "upper(substr(" + cards + ", 1, 1))";
    const std::string second = "upper(substr(" + cards + ", 3, 1))";
    pair.push_back("((" + first + " = " + r1 + " AND " + second + " = " + r2 + ") OR (" + first +
                   " = " + r2 + " AND " + second + " = " + r1 + "))");
    const std::string same_suit =
        "lower(substr(" + cards + ", 2, 1)) = lower(substr(" + cards + ", 4, 1))";
    const QString kind = f.combo->mid(2, 1).toLower();
    if (kind == QLatin1String("s")) pair.push_back(same_suit);
    if (kind == QLatin1String("o")) pair.push_back("NOT (" + same_suit + ")");
  }

  std::string board_probe;
  const QString board = f.board.trimmed();
  if (!board.isEmpty()) {
    std::vector<std::string> tests;
    if (const auto cards = parse_board_cards(board)) {
      // Every card typed lies on the flop, the turn or the river.
      for (const QString& card : *cards) {
        tests.push_back("(' ' || b.flop || ' ' || b.turn || ' ' || b.river || ' ') ILIKE " +
                        params.add("% " + card.toStdString() + " %"));
      }
    } else {
      // Typed text is matched literally: a "%" or "_" is no wildcard.
      const std::string pattern = params.add(like_contains(board.toStdString()));
      tests.push_back("(b.flop ILIKE " + pattern + " OR b.turn ILIKE " + pattern +
                      " OR b.river ILIKE " + pattern + ")");
    }
    board_probe = "SELECT 1 FROM boards b WHERE b.hand_id = h.hand_id AND " + join_conditions(tests);
  }

  // In big blinds of the hand; a hand without a positive stake never passes.
  if (f.stack_min > 0) {
    pair.push_back("h.stake > 0 AND pl.stack / NULLIF(h.stake, 0) >= " + params.add(f.stack_min));
  }
  if (f.stack_max < STACK_MAX_UNBOUNDED) {
    pair.push_back("h.stake > 0 AND pl.stack / NULLIF(h.stake, 0) <= " + params.add(f.stack_max));
  }
  if (f.player_count > 0) {
    hand.push_back("(SELECT COUNT(*) FROM players pc WHERE pc.hand_id = h.hand_id) = " +
                   params.add(f.player_count));
  }
  if (!f.position.isEmpty()) {
    pair.push_back("pl.position = " + params.add(f.position.toStdString()));
  }

  // A pair of the hand and a player whose cards are known.
  const std::string player =
      "SELECT 1 FROM hole_cards hc JOIN players pl ON pl.hand_id = hc.hand_id"
      " AND lower(pl.name) = lower(hc.player) WHERE hc.hand_id = h.hand_id" +
      std::string(pair.empty() ? "" : " AND ") + (pair.empty() ? "" : join_conditions(pair));
  // Over the newest hands the board too is a per-hand probe (a scan of every
  // board would cost more than the walk); over the whole table the server
  // may join it as it likes.
  auto conditions = [&](bool probe) {
    std::vector<std::string> all = hand;
    if (!board_probe.empty()) {
      all.push_back("EXISTS (" + board_probe + (probe ? " OFFSET 0)" : ")"));
    }
    return all.empty() ? std::string() : join_conditions(all) + " AND ";
  };
  const std::string tail = " ORDER BY h.date DESC, h.hand_id DESC LIMIT " +
                           std::to_string(SEARCH_RESULT_LIMIT);
  const std::string select = "SELECT h.hand_id, to_char(h.date, 'YYYY-MM-DD\"T\"HH24:MI:SS'), h.stake";
  // OFFSET 0 keeps the player test a per-hand probe, so the walk over the
  // newest hands stops at the 500th match.
  q.newest_window_sql = select +
                        " FROM (SELECT hand_id, date, stake FROM hands ORDER BY date DESC, hand_id"
                        " DESC LIMIT " + std::to_string(NEWEST_HANDS_WINDOW) + ") h WHERE " +
                        conditions(true) + "EXISTS (" + player + " OFFSET 0)" + tail;
  q.full_sql = select + " FROM hands h WHERE " + conditions(false) + "EXISTS (" + player + ")" + tail;
  return q;
}

std::vector<HandSearchResult> to_results(const pg::Result& rows) {
  std::vector<HandSearchResult> results;
  results.reserve(static_cast<std::size_t>(rows.rows()));
  for (const auto& row : rows) {
    HandSearchResult r;
    r.hand_id = QString::fromStdString(row[0].as<std::string>());
    if (!row[1].is_null()) {
      r.date = QDateTime::fromString(QString::fromStdString(row[1].as<std::string>()), Qt::ISODate);
    }
    r.stake = row[2].as<std::optional<double>>();
    results.push_back(std::move(r));
  }
  return results;
}

QLabel* row_label(const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setMinimumWidth(140);
  label->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
  return label;
}

}  // namespace

std::optional<QStringList> parse_board_cards(const QString& text) {
  QString compact = text;
  compact.remove(QRegularExpression(QStringLiteral("\\s+")));
  if (compact.isEmpty() || compact.size() % 2 != 0) return std::nullopt;
  static const QString RANKS = QStringLiteral("AKQJT98765432");
  static const QString SUITS = QStringLiteral("cdhs");
  QStringList cards;
  for (qsizetype i = 0; i < compact.size(); i += 2) {
    const QChar rank = compact[i].toUpper();
    const QChar suit = compact[i + 1].toLower();
    if (!RANKS.contains(rank) || !SUITS.contains(suit)) return std::nullopt;
    cards << QString(rank) + suit;
  }
  return cards;
}

std::vector<HandSearchResult> search_hands(const HandSearchFilters& filters) {
  auto conn = get_postgres_connection();
  // Compiling these short reads would cost more than running them.
  conn->exec("SET LOCAL jit = off");
  // The oldest of the last 50,000 hands; none when every hand counts.
  std::optional<HandPlace> cutoff;
  if (filters.period == QLatin1String(LAST_50K_PERIOD)) {
    cutoff = hand_after_newest(*conn, filters.hero_names, LAST_HANDS_LIMIT - 1);
  }
  const SearchQuery q = build_search_query(filters, cutoff);
  auto results = to_results(conn->exec_params(q.newest_window_sql, q.params.params()));
  if (static_cast<int>(results.size()) >= SEARCH_RESULT_LIMIT) return results;
  // The whole table, unless every hand the filters allow lay in the walk.
  const auto first_outside = hand_after_newest(*conn, {}, NEWEST_HANDS_WINDOW);
  if (!first_outside || (cutoff && comes_before(*cutoff, *first_outside))) return results;
  return to_results(conn->exec_params(q.full_sql, q.params.params()));
}

HandSearchDetailedDialog::HandSearchDetailedDialog(QWidget* parent, HeroContext heroes)
    : QDialog(parent) {
  setWindowTitle(QStringLiteral("Cerca Mano"));
  setMinimumSize(520, 780);

  // The hero once, from the main window's player selection.
  try {
    if (heroes.selection_text && heroes.players_for_alias) {
      const QString text = heroes.selection_text();
      if (!text.isEmpty() && text != QLatin1String(ALL_PLAYERS_TEXT)) {
        m_hero_names = heroes.players_for_alias(text);
      }
    }
  } catch (const std::exception& e) {
    VLOG_WARNING(log(), "Selezione del giocatore non letta: {}", e.what());
    m_hero_names.reset();
  }

  auto* layout = new QVBoxLayout(this);
  auto* group = new QGroupBox(QStringLiteral("Filtri di Ricerca"), this);
  auto* form = new QVBoxLayout(group);
  auto add_row = [&](const QString& label) {
    auto* row = new QHBoxLayout;
    row->addWidget(row_label(label, group));
    form->addLayout(row);
    return row;
  };

  QHBoxLayout* row = add_row(QStringLiteral("Board:"));
  m_board = new QLineEdit(group);
  m_board->setPlaceholderText(QStringLiteral("Es: AsKsQs"));
  row->addWidget(m_board, 1);

  row = add_row(QStringLiteral("Periodo:"));
  m_period = new QComboBox(group);
  m_period->addItems(PERIODS);
  row->addWidget(m_period);
  m_date_from = new QDateEdit(QDate::currentDate().addDays(-7), group);
  m_date_to = new QDateEdit(QDate::currentDate(), group);
  for (QDateEdit* edit : {m_date_from, m_date_to}) {
    edit->setCalendarPopup(true);
    edit->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
  }
  row->addWidget(m_date_from);
  row->addWidget(new QLabel(QStringLiteral("a"), group));
  row->addWidget(m_date_to);
  row->addStretch();
  connect(m_period, &QComboBox::currentTextChanged, this, [this] { update_date_visibility(); });
  update_date_visibility();

  row = add_row(QStringLiteral("Range Stack (BB):"));
  m_stack_min = new QSpinBox(group);
  m_stack_min->setRange(0, 1000);
  m_stack_min->setValue(0);
  m_stack_max = new QSpinBox(group);
  m_stack_max->setRange(0, STACK_MAX_UNBOUNDED);
  m_stack_max->setValue(200);
  for (QSpinBox* spin : {m_stack_min, m_stack_max}) spin->setSuffix(QStringLiteral(" BB"));
  row->addWidget(m_stack_min);
  row->addWidget(new QLabel(QStringLiteral("a"), group));
  row->addWidget(m_stack_max);
  row->addStretch();

  row = add_row(QStringLiteral("Giocatori al tavolo:"));
  m_players = new QComboBox(group);
  m_players->addItem(QStringLiteral("Tutti"), 0);
  for (int i = 2; i <= 6; ++i) m_players->addItem(QStringLiteral("%1 players").arg(i), i);
  row->addWidget(m_players);
  row->addStretch();
  connect(m_players, &QComboBox::currentIndexChanged, this, [this] { rebuild_positions(); });

  row = add_row(QStringLiteral("Posizione:"));
  m_position = new QComboBox(group);
  // Every position is offered from the start, as for "Tutti".
  rebuild_positions();
  row->addWidget(m_position);
  row->addStretch();

  auto* combo_group = new QGroupBox(QStringLiteral("Combo Preflop"), group);
  auto* combo_layout = new QVBoxLayout(combo_group);
  m_matrix = new HandMatrixWidget(combo_group);
  m_matrix->setMaximumSize(400, 340);
  // Cells stay readable however the window's height is shared out.
  m_matrix->setMinimumHeight(340);
  combo_layout->addWidget(m_matrix);
  auto* chosen = new QHBoxLayout;
  chosen->addWidget(new QLabel(QStringLiteral("Combo selezionata:"), combo_group));
  m_combo_label = new QLabel(QStringLiteral("(nessuna)"), combo_group);
  m_combo_label->setStyleSheet(QStringLiteral("font-weight: bold; color: #000800; padding: 4px;"));
  chosen->addWidget(m_combo_label);
  m_clear_combo = new QPushButton(QStringLiteral("X"), combo_group);
  m_clear_combo->setFixedWidth(30);
  m_clear_combo->setToolTip(QStringLiteral("Deseleziona combo"));
  chosen->addWidget(m_clear_combo);
  chosen->addStretch();
  combo_layout->addLayout(chosen);
  form->addWidget(combo_group);
  connect(m_matrix, &HandMatrixWidget::comboClicked, this,
          [this](const QString& combo) { set_combo(combo); });
  connect(m_clear_combo, &QPushButton::clicked, this, [this] { set_combo(std::nullopt); });

  auto* search_row = new QHBoxLayout;
  // Busy while a search runs: its length is not known in advance.
  m_busy = new QProgressBar(group);
  m_busy->setRange(0, 0);
  m_busy->setTextVisible(false);
  m_busy->setMaximumHeight(12);
  m_busy->setVisible(false);
  search_row->addWidget(m_busy, 1);
  search_row->addStretch();
  m_search = new QPushButton(QStringLiteral("Cerca"), group);
  m_search->setStyleSheet(QStringLiteral(
      "QPushButton { padding: 8px 20px; background-color: #28a745; color: white;"
      " font-weight: bold; border: none; border-radius: 4px; }"
      " QPushButton:hover { background-color: #218838; }"));
  connect(m_search, &QPushButton::clicked, this, [this] { run_search(); });
  search_row->addWidget(m_search);
  form->addLayout(search_row);

  layout->addWidget(group);
  // The window's spare height goes below the form.
  layout->addStretch(1);
}

void HandSearchDetailedDialog::update_date_visibility() {
  const bool custom = m_period->currentText() == QLatin1String(CUSTOM_DATE_PERIOD);
  m_date_from->setVisible(custom);
  m_date_to->setVisible(custom);
  // The dates widen the period row: the window grows rather than squeeze it.
  if (custom && layout()) resize(std::max(width(), minimumSizeHint().width()), height());
}

void HandSearchDetailedDialog::set_combo(const std::optional<QString>& combo) {
  m_combo = combo;
  m_combo_label->setText(combo ? *combo : QStringLiteral("(nessuna)"));
}

void HandSearchDetailedDialog::rebuild_positions() {
  const int count = m_players->currentData().toInt();
  m_position->clear();
  m_position->addItem(QStringLiteral("Tutte"), QString());
  auto add = [this](std::string_view position) {
    const QString text = QString::fromUtf8(position.data(), position.size());
    m_position->addItem(text, text);
  };
  if (count >= 2 && count <= 6) {
    for (auto position : POSITIONS_BY_COUNT.at(PLAYER_COUNT_KEYS[static_cast<std::size_t>(count - 2)])) {
      add(position);
    }
  } else {
    for (auto position : ALL_POSITIONS) add(position);
  }
}

HandSearchFilters HandSearchDetailedDialog::filters() const {
  HandSearchFilters f;
  f.hero_names = m_hero_names.value_or(QStringList());
  f.board = m_board->text();
  f.period = m_period->currentText();
  f.date_from = m_date_from->date();
  f.date_to = m_date_to->date();
  f.stack_min = m_stack_min->value();
  f.stack_max = m_stack_max->value();
  f.player_count = m_players->currentData().toInt();
  f.position = m_position->currentData().toString();
  f.combo = m_combo;
  return f;
}

HandSearchDetailedDialog::~HandSearchDetailedDialog() { release_background_task(m_task, this); }

void HandSearchDetailedDialog::run_search() {
  if (m_task) return;
  const HandSearchFilters f = filters();
  auto found = std::make_shared<std::vector<HandSearchResult>>();
  auto* task = new BackgroundTask([f, found](const BackgroundTask::Context&) {
    *found = search_hands(f);
  });
  m_task = task;
  connect(task, &BackgroundTask::task_finished, this,
          [this, found](bool ok, const QString& error) {
            m_task = nullptr;
            search_finished(ok, error, std::move(*found));
          });
  m_search->setEnabled(false);
  m_busy->setVisible(true);
  task->start();
}

void HandSearchDetailedDialog::search_finished(bool ok, const QString& error,
                                               std::vector<HandSearchResult> results) {
  m_search->setEnabled(true);
  m_busy->setVisible(false);
  try {
    if (!ok) {
      VLOG_ERROR(log(), "Errore durante la ricerca: {}", error.toStdString());
      show_critical(this, QStringLiteral("Errore"),
                    QStringLiteral("Errore durante la ricerca: %1").arg(error));
      return;
    }
    show_search_results(std::move(results));
  } catch (const std::exception& e) {
    // Nothing may leave the slot: the dialog stays usable for the next search.
    VLOG_ERROR(log(), "Risultati della ricerca non mostrati: {}", e.what());
  }
}

void HandSearchDetailedDialog::show_search_results(std::vector<HandSearchResult> results) {
  if (results.empty()) {
    show_information(this, QStringLiteral("Nessun risultato"),
                     QStringLiteral("Nessuna mano trovata con i filtri specificati."));
    return;
  }
  HandSearchResultsDialog dialog(std::move(results), this, m_hero_names);
  dialog.exec();
}

}  // namespace velmarn

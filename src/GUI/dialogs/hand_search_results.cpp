/*
 * Shows found hands in a sortable table and opens one in the replayer on a double click.
 * fill_table gets the cell values from load_hand_result_details, one entry per id in the order of
 * m_results, and pairs entry and hand by index alone. Once the user sorts, a table row no longer
 * matches that index, so the hand id travels with the row's position cell and open_row reads it
 * from there. A database failure costs only the details, and a failure to open the replayer ends
 * in a warning.
 */
#include "GUI/dialogs/hand_search_results.h"

#include <algorithm>
#include <exception>

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "GUI/hand_replay.h"
#include "GUI/message_boxes.h"
#include "config/logging_config.h"
#include "database/connection_pool.h"
#include "shared/cards_images.h"
#include "shared/numeric_table_item.h"

namespace velmarn {
namespace {

auto& log() {
  static auto logger = get_logger("hand_search_results");
  return logger;
}

// The chosen player of a hand, joined on names ignoring case as the hand
// tables of older imports may differ in case.
constexpr const char* DETAILS_WITH_HERO_SQL = R"sql(
SELECT d.cards, d.position, d.net, d.ev, b.board
FROM unnest($1::text[]) WITH ORDINALITY AS r(hand_id, ord)
LEFT JOIN LATERAL (
    SELECT hc.cards, pl.position,
           COALESCE(s.amount_won, 0) - COALESCE(s.total_commit, 0) AS net,
           COALESCE(s.ev, 0) AS ev
    FROM hole_cards hc
    JOIN players pl ON pl.hand_id = hc.hand_id AND lower(pl.name) = lower(hc.player)
    LEFT JOIN summary s ON s.hand_id = hc.hand_id AND lower(s.player) = lower(hc.player)
    WHERE hc.hand_id = r.hand_id
      AND lower(pl.name) = ANY (SELECT lower(n) FROM unnest($2::text[]) n)
    ORDER BY pl.seat NULLS LAST, pl.name
    LIMIT 1) d ON TRUE
LEFT JOIN boards b ON b.hand_id = r.hand_id
ORDER BY r.ord)sql";

// Starts from players instead of hole_cards, so a hand without known cards still yields a player.
// "hc.cards IS NULL" is false for a player with cards, and false sorts first; seat and then name
// break ties. The net is won minus committed: 12 won and 5 committed give 7, and a player without
// a summary row gets 0.
constexpr const char* DETAILS_WITHOUT_HERO_SQL = R"sql(
SELECT d.cards, d.position, d.net, d.ev, b.board
FROM unnest($1::text[]) WITH ORDINALITY AS r(hand_id, ord)
LEFT JOIN LATERAL (
    SELECT hc.cards, pl.position,
           COALESCE(s.amount_won, 0) - COALESCE(s.total_commit, 0) AS net,
           COALESCE(s.ev, 0) AS ev
    FROM players pl
    LEFT JOIN hole_cards hc ON hc.hand_id = pl.hand_id AND lower(hc.player) = lower(pl.name)
    LEFT JOIN summary s ON s.hand_id = pl.hand_id AND lower(s.player) = lower(pl.name)
    WHERE pl.hand_id = r.hand_id
    ORDER BY hc.cards IS NULL, pl.seat NULLS LAST, pl.name
    LIMIT 1) d ON TRUE
LEFT JOIN boards b ON b.hand_id = r.hand_id
ORDER BY r.ord)sql";

// Ids per statement: the callers' limit of 500 in one, larger lists in parts.
constexpr int DETAILS_BATCH = 500;

std::vector<std::string> to_std(const QStringList& texts) {
  std::vector<std::string> out;
  out.reserve(static_cast<std::size_t>(texts.size()));
  for (const QString& text : texts) out.push_back(text.toStdString());
  return out;
}

// A NULL column becomes an empty text, as for a hand where the lateral join found no player.
QString text_of(const pg::Row& row, int column) {
  return QString::fromStdString(row[column].value_or(std::string()));
}

// -12.5 gives "€-12.50" in red, and exactly zero keeps the default colour. The unrounded number
// stays under UserRole, so -0.004, shown as "€-0.00", is still negative there.
QTableWidgetItem* money_item(double value) {
  auto* item = new NumericTableWidgetItem(QStringLiteral("€%1").arg(value, 0, 'f', 2));
  item->setData(Qt::UserRole, value);
  if (value < 0) item->setForeground(QColor(0xcc, 0x33, 0x33));
  if (value > 0) item->setForeground(QColor(0x33, 0xaa, 0x33));
  return item;
}

}  // namespace

// The result must stay aligned with hand_ids. Both statements keep an id without matches through
// their left joins, repeat a duplicate id and sort by ord. The alignment also needs boards to hold
// at most one row per hand.
std::vector<HandResultDetails> load_hand_result_details(const QStringList& hand_ids,
                                                        const QStringList& hero_names) {
  std::vector<HandResultDetails> details;
  details.reserve(static_cast<std::size_t>(hand_ids.size()));
  if (hand_ids.isEmpty()) return details;
  const std::vector<std::string> names = to_std(hero_names);
  auto conn = get_postgres_connection();
  // 1200 ids run as three statements of 500, 500 and 200 ids. The ordinals restart in each part,
  // so the parts have to be appended in turn to keep the overall order.
  for (qsizetype start = 0; start < hand_ids.size(); start += DETAILS_BATCH) {
    const std::vector<std::string> ids = to_std(hand_ids.mid(start, DETAILS_BATCH));
    const pg::Result rows = names.empty() ? conn->exec(DETAILS_WITHOUT_HERO_SQL, ids)
                                          : conn->exec(DETAILS_WITH_HERO_SQL, ids, names);
    for (const auto& row : rows) {
      HandResultDetails d;
      d.cards = text_of(row, 0);
      d.position = text_of(row, 1);
      // COALESCE sits inside the lateral join, so net and ev are still NULL when that join finds
      // no player at all.
      d.net_won = row[2].value_or(0.0);
      d.net_ev_won = row[3].value_or(0.0);
      d.board = text_of(row, 4);
      details.push_back(std::move(d));
    }
  }
  return details;
}

HandSearchResultsDialog::HandSearchResultsDialog(std::vector<HandSearchResult> results,
                                                 QWidget* parent,
                                                 std::optional<QStringList> hero_players)
    : QDialog(parent), m_results(std::move(results)), m_hero_players(std::move(hero_players)) {
  setWindowTitle(QStringLiteral("Risultati Ricerca Mani"));
  resize(900, 500);

  auto* layout = new QVBoxLayout(this);
  m_count_label = new QLabel(this);
  m_count_label->setStyleSheet(QStringLiteral("font-weight: bold; margin-bottom: 8px;"));
  layout->addWidget(m_count_label);

  // Five columns in the order of the Column enum, whose values fill_table uses as column numbers.
  m_table = new QTableWidget(0, 5, this);
  m_table->setHorizontalHeaderLabels({QStringLiteral("Hole Cards"), QStringLiteral("Posizione"),
                                      QStringLiteral("Board"), QStringLiteral("Net Won"),
                                      QStringLiteral("Net EV Won")});
  m_table->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
  m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
  m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
  m_table->verticalHeader()->setVisible(false);
  // Rows stay in the query's order until the user sorts by a column.
  m_table->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
  connect(m_table, &QTableWidget::cellDoubleClicked, this,
          [this](int row, int) { open_row(row); });
  layout->addWidget(m_table);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  auto* close_button = new QPushButton(QStringLiteral("Chiudi"), this);
  close_button->setStyleSheet(QStringLiteral(
      "QPushButton { padding: 6px 16px; background-color: #6c757d; color: white; border: none;"
      " border-radius: 4px; } QPushButton:hover { background-color: #545b62; }"));
  connect(close_button, &QPushButton::clicked, this, &QDialog::close);
  buttons->addWidget(close_button);
  layout->addLayout(buttons);

  // Comes last because it writes to the count label and the table at once.
  fill_table();
}

void HandSearchResultsDialog::set_results(std::vector<HandSearchResult> results) {
  m_results = std::move(results);
  fill_table();
}

QStringList HandSearchResultsDialog::hand_ids() const {
  QStringList ids;
  ids.reserve(static_cast<qsizetype>(m_results.size()));
  for (const auto& r : m_results) ids << r.hand_id;
  return ids;
}

void HandSearchResultsDialog::fill_table() {
  m_count_label->setText(QStringLiteral("Trovate %1 mani. Clicca due volte su una riga per i dettagli.")
                             .arg(m_results.size()));
  const QStringList ids = hand_ids();
  std::vector<HandResultDetails> details;
  try {
    // A missing hero list and an empty one both lead to the query without a hero. If one batch
    // throws, the assignment does not happen and details stays empty, even when earlier batches
    // were read.
    details = load_hand_result_details(ids, m_hero_players.value_or(QStringList()));
  } catch (const std::exception& e) {
    // Rows without details: the hands stay listed and open in the replayer.
    VLOG_WARNING(log(), "Dettagli dei risultati non letti: {}", e.what());
  }
  // Adds default entries after a failed read, so the loop below can index details for each row.
  details.resize(m_results.size());

  // With sorting on, Qt may move a row as soon as its cell in the sorted column is set, and the
  // remaining cells would land in another hand's row.
  m_table->setSortingEnabled(false);
  m_table->clearContents();
  m_table->setRowCount(static_cast<int>(m_results.size()));
  for (int row = 0; row < m_table->rowCount(); ++row) {
    const HandResultDetails& d = details[static_cast<std::size_t>(row)];
    set_cards_cell(m_table, row, HOLE_CARDS, d.cards, QString(), true);
    auto* position = new QTableWidgetItem(d.position);
    position->setData(Qt::UserRole, ids[row]);
    m_table->setItem(row, POSITION, position);
    set_cards_cell(m_table, row, BOARD, d.board, QString(), false);
    m_table->setItem(row, NET_WON, money_item(d.net_won));
    m_table->setItem(row, NET_EV_WON, money_item(d.net_ev_won));
    m_table->setRowHeight(row, CARD_CELL_HEIGHT);
  }
  // Sorts at once by the header's current column, so a refill through set_results keeps the order
  // the user chose.
  m_table->setSortingEnabled(true);
}

void HandSearchResultsDialog::open_row(int row) {
  QString hand_id;
  if (const QTableWidgetItem* item = m_table->item(row, POSITION)) {
    hand_id = item->data(Qt::UserRole).toString();
  }
  // Used when the position cell is absent or carries no id. A negative or too large row has no
  // cell and fails this test too, so the call ends below without opening anything.
  if (hand_id.isEmpty() && row >= 0 && row < static_cast<int>(m_results.size())) {
    hand_id = m_results[static_cast<std::size_t>(row)].hand_id;
  }
  if (hand_id.isEmpty()) return;
  std::optional<QString> hero;
  // The replayer takes one hero, the first name of the list; without names it gets none.
  if (m_hero_players && !m_hero_players->isEmpty()) hero = m_hero_players->first();
  try {
    // The side list follows m_results, whatever the table's sort. If opening throws,
    // m_replay_window keeps its earlier value.
    m_replay_window = open_hand_replay_window(hand_id, hero, hand_ids());
  } catch (const std::exception& e) {
    VLOG_ERROR(log(), "Replay non aperto per la mano {}: {}", hand_id.toStdString(), e.what());
    show_warning(this, QStringLiteral("Errore"),
                 QStringLiteral("Impossibile aprire il replay: %1").arg(QString::fromUtf8(e.what())));
  }
}

}  // namespace velmarn

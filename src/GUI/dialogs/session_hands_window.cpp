/*
 * Loads one day's hands for the hero's names from PostgreSQL and shows them as a table under a
 * chart of running totals. The constructor builds the chart and the table, then loads at once on
 * the calling thread. Whatever the outcome, load_hands ends in fill, which sets the rows, the id
 * list, both curves and the axis ranges together. The stored rows and ids keep the query's order
 * while the user may re-sort the table, so row actions take the hand id from the table cell and
 * not from a row index. Replay, viewer and bookmark actions then work from that id alone.
 */
#include "GUI/dialogs/session_hands_window.h"

#include <algorithm>
#include <exception>

#include <QChart>
#include <QChartView>
#include <QHeaderView>
#include <QLabel>
#include <QLineSeries>
#include <QMenu>
#include <QPainter>
#include <QTableWidget>
#include <QValueAxis>
#include <QVBoxLayout>

#include "GUI/dialogs/saved_hands.h"
#include "GUI/dialogs/visual_history.h"
#include "GUI/hand_replay.h"
#include "GUI/message_boxes.h"
#include "config/colors.h"
#include "database/connection_pool.h"
#include "shared/alias_resolver.h"
#include "shared/cards_images.h"
#include "shared/console_output.h"
#include "shared/numeric_table_item.h"

namespace velmarn {
namespace {

QString qs(const std::string& text) { return QString::fromStdString(text); }

// One row per hand: where two of the names sat, the one with known cards
// (the account the file was written for), else the earlier name.
constexpr const char* SESSION_HANDS_SQL = R"sql(
SELECT hand_id, to_char(date, 'YYYY-MM-DD"T"HH24:MI:SS'), position, cards, board, result, ev
FROM (
    SELECT DISTINCT ON (h.hand_id)
           h.hand_id, h.date, pl.position, hc.cards, b.board,
           COALESCE(s.amount_won - s.total_commit, 0) AS result, COALESCE(s.ev, 0) AS ev
    FROM hands h
    JOIN players pl ON pl.hand_id = h.hand_id
    LEFT JOIN hole_cards hc ON hc.hand_id = h.hand_id AND hc.player = pl.name
    LEFT JOIN boards b ON b.hand_id = h.hand_id
    LEFT JOIN summary s ON s.hand_id = h.hand_id AND s.player = pl.name
    WHERE h.date >= $1::date AND h.date < $1::date + 1 AND pl.name = ANY ($2::text[])
    ORDER BY h.hand_id, hc.cards IS NULL, array_position($2::text[], pl.name)
) d
ORDER BY date, hand_id)sql";

// The unrounded number is kept in UserRole beside the two-decimal text: -3.5 shows as "€-3.50" and
// keeps -3.5 as its data.
QTableWidgetItem* money_item(double value) {
  auto* item = new NumericTableWidgetItem(QStringLiteral("€%1").arg(value, 0, 'f', 2));
  item->setData(Qt::UserRole, value);
  item->setForeground(QColor(QString::fromUtf8(profit_color(value).data())));
  return item;
}

QLineSeries* make_series(const QString& name, const char* color) {
  auto* series = new QLineSeries;
  series->setName(name);
  QPen pen{QColor(QString::fromLatin1(color))};
  pen.setWidth(3);
  pen.setCosmetic(true);
  series->setPen(pen);
  return series;
}

}  // namespace

// The day is a half-open range, from midnight up to but not including the next midnight, so a hand
// at 23:59:59 still belongs to it. The order of hero_names matters, since it breaks ties between
// two names in one hand. The result is net: 12 won with 5 committed gives 7, and a hand without a
// summary row counts as 0.
std::vector<SessionDayHandRow> query_session_hands(const QString& session_date,
                                                const QStringList& hero_names) {
  std::vector<std::string> names;
  for (const QString& name : hero_names) names.push_back(name.toStdString());
  auto conn = get_postgres_connection();
  std::vector<SessionDayHandRow> rows;
  for (const auto& row : conn->exec(SESSION_HANDS_SQL, session_date.toStdString(), names)) {
    SessionDayHandRow r;
    r.hand_id = qs(row[0].as<std::string>());
    // The query writes the date with a literal T, as in 2024-03-05T21:04:09, which is the form
    // Qt::ISODate parses.
    if (!row[1].is_null()) r.date = QDateTime::fromString(qs(row[1].as<std::string>()), Qt::ISODate);
    // Cards and board come from left joins and can be null; they become empty text here, and fill
    // decides what an empty value looks like.
    r.position = qs(row[2].value_or(std::string()));
    r.cards = qs(row[3].value_or(std::string()));
    r.board = qs(row[4].value_or(std::string()));
    r.result = row[5].value_or(0.0);
    r.ev = row[6].value_or(0.0);
    rows.push_back(std::move(r));
  }
  return rows;
}

// The order of steps matters: build_chart must run before its view is added to the layout, and the
// table must exist before load_hands, because fill writes to both. A failed load shows its error
// box while the constructor is still running.
SessionHandsWindow::SessionHandsWindow(const QString& session_date, QWidget* parent,
                                       HeroContext heroes)
    : QDialog(parent), m_session_date(session_date), m_heroes(std::move(heroes)) {
  setWindowTitle(QStringLiteral("Mani della Sessione - %1").arg(session_date));
  setMinimumSize(800, 600);

  auto* layout = new QVBoxLayout(this);
  auto* header = new QLabel(QStringLiteral("Mani della Sessione del %1").arg(session_date), this);
  header->setStyleSheet(QStringLiteral("font-weight: bold; font-size: 16px; margin-bottom: 10px;"));
  layout->addWidget(header, 0);

  build_chart();
  layout->addWidget(m_chart_view, 1);

  m_table = new QTableWidget(0, 7, this);
  // The labels follow the order of the Column enum, which fill and hand_id_of_row use to address
  // cells; a new column has to change the enum, the labels and the count of 7 together.
  m_table->setHorizontalHeaderLabels({QStringLiteral("Hand ID"), QStringLiteral("Ora"),
                                      QStringLiteral("Posizione"), QStringLiteral("Carte"),
                                      QStringLiteral("Board"), QStringLiteral("Risultato"),
                                      QStringLiteral("EV")});
  QHeaderView* columns = m_table->horizontalHeader();
  columns->setSectionResizeMode(QHeaderView::ResizeToContents);
  columns->setSectionResizeMode(BOARD, QHeaderView::Stretch);
  m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
  m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
  m_table->verticalHeader()->setVisible(false);
  // Rows stay in the query's order until the user sorts by a column.
  m_table->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
  // Enabling sorting sorts immediately by the current indicator column, so the indicator has to be
  // cleared before this call.
  m_table->setSortingEnabled(true);
  m_table->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(m_table, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& position) { show_context_menu(position); });
  // The signal gives the row as currently displayed, which is what hand_id_of_row expects.
  connect(m_table, &QTableWidget::cellDoubleClicked, this,
          [this](int row, int) { open_hand_replay(hand_id_of_row(row)); });
  layout->addWidget(m_table, 3);

  load_hands();
}

// Ownership passes down a chain: the series and axes go to the chart, the chart to its view, and
// the view to this window.
void SessionHandsWindow::build_chart() {
  m_chart = new QChart;
  m_chart->setTitle(QStringLiteral("Andamento Sessione (Totale / EV cumulativi)"));
  m_chart->setAnimationOptions(QChart::NoAnimation);
  m_chart->legend()->setVisible(true);
  m_chart->legend()->setAlignment(Qt::AlignBottom);
  m_chart->setMargins(QMargins(0, 0, 0, 0));
  m_chart->setBackgroundRoundness(0);
  m_total = make_series(QStringLiteral("Totale"), "#009900");
  m_ev = make_series(QStringLiteral("EV"), "#e0cf12");
  m_chart->addSeries(m_total);
  m_chart->addSeries(m_ev);
  m_axis_x = new QValueAxis;
  m_axis_x->setTitleText(QStringLiteral("Mano"));
  m_axis_x->setLabelFormat(QStringLiteral("%d"));
  m_axis_y = new QValueAxis;
  m_axis_y->setTitleText(QStringLiteral("€"));
  m_chart->addAxis(m_axis_x, Qt::AlignBottom);
  m_chart->addAxis(m_axis_y, Qt::AlignLeft);
  // An axis can be attached to a series only after both were added to the same chart, so this loop
  // has to follow the addSeries and addAxis calls.
  for (QLineSeries* series : {m_total, m_ev}) {
    series->attachAxis(m_axis_x);
    series->attachAxis(m_axis_y);
  }
  m_chart_view = new QChartView(m_chart, this);
  m_chart_view->setRenderHint(QPainter::Antialiasing);
  // Below this the chart's title, legend and axis titles leave the axis labels
  // no room and QtCharts shortens each of them to "...".
  m_chart_view->setMinimumHeight(220);
  // With the height capped, extra window height beyond this goes to the table.
  m_chart_view->setMaximumHeight(260);
}

// Asks for the current hero without naming a hand, then expands it to the player names behind it.
// If either callback is unset or no hero comes back, the names stay empty and the window opens
// with no rows and no error.
void SessionHandsWindow::load_hands() {
  // The hero once, when the window opens.
  if (m_heroes.dynamic_hero && m_heroes.players_for_alias) {
    if (const auto hero = m_heroes.dynamic_hero(std::nullopt)) {
      m_hero_names = m_heroes.players_for_alias(*hero);
    }
  }
  if (m_hero_names.isEmpty()) {
    fill({});
    return;
  }
  try {
    fill(query_session_hands(m_session_date, m_hero_names));
  } catch (const std::exception& e) {
    const QString text = QStringLiteral("Errore durante il caricamento delle mani della sessione: %1")
                             .arg(QString::fromUtf8(e.what()));
    print_console(text.toStdString());
    // The window is put into its empty state before the message box, so a consistent table and
    // chart stand behind it.
    fill({});
    show_critical(this, QStringLiteral("Errore"), text);
  }
}

// Replaces the whole content and accumulates both curves in one pass. Results of 5, -8 and 2 give
// totals of 5, -3 and -1; with EVs of 1, -2 and 0 the second curve runs 1, -1, -1. The vertical
// axis then spans -3 to 5 and the horizontal one 1 to 3.
void SessionHandsWindow::fill(std::vector<SessionDayHandRow> rows) {
  m_rows = std::move(rows);
  m_hand_ids.clear();
  // With sorting on, setting a cell in the sorted column could move the row at once, and the
  // remaining cells for r would land in another hand's row.
  m_table->setSortingEnabled(false);
  m_table->clearContents();
  m_table->setRowCount(static_cast<int>(m_rows.size()));
  QList<QPointF> total_points;
  QList<QPointF> ev_points;
  double total = 0.0;
  double ev = 0.0;
  // Both bounds start at 0, so the zero line stays in range even when every running sum is
  // positive or every one is negative.
  double low = 0.0;
  double high = 0.0;
  for (int r = 0; r < m_table->rowCount(); ++r) {
    const SessionDayHandRow& row = m_rows[static_cast<std::size_t>(r)];
    m_hand_ids << row.hand_id;
    m_table->setItem(r, HAND_ID, new QTableWidgetItem(row.hand_id));
    m_table->setItem(r, TIME, new QTableWidgetItem(row.date.isValid()
                                                       ? row.date.toString(QStringLiteral("HH:mm:ss"))
                                                       : QStringLiteral("N/A")));
    m_table->setItem(r, POSITION, new QTableWidgetItem(row.position.isEmpty() ? QStringLiteral("N/A")
                                                                              : row.position));
    set_cards_cell(m_table, r, CARDS, row.cards, QStringLiteral("N/A"), true);
    set_cards_cell(m_table, r, BOARD, row.board, QString(), false);
    m_table->setItem(r, RESULT, money_item(row.result));
    m_table->setItem(r, EV, money_item(row.ev));
    m_table->setRowHeight(r, CARD_CELL_HEIGHT);
    total += row.result;
    ev += row.ev;
    total_points << QPointF(r + 1, total);
    ev_points << QPointF(r + 1, ev);
    low = std::min({low, total, ev});
    high = std::max({high, total, ev});
  }
  // If the user has picked a sort column, the rows are reordered here; from this point a table row
  // need not match the same index in m_rows.
  m_table->setSortingEnabled(true);
  m_total->replace(total_points);
  m_ev->replace(ev_points);
  if (m_rows.empty()) {
    m_axis_x->setRange(0, 1);
    m_axis_y->setRange(0, 0);
    return;
  }
  m_axis_x->setRange(1, static_cast<double>(m_rows.size()));
  // Since both bounds start at 0, they are equal only when every running sum is 0; the axis then
  // becomes -1 to 1 instead of having no height.
  if (low == high) {
    low -= 1;
    high += 1;
  }
  m_axis_y->setRange(low, high);
}

// Reads the id from the cell because sorting moves cells but not m_rows. A row without an item
// gives an empty id, which open_hand_replay ignores.
QString SessionHandsWindow::hand_id_of_row(int row) const {
  const QTableWidgetItem* item = m_table->item(row, HAND_ID);
  return item ? item->text() : QString();
}

// The id is read before the menu opens and copied into each action, so the choice applies to the
// hand that was clicked. A click on empty space below the rows opens no menu.
void SessionHandsWindow::show_context_menu(const QPoint& position) {
  const QTableWidgetItem* item = m_table->itemAt(position);
  if (!item) return;
  const QString hand_id = hand_id_of_row(item->row());
  QMenu menu(this);
  menu.addAction(QStringLiteral("Hand Replay"), this, [this, hand_id] { open_hand_replay(hand_id); });
  menu.addAction(QStringLiteral("Hand Viewer"), this, [this, hand_id] { open_hand_viewer(hand_id); });
  menu.addAction(QStringLiteral("Salva Mano"), this, [this, hand_id] { save_hand(hand_id); });
  // The position is relative to the table's viewport, not its outer frame, so it is mapped from
  // there; otherwise the header's height would shift the menu.
  menu.exec(m_table->viewport()->mapToGlobal(position));
}

// When the callback is set its answer is final, even if it is none. The query serves only a window
// without that callback and takes the player in the lowest seat: with seats 2, 5 and 6 filled,
// seat 2. Errors are printed and returned as none.
std::optional<QString> SessionHandsWindow::get_dynamic_hero(const QString& hand_id) {
  try {
    if (m_heroes.dynamic_hero) return m_heroes.dynamic_hero(hand_id);
    auto conn = get_postgres_connection();
    const auto rows = conn->exec("SELECT name FROM players WHERE hand_id = $1 ORDER BY seat LIMIT 1",
                                 hand_id.toStdString());
    if (rows.empty()) return std::nullopt;
    return qs(rows[0][0].as<std::string>());
  } catch (const std::exception& e) {
    print_console("Errore nel determinare l'HERO: " + std::string(e.what()));
    return std::nullopt;
  }
}

// A hero is required here, unlike in the viewer. The replayer receives the ids in query order,
// whatever the table's current sorting, and a failure to open is reported on the console only.
void SessionHandsWindow::open_hand_replay(const QString& hand_id) {
  if (hand_id.isEmpty()) return;
  const auto hero = get_dynamic_hero(hand_id);
  if (!hero) {
    show_warning(this, QStringLiteral("Attenzione"),
                 QStringLiteral("Impossibile determinare il giocatore HERO."));
    return;
  }
  try {
    // The hero as given: the replayer resolves an "[Alias] " entry itself.
    m_replay_window = open_hand_replay_window(hand_id, hero, m_hand_ids);
  } catch (const std::exception& e) {
    print_console("[ERROR] Errore durante l'apertura di HandReplayWindow: " + std::string(e.what()));
  }
}

// A missing hero does not stop the viewer; it is passed on as none. An alias entry loses its
// prefix first, so the dialog receives the bare name.
void SessionHandsWindow::open_hand_viewer(const QString& hand_id) {
  std::optional<QString> hero = get_dynamic_hero(hand_id);
  const QString prefix = QString::fromUtf8(ALIAS_PREFIX.data(), ALIAS_PREFIX.size());
  if (hero && hero->startsWith(prefix)) hero->remove(0, prefix.size());
  try {
    // The dialog lives on the stack and exec blocks until it is closed, so nothing has to keep or
    // delete it.
    VisualHistoryDialog dialog(hand_id, this, hero);
    dialog.exec();
  } catch (const std::exception& e) {
    print_console("Errore nel recuperare la hand history: " + std::string(e.what()));
    show_critical(this, QStringLiteral("Errore"),
                  QStringLiteral("Errore nel recuperare la hand history: %1")
                      .arg(QString::fromUtf8(e.what())));
  }
}

void SessionHandsWindow::save_hand(const QString& hand_id) {
  // No message means there is nothing to tell the user, so no box appears.
  if (const auto message = bookmark_hand(hand_id)) {
    if (message->is_error) {
      show_critical(this, message->title, message->text);
    } else {
      show_information(this, message->title, message->text);
    }
  }
}

}  // namespace velmarn

/*
 * Fills the main window's hands table page by page from PostgreSQL. A load asks the getters for
 * the hero and his names, queries one page under the form's filters, then replaces or appends the
 * table rows. The offset of the next page and the flag for further pages carry over between calls,
 * so a fresh list begins with a replacing load and load_more continues from there. Exceptions from
 * the query or the table update are printed to the console and do not reach the caller.
 */
#include "GUI/dialogs/_hands_table_manager.h"

#include <QHeaderView>
#include <QTableWidget>

#include <fmt/format.h>

#include "GUI/GUI_principale.h"
#include "GUI/widgets/table_width.h"
#include "database/connection_pool.h"
#include "shared/cards_images.h"
#include "shared/console_output.h"

namespace velmarn {
namespace {

const QStringList HEADERS = {"ID", "Data/Ora", "Posizione", "Carte", "Net Won", "EV"};
// Must match the place of "Carte" in HEADERS; the other cells use literal indexes in the same
// order.
constexpr int CARDS_COLUMN = 3;

}  // namespace

HandsTableManager::HandsTableManager(Ui_MainWindow* form, HeroGetter hero, NamesGetter names)
    : m_form(form), m_hero(std::move(hero)), m_names(std::move(names)) {}

// Resets the paging state only; the rows on screen stay until the next replacing load.
void HandsTableManager::reset_pagination() {
  m_offset = 0;
  m_has_more = true;
}

void HandsTableManager::load(int offset, bool append) {
  std::vector<HandListRow> rows;
  try {
    const auto hero = m_hero();
    // Without a hero the table and the paging state stay as they are.
    if (!hero) return;
    const QStringList names = m_names(*hero);
    rows = _execute_hands_query(names, offset);
  } catch (const std::exception& e) {
    print_console(fmt::format("Error loading hands: {}", e.what()));
    return;
  }
  try {
    if (append) {
      _append_hands_table(rows);
    } else {
      _update_hands_table(rows);
      // A first page covers offsets 0 to 199, so load_more goes on at 200.
      m_offset = HANDS_PAGE_SIZE;
    }
  } catch (const std::exception& e) {
    print_console(fmt::format("Error updating hands table: {}", e.what()));
  }
  // A full page means there may be more. With exactly 400 hands the second page is still full, and
  // only the empty third one turns the flag off.
  m_has_more = static_cast<int>(rows.size()) >= HANDS_PAGE_SIZE;
}

void HandsTableManager::load_more() {
  load(m_offset, true);
  // An appending load leaves the offset alone, so it moves here, after the page was read: the page
  // at 200 is fetched, then the offset becomes 400.
  m_offset += HANDS_PAGE_SIZE;
}

std::vector<HandListRow> HandsTableManager::_execute_hands_query(const QStringList& names,
                                                                 int offset) {
  // No names means no rows, and the database is not asked.
  if (names.isEmpty()) return {};
  try {
    return query_page(to_std_names(names), filter_selection_from_form(*m_form), offset);
  } catch (const std::exception& e) {
    print_console(fmt::format("Error executing hands query: {}", e.what()));
    if (m_read_failure) m_read_failure(e);
    return {};
  }
}

std::vector<HandListRow> HandsTableManager::query_page(const std::vector<std::string>& names,
                                                       const HandFilterSelection& selection,
                                                       int offset, int limit) {
  SqlParams params;
  const NamesParam names_param(params, names);
  std::vector<std::string> conditions;
  // "Ultime 50k mani" lists every hand, as "Overall" does.
  hand_filters::all(conditions, params, selection, names_param);
  // This condition is added under every selection, so the WHERE clause is never empty.
  conditions.push_back(names_param.match("pl.name"));
  // The key (hand, player) makes every row distinct. Hand id and player
  // order equal dates, so OFFSET pages neither repeat nor drop a row.
  const std::string sql =
      "SELECT h.hand_id, h.date, pl.position, hc.cards,"
      " COALESCE(s.amount_won - s.total_commit, 0)::float8, COALESCE(s.ev, 0)::float8"
      " FROM hands h JOIN players pl ON pl.hand_id = h.hand_id"
      " LEFT JOIN hole_cards hc ON hc.hand_id = h.hand_id AND hc.player = pl.name"
      " LEFT JOIN summary s ON s.hand_id = h.hand_id AND s.player = pl.name"
      " WHERE " + join_conditions(conditions) +
      " ORDER BY h.date DESC, h.hand_id DESC, pl.name LIMIT " + params.add(limit) +
      " OFFSET " + params.add(offset);
  auto conn = get_postgres_connection();
  begin_panel_read(*conn);
  const auto result = conn->exec_params(sql, params.params());
  std::vector<HandListRow> rows;
  rows.reserve(static_cast<std::size_t>(result.rows()));
  // Fields are read by position, so the indexes must follow the SELECT list.
  for (const auto& r : result) {
    HandListRow row;
    row.hand_id = QString::fromStdString(r[0].as<std::string>());
    // A null date leaves the field unset, and the table shows an empty cell for it.
    if (!r[1].is_null()) row.date = parse_db_timestamp(r[1].view());
    row.position = QString::fromStdString(r[2].value_or<std::string>(""));
    row.cards = QString::fromStdString(r[3].value_or<std::string>(""));
    row.net_won = r[4].value_or<double>(0.0);
    row.ev = r[5].value_or<double>(0.0);
    rows.push_back(std::move(row));
  }
  return rows;
}

void HandsTableManager::_configure_hands_table_headers() {
  QTableWidget* table = m_form->handsTableWidget;
  // The column count comes first, because Qt sets labels only for columns that exist.
  table->setColumnCount(static_cast<int>(HEADERS.size()));
  table->setHorizontalHeaderLabels(HEADERS);
}

void HandsTableManager::_update_hands_table(const std::vector<HandListRow>& rows) {
  QTableWidget* table = m_form->handsTableWidget;
  _configure_hands_table_headers();
  if (rows.empty()) {
    table->setRowCount(0);
    return;
  }
  // With sorting on, setting an item in the sorted column can move its row at once, and the
  // remaining cells would land in another hand's row.
  table->setSortingEnabled(false);
  table->setRowCount(static_cast<int>(rows.size()));
  _populate_hands_rows(rows, 0);
  table->setSortingEnabled(true);
  fit_columns_to_width(table);
}

void HandsTableManager::_append_hands_table(const std::vector<HandListRow>& rows) {
  if (rows.empty()) return;
  QTableWidget* table = m_form->handsTableWidget;
  table->setSortingEnabled(false);
  // Taken before the table grows: with 200 rows present, the new hands fill rows 200 onwards.
  const int first = table->rowCount();
  table->setRowCount(first + static_cast<int>(rows.size()));
  _populate_hands_rows(rows, first);
  // Switching sorting back on sorts at once by the current header column, so appended hands may
  // end up among the earlier ones.
  table->setSortingEnabled(true);
}

void HandsTableManager::_populate_hands_rows(const std::vector<HandListRow>& rows,
                                             int first_row) {
  for (std::size_t i = 0; i < rows.size(); ++i) {
    _populate_hands_row(first_row + static_cast<int>(i), rows[i]);
  }
}

void HandsTableManager::_populate_hands_row(int row, const HandListRow& hand) {
  QTableWidget* table = m_form->handsTableWidget;
  // The table takes ownership of the items set here.
  table->setItem(row, 0, new QTableWidgetItem(hand.hand_id));
  table->setItem(row, 1,
                 new QTableWidgetItem(hand.date ? hand.date->toString(QStringLiteral(
                                                      "yyyy-MM-dd HH:mm:ss"))
                                                : QString()));
  table->setItem(row, 2, new QTableWidgetItem(hand.position));
  set_cards_cell(table, row, CARDS_COLUMN, hand.cards, QString(), true);
  table->setItem(row, 4, _create_money_item(hand.net_won));
  table->setItem(row, 5, _create_money_item(hand.ev));
  table->setRowHeight(row, CARD_CELL_HEIGHT);
}

QTableWidgetItem* HandsTableManager::_create_money_item(double amount) const {
  return colored_table_item(money_text(amount), amount);
}

}  // namespace velmarn

#pragma once

// The hands panel's list: the hero's hands under the filters, newest first,
// one page of 200 rows per query, appended page after page.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QString>
#include <QStringList>

#include "GUI/dialogs/_main_window_models.h"
#include "GUI/dialogs/_main_window_stats.h"

class QTableWidgetItem;
class Ui_MainWindow;

namespace velmarn {

class HandsTableManager {
 public:
  static constexpr int HANDS_PAGE_SIZE = 200;

  using HeroGetter = std::function<std::optional<QString>()>;
  using NamesGetter = std::function<QStringList(const QString&)>;

  HandsTableManager(Ui_MainWindow* form, HeroGetter hero, NamesGetter names);

  // One page at the offset; replaces the rows, or appends them.
  void load(int offset = 0, bool append = false);
  // The page at the current offset, appended; the offset advances by a page.
  void load_more();
  void reset_pagination();
  bool has_more_hands() const { return m_has_more; }
  void set_read_failure_handler(ReadFailureHandler handler) { m_read_failure = std::move(handler); }
  int offset() const { return m_offset; }

  // The page query for the names under the selection (exposed for tests and benchmarks).
  static std::vector<HandListRow> query_page(const std::vector<std::string>& names,
                                             const HandFilterSelection& selection, int offset,
                                             int limit = HANDS_PAGE_SIZE);

 private:
  std::vector<HandListRow> _execute_hands_query(const QStringList& names, int offset);
  void _update_hands_table(const std::vector<HandListRow>& rows);
  void _append_hands_table(const std::vector<HandListRow>& rows);
  void _configure_hands_table_headers();
  void _populate_hands_rows(const std::vector<HandListRow>& rows, int first_row);
  void _populate_hands_row(int row, const HandListRow& hand);
  QTableWidgetItem* _create_money_item(double amount) const;

  Ui_MainWindow* m_form;
  HeroGetter m_hero;
  NamesGetter m_names;
  ReadFailureHandler m_read_failure;
  int m_offset = 0;
  bool m_has_more = true;
};

}  // namespace velmarn

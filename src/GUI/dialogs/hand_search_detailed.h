#pragma once

// "Cerca Mano": the hero's stored hands found by period, board cards, the
// starting stack in big blinds, the number of players, the hero's position
// and a starting hand picked on the 9x9 matrix; at most 500, newest first,
// listed in the hand search results window. Read-only. A selective filter
// over a large database takes seconds, so the search runs on a worker thread
// while the dialog shows that it is busy.

#include <optional>
#include <string>
#include <vector>

#include <QDate>
#include <QDialog>
#include <QPointer>
#include <QString>
#include <QStringList>

#include "GUI/dialogs/hand_search_results.h"
#include "GUI/hero_context.h"

class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QSpinBox;

namespace velmarn {

class BackgroundTask;
class HandMatrixWidget;

inline constexpr int SEARCH_RESULT_LIMIT = 500;
inline constexpr int STACK_MAX_UNBOUNDED = 10000;

// The dialog's filters.
struct HandSearchFilters {
  QStringList hero_names;  // empty: every player with known cards
  QString board;
  QString period = QStringLiteral("Overall");
  QDate date_from;
  QDate date_to;
  int stack_min = 0;    // big blinds; 0 adds no bound
  int stack_max = 200;  // STACK_MAX_UNBOUNDED adds no bound
  int player_count = 0;  // 0: any
  QString position;      // empty: any
  std::optional<QString> combo;  // "AA", "AKs", "AKo"
};

// The board text as cards ("AsKsQs", "as ks", "Ks" -> "As", "Ks", "Qs"), or
// none when it is not made of whole cards only.
std::optional<QStringList> parse_board_cards(const QString& text);

// The found hands (hand id, date, stake), newest first, at most 500: the
// hands in which a player with known cards passes every filter. Database
// errors are raised.
std::vector<HandSearchResult> search_hands(const HandSearchFilters& filters);

class HandSearchDetailedDialog : public QDialog {
  Q_OBJECT

 public:
  explicit HandSearchDetailedDialog(QWidget* parent = nullptr, HeroContext heroes = {});
  // A search still running is let go of; its answer is ignored.
  ~HandSearchDetailedDialog() override;

  // The form's current filters.
  HandSearchFilters filters() const;
  // "Cerca": starts the search; when it ends, the results window run
  // modally (or a box). Ignored while a search runs.
  void run_search();
  bool search_running() const { return !m_task.isNull(); }

  // The hero names read when the dialog was built; none without a player.
  const std::optional<QStringList>& hero_names() const { return m_hero_names; }
  const std::optional<QString>& selected_combo() const { return m_combo; }

  QLineEdit* board_edit() const { return m_board; }
  QComboBox* period_combo() const { return m_period; }
  QDateEdit* date_from_edit() const { return m_date_from; }
  QDateEdit* date_to_edit() const { return m_date_to; }
  QSpinBox* stack_min_spin() const { return m_stack_min; }
  QSpinBox* stack_max_spin() const { return m_stack_max; }
  QComboBox* player_count_combo() const { return m_players; }
  QComboBox* position_combo() const { return m_position; }
  HandMatrixWidget* matrix() const { return m_matrix; }
  QLabel* combo_label() const { return m_combo_label; }
  QPushButton* clear_combo_button() const { return m_clear_combo; }
  QPushButton* search_button() const { return m_search; }
  QProgressBar* busy_bar() const { return m_busy; }

 private:
  void search_finished(bool ok, const QString& error, std::vector<HandSearchResult> results);
  void show_search_results(std::vector<HandSearchResult> results);
  void set_combo(const std::optional<QString>& combo);
  void rebuild_positions();
  void update_date_visibility();

  std::optional<QStringList> m_hero_names;
  std::optional<QString> m_combo;
  QLineEdit* m_board = nullptr;
  QComboBox* m_period = nullptr;
  QDateEdit* m_date_from = nullptr;
  QDateEdit* m_date_to = nullptr;
  QSpinBox* m_stack_min = nullptr;
  QSpinBox* m_stack_max = nullptr;
  QComboBox* m_players = nullptr;
  QComboBox* m_position = nullptr;
  HandMatrixWidget* m_matrix = nullptr;
  QLabel* m_combo_label = nullptr;
  QPushButton* m_clear_combo = nullptr;
  QPushButton* m_search = nullptr;
  QProgressBar* m_busy = nullptr;
  // Deletes itself when done: held guarded, never by a bare pointer.
  QPointer<BackgroundTask> m_task;
};

}  // namespace velmarn

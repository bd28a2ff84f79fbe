#pragma once

// Helpers of the administration window tests: message boxes and text prompts
// recorded (questions and prompts answered from queues), modal dialogs
// handled when they appear, and small hands written straight into the tables.

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <optional>
#include <string>

#include <QApplication>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include "GUI/message_boxes.h"
#include "database/connection_pool.h"
#include "database/hand_history_deleter.h"
#include "reports/report_test_support.h"

namespace velmarn::testing {

// Text prompts answered from a queue (cancelled when it is empty).
class RecordedPrompts {
 public:
  RecordedPrompts() {
    m_previous = set_text_prompt_handler(
        [this](QWidget*, const QString& title, const QString&,
               const QString& initial) -> std::optional<QString> {
          titles << title;
          initials << initial;
          if (answers.empty()) return std::nullopt;
          auto answer = answers.front();
          answers.pop_front();
          return answer;
        });
  }
  ~RecordedPrompts() { set_text_prompt_handler(m_previous); }
  RecordedPrompts(const RecordedPrompts&) = delete;
  RecordedPrompts& operator=(const RecordedPrompts&) = delete;

  QStringList titles;
  QStringList initials;  // the text each prompt was prefilled with
  std::deque<std::optional<QString>> answers;

 private:
  TextPromptHandler m_previous;
};

// Runs `body` on the first modal dialog of type T that shows up while
// `trigger` runs (a command that calls exec()); returns whether one did.
template <class T>
bool with_modal(const std::function<void()>& trigger, const std::function<void(T&)>& body) {
  bool seen = false;
  QTimer timer;
  timer.setInterval(10);
  QObject::connect(&timer, &QTimer::timeout, [&] {
    if (seen) return;
    auto* dialog = qobject_cast<T*>(QApplication::activeModalWidget());
    if (!dialog || !dialog->isVisible()) return;
    seen = true;
    body(*dialog);
  });
  timer.start();
  trigger();
  return seen;
}

// One hand with a row in each of the eleven hand tables.
inline void insert_hand(const std::string& id, const std::string& stake,
                        const std::optional<std::string>& date, const std::string& text) {
  auto conn = get_postgres_connection();
  conn->exec("INSERT INTO hands (hand_id, date, stake, game_type, room) VALUES"
             " ($1, $2::timestamp, $3::numeric, 'Hold''em', 'pokerstars')",
             id, date, stake);
  conn->exec("INSERT INTO players (hand_id, seat, name, stack, position) VALUES"
             " ($1, 1, 'Hero', 100, 'BTN'), ($1, 2, 'Villain', 100, 'CO')",
             id);
  conn->exec("INSERT INTO actions (hand_id, street, player, action, amount, action_order)"
             " VALUES ($1, 'preflop', 'Hero', 'raise', 2, 1), ($1, 'preflop', 'Villain', 'fold', 0, 2)",
             id);
  conn->exec("INSERT INTO showdown (hand_id, player) VALUES ($1, 'Hero')", id);
  conn->exec("INSERT INTO summary (hand_id, player, amount_won, total_commit) VALUES"
             " ($1, 'Hero', 3, 2), ($1, 'Villain', 0, 1)",
             id);
  conn->exec("INSERT INTO pnl (hand_id, player, pnl) VALUES ($1, 'Hero', 1), ($1, 'Villain', -1)", id);
  conn->exec("INSERT INTO boards (hand_id) VALUES ($1)", id);
  conn->exec("INSERT INTO hole_cards (hand_id, player, cards) VALUES ($1, 'Hero', 'AhKh')", id);
  conn->exec("INSERT INTO hand_histories (hand_id, hand_history) VALUES ($1, $2)", id, text);
  conn->exec("INSERT INTO hand_action_flags (hand_id, player_name) VALUES ($1, 'Hero')", id);
  conn->exec("INSERT INTO saved_hands (hand_id) VALUES ($1)", id);
  conn->commit();
}

// Rows of the hand in each of the eleven tables, summed.
inline long long hand_rows(const std::string& id) {
  auto conn = get_postgres_connection();
  long long total = 0;
  for (auto table : TABLES_TO_DELETE) {
    total += conn->exec("SELECT count(*) FROM " + std::string(table) + " WHERE hand_id = $1", id)
                 .scalar<long long>();
  }
  return total;
}

}  // namespace velmarn::testing

#pragma once

// The sessions panel: the hero's hands under the filters, grouped into
// sessions (no pause longer than five minutes), one table row each. The
// grouping reads a whole history at worst, so it runs on a worker thread and
// the table is filled when it reports; a newer load or the window's end
// stops it, and what a stopped load still sends is dropped.

#include <functional>
#include <memory>
#include <optional>
#include <cstdint>
#include <string>
#include <vector>

#include <QPointer>
#include <QString>
#include <QStringList>

#include "GUI/background_task.h"
#include "GUI/dialogs/_main_window_models.h"

class QTableWidgetItem;
class Ui_MainWindow;

namespace velmarn {

class StatementStop;

inline constexpr int SESSION_GAP_SECONDS = 5 * 60;

// A session time read as seconds since the epoch (wall-clock time as UTC).
QDateTime session_time(double epoch);

// The most recent hands one load reads for a period.
int session_hand_limit(const QString& period);

// Consecutive rows (ascending dates) form one session while each hand comes
// at most five minutes after the one before.
std::vector<SessionSummary> group_sessions(const std::vector<SessionHandRow>& rows);

class SessionsManager {
 public:
  using HeroGetter = std::function<std::optional<QString>()>;
  using NamesGetter = std::function<QStringList(const QString&)>;
  using ColoredItem = std::function<QTableWidgetItem*(const QString&, double)>;

  // Called on the GUI thread: true as a load starts, false once a load
  // request has been handled (the table filled, emptied or left) or stopped.
  using BusyCallback = std::function<void(bool busy)>;

  SessionsManager(Ui_MainWindow* form, HeroGetter hero, NamesGetter names, ColoredItem colored,
                  BusyCallback busy = {});
  ~SessionsManager();
  SessionsManager(const SessionsManager&) = delete;
  SessionsManager& operator=(const SessionsManager&) = delete;

  // Starts reading the sessions (replacing a load still running).
  void load();
  bool loading() const { return m_task != nullptr; }
  // Told, on the GUI thread, of a read that failed.
  void set_read_failure_handler(ReadFailureHandler handler) { m_read_failure = std::move(handler); }
  // Stops a running load (busy(false) follows); the table keeps what it shows.
  void stop();

  // The sessions of the names under the selection, oldest first: the period's
  // limit of the most recent hands grouped in the database, so a whole
  // history never crosses to the client. Hands without a date are left out,
  // since they cannot be placed in time. `limit` replaces the period's.
  // A stop request cancels the statement (the call then throws).
  static std::vector<SessionSummary> query_sessions(const std::vector<std::string>& names,
                                                    const HandFilterSelection& selection,
                                                    std::optional<int> limit = std::nullopt,
                                                    StatementStop* stop = nullptr);

  // The same hands one by one, oldest first; group_sessions of these is what
  // query_sessions gives.
  static std::vector<SessionHandRow> query_hands(const std::vector<std::string>& names,
                                                 const HandFilterSelection& selection,
                                                 std::optional<int> limit = std::nullopt);

 private:
  void _fill_table(const std::vector<SessionSummary>& sessions);
  void _set_busy(bool busy);
  // Lets a running load go; whether there was one.
  bool _stop_task();

  Ui_MainWindow* m_form;
  HeroGetter m_hero;
  NamesGetter m_names;
  ColoredItem m_colored;
  BusyCallback m_busy;
  ReadFailureHandler m_read_failure;
  QPointer<BackgroundTask> m_task;
  std::shared_ptr<StatementStop> m_stop;
  std::uint64_t m_generation = 0;
};

}  // namespace velmarn

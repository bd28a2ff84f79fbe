#pragma once

// The sessions panel: the hero's hands under the filters, grouped into
// sessions (no pause longer than five minutes), one table row each.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QString>
#include <QStringList>

#include "GUI/dialogs/_main_window_models.h"

class QTableWidgetItem;
class Ui_MainWindow;

namespace velmarn {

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

  SessionsManager(Ui_MainWindow* form, HeroGetter hero, NamesGetter names, ColoredItem colored);

  void load();

  // The sessions of the names under the selection, oldest first: the period's
  // limit of the most recent hands grouped in the database, so a whole
  // history never crosses to the client. Hands without a date are left out,
  // since they cannot be placed in time. `limit` replaces the period's.
  static std::vector<SessionSummary> query_sessions(const std::vector<std::string>& names,
                                                    const HandFilterSelection& selection,
                                                    std::optional<int> limit = std::nullopt);

  // The same hands one by one, oldest first; group_sessions of these is what
  // query_sessions gives.
  static std::vector<SessionHandRow> query_hands(const std::vector<std::string>& names,
                                                 const HandFilterSelection& selection,
                                                 std::optional<int> limit = std::nullopt);

 private:
  void _fill_table(const std::vector<SessionSummary>& sessions);

  Ui_MainWindow* m_form;
  HeroGetter m_hero;
  NamesGetter m_names;
  ColoredItem m_colored;
};

}  // namespace velmarn

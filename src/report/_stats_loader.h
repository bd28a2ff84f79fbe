#pragma once

// The worker threads of the report windows: one street of statistics, read
// through the statistics resolver in one call. Every row's name goes out
// before any value is read, so a window can show the whole list at once.
// The loaders stop cooperatively (abort, checked before every signal) and
// delete themselves once their thread has ended.

#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <QMetaType>
#include <QString>
#include <QThread>

#include "cache_data/stats_resolver.h"

Q_DECLARE_METATYPE(velmarn::StatResult)

namespace velmarn {

// The three dimensional filters of a report; none means all.
struct ReportFilters {
  std::optional<int> player_count;
  std::optional<std::string> stack_range;
  std::optional<std::string> position;
  bool operator==(const ReportFilters&) const = default;
};

class StreetLoaderBase : public QThread {
  Q_OBJECT

 public:
  StreetLoaderBase(std::string street, ReportFilters filters);
  void abort() { m_abort.store(true); }
  bool aborted() const { return m_abort.load(); }
  const std::string& street() const { return m_street; }
  const ReportFilters& filters() const { return m_filters; }

 signals:
  void stat_meta(const QString& stat_id, const QString& name);
  void row_ready(const QString& stat_id, const velmarn::StatResult& result);
  void load_finished();
  void load_error(const QString& message);

 protected:
  void run() override;
  // The resolver call of the street for the ordered ids.
  virtual StatResultMap resolve(const std::vector<std::string>& ordered_ids) = 0;
  // After the last row (before load_finished).
  virtual void after_rows(std::size_t /*street_stats*/, std::size_t /*resolved*/) {}

 private:
  std::string m_street;
  ReportFilters m_filters;
  std::atomic_bool m_abort{false};
};

// One player, or all members of the alias that the player text names.
class StatsLoader : public StreetLoaderBase {
  Q_OBJECT

 public:
  StatsLoader(std::string street, std::string player, ReportFilters filters);

 protected:
  StatResultMap resolve(const std::vector<std::string>& ordered_ids) override;
  void after_rows(std::size_t street_stats, std::size_t resolved) override;

 private:
  std::string m_player;
  std::optional<std::chrono::steady_clock::time_point> m_started;
};

// Always the sum over the member list; no members, no results.
class PopulationStatsLoader : public StreetLoaderBase {
  Q_OBJECT

 public:
  PopulationStatsLoader(std::string street, std::vector<std::string> player_names,
                        ReportFilters filters);

 protected:
  StatResultMap resolve(const std::vector<std::string>& ordered_ids) override;

 private:
  std::vector<std::string> m_player_names;
};

// The real names a player text stands for (the text alone when the alias
// lookup fails).
std::vector<std::string> resolve_report_player(const std::string& player_text);

// Whether REPORT_STREET_PROFILE is "1"; read once per process.
bool street_profile_enabled();

}  // namespace velmarn

/*
 * Loads one street of statistics on a worker thread and reports it by signals.
 * StreetLoaderBase::run fixes the order: names first, then the database probe, the resolver call,
 * the results, the after_rows hook and load_finished. Subclasses supply resolve, for a player text
 * that may stand for several names or for a fixed member list. Abort is a flag tested between
 * steps, so a resolver call in progress runs to its end and its results are then dropped.
 */
#include "report/_stats_loader.h"

#include <chrono>
#include <cstdlib>
#include <unordered_map>

#include "config/logging_config.h"
#include "database/connection_pool.h"
#include "report/_street_sections.h"
#include "shared/alias_resolver.h"
#include "stats_builder/stats_registry.h"

namespace velmarn {
namespace {

auto& report_log() {
  static auto logger = get_logger("report.report_window");
  return logger;
}

// The resolver answers a dead database with empty results; a probe first
// turns that into the load's error instead of a list of dashes.
void check_database() {
  auto conn = get_postgres_connection();
  conn->exec("SELECT 1");
  conn->rollback();
}

// Signals from the worker thread reach the window through its event queue, which needs the
// argument type registered under the name used in the signal.
const int STAT_RESULT_TYPE = qRegisterMetaType<velmarn::StatResult>("velmarn::StatResult");

}  // namespace

bool street_profile_enabled() {
  // Initialised on the first call and then fixed, so later changes of the environment have no
  // effect in this process.
  static const bool enabled = [] {
    const char* v = std::getenv("REPORT_STREET_PROFILE");
    return v && std::string(v) == "1";
  }();
  return enabled;
}

std::vector<std::string> resolve_report_player(const std::string& player_text) {
  try {
    return resolve_player_selection(player_text).player_names;
  } catch (const std::exception&) {
    return {player_text};
  }
}

StreetLoaderBase::StreetLoaderBase(std::string street, ReportFilters filters)
    : m_street(std::move(street)), m_filters(std::move(filters)) {
  (void)STAT_RESULT_TYPE;
}

void StreetLoaderBase::run() {
  try {
    std::vector<std::string> ids;
    std::unordered_map<std::string, std::string> names;
    for (const auto& stat : get_stats_by_street(m_street)) {
      ids.push_back(stat->stat_id());
      // A statistic without a name is listed under its id.
      names[stat->stat_id()] = stat->name().empty() ? stat->stat_id() : stat->name();
    }
    // Counted before the ordering replaces the list, so after_rows gets the number of statistics
    // registered for the street.
    const std::size_t street_stats = ids.size();
    ids = _ordered_stat_ids_for_street(m_street, ids);
    for (const auto& id : ids) {
      if (aborted()) return;
      emit stat_meta(QString::fromStdString(id), QString::fromStdString(names[id]));
    }
    // Placed after the names, so an unreachable database still leaves the list of rows visible
    // beside the error.
    check_database();
    const StatResultMap results = resolve(ids);
    // Ids for which the resolver gave nothing send no row_ready, and their rows stay as stat_meta
    // created them.
    for (const auto& [id, result] : results) {
      if (aborted()) return;
      emit row_ready(QString::fromStdString(id), result);
    }
    after_rows(street_stats, results.size());
    if (aborted()) return;
    emit load_finished();
  } catch (const std::exception& e) {
    // No exception may leave run(), since one escaping a thread ends the program. An aborted load
    // keeps its error to itself.
    if (!aborted()) emit load_error(QString::fromUtf8(e.what()));
  } catch (...) {
    if (!aborted()) emit load_error(QStringLiteral("errore sconosciuto"));
  }
}

StatsLoader::StatsLoader(std::string street, std::string player, ReportFilters filters)
    : StreetLoaderBase(std::move(street), std::move(filters)), m_player(std::move(player)) {}

StatResultMap StatsLoader::resolve(const std::vector<std::string>& ordered_ids) {
  // The measured time covers the alias lookup, the resolver call and the sending of the rows, but
  // not the names or the database probe.
  m_started = std::chrono::steady_clock::now();
  const auto names = resolve_report_player(m_player);
  const auto& f = filters();
  // Several names are read as one combined sample; a single name takes the plain player query.
  if (names.size() > 1) {
    return get_aggregated_stats_for_players(names, ordered_ids, f.position, f.stack_range,
                                            f.player_count);
  }
  return get_stats_for_player(names.front(), ordered_ids, f.position, f.stack_range,
                              f.player_count);
}

void StatsLoader::after_rows(std::size_t street_stats, std::size_t resolved) {
  // m_started is empty until resolve has run, so there is no total to log without it.
  if (!street_profile_enabled() || !m_started) return;
  const double total =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - *m_started).count();
  VLOG_INFO(report_log(), "[street-report] street={} total={:.3f}s stats={} resolved={}", street(),
            total, street_stats, resolved);
}

PopulationStatsLoader::PopulationStatsLoader(std::string street,
                                             std::vector<std::string> player_names,
                                             ReportFilters filters)
    : StreetLoaderBase(std::move(street), std::move(filters)),
      m_player_names(std::move(player_names)) {}

StatResultMap PopulationStatsLoader::resolve(const std::vector<std::string>& ordered_ids) {
  // Answers an empty group here, without calling the resolver; the load then finishes normally
  // with no results.
  if (m_player_names.empty()) return {};
  const auto& f = filters();
  return get_aggregated_stats_for_players(m_player_names, ordered_ids, f.position, f.stack_range,
                                          f.player_count);
}

}  // namespace velmarn

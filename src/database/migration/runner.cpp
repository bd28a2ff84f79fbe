/*
 * Brings the database schema up to date, one process at a time. ensure_schema holds an advisory
 * lock on its own connection while apply_all compares the given steps with schema_migrations and
 * passes each missing one to apply_step. A step and its tracking row commit together, so a step
 * that fails is tried again on the next run.
 */
#include "database/migration/runner.h"

#include <algorithm>
#include <set>

#include "config/logging_config.h"
#include "database/connection_pool.h"
#include "database/migration/migrations/migration_list.h"

namespace velmarn {
namespace {

auto& log() {
  static auto logger = get_logger("database.migration.runner");
  return logger;
}

constexpr const char* CREATE_TRACKING_TABLE = R"sql(
CREATE TABLE IF NOT EXISTS schema_migrations (
    name VARCHAR(100) PRIMARY KEY,
    applied_at TIMESTAMP NOT NULL DEFAULT CURRENT_TIMESTAMP
))sql";

// Step and tracking row use one connection, hence one transaction. A std::exception is logged and
// becomes false, which apply_all takes as the signal to stop.
bool apply_step(const MigrationStep& step) {
  try {
    auto conn = get_postgres_connection();
    try {
      step.upgrade(*conn);
      conn->exec("INSERT INTO schema_migrations (name) VALUES ($1) ON CONFLICT (name) DO NOTHING",
                 step.name);
      conn->commit();
    } catch (...) {
      try {
        conn->rollback();
      } catch (const std::exception&) {
        // the pool discards the transaction anyway
      }
      throw;
    }
    VLOG_INFO(log(), "Migration {} applied.", step.name);
    return true;
  } catch (const std::exception& e) {
    VLOG_ERROR(log(), "Migration {} error: {}", step.name, e.what());
    return false;
  }
}

MigrationResult apply_all(const std::vector<MigrationStep>& steps) {
  MigrationResult result;
  std::set<std::string> applied;
  {
    auto conn = get_postgres_connection();
    conn->exec(CREATE_TRACKING_TABLE);
    for (auto row : conn->exec("SELECT name FROM schema_migrations")) {
      applied.insert(row.get<std::string>(0));
    }
    // Must commit before the steps run: apply_step inserts its row through a connection it fetches
    // itself, which could not see an uncommitted table.
    conn->commit();
  }
  for (const auto& step : steps) {
    if (applied.contains(step.name)) {
      result.skipped.push_back(step.name);
      continue;
    }
    if (apply_step(step)) {
      result.applied.push_back(step.name);
      // A second step of the same name later in the list then counts as skipped instead of running
      // twice.
      applied.insert(step.name);
    } else {
      result.failed.push_back(step.name);
      VLOG_ERROR(log(),
                 "Migration {} FAILED: runner stopped because later migrations may depend on it.",
                 step.name);
      break;
    }
  }
  return result;
}

}  // namespace

bool is_migration_name(const std::string& name) {
  return !name.empty() && name.front() == 'v' && name.find('_') != std::string::npos;
}

std::vector<MigrationStep> discover_migrations() {
  std::vector<MigrationStep> steps;
  for (const auto& step : migration_steps()) {
    if (is_migration_name(step.name)) steps.push_back(step);
  }
  // Text order equals number order only with zero padding: "v009_x" sorts before "v010_x", but
  // "v10_x" would sort before "v9_x".
  std::stable_sort(steps.begin(), steps.end(),
                   [](const MigrationStep& a, const MigrationStep& b) { return a.name < b.name; });
  return steps;
}

MigrationResult ensure_schema(int connect_timeout) {
  return ensure_schema(connect_timeout, discover_migrations());
}

MigrationResult ensure_schema(int connect_timeout, const std::vector<MigrationStep>& steps) {
  // The lock lives on a connection of its own, outside the pool, for the
  // whole run; the steps run on pooled connections.
  pg::Connection lock_connection = create_postgres_connection(connect_timeout);
  // Without autocommit the lock query would open a transaction that stays idle for the whole run.
  // The lock belongs to the session, so it needs none.
  lock_connection.set_autocommit(true);
  // Waits while another runner holds the lock. The tracking table is read after this point, so
  // steps the other runner finished are skipped.
  lock_connection.exec("SELECT pg_advisory_lock($1)", SCHEMA_MIGRATION_LOCK_KEY);
  MigrationResult result;
  std::exception_ptr failure;
  try {
    result = apply_all(steps);
  } catch (...) {
    failure = std::current_exception();
  }
  try {
    lock_connection.exec("SELECT pg_advisory_unlock($1)", SCHEMA_MIGRATION_LOCK_KEY);
  } catch (const std::exception& e) {
    VLOG_ERROR(log(), "Failed to release schema migration advisory lock. {}", e.what());
    // Closing ends the session, and the server then drops the lock by itself. An error from the
    // steps takes precedence over the unlock error.
    lock_connection.close();
    if (failure) std::rethrow_exception(failure);
    throw;
  }
  lock_connection.close();
  if (failure) std::rethrow_exception(failure);
  return result;
}

}  // namespace velmarn

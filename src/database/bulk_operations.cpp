/*
 * Writes player statistics into one of the allowed tables, either by a single COPY that adds rows
 * or by batched upserts that replace rows with the same key. Both ways turn away empty input,
 * check the table name, and then run inside with_connection, passing each row through normal so
 * that they store the same form. They commit once, after the last row. On a connection passed in
 * by the caller, that commit also covers work already pending there, and a failure rolls that work
 * back.
 */
#include "database/bulk_operations.h"

#include <chrono>

#include <fmt/format.h>

#include "config/logging_config.h"
#include "database/connection_pool.h"
#include "database/copy_format.h"
#include "database/dimensional_schema_utils.h"

namespace velmarn {
namespace {

auto& log() {
  static auto logger = get_logger("database.bulk_operations");
  return logger;
}

// Renders the list for the error text in the form {'a', 'b'}.
std::string allowed_tables_text() {
  std::string out = "{";
  for (std::size_t i = 0; i < BulkOperationsManager::ALLOWED_TABLES.size(); ++i) {
    if (i) out += ", ";
    out += fmt::format("'{}'", BulkOperationsManager::ALLOWED_TABLES[i]);
  }
  return out + "}";
}

// The match is exact, including case. It runs before a connection is borrowed or touched, so a
// refused name causes no rollback.
void check_table(std::string_view table_name) {
  for (auto allowed : BulkOperationsManager::ALLOWED_TABLES) {
    if (allowed == table_name) return;
  }
  throw ValueError(
      fmt::format("Table name '{}' not in allowed tables: {}", table_name, allowed_tables_text()));
}

// A row with its defaults applied and its dimensions normalised.
struct NormalRow {
  std::string player;
  std::string stat_name;
  std::optional<std::string> position;
  std::optional<std::string> stack_range;
  std::optional<int> player_count;
  double value;
  std::int64_t numerator;
  std::int64_t denominator;
};

// Missing texts become "", a missing value or numerator 0 and a missing denominator 1, while the
// three dimensions may stay null. Rows lacking both player and stat name therefore share a key
// when their dimensions agree.
NormalRow normal(const StatsDataRow& row) {
  auto [position, stack_range, player_count] =
      normalize_dimensions(row.position, row.stack_range, row.player_count);
  return NormalRow{row.player.value_or(""),
                   row.stat_name.value_or(""),
                   std::move(position),
                   std::move(stack_range),
                   player_count,
                   row.value.value_or(0.0),
                   row.numerator.value_or(0),
                   row.denominator.value_or(1)};
}

// The steady clock keeps the duration right when the system time is changed.
double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void log_completion(std::string_view operation, std::int64_t rows, double elapsed) {
  // Guards against a zero duration; 5000 rows in 2 s are logged as 2500 rows/sec.
  const double rate = elapsed > 0 ? static_cast<double>(rows) / elapsed : 0.0;
  VLOG_INFO(log(), "{} completed: {} rows in {:.3f}s ({:.0f} rows/sec)", operation, rows, elapsed,
            rate);
}

// Runs `write` on the caller's connection or a borrowed one; on failure logs
// the error, rolls the caller's connection back and re-raises.
template <class F>
std::pair<std::int64_t, double> with_connection(pg::Connection* connection, std::string_view name,
                                                F&& write) {
  try {
    if (connection) return write(*connection);
    // The borrowed handle lives until write returns or throws. It is already gone when the handler
    // below runs, so that handler can roll back only the caller's connection.
    auto pooled = get_postgres_connection();
    return write(*pooled);
  } catch (const std::exception& e) {
    VLOG_ERROR(log(), "Error in {}: {}", name, e.what());
    if (connection) {
      try {
        connection->rollback();
      } catch (const std::exception&) {
        // the error above is the one that matters
      }
    }
    // Re-raises the first error even if the rollback failed too, because the inner handler has
    // ended by then.
    throw;
  }
}

}  // namespace

std::pair<std::int64_t, double> BulkOperationsManager::bulk_insert_stats_copy(
    const std::vector<StatsDataRow>& stats_data, std::string_view table_name,
    pg::Connection* connection) {
  const auto start = std::chrono::steady_clock::now();
  if (stats_data.empty()) {
    VLOG_WARNING(log(), "bulk_insert_stats_copy called with empty stats_data");
    return {0, 0.0};
  }
  check_table(table_name);
  return with_connection(connection, "bulk_insert_stats_copy", [&](pg::Connection& conn) {
    VLOG_INFO(log(), "Starting COPY FROM for {} rows into {}", stats_data.size(), table_name);
    pg::CopyBuffer buffer;
    buffer.reserve(stats_data.size() * 64);
    for (const auto& raw : stats_data) {
      const NormalRow row = normal(raw);
      // The fields must follow the order of STATS_COPY_COLUMNS, since COPY matches them by
      // position. The true at the end fills the last of the nine fields.
      buffer.text(row.player)
          .text(row.stat_name)
          .optional_text(row.position)
          .optional_text(row.stack_range);
      if (row.player_count) {
        buffer.integer(*row.player_count);
      } else {
        buffer.null();
      }
      buffer.number(row.value)
          .integer(row.numerator)
          .integer(row.denominator)
          .boolean(true)
          .end_row();
    }
    const std::vector<std::string> columns(STATS_COPY_COLUMNS.begin(), STATS_COPY_COLUMNS.end());
    // The whole batch is built in memory and sent as one statement, so a single row the table
    // rejects means that none are stored.
    conn.copy_from_stdin(table_name, columns, buffer.data());
    conn.commit();
    const auto rows = static_cast<std::int64_t>(stats_data.size());
    // Taken after the commit and counted from the entry of the method, so it includes building the
    // buffer and waiting for a connection.
    const double elapsed = seconds_since(start);
    log_completion("COPY FROM", rows, elapsed);
    return std::pair{rows, elapsed};
  });
}

std::pair<std::int64_t, double> BulkOperationsManager::bulk_upsert_stats(
    const std::vector<StatsDataRow>& stats_data, std::string_view table_name,
    std::int64_t batch_size, pg::Connection* connection) {
  const auto start = std::chrono::steady_clock::now();
  if (stats_data.empty()) {
    VLOG_WARNING(log(), "bulk_upsert_stats called with empty stats_data");
    return {0, 0.0};
  }
  // Zero would divide by zero in the batch count below.
  if (batch_size < 1)
    throw ValueError(fmt::format("batch_size must be positive, got {}", batch_size));
  check_table(table_name);
  return with_connection(connection, "bulk_upsert_stats", [&](pg::Connection& conn) {
    const auto total = static_cast<std::int64_t>(stats_data.size());
    // Rounds up: 2500 rows in batches of 1000 make three, the last with 500.
    const std::int64_t num_batches = (total + batch_size - 1) / batch_size;
    VLOG_INFO(log(), "Starting batch UPSERT: {} rows in {} batches of {}", total, num_batches,
              batch_size);
    const std::string table = conn.escape_identifier(table_name);
    std::string sql;
    pg::Params params;
    std::int64_t done = 0;
    for (std::int64_t batch = 0; batch < num_batches; ++batch) {
      const std::int64_t first = batch * batch_size;
      const std::int64_t last = std::min(total, first + batch_size);
      sql = "INSERT INTO " + table +
            " (player_name, stat_name, position, stack_range, player_count, stat_value, "
            "count_value, sample_size, is_valid, updated_at) VALUES ";
      params.clear();
      // Eight parameters per row. PostgreSQL accepts at most 65535 in one statement, so batch_size
      // can go up to 8191 (65528 parameters).
      params.reserve(static_cast<std::size_t>(last - first) * 8);
      for (std::int64_t i = first; i < last; ++i) {
        const NormalRow row = normal(stats_data[static_cast<std::size_t>(i)]);
        // Read before the row's values are added: the first row gets $1 to $8, the second $9 to
        // $16. Adding the values earlier would shift the numbers.
        const std::size_t n = params.size();
        if (i > first) sql += ',';
        // NOW() is the start time of the transaction, so all batches of a call carry the same
        // updated_at.
        sql += fmt::format(
            "(${},${},${},${},${}::integer,${}::double "
            "precision,${}::integer,${}::integer,TRUE,NOW())",
            n + 1, n + 2, n + 3, n + 4, n + 5, n + 6, n + 7, n + 8);
        params.add(row.player)
            .add(row.stat_name)
            .add(row.position)
            .add(row.stack_range)
            .add(row.player_count)
            .add(row.value)
            .add(row.numerator)
            .add(row.denominator);
      }
      // COALESCE lets a missing dimension match another missing one, which plain NULLs would not.
      // The table needs a unique index on these same expressions. A key may occur once per batch,
      // as PostgreSQL refuses to update a row twice in one statement; across batches the later row
      // wins.
      sql +=
          " ON CONFLICT (player_name, stat_name, COALESCE(position, ''), COALESCE(stack_range, "
          "''), "
          "COALESCE(player_count, 0)) DO UPDATE SET stat_value = EXCLUDED.stat_value, "
          "count_value = EXCLUDED.count_value, sample_size = EXCLUDED.sample_size, "
          "is_valid = EXCLUDED.is_valid, updated_at = NOW()";
      conn.exec_params(sql, params);
      done = last;
      const std::int64_t batch_num = batch + 1;
      // Reports every fifth batch and the last one: with 12 batches, after 5, 10 and 12.
      if (batch_num % 5 == 0 || batch_num == num_batches) {
        VLOG_DEBUG(log(), "Batch {}/{}: {} rows processed", batch_num, num_batches, done);
      }
    }
    // Nothing is committed until all batches have gone through, so an error in the third does not
    // leave the first two stored by this call.
    conn.commit();
    const double elapsed = seconds_since(start);
    log_completion("Batch UPSERT", total, elapsed);
    // Counts the rows passed in, whether they were inserted or replaced existing ones.
    return std::pair{total, elapsed};
  });
}

}  // namespace velmarn

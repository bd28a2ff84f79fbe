// Writes generated hands through the hand tables' COPY writer into a scratch
// database of the local server and reports rows/s and hands/s per table, the
// row-building rate, and a row-by-row INSERT baseline.
//
//   build/bin/bench_hand_writer [--hands 50000] [--batch 10000] [--baseline 2000] [--only-keys]

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "config/environment_config.h"
#include "config/last_db.h"
#include "database/connection_pool.h"
#include "database/hand_inserter.h"
#include "database/migration/runner.h"
#include "database/parallel_work.h"
#include "hand_generator.h"
#include "parsing/hand_parser.h"

using namespace velmarn;
using Clock = std::chrono::steady_clock;

namespace {

// Seconds as a double from a steady clock, so a change of the system time during a run can't
// distort a figure.
double since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// One parsed hand with the text it came from. The text is kept because row building stores it and
// detects the room from it. The config is a pointer the hand doesn't own: it refers to the object
// detect_platform returned by reference.
struct Hand {
  std::string text;
  HandHistoryInfo info;
  const PlatformConfig* config;
};

// True when a line opens a new hand on one of the three sites. A UTF-8 byte order mark is cut off
// first, otherwise the first hand of a file that starts with one would be missed. Lines shorter
// than a prefix are fine, since substr stops at the end of the view and the comparison then fails.
bool is_header(std::string_view line) {
  if (line.substr(0, 3) == "\xEF\xBB\xBF") line.remove_prefix(3);
  for (std::string_view site : {"PokerStars Hand #", "Sisal Hand #", "CoinPoker Hand #"}) {
    if (line.substr(0, site.size()) == site) return true;
  }
  return false;
}

// Cuts a file into hands at their header lines.
std::vector<std::string> split_hands(const std::string& content) {
  // With headers at offsets 0 and 900, the hand at 0 is cut when the scan reaches 900 and takes
  // bytes 0 to 899, blank lines included. Text before the first header belongs to no hand and is
  // dropped.
  std::vector<std::string> hands;
  std::size_t start = std::string::npos;
  std::size_t pos = 0;
  while (pos < content.size()) {
    std::size_t end = content.find('\n', pos);
    // A last line without a newline ends at the end of the content; pos then moves past the size
    // and the loop stops.
    if (end == std::string::npos) end = content.size();
    if (is_header(std::string_view(content).substr(pos, end - pos))) {
      if (start != std::string::npos) hands.push_back(content.substr(start, pos - start));
      start = pos;
    }
    pos = end + 1;
  }
  // No header follows the last hand, so it is closed here. Content without a header gives an empty
  // list.
  if (start != std::string::npos) hands.push_back(content.substr(start));
  return hands;
}

// Parses generated files until count hands have been accepted. A hand the parser rejects is left
// out, and the next round asks the generator for as many hands as are still needed.
std::vector<Hand> generate(long count) {
  hhgen::Options options;
  // The fixed seed makes the corpus repeatable, so runs with the same options can be compared.
  options.seed = 42;
  options.pokerstars_share = 0.6;
  options.sisal_share = 0.2;
  options.coinpoker_share = 0.2;
  hhgen::HandGenerator generator(options);
  HandHistoryParser parser;
  std::vector<Hand> hands;
  hands.reserve(static_cast<std::size_t>(count));
  while (static_cast<long>(hands.size()) < count) {
    auto file = generator.next_file(count - static_cast<long>(hands.size()));
    for (auto& text : split_hands(file.content)) {
      try {
        HandHistoryInfo info = parser.parse(text);
        const PlatformConfig* config = &detect_platform(text);
        // The text is moved only here, after both the parser and detect_platform have read it.
        hands.push_back(Hand{std::move(text), std::move(info), config});
      } catch (const std::exception&) {
        // the writer is measured, not the parser
      }
    }
  }
  return hands;
}

// Moves the elements instead of copying them. The source keeps its size but holds moved-from
// values, so it must not be read afterwards.
template <class T>
void append_to(std::vector<T>& to, std::vector<T>& from) {
  to.insert(to.end(), std::make_move_iterator(from.begin()), std::make_move_iterator(from.end()));
}

// Joins the rows of one chunk to the batch, list by list. A list added to ImportRows needs its
// line here too, or the rows built in the chunks would be lost before the COPY.
void append_rows(ImportRows& to, ImportRows& from) {
  append_to(to.hands, from.hands);
  append_to(to.players, from.players);
  append_to(to.actions, from.actions);
  append_to(to.showdown, from.showdown);
  append_to(to.summary, from.summary);
  append_to(to.pnl, from.pnl);
  append_to(to.boards, from.boards);
  append_to(to.hole_cards, from.hole_cards);
  append_to(to.hand_histories, from.hand_histories);
  append_to(to.undated_hand_ids, from.undated_hand_ids);
}

// CPU seconds (user + system) of a process of this machine, -1 when unknown:
// the server's own work, apart from the time it waits for a CPU on a busy
// machine.
double process_cpu_seconds(int pid) {
  // Fails where there is no /proc or the process is gone, which gives -1.
  std::FILE* f = std::fopen(fmt::format("/proc/{}/stat", pid).c_str(), "r");
  if (!f) return -1;
  char buffer[1024];
  // One byte is held back for the terminator that the string functions below need.
  const std::size_t n = std::fread(buffer, 1, sizeof buffer - 1, f);
  std::fclose(f);
  buffer[n] = 0;
  // The command name stands in parentheses and may itself contain spaces or a closing parenthesis,
  // so the fields are counted from the last one.
  const char* p = std::strrchr(buffer, ')');
  if (!p) return -1;
  unsigned long utime = 0, stime = 0;
  // Fields after the command: state (3) ... utime (14), stime (15).
  if (std::sscanf(p + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &utime, &stime) !=
      2) {
    return -1;
  }
  // The kernel counts in clock ticks: at 100 ticks per second, 250 user and 50 system ticks make
  // 3.0 seconds.
  return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

struct TableFigure {
  const char* name;
  std::size_t rows = 0;
  double seconds = 0;
};

// Sends one parameterised INSERT per row, table by table, and leaves the commit to the caller.
// Values are bound by position, so each list below must keep the order of its column constant.
void insert_baseline(pg::Connection& conn, const ImportRows& rows) {
  auto insert = [&](const std::string& table, const std::vector<std::string>& columns,
                    const pg::CopyRow& values) {
    std::string sql = "INSERT INTO " + table + " (";
    std::string marks;
    // Two columns a and b give "a, b" and "$1, $2"; the placeholders count from 1.
    for (std::size_t i = 0; i < columns.size(); ++i) {
      sql += (i ? ", " : "") + columns[i];
      marks += fmt::format("{}${}", i ? ", " : "", i + 1);
    }
    sql += ") VALUES (" + marks + ")";
    pg::Params params;
    // An empty variant value becomes SQL NULL; anything else is added with its own type.
    for (const auto& v : values) {
      std::visit(
          [&](const auto& x) {
            using T = std::decay_t<decltype(x)>;
            if constexpr (std::is_same_v<T, std::monostate>) {
              params.add(nullptr);
            } else {
              params.add(x);
            }
          },
          v);
    }
    conn.exec_params(sql, params);
  };
  for (const auto& r : rows.hands)
    insert("hands", HANDS_COLUMNS,
           {r.hand_id, r.table_name, std::int64_t{r.button_seat},
            r.date ? pg::CopyValue(*r.date) : pg::CopyValue(std::monostate{}), r.total_pot, r.rake,
            r.stake, r.game_type, r.room, r.is_short_deck});
  for (const auto& r : rows.players)
    insert("players", PLAYERS_COLUMNS,
           {r.hand_id, std::int64_t{r.seat}, r.name, r.stack, r.position});
  for (const auto& r : rows.actions)
    insert(
        "actions", ACTIONS_COLUMNS,
        {r.hand_id, r.street, r.player, r.action, r.amount, std::int64_t{r.action_order},
         r.is_allin, r.pot_size_at_action,
         r.sizing_category ? pg::CopyValue(*r.sizing_category) : pg::CopyValue(std::monostate{})});
  for (const auto& r : rows.showdown)
    insert("showdown", SHOWDOWN_COLUMNS, {r.hand_id, r.player, r.cards, std::int64_t{r.won}});
  for (const auto& r : rows.boards)
    insert("boards", BOARDS_COLUMNS, {r.hand_id, r.flop, r.turn, r.river, r.board, r.board_type});
  for (const auto& r : rows.summary)
    insert("summary", SUMMARY_COLUMNS, {r.hand_id, r.player, r.amount_won, r.ev, r.total_commit});
  for (const auto& r : rows.pnl) insert("pnl", PNL_COLUMNS, {r.hand_id, r.player, r.pnl});
  for (const auto& r : rows.hole_cards)
    insert("hole_cards", HOLE_CARDS_COLUMNS, {r.hand_id, r.player, r.cards});
  for (const auto& r : rows.hand_histories)
    insert("hand_histories", HAND_HISTORIES_COLUMNS, {r.hand_id, r.hand_history});
}

}  // namespace

int main(int argc, char** argv) {
  long total_hands = 50000;
  long batch_size = 10000;
  long baseline_hands = 2000;
  bool only_keys = false;  // drop the per-player indexes: shows what they cost
  for (int i = 1; i + 1 < argc; i += 2) {
    if (!std::strcmp(argv[i], "--hands")) total_hands = std::atol(argv[i + 1]);
    if (!std::strcmp(argv[i], "--batch")) batch_size = std::atol(argv[i + 1]);
    if (!std::strcmp(argv[i], "--baseline")) baseline_hands = std::atol(argv[i + 1]);
  }
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--only-keys")) only_keys = true;
  }
  // Detached before the settings change below, so that the scratch database isn't remembered as
  // the last one used.
  set_last_database_store(nullptr);
  // The process id keeps runs at the same time apart.
  const std::string database = fmt::format("velmarn_bench_test_{}", ::getpid());
  pg::ConnectOptions admin_options = current_connect_options(5);
  // The admin connection stays on another database, because PostgreSQL can't drop the one a
  // session is connected to.
  admin_options.database = "postgres";
  pg::Connection admin(admin_options);
  // CREATE DATABASE and DROP DATABASE are refused inside a transaction block.
  admin.set_autocommit(true);
  admin.exec("CREATE DATABASE " + admin.escape_identifier(database) + " TEMPLATE template0");
  // Must come after the CREATE and before ensure_schema, which works on the configured database.
  update_database_config(DatabaseConfigUpdate{.database = database});
  int status = 0;
  try {
    if (!ensure_schema().ok()) throw std::runtime_error("schema migration failed");
    if (only_keys) {
      auto c = get_postgres_connection();
      c->exec_script(
          "DROP INDEX idx_players_name; DROP INDEX idx_summary_player; DROP INDEX idx_pnl_player");
      c->commit();
    }

    auto start = Clock::now();
    // The baseline's hands are generated with the others and taken from the tail: with the
    // defaults, hands 0 to 49,999 go through COPY and 50,000 to 51,999 through INSERT, so no hand
    // is written twice.
    std::vector<Hand> hands = generate(total_hands + baseline_hands);
    std::printf("generated and parsed %zu hands in %.2fs\n", hands.size(), since(start));
    const std::size_t measured = std::min<std::size_t>(hands.size(), total_hands);

    // The order matters: counts and copy_seconds are matched to these entries by index.
    std::vector<TableFigure> tables = {{"hands"},    {"players"},    {"actions"},
                                       {"showdown"}, {"boards"},     {"summary"},
                                       {"pnl"},      {"hole_cards"}, {"hand_histories"}};
    double build_seconds = 0;
    double format_seconds = 0;
    double commit_seconds = 0;
    auto conn = get_postgres_connection();
    ImportRows rows = new_import_rows();
    const auto write_start = Clock::now();
    // The process id is looked up in this machine's /proc, so the figure has a meaning only with a
    // local server.
    const double server_cpu_start = process_cpu_seconds(conn->server_pid());
    for (std::size_t first = 0; first < measured; first += batch_size) {
      // The last batch may be short: 25,000 hands in batches of 10,000 end with 20,000 to 24,999.
      const std::size_t last = std::min(measured, first + batch_size);
      auto t = Clock::now();
      // Rows are built on the idle pool threads, as the import does, then
      // joined in hand order.
      constexpr std::size_t CHUNK = 100;
      // Rounded up, so a remainder gets its own part: 250 hands make (250 + 99) / 100 = 3 parts,
      // the last with 50 hands.
      std::vector<ImportRows> parts((last - first + CHUNK - 1) / CHUNK);
      // Each task writes only to its own part and just reads the hands, so no lock is needed.
      run_parallel(parts.size(), [&](std::size_t p) {
        for (std::size_t i = first + p * CHUNK; i < std::min(last, first + (p + 1) * CHUNK); ++i) {
          const Hand& h = hands[i];
          append_import_rows(parts[p], h.info.header.hand_id, h.info, h.text, *h.config,
                             detect_room(h.text));
        }
      });
      for (auto& part : parts) append_rows(rows, part);
      build_seconds += since(t);
      // Nothing is committed here; all batches share the transaction that is committed after the
      // loop.
      const CopyImportResult result = copy_import_rows(*conn, rows, false);
      format_seconds += result.format_seconds;
      const std::vector<std::size_t> counts = {
          rows.hands.size(),    rows.players.size(),    rows.actions.size(),
          rows.showdown.size(), rows.boards.size(),     rows.summary.size(),
          rows.pnl.size(),      rows.hole_cards.size(), rows.hand_histories.size()};
      for (std::size_t k = 0; k < tables.size(); ++k) {
        tables[k].rows += counts[k];
        tables[k].seconds += result.copy_seconds[k];
      }
      // Emptied after the counts are taken, so that the next batch, or the baseline, doesn't write
      // these rows again.
      clear_import_rows(rows);
    }
    // Read before the commit, whose CPU time is therefore not included.
    const double server_cpu = process_cpu_seconds(conn->server_pid()) - server_cpu_start;
    auto t = Clock::now();
    conn->commit();
    commit_seconds = since(t);
    // Covers row building, COPYs and commit, but not generating and parsing.
    const double total_seconds = since(write_start);

    double copy_seconds = 0;
    std::printf("\nCOPY writer, %zu hands in batches of %ld, one connection, one transaction\n",
                measured, batch_size);
    std::printf("%-16s %10s %9s %12s %12s\n", "table", "rows", "seconds", "rows/s", "hands/s");
    for (const auto& f : tables) {
      copy_seconds += f.seconds;
      std::printf("%-16s %10zu %9.3f %12.0f %12.0f\n", f.name, f.rows, f.seconds,
                  f.rows / f.seconds, measured / f.seconds);
    }
    // Formatting is measured apart from the COPYs, so the writer's full cost is the sum of both.
    const double writer_seconds = copy_seconds + format_seconds;
    std::printf("%-16s %10s %9.3f %12s %12.0f\n", "nine COPYs", "", copy_seconds, "",
                measured / copy_seconds);
    std::printf("%-16s %10s %9.3f %12s %12.0f\n", "formatting", "", format_seconds, "",
                measured / format_seconds);
    std::printf("%-16s %10s %9.3f %12s %12.0f\n", "nine tables", "", writer_seconds, "",
                measured / writer_seconds);
    std::printf("%-16s %10s %9.3f %12s %12.0f\n", "server CPU", "", server_cpu, "",
                measured / server_cpu);
    std::printf("%-16s %10s %9.3f %12s %12.0f\n", "commit", "", commit_seconds, "", 0.0);
    std::printf("%-16s %10s %9.3f %12s %12.0f\n", "row building", "", build_seconds, "",
                measured / build_seconds);
    std::printf("%-16s %10s %9.3f %12s %12.0f\n", "end to end", "", total_seconds, "",
                measured / total_seconds);

    // Baseline: the same rows inserted one statement per row.
    if (baseline_hands > 0 && hands.size() > measured) {
      const std::size_t n = std::min<std::size_t>(hands.size() - measured, baseline_hands);
      // The rows are built before the clock starts, as row building isn't part of the COPY rate
      // they are compared with either.
      for (std::size_t i = measured; i < measured + n; ++i) {
        const Hand& h = hands[i];
        append_import_rows(rows, h.info.header.hand_id, h.info, h.text, *h.config,
                           detect_room(h.text));
      }
      t = Clock::now();
      insert_baseline(*conn, rows);
      conn->commit();
      const double s = since(t);
      // The factor divides two rates: 50,000 hands in 5 s are 10,000 hands/s, 2,000 in 4 s are 500
      // hands/s, which prints 20.0x.
      std::printf(
          "\nbaseline: row-by-row INSERT of %zu hands: %.3fs, %.0f hands/s (COPY is %.1fx)\n", n, s,
          n / s, (measured / (copy_seconds + format_seconds)) / (n / s));
    }
  } catch (const std::exception& e) {
    // The error is reported and turned into the exit status instead of leaving main, so the
    // scratch database is still dropped below.
    std::fprintf(stderr, "bench_hand_writer: %s\n", e.what());
    status = 1;
  }
  // The pool's connections are closed first; FORCE ends any session still open on the database,
  // which would otherwise block the DROP.
  shutdown_pool();
  admin.exec("DROP DATABASE IF EXISTS " + admin.escape_identifier(database) + " WITH (FORCE)");
  return status;
}

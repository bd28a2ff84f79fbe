/*
 * Generates notes player by player, replaces each player's rows in player_notes_cache, and reads
 * them back. A run reads the rule ids first, then loops: the controller pulls breakdowns from a
 * provider and returns hits, which are stored in a transaction per player. Without a caller's
 * provider, the loop and a local one share a chunk that must be refilled before its first player
 * is generated. The worker runs the same function on a thread and turns its callbacks and outcome
 * into signals; its atomic abort flag is polled between players.
 */
#include "cache_data/bulk_autonote_generator.h"

#include <chrono>
#include <cmath>
#include <ctime>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "autonote/rule_loader.h"
#include "cache_data/_scope_breakdowns.h"
#include "config/logging_config.h"
#include "database/connection_pool.h"
#include "database/json_column.h"

namespace velmarn {
namespace {

auto& log() {
  static auto logger = get_logger("cache_data.bulk_autonote_generator");
  return logger;
}

using Clock = std::chrono::steady_clock;

// Rounds to three decimals by scaling: 2.71828 becomes 2718.28, then 2718, then 2.718.
double round3(double s) {
  return std::round(s * 1000.0) / 1000.0;
}

// Now in UTC as ISO 8601 with microseconds and offset.
std::string utc_now_iso() {
  // The seconds and the fraction come from one clock reading, so they belong to the same instant.
  // The remainder below keeps the microseconds within the second, and the format pads them: 42
  // prints as 000042.
  const auto now = std::chrono::system_clock::now();
  const std::time_t t = std::chrono::system_clock::to_time_t(now);
  std::tm tm{};
  gmtime_r(&t, &tm);
  const auto micros =
      std::chrono::duration_cast<std::chrono::microseconds>(now.time_since_epoch()).count() %
      1000000;
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:06}+00:00", tm.tm_year + 1900,
                     tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, micros);
}

// A failed read gives an empty list, which a bulk run treats as zero players: it finishes normally
// with nothing processed.
std::vector<std::string> all_player_names() {
  try {
    auto conn = get_postgres_connection();
    const auto r = conn->exec("SELECT DISTINCT name FROM players ORDER BY name");
    conn->rollback();
    std::vector<std::string> names;
    names.reserve(static_cast<std::size_t>(r.rows()));
    for (const auto& row : r) names.push_back(row[0].as<std::string>());
    return names;
  } catch (const std::exception& e) {
    VLOG_WARNING(log(), "Lettura player fallita: {}", e.what());
    return {};
  }
}

// Rule name -> rule_id of every rule, active or not. A read that fails stops
// the run: with no ids every player's notes would be replaced by none.
std::unordered_map<std::string, int> rule_ids_by_name() {
  try {
    auto conn = get_postgres_connection();
    const auto r = conn->exec("SELECT rule_name, rule_id FROM note_rules");
    conn->rollback();
    std::unordered_map<std::string, int> ids;
    // emplace keeps the first id if a name comes up twice.
    for (const auto& row : r) ids.emplace(row[0].as<std::string>(), row[1].as<int>());
    return ids;
  } catch (const std::exception& e) {
    VLOG_WARNING(log(), "Lettura rule_id fallita: {}", e.what());
    throw AutoNoteRulesError(e.what());
  }
}

}  // namespace

void store_player_notes(const std::string& player_name, const NoteHits& hits,
                        const std::unordered_map<std::string, int>& rule_ids) {
  // One stamp for the whole call, so the notes stored together carry the same time.
  const std::string generated_at = utc_now_iso();
  auto conn = get_postgres_connection();
  // The delete and the inserts are committed together at the end. If an insert throws, the commit
  // is not reached and the old notes stay in place.
  conn->exec("DELETE FROM player_notes_cache WHERE player_name = $1", player_name);
  for (const auto& hit : hits) {
    const auto id = rule_ids.find(hit.rule_name);
    if (id == rule_ids.end()) {
      VLOG_DEBUG(log(), "Regola senza rule_id, nota non salvata: {}", hit.rule_name);
      continue;
    }
    nlohmann::ordered_json data;
    data["value"] = hit.value;
    data["depth"] = hit.dimension_depth;
    data["generated_at"] = generated_at;
    // The player's old rows are already gone, so a conflict here can come from two hits of this
    // same call that share the constraint's key; the later one then overwrites the earlier instead
    // of failing the transaction.
    conn->exec(
        "INSERT INTO player_notes_cache (player_name, rule_id, position, stack_range,"
        " player_count, aggregated_data, note_text, sample_size, has_min_sample)"
        " VALUES ($1, $2, $3, $4, $5, $6::jsonb, $7, $8, TRUE)"
        " ON CONFLICT ON CONSTRAINT uq_player_notes_cache DO UPDATE SET"
        " aggregated_data = EXCLUDED.aggregated_data, note_text = EXCLUDED.note_text,"
        " sample_size = EXCLUDED.sample_size, has_min_sample = EXCLUDED.has_min_sample,"
        " last_updated = NOW()",
        player_name, id->second, hit.position, hit.stack_range, hit.player_count,
        to_json_text(data), hit.note_text, hit.sample_size);
  }
  conn->commit();
}

std::vector<StoredNote> get_cached_notes_for_player(const std::string& player_name) {
  std::vector<StoredNote> notes;
  try {
    auto conn = get_postgres_connection();
    // The LEFT JOIN keeps notes whose rule row is gone; their rule name reads back as none. The
    // keys after last_updated settle the order of notes with equal times.
    const auto r = conn->exec(
        "SELECT n.note_text, n.sample_size, n.position, n.stack_range, n.player_count,"
        " r.rule_name, n.aggregated_data::text FROM player_notes_cache n"
        " LEFT JOIN note_rules r ON r.rule_id = n.rule_id WHERE n.player_name = $1"
        " ORDER BY n.last_updated DESC, r.priority DESC NULLS LAST, r.rule_name, n.position,"
        " n.player_count, n.stack_range",
        player_name);
    conn->rollback();
    for (const auto& row : r) {
      StoredNote n;
      n.note_text = row[0].value_or<std::string>("");
      n.sample_size = row[1].as<std::optional<std::int64_t>>();
      n.position = row[2].as<std::optional<std::string>>();
      n.stack_range = row[3].as<std::optional<std::string>>();
      n.player_count = row[4].as<std::optional<int>>();
      n.rule_name = row[5].as<std::optional<std::string>>();
      // A missing or malformed document costs the note its value and depth, not its place in the
      // list. The value may be an integer or a fraction, but a depth written as 2.0 is not an
      // integer to the parser and stays unset.
      if (!row[6].is_null()) {
        if (auto doc = parse_json_document(row[6].view()); doc && doc->is_object()) {
          if (auto v = doc->find("value"); v != doc->end() && v->is_number()) {
            n.value = v->get<double>();
          }
          if (auto d = doc->find("depth"); d != doc->end() && d->is_number_integer()) {
            n.depth = d->get<int>();
          }
        }
      }
      notes.push_back(std::move(n));
    }
  } catch (const std::exception& e) {
    VLOG_WARNING(log(), "Lettura cache note fallita per {}: {}", player_name, e.what());
    // Rows converted before the failure are dropped too, so the caller gets a full list or an
    // empty one.
    return {};
  }
  return notes;
}

BulkAutoNoteResult run_bulk_autonote(const std::optional<std::vector<std::string>>& players,
                                     const BulkLogCallback& log_line,
                                     const BulkProgressCallback& progress,
                                     const AbortCheck& abort_check, BreakdownProvider provider) {
  const auto start = Clock::now();
  auto say = [&](const std::string& text) {
    VLOG_INFO(log(), "{}", text);
    if (log_line) log_line(text);
  };
  BulkAutoNoteResult result;
  say("Avvio generazione AutoNote bulk...");
  // No list means every player in the database; a list that is present but empty means nobody.
  const std::vector<std::string> names = players ? *players : all_player_names();
  result.players_total = static_cast<std::int64_t>(names.size());
  say(fmt::format("{} giocatori da processare", names.size()));

  // Read before the first player is touched: if this throws, the run ends with no notes deleted.
  const auto rule_ids = rule_ids_by_name();
  // The run goes on even so: a player whose generation succeeds has the old notes deleted and no
  // new ones inserted.
  if (rule_ids.empty()) say("Nessuna regola attiva trovata: generazione vuota");

  // Without a provider of the caller's, the breakdowns of a chunk of players
  // come from one set query (the same cells a live breakdown of each would
  // give, at a fraction of the cost for many players).
  struct Chunk {
    PlayerNoteBreakdowns breakdowns;
    std::string error;  // the chunk's query failed: its players fail
  };
  // Shared because the provider is moved into the controller while the loop below keeps refilling
  // the same object.
  auto chunk = std::make_shared<Chunk>();
  // Must be taken before the assignment below, after which the provider is no longer empty.
  const bool chunked = !provider;
  if (chunked) {
    provider = [chunk](const std::string& player,
                       const std::string& stat_id) -> std::optional<NoteBreakdown> {
      // Raising keeps a failed query apart from a player without data: returning none would look
      // like an absent breakdown, and the player's stored notes could be replaced by an empty set.
      if (!chunk->error.empty()) throw std::runtime_error(chunk->error);
      const auto p = chunk->breakdowns.find(player);
      if (p == chunk->breakdowns.end()) return std::nullopt;
      const NoteBreakdown* b = p->second.get(stat_id);
      return b ? std::optional<NoteBreakdown>(*b) : std::nullopt;
    };
  }
  AutoNoteController controller(std::move(provider));

  const std::int64_t total = result.players_total;
  std::int64_t last_step = -1;
  std::size_t index = 0;
  for (const auto& player : names) {
    // Players handled before the abort keep their new notes, since each was committed separately;
    // the result carries the counts reached so far.
    if (abort_check && abort_check()) {
      say("Generazione interrotta dall'utente");
      result.aborted = true;
      result.elapsed_s = round3(std::chrono::duration<double>(Clock::now() - start).count());
      return result;
    }
    // Refills at each multiple of the chunk size. With 600 players that is at index 0, 250 and
    // 500, and the last range ends at min(600, 750), so it holds 100 names.
    if (chunked && index % BULK_NOTES_CHUNK_PLAYERS == 0) {
      const auto first = names.begin() + static_cast<std::ptrdiff_t>(index);
      const auto last = names.begin() + static_cast<std::ptrdiff_t>(std::min(
                                            names.size(), index + BULK_NOTES_CHUNK_PLAYERS));
      // Clears the previous chunk's data and error first, so one failed query does not fail the
      // players of the next chunk.
      chunk->breakdowns.clear();
      chunk->error.clear();
      try {
        chunk->breakdowns = scope_breakdowns_for_players(std::vector<std::string>(first, last));
      } catch (const std::exception& e) {
        chunk->error = e.what();
      }
    }
    // Advanced before the work that may throw, so a failing player cannot shift the chunk
    // boundaries.
    ++index;
    try {
      const NoteHits hits = controller.generate(player);
      try {
        store_player_notes(player, hits, rule_ids);
      } catch (const std::exception& e) {
        VLOG_WARNING(log(), "Persistenza note fallita per {}: {}", player, e.what());
        // Passed on to the outer handler, which reports the player as failed; the hits are then
        // not added to the total.
        throw;
      }
      say(fmt::format("  {}: {} note", player, hits.size()));
      result.notes_generated += static_cast<std::int64_t>(hits.size());
    } catch (const AutoNoteRulesError&) {
      // Without rules every later player would lose his notes too.
      throw;
    } catch (const std::exception& e) {
      say(fmt::format("  {}: ERRORE {}", player, e.what()));
      VLOG_WARNING(log(), "AutoNote bulk fallito per {}: {}", player, e.what());
    }
    // Failed players count as processed too, so the figure reaches the total unless the run is
    // aborted or stopped by an exception.
    ++result.players_processed;
    // Whole 5 % steps, counted exactly.
    const std::int64_t step_index =
        result.players_processed * 20 / std::max<std::int64_t>(total, 1);
    // With 50 players, the first gives 20 / 50 = 0, which differs from -1 and is reported; the
    // second gives 40 / 50 = 0 and is silent; the third gives 60 / 50 = 1 and is reported.
    if (progress && (step_index != last_step || result.players_processed == total)) {
      progress(result.players_processed, total);
    }
    last_step = step_index;
  }
  say(fmt::format("Completato: {}/{} player, {} note", result.players_processed, total,
                  result.notes_generated));
  result.elapsed_s = round3(std::chrono::duration<double>(Clock::now() - start).count());
  return result;
}

BulkAutoNoteWorker::BulkAutoNoteWorker(std::optional<std::vector<std::string>> players,
                                       QObject* parent, BreakdownProvider provider)
    : QThread(parent), m_players(std::move(players)), m_provider(std::move(provider)) {
  // Queued signals copy their arguments between threads, which needs the result type registered
  // with Qt.
  qRegisterMetaType<velmarn::BulkAutoNoteResult>();
  // The worker must therefore be created with new, and a raw pointer to it must not be used once
  // the thread has finished.
  connect(this, &QThread::finished, this, &QObject::deleteLater);
}

BulkAutoNoteWorker::~BulkAutoNoteWorker() {
  // The flag has to be set before waiting. It is seen between players, so destruction can block
  // until the current player, or the chunk query before it, is done.
  abort();
  wait();
}

void BulkAutoNoteWorker::run() {
  try {
    const auto result = run_bulk_autonote(
        m_players, [this](const std::string& line) { emit progress(QString::fromStdString(line)); },
        [this](std::int64_t done, std::int64_t total) {
          emit step(static_cast<int>(done), static_cast<int>(total));
        },
        [this] { return abort_requested(); }, m_provider);
    // The flag decides, not the result: an abort asked for after the last player also ends in
    // failed, although the notes are stored.
    if (abort_requested()) {
      emit failed(QStringLiteral("Generazione interrotta dall'utente."));
    } else {
      emit finished_ok(result);
    }
  } catch (const std::exception& e) {
    // An exception must not leave run, since it would terminate the process; each path through
    // here ends in finished_ok or failed.
    VLOG_ERROR(log(), "BulkAutoNoteWorker FAILED: {}", e.what());
    emit progress(QString::fromStdString(std::string("[ERRORE CRITICO] ") + e.what()));
    emit failed(QString::fromStdString(e.what()));
  } catch (...) {
    VLOG_ERROR(log(), "BulkAutoNoteWorker FAILED: errore sconosciuto");
    emit failed(QStringLiteral("errore sconosciuto"));
  }
}

}  // namespace velmarn

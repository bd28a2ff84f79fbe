#pragma once

// hand_action_flags: one row per player of every stored hand, with the
// situations of that hand precomputed (raisers, limpers, isolators, first
// bettors and aggressors per street, position, continuation, donk, probe and
// delayed bets and every answer to them). The statistics are counts of its
// rows, so the column names below are the vocabulary they are written in.
//
// The table is derived data: the fill reads `hands`, `players`, `actions`
// and `showdown` and can always be redone. Hands whose game type contains
// "SHORT" (any letter case) or have no game type get no rows.

#include <array>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velmarn {

namespace pg {
class Connection;
}
struct ImportRows;  // database/hand_inserter.h

// What a column holds; decides its SQL type and its value when nothing sets it.
enum class FlagColumnKind {
  Key,        // VARCHAR NOT NULL
  Dimension,  // position, stack, stake, stack range, player count
  Order,      // position orders (SMALLINT, 0 when unknown) and bet orders (INTEGER, null)
  Flag,       // BOOLEAN NOT NULL DEFAULT FALSE
  Name,       // a player name or null
  Word,       // an action word as stored in actions, or null
  AllIn,      // nullable copy of actions.is_allin
};

struct FlagColumn {
  std::string_view name;
  FlagColumnKind kind;
};

inline constexpr std::size_t HAND_ACTION_FLAGS_COLUMN_COUNT = 157;

// Every column of hand_action_flags, in table order.
inline constexpr std::array<FlagColumn, HAND_ACTION_FLAGS_COLUMN_COUNT> HAND_ACTION_FLAGS_COLUMNS{{
    // key and dimensions
    {"hand_id", FlagColumnKind::Key},
    {"player_name", FlagColumnKind::Key},
    {"position", FlagColumnKind::Dimension},
    {"stack", FlagColumnKind::Dimension},
    {"stake", FlagColumnKind::Dimension},
    {"stack_range", FlagColumnKind::Dimension},
    {"player_count", FlagColumnKind::Dimension},
    // preflop: pot context
    {"is_raised_pot", FlagColumnKind::Flag},
    {"is_limped_pot", FlagColumnKind::Flag},
    {"last_pfr", FlagColumnKind::Name},
    {"is_last_pfr", FlagColumnKind::Flag},
    // preflop: first raise and 3-bet pot
    {"first_pfr", FlagColumnKind::Name},
    {"first_pfr_position_order", FlagColumnKind::Order},
    {"is_first_pfr", FlagColumnKind::Flag},
    {"is_3bet_pot", FlagColumnKind::Flag},
    {"three_bettor", FlagColumnKind::Name},
    {"is_three_bettor", FlagColumnKind::Flag},
    {"is_4bet_plus_pot", FlagColumnKind::Flag},
    {"faces_first_raise", FlagColumnKind::Flag},
    {"faces_3bet", FlagColumnKind::Flag},
    {"three_bet_is_allin", FlagColumnKind::Flag},
    {"three_bet_resp_action", FlagColumnKind::Word},
    {"three_bet_resp_is_allin", FlagColumnKind::AllIn},
    // preflop: isolation
    {"is_isolated_pot", FlagColumnKind::Flag},
    {"isolator", FlagColumnKind::Name},
    {"isolator_position_order", FlagColumnKind::Order},
    {"is_isolator", FlagColumnKind::Flag},
    {"is_limper", FlagColumnKind::Flag},
    // preflop: the limper's reaction to a raise
    {"limp_faced_raise", FlagColumnKind::Flag},
    {"limp_response_action", FlagColumnKind::Word},
    {"limp_response_is_allin", FlagColumnKind::AllIn},
    {"did_limp_fold", FlagColumnKind::Flag},
    {"did_limp_call", FlagColumnKind::Flag},
    {"did_limp_raise_nai", FlagColumnKind::Flag},
    {"did_limp_jam", FlagColumnKind::Flag},
    {"iso_raise_is_nai", FlagColumnKind::Flag},
    {"iso_raise_is_ai", FlagColumnKind::Flag},
    {"did_limp_fold_vs_iso_nai", FlagColumnKind::Flag},
    {"did_limp_fold_vs_iso_ai", FlagColumnKind::Flag},
    {"did_limp_call_vs_iso_nai", FlagColumnKind::Flag},
    {"did_limp_call_vs_iso_ai", FlagColumnKind::Flag},
    // preflop: the isolator's own situation
    {"iso_is_nai", FlagColumnKind::Flag},
    {"iso_to_limper_fold", FlagColumnKind::Flag},
    {"iso_faced_3bet", FlagColumnKind::Flag},
    {"iso_resp_action", FlagColumnKind::Word},
    {"iso_resp_is_allin", FlagColumnKind::AllIn},
    // position after the flop
    {"position_order", FlagColumnKind::Order},
    {"is_ip_postflop", FlagColumnKind::Flag},
    {"is_ip_vs_first_pfr", FlagColumnKind::Flag},
    {"first_pfr_is_ip", FlagColumnKind::Flag},
    {"is_ip_vs_isolator", FlagColumnKind::Flag},
    {"isolator_is_ip", FlagColumnKind::Flag},
    {"is_ip_vs_flop_aggressor", FlagColumnKind::Flag},
    {"is_ip_vs_turn_aggressor", FlagColumnKind::Flag},
    {"flop_aggressor_is_ip", FlagColumnKind::Flag},
    {"turn_aggressor_is_ip", FlagColumnKind::Flag},
    // flop: who acted
    {"reaches_flop", FlagColumnKind::Flag},
    {"hand_reaches_turn", FlagColumnKind::Flag},
    {"hand_reaches_river", FlagColumnKind::Flag},
    {"first_flop_bettor", FlagColumnKind::Name},
    {"first_flop_bet_order", FlagColumnKind::Order},
    {"last_flop_aggressor", FlagColumnKind::Name},
    // flop: the street's first bet
    {"is_cbet_flop", FlagColumnKind::Flag},
    {"is_donk_bet_flop", FlagColumnKind::Flag},
    {"is_limp_bet", FlagColumnKind::Flag},
    // flop: answers to the first bet
    {"flop_resp_action", FlagColumnKind::Word},
    {"flop_resp_is_allin", FlagColumnKind::AllIn},
    {"faces_flop_bet", FlagColumnKind::Flag},
    {"flop_resp_targets_cbettor", FlagColumnKind::Flag},
    // flop: check, then a bet
    {"player_checked_flop", FlagColumnKind::Flag},
    {"pfr_checked_flop", FlagColumnKind::Flag},
    {"flop_check_resp_action", FlagColumnKind::Word},
    {"flop_check_resp_is_allin", FlagColumnKind::AllIn},
    {"check_and_faced_flop_bet", FlagColumnKind::Flag},
    // flop: bet, then a raise
    {"player_bet_flop", FlagColumnKind::Flag},
    {"bet_and_faced_raise_flop", FlagColumnKind::Flag},
    {"fold_after_bet_raise_flop", FlagColumnKind::Flag},
    {"post_bet_raise_flop_action", FlagColumnKind::Word},
    {"post_bet_raise_flop_is_allin", FlagColumnKind::AllIn},
    // turn: who acted
    {"reaches_turn", FlagColumnKind::Flag},
    {"first_turn_bettor", FlagColumnKind::Name},
    {"first_turn_bet_order", FlagColumnKind::Order},
    {"last_turn_aggressor", FlagColumnKind::Name},
    // turn: the street's first bet
    {"is_cbet_turn", FlagColumnKind::Flag},
    {"is_donk_bet_turn", FlagColumnKind::Flag},
    {"is_delayed_cbet", FlagColumnKind::Flag},
    {"is_probe_bet_turn", FlagColumnKind::Flag},
    {"is_double_barrel_limp", FlagColumnKind::Flag},
    {"double_barrel_exists", FlagColumnKind::Flag},
    {"delayed_cbet_exists", FlagColumnKind::Flag},
    {"probe_bet_exists", FlagColumnKind::Flag},
    {"double_barrel_limp_exists", FlagColumnKind::Flag},
    // turn: answers to the first bet
    {"turn_resp_action", FlagColumnKind::Word},
    {"turn_resp_is_allin", FlagColumnKind::AllIn},
    {"faces_turn_bet", FlagColumnKind::Flag},
    // turn: check, then a bet; bet, then a raise
    {"player_checked_turn", FlagColumnKind::Flag},
    {"turn_check_resp_action", FlagColumnKind::Word},
    {"turn_check_resp_is_allin", FlagColumnKind::AllIn},
    {"check_and_faced_turn_bet", FlagColumnKind::Flag},
    {"bet_and_faced_raise_turn", FlagColumnKind::Flag},
    {"post_bet_raise_turn_action", FlagColumnKind::Word},
    {"post_bet_raise_turn_is_allin", FlagColumnKind::AllIn},
    // turn: reactions to each kind of turn bet
    {"react_vs_dbarrel_action", FlagColumnKind::Word},
    {"react_vs_dbarrel_allin", FlagColumnKind::AllIn},
    {"faces_double_barrel", FlagColumnKind::Flag},
    {"check_and_faces_dbarrel", FlagColumnKind::Flag},
    {"react_vs_delayed_cbet_action", FlagColumnKind::Word},
    {"react_vs_delayed_cbet_allin", FlagColumnKind::AllIn},
    {"faces_delayed_cbet", FlagColumnKind::Flag},
    {"check_and_faces_delayed_cbet", FlagColumnKind::Flag},
    {"react_vs_probe_action", FlagColumnKind::Word},
    {"react_vs_probe_allin", FlagColumnKind::AllIn},
    {"faces_probe_bet", FlagColumnKind::Flag},
    {"check_and_faces_probe_bet", FlagColumnKind::Flag},
    {"check_faces_dbl_limp_bet", FlagColumnKind::Flag},
    // turn: the flop aggressor's check and the probe opportunity
    {"flop_aggressor", FlagColumnKind::Name},
    {"flop_agg_checks_turn", FlagColumnKind::Flag},
    {"turn_agg_checks_river", FlagColumnKind::Flag},
    {"probe_bet_opportunity", FlagColumnKind::Flag},
    // river: who acted
    {"reaches_river", FlagColumnKind::Flag},
    {"hand_went_to_showdown", FlagColumnKind::Flag},
    {"first_river_bettor", FlagColumnKind::Name},
    {"first_river_bet_order", FlagColumnKind::Order},
    // river: the street's first bet
    {"is_cbet_river", FlagColumnKind::Flag},
    {"is_donk_bet_river", FlagColumnKind::Flag},
    {"is_triple_barrel_limp", FlagColumnKind::Flag},
    {"triple_barrel_exists", FlagColumnKind::Flag},
    {"triple_barrel_limp_exists", FlagColumnKind::Flag},
    {"donk_bet_river_exists", FlagColumnKind::Flag},
    // river: answers
    {"river_resp_action", FlagColumnKind::Word},
    {"river_resp_is_allin", FlagColumnKind::AllIn},
    {"faces_river_bet", FlagColumnKind::Flag},
    {"player_checked_river", FlagColumnKind::Flag},
    {"river_check_resp_action", FlagColumnKind::Word},
    {"river_check_resp_is_allin", FlagColumnKind::AllIn},
    {"check_and_faced_river_bet", FlagColumnKind::Flag},
    {"bet_and_faced_raise_river", FlagColumnKind::Flag},
    {"post_bet_raise_river_action", FlagColumnKind::Word},
    {"post_bet_raise_river_is_allin", FlagColumnKind::AllIn},
    {"check_faces_triple_barrel", FlagColumnKind::Flag},
    {"react_vs_tblb_action", FlagColumnKind::Word},
    {"react_vs_tblb_allin", FlagColumnKind::AllIn},
    {"faces_triple_barrel_limp", FlagColumnKind::Flag},
    {"check_and_faces_tblb", FlagColumnKind::Flag},
    {"triple_barrel_limp_opportunity", FlagColumnKind::Flag},
    // continuation bet success: the bettor wins the street uncontested
    {"cbet_flop_success", FlagColumnKind::Flag},
    {"cbet_turn_success", FlagColumnKind::Flag},
    {"cbet_river_success", FlagColumnKind::Flag},
    // bet against a missed continuation bet
    {"bet_vs_missed_cbet_flop_opp", FlagColumnKind::Flag},
    {"bet_vs_missed_cbet_flop", FlagColumnKind::Flag},
    {"bet_vs_missed_cbet_flop_success", FlagColumnKind::Flag},
    {"bet_vs_missed_cbet_turn_opp", FlagColumnKind::Flag},
    {"bet_vs_missed_cbet_turn", FlagColumnKind::Flag},
    {"bet_vs_missed_cbet_turn_success", FlagColumnKind::Flag},
    {"bet_vs_missed_cbet_river_opp", FlagColumnKind::Flag},
    {"bet_vs_missed_cbet_river", FlagColumnKind::Flag},
    {"bet_vs_missed_cbet_river_success", FlagColumnKind::Flag},
}};

namespace hand_action_flags {

// CREATE TABLE IF NOT EXISTS hand_action_flags, columns in the order above,
// primary key (hand_id, player_name). Also the text of the schema migration.
extern const std::string_view SQL_CREATE_TABLE;
// The 16 CREATE INDEX IF NOT EXISTS statements (idx_haf_*), one script.
extern const std::string_view SQL_CREATE_INDEXES;

// Per-batch temporary tables, local to the connection. Each CREATE script
// drops the table if it exists and recreates it empty with the column types of
// the permanent table; FILL takes the batch's id list as $1 (text[]); INDEX
// builds the indexes the fill statements seek with and analyses the columns
// their plans depend on.
extern const std::string_view SQL_CREATE_BATCH_PLAYERS;
extern const std::string_view SQL_FILL_BATCH_PLAYERS;
extern const std::string_view SQL_INDEX_BATCH_PLAYERS;
extern const std::string_view SQL_CREATE_BATCH_ACTIONS;
extern const std::string_view SQL_FILL_BATCH_ACTIONS;
extern const std::string_view SQL_INDEX_BATCH_ACTIONS;

// The fill statements (built once at start-up from shared pieces, so use
// them after static initialisation).
//
// Base insert: one row per batch player of an eligible hand; existing keys are
// skipped. Reads players and actions only through the temporary tables, so it
// takes no parameter. A new row gets its base columns and, through the same
// computations the three updates run, every other column, so it is written
// once. Returns one row: the batch's rows that get flags and how many of them
// it inserted.
extern const std::string_view SQL_INSERT_BASE;
// The updates recompute their own columns on the batch's stored rows and
// write back the rows where a value differs; $1 = the batch's ids (text[]).
// Limp reactions, isolator position order and the nine position flags.
extern const std::string_view SQL_UPDATE_LIMP_AND_IP_V2;
// The 58 columns that build on each other (levels 1 to 4) in one statement.
extern const std::string_view SQL_UPDATE_LEVELS_1_TO_4;
// Hand reach, showdown, c-bet success and bets against a missed c-bet.
extern const std::string_view SQL_UPDATE_LEVEL5_CBET_SUCCESS_MISSED;

// The columns each update step owns (the base insert writes the other 64).
inline constexpr std::array<std::string_view, 18> LIMP_AND_POSITION_COLUMNS{
    "did_limp_fold",
    "did_limp_call",
    "did_limp_raise_nai",
    "did_limp_jam",
    "did_limp_fold_vs_iso_nai",
    "did_limp_fold_vs_iso_ai",
    "did_limp_call_vs_iso_nai",
    "did_limp_call_vs_iso_ai",
    "isolator_position_order",
    "is_ip_postflop",
    "is_ip_vs_first_pfr",
    "first_pfr_is_ip",
    "is_ip_vs_isolator",
    "isolator_is_ip",
    "is_ip_vs_flop_aggressor",
    "is_ip_vs_turn_aggressor",
    "flop_aggressor_is_ip",
    "turn_aggressor_is_ip"};
inline constexpr std::array<std::string_view, 58> LEVELS_COLUMNS{
    // level 1
    "is_cbet_flop", "is_donk_bet_flop", "is_limp_bet", "is_donk_bet_turn", "donk_bet_river_exists",
    "is_donk_bet_river", "probe_bet_exists", "is_probe_bet_turn", "probe_bet_opportunity",
    "flop_resp_targets_cbettor", "check_and_faced_flop_bet", "flop_check_resp_action",
    "flop_check_resp_is_allin", "bet_and_faced_raise_flop", "post_bet_raise_flop_action",
    "post_bet_raise_flop_is_allin", "fold_after_bet_raise_flop", "check_and_faced_turn_bet",
    "turn_check_resp_action", "turn_check_resp_is_allin", "bet_and_faced_raise_turn",
    "post_bet_raise_turn_action", "post_bet_raise_turn_is_allin", "check_and_faced_river_bet",
    "river_check_resp_action", "river_check_resp_is_allin", "bet_and_faced_raise_river",
    "post_bet_raise_river_action", "post_bet_raise_river_is_allin",
    // level 2
    "is_cbet_turn", "double_barrel_exists", "is_delayed_cbet", "delayed_cbet_exists",
    "is_double_barrel_limp", "double_barrel_limp_exists",
    // level 3
    "is_cbet_river", "triple_barrel_exists", "is_triple_barrel_limp", "triple_barrel_limp_exists",
    "triple_barrel_limp_opportunity", "faces_double_barrel", "check_and_faces_dbarrel",
    "faces_delayed_cbet", "check_and_faces_delayed_cbet", "faces_probe_bet",
    "check_and_faces_probe_bet", "check_faces_dbl_limp_bet",
    // level 4
    "check_faces_triple_barrel", "faces_triple_barrel_limp", "check_and_faces_tblb",
    "react_vs_tblb_action", "react_vs_tblb_allin", "react_vs_dbarrel_action",
    "react_vs_dbarrel_allin", "react_vs_delayed_cbet_action", "react_vs_delayed_cbet_allin",
    "react_vs_probe_action", "react_vs_probe_allin"};
inline constexpr std::array<std::string_view, 17> LEVEL5_COLUMNS{
    "hand_reaches_turn",
    "hand_reaches_river",
    "hand_went_to_showdown",
    "pfr_checked_flop",
    "turn_agg_checks_river",
    "cbet_flop_success",
    "cbet_turn_success",
    "cbet_river_success",
    "bet_vs_missed_cbet_flop_opp",
    "bet_vs_missed_cbet_flop",
    "bet_vs_missed_cbet_flop_success",
    "bet_vs_missed_cbet_turn_opp",
    "bet_vs_missed_cbet_turn",
    "bet_vs_missed_cbet_turn_success",
    "bet_vs_missed_cbet_river_opp",
    "bet_vs_missed_cbet_river",
    "bet_vs_missed_cbet_river_success"};

// Step names, in the order the steps run; also the keys of their timings.
inline constexpr std::string_view STEP_CREATE_BATCH_PLAYERS = "flags.create_batch_players";
inline constexpr std::string_view STEP_CREATE_BATCH_ACTIONS = "flags.create_batch_actions";
inline constexpr std::string_view STEP_INSERT_BASE = "flags.insert_base";
inline constexpr std::string_view STEP_UPDATE_LIMP_AND_IP = "flags.update_limp_and_ip";
inline constexpr std::string_view STEP_UPDATE_LEVELS_1_TO_4 = "flags.update_levels_1_to_4";
inline constexpr std::string_view STEP_UPDATE_LEVEL5 = "flags.update_level5_cbet_success_missed";
inline constexpr std::array<std::string_view, 6> STEP_NAMES{
    STEP_CREATE_BATCH_PLAYERS, STEP_CREATE_BATCH_ACTIONS, STEP_INSERT_BASE,
    STEP_UPDATE_LIMP_AND_IP,   STEP_UPDATE_LEVELS_1_TO_4, STEP_UPDATE_LEVEL5};
// The two steps the caller's connection runs when the rows were computed on
// other connections (FlagRowsJob): waiting for them, and copying them in.
inline constexpr std::string_view STEP_WAIT_WORKER_ROWS = "flags.wait_worker_rows";
inline constexpr std::string_view STEP_COPY_WORKER_ROWS = "flags.copy_worker_rows";

// Planner settings of the fill's own statements, restored for the caller
// afterwards. The fill reads one batch of rows out of tables that hold every
// hand, always by key; the planner sizes those tables from statistics that are
// stale by construction while the fill runs (during an import the rows were
// written by the same uncommitted transaction; a rebuild starts from a new
// table), takes the batch for most of the table and reads it whole, for every
// batch: sequential scans are off. The statements are large and run once per
// batch, so compiling them to machine code costs more than it saves: JIT off.
inline constexpr std::array<std::pair<std::string_view, std::string_view>, 2> FILL_PLANNER_SETTINGS{
    {{"enable_seqscan", "off"}, {"jit", "off"}}};

inline constexpr std::size_t DEFAULT_BATCH_SIZE = 5000;
inline constexpr int MAX_DEFAULT_WORKERS = 4;

}  // namespace hand_action_flags

// Seconds per step name, in step order.
using FlagStepTimings = std::vector<std::pair<std::string, double>>;

// What one batch run carries.
struct FlagBatchContext {
  pg::Connection& cursor;
  std::vector<std::string> hand_ids;
  bool collect_timings = false;
  FlagStepTimings timings;
};

// Fills hand_action_flags for one batch on the caller's connection, inside the
// transaction open on it; the hand tables must already hold the batch's rows
// on that transaction. Never commits. Returns the step timings (each rounded to
// 3 decimals) when collected, else nullopt; an empty id list executes nothing.
// A failing step is logged and its error re-raised unchanged, leaving the
// transaction failed for the caller to roll back.
std::optional<FlagStepTimings> populate_flags_for_hands(pg::Connection& cursor,
                                                        const std::vector<std::string>& hand_ids,
                                                        bool collect_timings = false);

// The flag rows of one import batch, computed from the batch's own rows away
// from the import's connection. The import's rows are not visible to other
// connections until its single commit, so each worker loads its slice of the
// batch (the hands, players, actions and showdown rows, COPYed exactly as
// the import COPYs them) into session-local tables named like the permanent
// ones, which a session reads before the permanent tables, runs the fill
// there unchanged, and sends the resulting rows back in COPY binary form.
// The rows are computed in the background from construction on: start the
// job before the batch's own COPYs and hand it to populate_flags_for_hands
// after them. `rows` is only read, and must stay unchanged and alive until
// the job has finished (populate_flags_for_hands or the destructor waits for
// it).
class FlagRowsJob {
 public:
  // workers: connections (and threads) to spread the batch over; none =
  // default_flag_row_workers of the processor count. worker_tables: the
  // stand-ins' definitions read beforehand (flag_worker_tables_sql), so that
  // the workers never wait for tables the caller may hold exclusively; none:
  // each worker copies them from the permanent tables.
  FlagRowsJob(const ImportRows& rows, std::vector<std::string> hand_ids,
              std::optional<int> workers = std::nullopt,
              std::shared_ptr<const std::string> worker_tables = nullptr);
  FlagRowsJob(const FlagRowsJob&) = delete;
  FlagRowsJob& operator=(const FlagRowsJob&) = delete;
  ~FlagRowsJob();

  const std::vector<std::string>& hand_ids() const;
  int workers() const;

  struct State;

 private:
  std::unique_ptr<State> m_state;
  friend std::optional<FlagStepTimings> populate_flags_for_hands(pg::Connection&,
                                                                 const std::vector<std::string>&,
                                                                 FlagRowsJob&, bool);
};

// The statements that build a FlagRowsJob worker's stand-in tables, with the
// permanent tables' columns (types, collations, NOT NULL, defaults) read
// from the catalog on `conn`.
std::string flag_worker_tables_sql(pg::Connection& conn);

// Worker connections of a FlagRowsJob when none are given: half the
// processor count, between 2 and 8; 2 when the count is unknown (0).
int default_flag_row_workers(unsigned int processor_count);

// The same result as the plain batch run for a batch whose rows the caller
// has just written on this transaction and still holds (the import): the
// rows come from `job`, which must have been started for the same hand ids
// from exactly the batch's rows of hands, players, actions and showdown as
// written, and are COPYed into hand_action_flags on the caller's
// transaction. When some row of the batch already exists (an insert would
// skip it, and the updates would then recompute stored rows) or a worker
// failed, the plain batch run does the batch on the caller's connection
// instead. Never commits; errors as in the plain batch run. Timings, when
// collected: the six steps summed over the workers, then the caller's wait
// and copy (STEP_WAIT_WORKER_ROWS, STEP_COPY_WORKER_ROWS).
std::optional<FlagStepTimings> populate_flags_for_hands(pg::Connection& cursor,
                                                        const std::vector<std::string>& hand_ids,
                                                        FlagRowsJob& job,
                                                        bool collect_timings = false);
// Starts the job on `rows` itself and waits for it.
std::optional<FlagStepTimings> populate_flags_for_hands(pg::Connection& cursor,
                                                        const std::vector<std::string>& hand_ids,
                                                        const ImportRows& rows,
                                                        bool collect_timings = false);

struct ParallelFlagsResult {
  std::size_t batches = 0;
  std::size_t hands_processed = 0;  // hands of the batches that completed
  int workers = 0;
  FlagStepTimings phase_breakdown;  // summed over batches; empty without timings
};

// Called on the calling thread with (hands done so far, hands given).
using FlagProgressCallback = std::function<void(std::size_t processed, std::size_t total)>;

// Worker count when none is given: the smaller of 4 and the processor count;
// 2 when the count is unknown (0); at least 1.
int default_flag_workers(unsigned int processor_count);

// Fills the flags of any number of hands: consecutive slices of batch_size in
// the given order, each on its own pooled connection with its own commit
// (work_mem raised for that transaction only). With one worker the batches run
// in order on the calling thread and stop at the first failure; with more, on
// a thread pool, and the first failure in completion order is raised after
// every other batch has finished (those stay committed).
ParallelFlagsResult populate_flags_parallel(
    const std::vector<std::string>& hand_ids,
    std::size_t batch_size = hand_action_flags::DEFAULT_BATCH_SIZE,
    std::optional<int> workers = std::nullopt, bool collect_timings = false,
    const FlagProgressCallback& progress_callback = nullptr);

// Drops hand_action_flags if it exists and creates it again without its
// secondary indexes; does not commit.
void recreate_hand_action_flags_table(pg::Connection& connection);
// Builds the secondary indexes and analyses the table; does not commit.
void build_hand_action_flags_indexes(pg::Connection& connection);

struct FlagRebuildResult {
  ParallelFlagsResult fill;
  double elapsed_s = 0.0;      // whole rebuild
  double fill_s = 0.0;         // the parallel fill alone
  double index_build_s = 0.0;  // index build and analyse
};

// The full rebuild: recreate the table and commit, fill every hand of `hands`
// in hand_id order with timings on, then build the indexes, analyse and commit.
FlagRebuildResult rebuild_hand_action_flags(
    std::size_t batch_size = hand_action_flags::DEFAULT_BATCH_SIZE,
    std::optional<int> workers = std::nullopt,
    const FlagProgressCallback& progress_callback = nullptr);

}  // namespace velmarn

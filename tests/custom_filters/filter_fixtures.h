#pragma once

// Stored hands for the filter and sequence analysis tests: hands written as
// rows, with bet sizes, EV rows and flag rows where a test needs them.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "GUI/dialogs/custom_filter_dialog.h"
#include "database/pg_connection.h"
#include "import/import_test_support.h"

namespace velmarn::testing {

struct FixtureAction {
  FixtureAction(std::string street_, std::string player_, std::string action_,
                double amount_ = 0.0, bool allin_ = false,
                std::optional<std::string> sizing_ = std::nullopt)
      : street(std::move(street_)), player(std::move(player_)), action(std::move(action_)),
        amount(amount_), allin(allin_), sizing(std::move(sizing_)) {}
  std::string street;
  std::string player;
  std::string action;
  double amount = 0.0;
  bool allin = false;
  std::optional<std::string> sizing;
};

struct FixtureHand {
  FixtureHand(std::string id_, std::optional<std::string> date_, double stake_,
              std::vector<std::string> players_, std::vector<FixtureAction> actions_,
              std::vector<std::pair<std::string, double>> ev_ = {})
      : id(std::move(id_)), date(std::move(date_)), stake(stake_), players(std::move(players_)),
        actions(std::move(actions_)), ev(std::move(ev_)) {}
  std::string id;
  std::optional<std::string> date = "2024-01-01 12:00:00";
  double stake = 1.0;
  std::vector<std::string> players;  // seat order
  std::vector<FixtureAction> actions;
  std::vector<std::pair<std::string, double>> ev;  // summary rows
};

// Writes the hands (hands, players, actions with their sizes, summary) and
// commits.
void insert_fixture_hands(const std::vector<FixtureHand>& hands);

// One hand_action_flags row with the given boolean columns true and the
// given name columns set; the rest take their defaults.
struct FlagRow {
  std::string hand_id;
  std::string player;
  std::string position = "BTN";
  double stack = 100.0;
  double stake = 1.0;
  std::string stack_range = "90-120 BB";
  int player_count = 3;
  std::vector<std::string> flags;
  std::vector<std::pair<std::string, std::string>> names;
};
void insert_flag_rows(const std::vector<FlagRow>& rows);

// action_transitions of every stored hand, as the import derives them.
void build_all_transitions();

// S01..S11: hands of the hero's continuation bet on the flop and what the
// others and the hero did next, with flag rows, EV rows and transitions
// (see the sequence analysis tests for what each shows).
void insert_sequence_fixture();

// A private program root: the real one's files, but a "custom_filters"
// folder of its own.
class PrivateRoot {
 public:
  PrivateRoot() {
    std::error_code ec;
    fs::remove(m_root.logs().parent_path() / "custom_filters", ec);
  }
  fs::path folder() const { return custom_filters_folder(); }

 private:
  ScopedProgramRoot m_root;
};

std::vector<std::string> sorted(std::vector<std::string> ids);
std::int64_t count_rows(const std::string& sql);

}  // namespace velmarn::testing

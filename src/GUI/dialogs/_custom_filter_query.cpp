#include "GUI/dialogs/_custom_filter_query.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <set>

#include "database/action_words_sql.h"
#include "database/connection_pool.h"

namespace velmarn {

using ordered_json = nlohmann::ordered_json;

namespace {

std::string join_and(const std::vector<std::string>& conditions, const char* separator) {
  std::string out;
  for (const auto& c : conditions) {
    if (c.empty()) continue;
    if (!out.empty()) out += separator;
    out += c;
  }
  return out;
}

void add_optional_clause(std::vector<std::string>& clauses, std::string clause) {
  if (!clause.empty()) clauses.push_back(std::move(clause));
}

// An integer value of the document, or none when it does not convert;
// absent counts as 0.
std::optional<long long> integer_of(const ordered_json& object, std::string_view key) {
  if (!object.is_object()) return 0;
  const auto it = object.find(key);
  if (it == object.end() || it->is_null()) return 0;
  if (it->is_number_integer()) return it->get<long long>();
  if (it->is_number_float()) {
    const double v = it->get<double>();
    if (!std::isfinite(v)) return std::nullopt;
    return static_cast<long long>(std::trunc(v));
  }
  if (it->is_boolean()) return it->get<bool>() ? 1 : 0;
  if (it->is_string()) {
    // Text that holds a whole number, blanks around it allowed.
    const std::string text = it->get<std::string>();
    std::size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    std::size_t j = text.size();
    while (j > i && std::isspace(static_cast<unsigned char>(text[j - 1]))) --j;
    const std::string_view digits(text.data() + i, j - i);
    const std::size_t sign = !digits.empty() && (digits[0] == '-' || digits[0] == '+') ? 1 : 0;
    if (digits.size() == sign || digits.size() > 18) return std::nullopt;
    for (std::size_t d = sign; d < digits.size(); ++d) {
      if (!std::isdigit(static_cast<unsigned char>(digits[d]))) return std::nullopt;
    }
    return std::stoll(std::string(digits));
  }
  return std::nullopt;
}

const ordered_json& member(const ordered_json& document, const char* key) {
  static const ordered_json EMPTY = ordered_json::object();
  if (!document.is_object()) return EMPTY;
  const auto it = document.find(key);
  return it == document.end() ? EMPTY : *it;
}

const ActionTypeVerbs* verbs_of(const ordered_json& card) {
  std::string type;
  if (card.is_object()) {
    if (auto it = card.find("type"); it != card.end() && it->is_string()) type = it->get<std::string>();
  }
  const auto& table = action_type_to_verbs();
  const auto entry = std::find_if(table.begin(), table.end(),
                                  [&](const ActionTypeVerbs& e) { return e.type == type; });
  return entry == table.end() ? nullptr : &*entry;
}

// The stored words and the streets any card can match: the one pass over
// the actions reads only those rows (cards of the later streets alone, from
// their index).
struct CardRows {
  std::vector<std::string> words, streets;
};

CardRows card_rows(const ordered_json& actions) {
  std::set<std::string> words, streets;
  if (actions.is_object()) {
    for (const char* street : {"preflop", "flop", "turn", "river"}) {
      const auto cards = actions.find(street);
      if (cards == actions.end() || !cards->is_array()) continue;
      for (const auto& card : *cards) {
        const ActionTypeVerbs* entry = verbs_of(card);
        if (!entry) continue;
        streets.insert(street);
        words.insert(entry->verbs.begin(), entry->verbs.end());
        if (entry->allin_kind) words.insert("allin");
      }
    }
  }
  return {{words.begin(), words.end()}, {streets.begin(), streets.end()}};
}

// A test of the hand's own rows, through their key. Written as a scalar
// subquery so that the planner keeps it per hand: turned into a join it
// would read the whole table to answer for a few hands.
std::string per_hand_test(const std::string& select) {
  return "COALESCE((" + select + " LIMIT 1), FALSE)";
}

}  // namespace

const std::vector<ActionTypeVerbs>& action_type_to_verbs() {
  static const std::vector<ActionTypeVerbs> TABLE = {
      {"Raises", {"raise", "raises", "raise to", "raises to"}, "raise"},
      {"Bets", {"bet", "bets"}, "bet"},
      {"Calls", {"call", "calls"}, "call"},
      {"Checks", {"check", "checks"}, std::nullopt},
      {"Folds", {"fold", "folds"}, std::nullopt},
  };
  return TABLE;
}

// Names are compared in lower case on the server, as the stored names are,
// so both sides follow one rule for case (also beyond ASCII).
std::string build_hero_clause(const std::vector<std::string>& hero_names, SqlParams& params) {
  if (hero_names.empty()) return {};
  return per_hand_test("SELECT TRUE FROM players hp WHERE hp.hand_id = h.hand_id AND "
                       "lower(hp.name) = ANY(ARRAY(SELECT lower(n) FROM unnest(" +
                       params.add(hero_names) + "::text[]) n))");
}

std::string build_player_count_clause(const ordered_json& default_properties, SqlParams& params) {
  const auto low = integer_of(default_properties, "init_player_min");
  const auto high = integer_of(default_properties, "init_player_max");
  if (!low || !high) return {};
  if (*low <= 0 || *high <= 0 || *high < *low) return {};
  const std::string a = params.add(static_cast<std::int64_t>(*low));
  const std::string b = params.add(static_cast<std::int64_t>(*high));
  return "(SELECT COUNT(*) FROM players pc WHERE pc.hand_id = h.hand_id) BETWEEN " + a + " AND " +
         b;
}

std::string build_actor_condition(std::string_view actor, const std::vector<std::string>& hero_names,
                                  SqlParams& params) {
  if (hero_names.empty()) return {};
  const std::string names = "ARRAY(SELECT lower(n) FROM unnest(" + params.add(hero_names) +
                            "::text[]) n)";
  if (actor == "Hero") return "lower(a.player) = ANY(" + names + ")";
  return "lower(a.player) <> ALL(" + names + ")";
}

std::string build_single_action_clause(const ordered_json& card, std::string_view street,
                                       const std::vector<std::string>& hero_names,
                                       SqlParams& params) {
  const ActionTypeVerbs* entry = verbs_of(card);
  if (!entry) return {};
  std::string actor = "Hero";
  if (card.is_object()) {
    if (auto it = card.find("actor"); it != card.end() && it->is_string()) actor = it->get<std::string>();
  }
  const std::string street_param = params.add(std::string(street));
  std::string word = "a.action = ANY(" + params.add(entry->verbs) + "::text[])";
  if (entry->allin_kind) {
    word = "(" + word + " OR (a.action = 'allin' AND " + allin_kind_sql("a") + " = " +
           params.add(std::string(*entry->allin_kind)) + "))";
  }
  std::string clause = "(a.street = " + street_param + " AND " + word;
  const std::string who = build_actor_condition(actor, hero_names, params);
  if (!who.empty()) clause += " AND " + who;
  return clause + ")";
}

std::vector<std::string> build_action_clauses(const ordered_json& actions,
                                              const std::vector<std::string>& hero_names,
                                              SqlParams& params) {
  std::vector<std::string> clauses;
  if (!actions.is_object()) return clauses;
  for (const char* street : {"preflop", "flop", "turn", "river"}) {
    const auto it = actions.find(street);
    if (it == actions.end() || !it->is_array()) continue;
    for (const auto& card : *it) {
      add_optional_clause(clauses, build_single_action_clause(card, street, hero_names, params));
    }
  }
  return clauses;
}

FilterQuery build_filter_query(const ordered_json& document,
                               const std::optional<std::vector<std::string>>& hero_players,
                               FilterScope scope) {
  const std::vector<std::string> heroes =
      hero_players ? *hero_players : std::vector<std::string>{};
  SqlParams params;
  std::vector<std::string> clauses;
  add_optional_clause(clauses, build_hero_clause(heroes, params));
  add_optional_clause(clauses, build_player_count_clause(member(document, "default_properties"),
                                                         params));
  const ordered_json& actions = member(document, "actions");
  const std::vector<std::string> cards = build_action_clauses(actions, heroes, params);
  std::string with;
  std::string from = "hands h";
  if (scope == FilterScope::NewestHands) {
    for (const auto& card : cards) {
      clauses.push_back(
          per_hand_test("SELECT TRUE FROM actions a WHERE a.hand_id = h.hand_id AND " + card));
    }
    from = "(SELECT hand_id, date, stake FROM hands ORDER BY date DESC LIMIT " +
           params.add(FILTER_NEWEST_SCAN) + ") h";
  } else if (!cards.empty()) {
    // Every card in one pass over the rows of the words they can match.
    std::vector<std::string> each;
    for (const auto& card : cards) each.push_back("bool_or(" + card + ")");
    const CardRows rows = card_rows(actions);
    with =
        "WITH matched AS MATERIALIZED (\n    SELECT a.hand_id FROM actions a WHERE a.street = "
        "ANY(" +
        params.add(rows.streets) + "::text[]) AND a.action = ANY(" + params.add(rows.words) +
        "::text[])\n    GROUP BY a.hand_id\n    HAVING " + join_and(each, "\n       AND ") +
        "\n)\n";
    from = "hands h JOIN matched m ON m.hand_id = h.hand_id";
  }
  // hand_id is the key of hands, so the rows are distinct without a DISTINCT
  // (which would sort every match before the limit).
  const std::string where = join_and(clauses, "\n  AND ");
  FilterQuery q;
  q.sql = with + "SELECT h.hand_id, to_char(h.date, 'YYYY-MM-DD HH24:MI:SS'), h.stake::float8\nFROM " +
          from + "\nWHERE " + (where.empty() ? std::string("TRUE") : where) +
          "\nORDER BY h.date DESC\nLIMIT " + params.add(FILTER_RESULT_LIMIT);
  q.params = params.params();
  return q;
}

std::vector<FoundHand> execute_filter_query(pg::Connection& conn, const FilterQuery& query) {
  std::vector<FoundHand> out;
  const auto result = conn.exec_params(query.sql, query.params);
  out.reserve(static_cast<std::size_t>(result.rows()));
  for (const auto& row : result) {
    out.push_back({row.get<std::string>(0), row.get<std::optional<std::string>>(1),
                   row.get<std::optional<double>>(2)});
  }
  return out;
}

std::vector<FoundHand> run_filter_search(const ordered_json& document,
                                         const std::optional<std::vector<std::string>>& hero_players) {
  auto conn = get_postgres_connection();
  // Compiling these statements costs more than running them; the one pass
  // over the actions groups its rows in memory.
  conn->exec("SET LOCAL jit = off");
  conn->exec("SET LOCAL work_mem = '64MB'");
  std::vector<FoundHand> hands = execute_filter_query(
      *conn, build_filter_query(document, hero_players, FilterScope::NewestHands));
  if (hands.size() < static_cast<std::size_t>(FILTER_RESULT_LIMIT)) {
    hands = execute_filter_query(*conn,
                                 build_filter_query(document, hero_players, FilterScope::AllHands));
  }
  conn->rollback();
  return hands;
}

}  // namespace velmarn

#include "GUI/dialogs/_custom_filter_query.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "database/action_words_sql.h"
#include "database/connection_pool.h"

namespace velmarn {

using ordered_json = nlohmann::ordered_json;

namespace {

std::string join_and(const std::vector<std::string>& conditions) {
  std::string out;
  for (const auto& c : conditions) {
    if (c.empty()) continue;
    if (!out.empty()) out += "\n  AND ";
    out += c;
  }
  return out.empty() ? "TRUE" : out;
}

void add_optional_clause(std::vector<std::string>& clauses, std::string clause) {
  if (!clause.empty()) clauses.push_back(std::move(clause));
}

// An integer value of the document, or none when it does not convert.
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
    std::string_view digits(text.data() + i, j - i);
    if (digits.empty()) return std::nullopt;
    std::size_t k = (digits[0] == '-' || digits[0] == '+') ? 1 : 0;
    if (k == digits.size() || digits.size() > 18) return std::nullopt;
    for (std::size_t d = k; d < digits.size(); ++d) {
      if (!std::isdigit(static_cast<unsigned char>(digits[d]))) return std::nullopt;
    }
    return std::stoll(std::string(digits));
  }
  return std::nullopt;
}

// The names lower-cased by the server, as the stored names are, so that
// both sides follow the same case rules (also beyond ASCII).
std::string lowered_names(const std::vector<std::string>& names, SqlParams& params) {
  return "ARRAY(SELECT lower(n) FROM unnest(" + params.add(names) + "::text[]) n)";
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

std::string build_hero_clause(const std::vector<std::string>& hero_names, SqlParams& params) {
  if (hero_names.empty()) return {};
  return "EXISTS (SELECT 1 FROM players hp WHERE hp.hand_id = h.hand_id AND lower(hp.name) = ANY(" +
         lowered_names(hero_names, params) + "))";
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
  const std::string names = lowered_names(hero_names, params);
  if (actor == "Hero") return "lower(a.player) = ANY(" + names + ")";
  return "lower(a.player) <> ALL(" + names + ")";
}

std::string build_single_action_clause(const ordered_json& card, std::string_view street,
                                       const std::vector<std::string>& hero_names,
                                       SqlParams& params) {
  std::string type;
  std::string actor = "Hero";
  if (card.is_object()) {
    if (auto it = card.find("type"); it != card.end() && it->is_string()) type = it->get<std::string>();
    if (auto it = card.find("actor"); it != card.end() && it->is_string()) actor = it->get<std::string>();
  }
  const auto& table = action_type_to_verbs();
  const auto entry = std::find_if(table.begin(), table.end(),
                                  [&](const ActionTypeVerbs& e) { return e.type == type; });
  if (entry == table.end()) return {};

  const std::string street_param = params.add(std::string(street));
  const std::string verbs_param = params.add(entry->verbs);
  std::string word = "a.action = ANY(" + verbs_param + "::text[])";
  if (entry->allin_kind) {
    word = "(" + word + " OR (a.action = 'allin' AND " + allin_kind_sql("a") + " = " +
           params.add(std::string(*entry->allin_kind)) + "))";
  }
  std::string clause = "EXISTS (SELECT 1 FROM actions a WHERE a.hand_id = h.hand_id AND a.street = " +
                       street_param + " AND " + word;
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
                               const std::optional<std::vector<std::string>>& hero_players) {
  const std::vector<std::string> heroes =
      hero_players ? *hero_players : std::vector<std::string>{};
  SqlParams params;
  std::vector<std::string> clauses;
  add_optional_clause(clauses, build_hero_clause(heroes, params));
  const ordered_json empty = ordered_json::object();
  const auto defaults = document.is_object() ? document.find("default_properties") : empty.end();
  add_optional_clause(clauses, build_player_count_clause(
                                   document.is_object() && defaults != document.end() ? *defaults
                                                                                      : empty,
                                   params));
  const auto actions = document.is_object() ? document.find("actions") : empty.end();
  for (auto& c : build_action_clauses(
           document.is_object() && actions != document.end() ? *actions : empty, heroes, params)) {
    clauses.push_back(std::move(c));
  }
  // hand_id is the key of hands, so the rows are distinct without a DISTINCT
  // (which would sort every match before the limit).
  FilterQuery q;
  q.sql = "SELECT h.hand_id, to_char(h.date, 'YYYY-MM-DD HH24:MI:SS'), h.stake::float8\n"
          "FROM hands h\nWHERE " +
          join_and(clauses) + "\nORDER BY h.date DESC\nLIMIT " + std::to_string(FILTER_RESULT_LIMIT);
  q.params = params.params();
  return q;
}

std::vector<FoundHand> execute_filter_query(const FilterQuery& query) {
  auto conn = get_postgres_connection();
  std::vector<FoundHand> out;
  const auto result = conn->exec_params(query.sql, query.params);
  out.reserve(static_cast<std::size_t>(result.rows()));
  for (const auto& row : result) {
    out.push_back({row.get<std::string>(0), row.get<std::optional<std::string>>(1),
                   row.get<std::optional<double>>(2)});
  }
  conn->rollback();
  return out;
}

}  // namespace velmarn

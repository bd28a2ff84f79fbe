/*
 * Turns a filter document into SQL over the stored hands and runs it. Small builders each return a
 * condition, or an empty string when their setting asks for nothing, and add their values to a
 * shared SqlParams; build_filter_query joins the conditions and chooses the shape of the statement
 * by scope. Hands are aliased h and the action under test a, names the fragments depend on.
 * run_filter_search tries the newest hands before the whole table, but with Hand Strength criteria
 * it reads rows through a cursor and judges the cards in C++.
 */
#include "GUI/dialogs/_custom_filter_query.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <set>

#include "GUI/dialogs/_custom_filter_strength.h"
#include "database/action_words_sql.h"
#include "database/connection_pool.h"

namespace velmarn {

using ordered_json = nlohmann::ordered_json;

namespace {

// Leaves out empty conditions, so no separator is left dangling. A list with nothing in it gives
// an empty string, which build_filter_query replaces with TRUE.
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
  // Null counts as 0 too, as does an object that isn't one; only a value of the wrong kind gives
  // none.
  if (!object.is_object()) return 0;
  const auto it = object.find(key);
  if (it == object.end() || it->is_null()) return 0;
  if (it->is_number_integer()) return it->get<long long>();
  if (it->is_number_float()) {
    const double v = it->get<double>();
    if (!std::isfinite(v)) return std::nullopt;
    // Cuts toward zero: 2.9 becomes 2 and -2.9 becomes -2.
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
    // Refuses empty text and a lone sign. At most 18 characters, sign included, always fit a long
    // long, so stoll below can't throw for range; " +42 " passes as 42.
    if (digits.size() == sign || digits.size() > 18) return std::nullopt;
    for (std::size_t d = sign; d < digits.size(); ++d) {
      if (!std::isdigit(static_cast<unsigned char>(digits[d]))) return std::nullopt;
    }
    return std::stoll(std::string(digits));
  }
  return std::nullopt;
}

// Returns a reference into the document, or to a static empty object, so callers can chain lookups
// without testing for absence. The document must outlive the result.
const ordered_json& member(const ordered_json& document, const char* key) {
  static const ordered_json EMPTY = ordered_json::object();
  if (!document.is_object()) return EMPTY;
  const auto it = document.find(key);
  return it == document.end() ? EMPTY : *it;
}

// Finds the table entry for the card's type, or null when the type is missing, not text or
// unknown. The pointer stays valid because the table is static.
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

// Collects what the cards need into sets, which drop duplicates. One "Bets" card on the flop gives
// the street flop and the words bet, bets and allin. The result must cover whatever
// build_single_action_clause can accept: a word left out here is filtered away before the card is
// tested.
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
        // An all-in is stored under its own word, whichever kind of move it was.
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
  // A subquery without a row yields NULL; COALESCE makes that a plain FALSE.
  return "COALESCE((" + select + " LIMIT 1), FALSE)";
}

// Adds one parameter and returns an array expression to put inside ANY( ) or ALL( ). The text may
// be used more than once in a statement without adding the names again.
std::string lowered_names(const std::vector<std::string>& names, SqlParams& params) {
  return "ARRAY(SELECT lower(n) FROM unnest(" + params.add(names) + "::text[]) n)";
}

// A range of two integer keys that narrows something: the minimum above the
// floor or the maximum below the ceiling, and not the wrong way round.
struct Range {
  // An end without a value is unbounded; narrowed_range doesn't return a range with both ends
  // open.
  std::optional<long long> low;
  std::optional<long long> high;
};

// Both keys must be present, and an end lying at its limit sets no bound. With floor 0 and ceiling
// 10000, a range of 0 to 100 keeps only the upper bound 100, and 0 to 10000 gives none, so hands
// with an unknown value aren't lost to a range that asks for nothing.
std::optional<Range> narrowed_range(const ordered_json& object, std::string_view min_key,
                                    std::string_view max_key, long long floor, long long ceiling) {
  if (!object.is_object() || !object.contains(min_key) || !object.contains(max_key)) {
    return std::nullopt;
  }
  const auto low = integer_of(object, min_key);
  const auto high = integer_of(object, max_key);
  if (!low || !high || *high < *low) return std::nullopt;
  Range range;
  if (*low > floor) range.low = *low;
  if (*high < ceiling) range.high = *high;
  if (!range.low && !range.high) return std::nullopt;
  return range;
}

// `value` within the range, both ends included; a NULL value never is.
std::string range_condition(const std::string& value, const Range& range, SqlParams& params) {
  // The value expression is written out once for each bound, so with two bounds a subquery appears
  // twice in the statement.
  std::vector<std::string> parts;
  if (range.low) parts.push_back(value + " >= " + params.add(static_cast<std::int64_t>(*range.low)));
  if (range.high) {
    parts.push_back(value + " <= " + params.add(static_cast<std::int64_t>(*range.high)));
  }
  return "(" + join_and(parts, " AND ") + ")";
}

std::string text_of(const ordered_json& object, std::string_view key) {
  if (!object.is_object()) return {};
  const auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

std::vector<std::string> texts_of(const ordered_json& object, std::string_view key) {
  std::vector<std::string> out;
  if (!object.is_object()) return out;
  const auto it = object.find(key);
  if (it == object.end() || !it->is_array()) return out;
  for (const auto& v : *it) {
    // Entries that aren't text are passed over; the rest still count.
    if (v.is_string()) out.push_back(v.get<std::string>());
  }
  return out;
}

// The big blind of the hand of actions row a.
constexpr const char* ACTION_BIG_BLIND =
    "NULLIF((SELECT st.stake FROM hands st WHERE st.hand_id = a.hand_id AND st.stake > 0), 0)";

// Words of a player's own moves: posted blinds and antes are no action of
// his on the street.
constexpr const char* VOLUNTARY_WORDS =
    "('raise', 'raises', 'raise to', 'raises to', 'bet', 'bets', 'call', 'calls', 'check', "
    "'checks', 'fold', 'folds', 'allin')";

// Another action `x` of the same hand and street as a, before or after it.
std::string same_street(const char* x, const char* order) {
  // The order argument is the SQL operator: "<" finds moves before a, ">" moves after it. Both are
  // strict, so a never matches itself.
  return std::string(x) + ".hand_id = a.hand_id AND " + x + ".street = a.street AND " + x +
         ".action_order " + order + " a.action_order AND " + x + ".action IN " + VOLUNTARY_WORDS;
}

// The drawer's "Azione sulla street" ticks over a.
std::string action_on_street_condition(std::string_view tick) {
  // The first two ticks look only at the player's own other moves; the remaining ones look at
  // moves by anyone at the table.
  if (tick == "Prima azione del giocatore sulla street") {
    return "NOT EXISTS (SELECT 1 FROM actions x WHERE " + same_street("x", "<") +
           " AND x.player = a.player)";
  }
  if (tick == "Ultima azione del giocatore sulla street") {
    return "NOT EXISTS (SELECT 1 FROM actions x WHERE " + same_street("x", ">") +
           " AND x.player = a.player)";
  }
  if (tick == "Prima azione non-fold sulla street") {
    // Folds on either side don't count: after fold, fold, call, it is the call that passes.
    return "(a.action NOT IN ('fold', 'folds') AND NOT EXISTS (SELECT 1 FROM actions x WHERE " +
           same_street("x", "<") + " AND x.action NOT IN ('fold', 'folds')))";
  }
  if (tick == "Ultima azione non-fold sulla street") {
    return "(a.action NOT IN ('fold', 'folds') AND NOT EXISTS (SELECT 1 FROM actions x WHERE " +
           same_street("x", ">") + " AND x.action NOT IN ('fold', 'folds')))";
  }
  if (tick == "Primo raise sulla street") {
    // An all-in counts as a raise only when allin_kind_sql says so; an all-in call before a
    // doesn't take the first raise from it. The test is written twice, once for each alias.
    const std::string raise_a = "(a.action IN ('raise', 'raises', 'raise to', 'raises to') OR "
                                "(a.action = 'allin' AND " + allin_kind_sql("a") + " = 'raise'))";
    const std::string raise_x = "(x.action IN ('raise', 'raises', 'raise to', 'raises to') OR "
                                "(x.action = 'allin' AND " + allin_kind_sql("x") + " = 'raise'))";
    return "(" + raise_a + " AND NOT EXISTS (SELECT 1 FROM actions x WHERE " +
           same_street("x", "<") + " AND " + raise_x + "))";
  }
  // A tick with an unknown text gives no condition, and the caller leaves it out.
  return {};
}

// In position on `street`: the player acted there, and nobody else's first
// action on it came after his first.
std::string in_position_condition(const std::string& street) {
  // Here street is SQL text, such as a parameter's placeholder, not a bare street name. The
  // minimum is NULL when the player made no move there, which the IS NOT NULL test turns into
  // false.
  const std::string first_of_a = "(SELECT MIN(m.action_order) FROM actions m WHERE m.hand_id = "
                                 "a.hand_id AND m.street = " + street +
                                 " AND m.player = a.player AND m.action IN " + VOLUNTARY_WORDS +
                                 ")";
  // The innermost NOT EXISTS keeps only the first move of each opponent. Say B acts at 10, the
  // player at 11 and B again at 12: the move at 12 is not B's first, so the player is still in
  // position. Had B first acted at 12, he would not be.
  return "(" + first_of_a + " IS NOT NULL AND NOT EXISTS (SELECT 1 FROM actions o WHERE "
         "o.hand_id = a.hand_id AND o.street = " + street + " AND o.player <> a.player AND "
         "o.action IN " + VOLUNTARY_WORDS + " AND o.action_order > " + first_of_a +
         " AND NOT EXISTS (SELECT 1 FROM actions e WHERE e.hand_id = o.hand_id AND e.street = " +
         street + " AND e.player = o.player AND e.action IN " + VOLUNTARY_WORDS +
         " AND e.action_order < o.action_order)))";
}

// What the Hand Strength tests read of a hand: its date in seconds (the
// search's progress), its board, and the known cards of the players whose
// hand value counts, one "|" between players.
std::string strength_columns(const ordered_json& document, const std::vector<std::string>& heroes,
                             SqlParams& params) {
  // With no names every player's cards count; otherwise the heroes' cards, or with the villain
  // setting those of everyone else. build_strength_clause makes the same choice and has to stay in
  // step.
  std::string whose = "TRUE";
  if (!heroes.empty()) {
    whose = "lower(hc.player) " +
            std::string(strength_criteria(document).villain ? "<> ALL(" : "= ANY(") +
            lowered_names(heroes, params) + ")";
  }
  // run_strength_search reads these by position, as columns 3, 4 and 5 after the three basic ones,
  // so their order is fixed. The board and the cards are NULL when no row is found.
  return ",\n  EXTRACT(EPOCH FROM h.date)::float8,"
         "\n  (SELECT concat_ws(' ', b.flop, b.turn, b.river) FROM boards b WHERE b.hand_id = "
         "h.hand_id),"
         "\n  (SELECT string_agg(hc.cards, '|') FROM hole_cards hc WHERE hc.hand_id = h.hand_id "
         "AND hc.cards <> '' AND " + whose + ")";
}

}  // namespace

const std::vector<ActionTypeVerbs>& action_type_to_verbs() {
  // The last field is the kind an all-in must have to count as this type. Checks and folds have
  // none, since neither puts chips in.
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

// Missing or null limits read as 0 and so give no clause. Unlike narrowed_range, a range of 2 to 6
// still adds a test.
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

std::string build_default_stack_clause(const ordered_json& default_properties,
                                       const std::vector<std::string>& hero_names,
                                       SqlParams& params) {
  const auto range =
      narrowed_range(default_properties, "eff_stack_min", "eff_stack_max", 0, 10000);
  if (!range) return {};
  std::string stack;
  if (hero_names.empty()) {
    // Without heroes the effective stack is the second largest, the most that two players can put
    // in against each other: stacks of 200, 150 and 40 give 150.
    stack = "(SELECT s.stack FROM players s WHERE s.hand_id = h.hand_id ORDER BY s.stack DESC "
            "NULLS LAST OFFSET 1 LIMIT 1)";
  } else {
    const std::string names = lowered_names(hero_names, params);
    // With heroes it is the smaller of the best hero stack and the best stack among the others: a
    // hero with 80 against 150 and 40 gives 80. LEAST skips a NULL in PostgreSQL, so if one side
    // has no stack the other one stands.
    stack = "(SELECT LEAST(MAX(s.stack) FILTER (WHERE lower(s.name) = ANY(" + names +
            ")), MAX(s.stack) FILTER (WHERE lower(s.name) <> ALL(" + names +
            "))) FROM players s WHERE s.hand_id = h.hand_id)";
  }
  // Stacks are compared in units of the stake. A stake of 0 becomes NULL rather than a division
  // error, and the hand then fails the range.
  return range_condition(stack + " / NULLIF(h.stake, 0)", *range, params);
}

std::string build_default_pot_clause(const ordered_json& default_properties, SqlParams& params) {
  const auto range = narrowed_range(default_properties, "init_pot_min", "init_pot_max", 0, 100000);
  if (!range) return {};
  // Under the NewestHands scope h carries only hand_id, date and stake, so the pot is fetched from
  // hands by key. A pot of 30 at stake 2 is compared as 15.
  return range_condition(
      "(SELECT tp.total_pot FROM hands tp WHERE tp.hand_id = h.hand_id) / NULLIF(h.stake, 0)",
      *range, params);
}

// A first sieve in SQL: it demands that the deepest street asked for was dealt and, for hand
// values, that some counted player's cards are known. Whether the cards meet the ticks is decided
// later, in run_strength_search.
std::string build_strength_clause(const ordered_json& document,
                                  const std::vector<std::string>& hero_names, SqlParams& params) {
  const StrengthCriteria criteria = strength_criteria(document);
  const auto street = criteria.deepest_street();
  if (!street) return {};
  // Indexed by the deepest street, so the order flop, turn, river matters. A later street is
  // enough to test, as its board has the earlier ones too.
  static const char* const DEALT[] = {"b.flop <> ''", "b.turn <> ''", "b.river <> ''"};
  std::vector<std::string> parts = {
      per_hand_test("SELECT TRUE FROM boards b WHERE b.hand_id = h.hand_id AND " +
                    std::string(DEALT[*street]))};
  if (criteria.has_hand_value()) {
    std::string whose = "TRUE";
    if (!hero_names.empty()) {
      whose = "lower(hc.player) " + std::string(criteria.villain ? "<> ALL(" : "= ANY(") +
              lowered_names(hero_names, params) + ")";
    }
    parts.push_back(per_hand_test(
        "SELECT TRUE FROM hole_cards hc WHERE hc.hand_id = h.hand_id AND hc.cards <> '' AND " +
        whose));
  }
  return join_and(parts, " AND ");
}

// Returns the conditions on action row a that the card's properties ask for; the caller joins them
// with AND. A property that is absent or has an unexpected value adds nothing.
std::vector<std::string> build_card_property_conditions(const ordered_json& card,
                                                        std::string_view street,
                                                        SqlParams& params) {
  std::vector<std::string> out;
  // A card that isn't an object mustn't be searched with find by key; the test on the next line
  // covers that case before the iterator is looked at.
  const auto it = card.is_object() ? card.find("properties") : card.end();
  if (!card.is_object() || it == card.end() || !it->is_object()) return out;
  const ordered_json& props = *it;

  if (const auto positions = texts_of(props, "positions"); !positions.empty()) {
    out.push_back("(SELECT pp.position FROM players pp WHERE pp.hand_id = a.hand_id AND "
                  "pp.name = a.player) = ANY(" + params.add(positions) + "::text[])");
  }
  const std::string postflop = text_of(props, "postflop_position");
  if (postflop == "IP" || postflop == "OOP") {
    // A preflop card's player in the hand's postflop play: on the flop.
    const std::string where = params.add(std::string(street == "preflop" ? "flop" : street));
    const std::string ip = in_position_condition(where);
    // Out of position needs a row of the player on that street besides the negation, because NOT
    // alone would also accept players who never got there.
    out.push_back(postflop == "IP"
                      ? ip
                      : "(EXISTS (SELECT 1 FROM actions m WHERE m.hand_id = a.hand_id AND "
                        "m.street = " + where + " AND m.player = a.player) AND NOT " + ip + ")");
  }
  for (const auto& tick : texts_of(props, "action_on_street")) {
    if (auto condition = action_on_street_condition(tick); !condition.empty()) {
      out.push_back(std::move(condition));
    }
  }
  if (const auto range = narrowed_range(props, "eff_stack_min", "eff_stack_max", 0, 10000)) {
    // The smaller of the player's own stack and the largest one among the others: 60 against 100
    // and 25 gives 60, then divided by the big blind.
    out.push_back(range_condition(
        "(SELECT LEAST(pa.stack, (SELECT MAX(po.stack) FROM players po WHERE po.hand_id = "
        "a.hand_id AND po.name <> a.player)) FROM players pa WHERE pa.hand_id = a.hand_id AND "
        "pa.name = a.player) / " + std::string(ACTION_BIG_BLIND),
        *range, params));
  }
  if (const auto range = narrowed_range(props, "init_pot_min", "init_pot_max", 0, 100000)) {
    // The pot as stored on the action row, not the hand's final pot used by
    // build_default_pot_clause.
    out.push_back(range_condition("a.pot_size_at_action / " + std::string(ACTION_BIG_BLIND),
                                  *range, params));
  }
  // With limits 2 and 6, a choice of 2 to 6 adds no condition, and 3 to 6 only asks for at least
  // three players.
  if (const auto range = narrowed_range(props, "init_player_min", "init_player_max", 2, 6)) {
    out.push_back(range_condition("(SELECT COUNT(*) FROM players pc WHERE pc.hand_id = a.hand_id)",
                                  *range, params));
  }
  const std::string allin = text_of(props, "allin");
  if (allin == "Si") out.push_back("a.is_allin");
  if (allin == "No") out.push_back("NOT a.is_allin");
  const std::string limp = text_of(props, "limp");
  if (limp == "Si" || limp == "No") {
    // The flag is looked up by hand and player, so it speaks of the player's whole hand and not of
    // this one action.
    const std::string limped =
        "EXISTS (SELECT 1 FROM hand_action_flags lf WHERE lf.hand_id = a.hand_id AND "
        "lf.player_name = a.player AND lf.is_limper)";
    out.push_back(limp == "Si" ? limped : "NOT " + limped);
  }
  return out;
}

// "Hero" means one of the given names; any other actor text means a player outside them. Without
// names the two can't be told apart, and the test is dropped.
std::string build_actor_condition(std::string_view actor, const std::vector<std::string>& hero_names,
                                  SqlParams& params) {
  if (hero_names.empty()) return {};
  const std::string names = "ARRAY(SELECT lower(n) FROM unnest(" + params.add(hero_names) +
                            "::text[]) n)";
  if (actor == "Hero") return "lower(a.player) = ANY(" + names + ")";
  return "lower(a.player) <> ALL(" + names + ")";
}

// Describes one action row that satisfies the card: street, word, actor and properties must all
// hold for the same row a. A card of unknown type gives an empty string.
std::string build_single_action_clause(const ordered_json& card, std::string_view street,
                                       const std::vector<std::string>& hero_names,
                                       SqlParams& params) {
  const ActionTypeVerbs* entry = verbs_of(card);
  if (!entry) return {};
  // A card that doesn't name its actor is taken as the hero's.
  std::string actor = "Hero";
  if (card.is_object()) {
    if (auto it = card.find("actor"); it != card.end() && it->is_string()) actor = it->get<std::string>();
  }
  const std::string street_param = params.add(std::string(street));
  std::string word = "a.action = ANY(" + params.add(entry->verbs) + "::text[])";
  if (entry->allin_kind) {
    // An all-in matches only if its kind is the one of this type, so an all-in call doesn't
    // satisfy a "Raises" card.
    word = "(" + word + " OR (a.action = 'allin' AND " + allin_kind_sql("a") + " = " +
           params.add(std::string(*entry->allin_kind)) + "))";
  }
  std::string clause = "(a.street = " + street_param + " AND " + word;
  const std::string who = build_actor_condition(actor, hero_names, params);
  if (!who.empty()) clause += " AND " + who;
  for (const auto& property : build_card_property_conditions(card, street, params)) {
    clause += " AND " + property;
  }
  return clause + ")";
}

// Gives one clause per usable card and leaves the combining to the caller: different cards may be
// met by different actions of a hand, so they can't simply be joined over one row.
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
  // Absent hero names become an empty list above, which the builders take as no restriction on the
  // player.
  add_optional_clause(clauses, build_hero_clause(heroes, params));
  const ordered_json& defaults = member(document, "default_properties");
  add_optional_clause(clauses, build_player_count_clause(defaults, params));
  add_optional_clause(clauses, build_default_stack_clause(defaults, heroes, params));
  add_optional_clause(clauses, build_default_pot_clause(defaults, params));
  add_optional_clause(clauses, build_strength_clause(document, heroes, params));
  const ordered_json& actions = member(document, "actions");
  const std::vector<std::string> cards = build_action_clauses(actions, heroes, params);
  std::string with;
  std::string from = "hands h";
  if (scope == FilterScope::NewestHands) {
    for (const auto& card : cards) {
      // One lookup per card and hand, bearable because this scope reads a bounded number of hands.
      clauses.push_back(
          per_hand_test("SELECT TRUE FROM actions a WHERE a.hand_id = h.hand_id AND " + card));
    }
    // The limit sits inside the subquery: only the newest FILTER_NEWEST_SCAN hands are tested at
    // all, so a short result doesn't mean that there are no more matches.
    from = "(SELECT hand_id, date, stake FROM hands ORDER BY date DESC LIMIT " +
           params.add(FILTER_NEWEST_SCAN) + ") h";
  } else if (!cards.empty()) {
    // Every card in one pass over the rows of the words they can match.
    std::vector<std::string> each;
    // bool_or is true when some row of the hand meets the card, and HAVING asks for that from each
    // card. A hand with a flop bet and a turn call thus meets two cards with two different rows.
    for (const auto& card : cards) each.push_back("bool_or(" + card + ")");
    const CardRows rows = card_rows(actions);
    with =
        "WITH matched AS MATERIALIZED (\n    SELECT a.hand_id FROM actions a WHERE a.street = "
        "ANY(" +
        params.add(rows.streets) + "::text[]) AND a.action = ANY(" + params.add(rows.words) +
        "::text[])\n    GROUP BY a.hand_id\n    HAVING " + join_and(each, "\n       AND ") +
        "\n)\n";
    // The inner join does the filtering: hands missing from matched drop out, so the cards need no
    // further entry in the WHERE list.
    from = "hands h JOIN matched m ON m.hand_id = h.hand_id";
  }
  // hand_id is the key of hands, so the rows are distinct without a DISTINCT
  // (which would sort every match before the limit).
  const std::string where = join_and(clauses, "\n  AND ");
  FilterQuery q;
  std::string columns = "h.hand_id, to_char(h.date, 'YYYY-MM-DD HH24:MI:SS'), h.stake::float8";
  std::string tail = "\nORDER BY h.date DESC\nLIMIT " + params.add(FILTER_RESULT_LIMIT);
  if (scope == FilterScope::StrengthRows) {
    columns += strength_columns(document, heroes, params);
    // The reader of these rows counts the hands it keeps and stops by itself; a limit here would
    // cut off rows before their cards were judged. The hand_id settles the order of hands with
    // equal dates.
    tail = "\nORDER BY h.date DESC, h.hand_id DESC";
  }
  q.sql = with + "SELECT " + columns + "\nFROM " + from + "\nWHERE " +
          (where.empty() ? std::string("TRUE") : where) + tail;
  q.params = params.params();
  return q;
}

// Relies on the column order of build_filter_query: id, date text, stake. Date and stake may be
// NULL and stay empty in the result.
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

namespace {

// Reads the hands that pass the query newest first, a slice at a time, and
// keeps those whose cards meet the Hand Strength ticks.
std::vector<FoundHand> run_strength_search(pg::Connection& conn, const ordered_json& document,
                                           const std::optional<std::vector<std::string>>& heroes,
                                           const StrengthCriteria& criteria,
                                           const FilterSearchProgress& report) {
  // Rows per fetch. Stop requests and progress are handled once per slice, so a larger slice
  // answers a stop later.
  constexpr int SLICE = 500;
  // The history's span of dates: how far the reading has come.
  const auto span = conn.exec(
      "SELECT EXTRACT(EPOCH FROM MAX(date))::float8, EXTRACT(EPOCH FROM MIN(date))::float8 "
      "FROM hands");
  // MAX and MIN over an empty table still return a row, with NULLs in it, hence the optional
  // values.
  const auto newest = span.empty() ? std::nullopt : span[0].get<std::optional<double>>(0);
  const auto oldest = span.empty() ? std::nullopt : span[0].get<std::optional<double>>(1);
  constexpr std::int64_t STEPS = 1000;
  // Measures progress by date and not by row count, which isn't known in advance. With newest 1000
  // and oldest 0, a row dated 750 gives 250 of 1000 steps. Without a usable span it stays at 0.
  const auto progress_at = [&](const std::optional<double>& date) -> std::int64_t {
    if (!date || !newest || !oldest || *newest <= *oldest) return 0;
    return static_cast<std::int64_t>(STEPS * (*newest - *date) / (*newest - *oldest));
  };
  if (report.progress) report.progress(0, STEPS);

  // A cursor lets the server walk the hands newest first and stop where the
  // search has enough, instead of finding every match before the first. With
  // action cards the one pass over their actions comes first (walked hand by
  // hand against it, the plan would read it once per hand).
  SqlParams unused;
  // Built only to learn whether some card yields a clause; the text and its parameters are
  // discarded. Testing the actions object alone wouldn't do, as cards of unknown type yield
  // nothing.
  const bool cards = !build_action_clauses(member(document, "actions"),
                                           heroes.value_or(std::vector<std::string>{}), unused)
                          .empty();
  // Tells the planner to expect about 1% of the rows to be fetched, which favours plans that
  // deliver the first rows quickly. It has to be set before the cursor is declared, when the plan
  // is made.
  if (!cards) conn.exec("SET LOCAL cursor_tuple_fraction = 0.01");
  const FilterQuery query = build_filter_query(document, heroes, FilterScope::StrengthRows);
  // Without WITH HOLD a cursor lives only inside its transaction, so there must be no commit or
  // rollback until the fetching is over.
  conn.exec_params("DECLARE filter_strength_rows NO SCROLL CURSOR FOR " + query.sql, query.params);
  std::vector<FoundHand> found;
  const std::string fetch = "FETCH " + std::to_string(SLICE) + " FROM filter_strength_rows";
  while (found.size() < static_cast<std::size_t>(FILTER_RESULT_LIMIT)) {
    // A stop isn't an error: the hands found so far are returned.
    if (report.stop_requested && report.stop_requested()) break;
    const auto rows = conn.exec(fetch);
    if (rows.empty()) break;
    std::optional<double> last_date;
    for (const auto& row : rows) {
      last_date = row.get<std::optional<double>>(3);
      const auto board = parse_strength_cards(row.get<std::optional<std::string>>(4).value_or(""));
      // A board that can't be read is skipped like one that doesn't match.
      if (!board || !board_matches(criteria, *board)) continue;
      if (criteria.has_hand_value()) {
        // Any one of the players whose cards count will do.
        bool any = false;
        const std::string all = row.get<std::optional<std::string>>(5).value_or("");
        // Walks the pieces between the bars. In a text of 9 characters with a bar at 4, the pieces
        // are 0 to 3 and 5 to 8; from then becomes 10 and the loop ends. An empty text gives a
        // single empty piece, which has no two cards and fails.
        for (std::size_t from = 0; from <= all.size() && !any;) {
          const std::size_t to = std::min(all.find('|', from), all.size());
          const auto hole = parse_strength_cards(std::string_view(all).substr(from, to - from));
          // Only a readable holding of exactly two cards is judged.
          any = hole && hole->size() == 2 && hand_value_matches(criteria, *board, *hole);
          from = to + 1;
        }
        if (!any) continue;
      }
      found.push_back({row.get<std::string>(0), row.get<std::optional<std::string>>(1),
                       row.get<std::optional<double>>(2)});
      // Leaves the slice at the limit; the loop condition then ends the search without another
      // fetch.
      if (found.size() == static_cast<std::size_t>(FILTER_RESULT_LIMIT)) break;
    }
    // The last row read is the oldest so far, as the rows come newest first.
    if (report.progress) report.progress(progress_at(last_date), STEPS);
  }
  conn.exec("CLOSE filter_strength_rows");
  // Sent on every normal way out of the loop, so progress reaches its end after an early stop or a
  // full result too.
  if (report.progress) report.progress(STEPS, STEPS);
  return found;
}

}  // namespace

std::vector<FoundHand> run_filter_search(const ordered_json& document,
                                         const std::optional<std::vector<std::string>>& hero_players,
                                         const FilterSearchProgress& report) {
  auto conn = get_postgres_connection();
  // Compiling these statements costs more than running them; the one pass
  // over the actions groups its rows in memory.
  conn->exec("SET LOCAL jit = off");
  conn->exec("SET LOCAL work_mem = '64MB'");
  const StrengthCriteria criteria = strength_criteria(document);
  std::vector<FoundHand> hands;
  if (!criteria.empty()) {
    hands = run_strength_search(*conn, document, hero_players, criteria, report);
  } else {
    if (report.progress) report.progress(0, 2);
    hands = execute_filter_query(
        *conn, build_filter_query(document, hero_players, FilterScope::NewestHands));
    if (report.progress) report.progress(1, 2);
    // Fewer hands than the limit may mean that older matches exist, so the whole table is
    // searched. The second result replaces the first rather than adding to it, since it covers the
    // newest hands again. A full first result is already the newest matches, and the costly search
    // is spared.
    if (hands.size() < static_cast<std::size_t>(FILTER_RESULT_LIMIT)) {
      hands = execute_filter_query(
          *conn, build_filter_query(document, hero_players, FilterScope::AllHands));
    }
    if (report.progress) report.progress(2, 2);
  }
  // The search only reads, so there is nothing to commit; the rollback ends the transaction and
  // drops its local settings.
  conn->rollback();
  return hands;
}

}  // namespace velmarn

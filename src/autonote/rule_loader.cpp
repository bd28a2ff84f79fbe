/*
 * Reads the note rules from PostgreSQL, decodes each row's JSON conditions, checks them and
 * returns the rules sorted. A row passes through decode_conditions and then validate_rule, and the
 * first malformed one throws out of the loop, so a caller gets the whole list or none. load_rules
 * wraps this read and turns failures other than a malformed rule into an empty list.
 */
#include "autonote/rule_loader.h"

#include <algorithm>

#include "config/logging_config.h"
#include "database/connection_pool.h"

namespace velmarn {
namespace {

auto& log() {
  static auto logger = get_logger("autonote.rule_loader");
  return logger;
}

using json = nlohmann::json;

// The name a Python reader gives the JSON value's type.
std::string type_name(const json& value) {
  // In decode_conditions only arrays, booleans and numbers get this far, since null, objects and
  // strings are dealt with before.
  switch (value.type()) {
    case json::value_t::array:
      return "list";
    case json::value_t::boolean:
      return "bool";
    case json::value_t::number_integer:
    case json::value_t::number_unsigned:
      return "int";
    case json::value_t::number_float:
      return "float";
    case json::value_t::string:
      return "str";
    default:
      return value.type_name();
  }
}

// The conditions column (JSONB as text): null is an empty object, an object is
// taken as it is, a JSON string holding a document is parsed once more.
json decode_conditions(const std::string& rule_name, const std::optional<std::string>& column) {
  // SQL NULL and JSON null both end as an empty object, which validate_rule then rejects because
  // its op is empty.
  if (!column) return json::object();
  json value = json::parse(*column);
  if (value.is_null()) return json::object();
  if (value.is_object()) return value;
  if (value.is_string()) {
    json inner;
    try {
      inner = json::parse(value.get<std::string>());
    } catch (const json::parse_error& e) {
      throw RuleLoadError("Regola " + rule_name + ": conditions JSON malformato: " + e.what());
    }
    // Only one level of quoting is undone: a string that holds another string, a list or null
    // raises here.
    if (!inner.is_object()) {
      throw RuleLoadError("Regola " + rule_name + ": conditions non-oggetto JSON");
    }
    return inner;
  }
  throw RuleLoadError("Regola " + rule_name + ": conditions tipo non gestito " + type_name(value));
}

std::string supported_ops_text() {
  std::string out = "(";
  for (std::size_t i = 0; i < SUPPORTED_OPS.size(); ++i) {
    if (i > 0) out += ", ";
    out += "'" + SUPPORTED_OPS[i] + "'";
  }
  return out + ")";
}

// find gives end() for a missing key and for a value that is not an object, so neither case
// throws.
bool non_empty_text(const json& conditions, const char* key) {
  const auto it = conditions.find(key);
  return it != conditions.end() && it->is_string() && !it->get<std::string>().empty();
}

}  // namespace

std::string NoteRule::op() const {
  const auto it = conditions.find("op");
  return (it != conditions.end() && it->is_string()) ? it->get<std::string>() : std::string();
}

std::vector<std::string> NoteRule::stat_ids() const {
  std::vector<std::string> out;
  if (op() == "sum_of") {
    const auto it = conditions.find("stat_ids");
    if (it != conditions.end() && it->is_array()) {
      for (const auto& id : *it) {
        // Entries that are not strings are skipped; order and duplicates are kept.
        if (id.is_string()) out.push_back(id.get<std::string>());
      }
    }
  } else if (non_empty_text(conditions, "stat_id")) {
    // The check above also guards this lookup: operator[] on a const object requires the key to
    // exist.
    out.push_back(conditions["stat_id"].get<std::string>());
  }
  return out;
}

void validate_rule(const NoteRule& rule) {
  const std::string& name = rule.rule_name;
  const auto& c = rule.conditions;
  std::string op;
  // A non-string op is dumped so that the message can show it: 5 appears as '5', a missing op as
  // ''.
  if (const auto it = c.find("op"); it != c.end())
    op = it->is_string() ? it->get<std::string>() : it->dump();
  if (std::find(SUPPORTED_OPS.begin(), SUPPORTED_OPS.end(), op) == SUPPORTED_OPS.end()) {
    throw RuleLoadError("Regola " + name + ": op non valido '" + op +
                        "' (supportati: " + supported_ops_text() + ")");
  }
  // Only presence is checked; a threshold of the wrong type passes here and is left to the
  // evaluation.
  if (const auto it = c.find("threshold"); it == c.end() || it->is_null()) {
    throw RuleLoadError("Regola " + name + ": conditions.threshold mancante");
  }
  if (op == "between" && !c.contains("threshold_max")) {
    throw RuleLoadError("Regola " + name + ": op 'between' richiede threshold_max");
  }
  if (op == "sum_of") {
    const auto it = c.find("stat_ids");
    if (it == c.end() || !it->is_array() || it->empty()) {
      throw RuleLoadError("Regola " + name + ": op 'sum_of' richiede stat_ids non-vuoto");
    }
  } else if (!non_empty_text(c, "stat_id")) {
    throw RuleLoadError("Regola " + name + ": op '" + op + "' richiede stat_id");
  }
}

void sort_rules(std::vector<NoteRule>& rules) {
  // Priority 10 comes before 5; at equal priority "Zeta" comes before "alfa", as 'Z' is the
  // smaller byte. Full ties keep their incoming order.
  std::stable_sort(rules.begin(), rules.end(), [](const NoteRule& a, const NoteRule& b) {
    if (a.priority != b.priority) return a.priority > b.priority;
    // std::string compares bytes; on UTF-8 that is code-point order.
    return a.rule_name < b.rule_name;
  });
}

std::vector<NoteRule> read_note_rules(bool active_only) {
  // Declared outside the block so the rows outlive the connection, which is given up before any
  // decoding can throw.
  pg::Result result;
  {
    auto conn = get_postgres_connection();
    result = conn->exec(
        std::string("SELECT rule_id, rule_name, category, active, priority, filter_position,"
                    " filter_stack_range, filter_player_count, conditions::text, template_text,"
                    " min_sample_size FROM note_rules") +
        (active_only ? " WHERE active = TRUE" : "") + " ORDER BY priority DESC, rule_name");
    // The query only reads, so there is nothing to commit.
    conn->rollback();
  }
  std::vector<NoteRule> rules;
  rules.reserve(static_cast<std::size_t>(result.rows()));
  for (const auto& row : result) {
    NoteRule r;
    r.rule_id = row[0].as<std::optional<int>>();
    r.rule_name = row[1].value_or<std::string>("");
    r.category = row[2].value_or<std::string>("");
    r.active = row[3].value_or<bool>(false);
    r.priority = row[4].value_or<int>(0);
    r.filter_position = row[5].as<std::optional<std::string>>();
    r.filter_stack_range = row[6].as<std::optional<std::string>>();
    r.filter_player_count = row[7].as<std::optional<int>>();
    r.conditions = decode_conditions(r.rule_name, row[8].as<std::optional<std::string>>());
    r.template_text = row[9].value_or<std::string>("");
    const int min_sample = row[10].value_or<int>(0);
    // NULL and 0 both become 5; other values, negative ones included, are kept.
    r.min_sample_size = min_sample == 0 ? 5 : min_sample;
    validate_rule(r);
    rules.push_back(std::move(r));
  }
  // The database orders names by its own collation, which may differ from byte order, so the order
  // is settled again here.
  sort_rules(rules);
  VLOG_DEBUG(log(), "Lette {} regole AutoNote", rules.size());
  return rules;
}

std::vector<NoteRule> load_rules(bool active_only) {
  try {
    return read_note_rules(active_only);
  } catch (const RuleLoadError&) {
    // Must stand before the general handler, so that a malformed rule reaches the caller instead
    // of looking like an empty table.
    throw;
  } catch (const std::exception& e) {
    VLOG_WARNING(log(), "Lettura note_rules fallita ({}): ritorno lista vuota", e.what());
    return {};
  }
}

}  // namespace velmarn

/*
 * Checks how note rules are read from the note_rules table: their order, the defaults of a row,
 * the decoding of the conditions and the errors for bad ones. Tests that need other rows change
 * the table through exec and then call load_rules. A malformed rule throws RuleLoadError and stops
 * the whole read, whereas a database error makes load_rules log and return an empty list;
 * read_note_rules lets that error through.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "autonote/rule_loader.h"
#include "database/connection_pool.h"
#include "stats_builder/stats_registry.h"
#include "support/log_capture.h"
#include "support/test_database.h"

namespace velmarn {
namespace {

class RuleLoaderTest : public testing::DatabaseTest {
 protected:
  // load_rules is not handed this connection, so a change has to be committed to be visible to it.
  template <class... A>
  void exec(const std::string& sql, const A&... args) {
    auto conn = get_postgres_connection();
    conn->exec(sql, args...);
    conn->commit();
  }
};

TEST_F(RuleLoaderTest, SeededRulesLoadInPriorityThenNameOrder) {
  const auto all = load_rules(false);
  const auto active = load_rules();
  ASSERT_GE(active.size(), 5u);
  EXPECT_LT(active.size(), all.size());
  // Neighbours are compared strictly, so two rules of equal priority may not share a name.
  for (std::size_t i = 1; i < all.size(); ++i) {
    const auto& a = all[i - 1];
    const auto& b = all[i];
    EXPECT_TRUE(a.priority > b.priority || (a.priority == b.priority && a.rule_name < b.rule_name))
        << a.rule_name << " before " << b.rule_name;
  }
  // The seeded rules may read these nine statistics and no others, and each one they read must be
  // known to the registry.
  const std::set<std::string> scope = {"open_raise",     "iso_nai",  "iso_ai",
                                       "open_jam",       "limp",     "limp_call",
                                       "limp_raise_nai", "limp_jam", "three_bet"};
  for (const auto& r : all) {
    EXPECT_TRUE(r.rule_id.has_value());
    EXPECT_FALSE(r.template_text.empty()) << r.rule_name;
    for (const auto& id : r.stat_ids()) {
      EXPECT_TRUE(scope.count(id)) << r.rule_name << " reads " << id;
      EXPECT_TRUE(STAT_REGISTRY.contains(id)) << id;
    }
  }
}

TEST_F(RuleLoaderTest, RowDefaultsAndDecodedText) {
  exec("DELETE FROM note_rules");
  // to_jsonb of a text stores a JSON string whose content is itself JSON, so the loader has to
  // decode it once more to reach stat_id. A minimum sample of 0 reads as 5.
  exec(
      "INSERT INTO note_rules (rule_name, priority, conditions, min_sample_size, filter_position,"
      " filter_player_count) VALUES ('zero', 3, to_jsonb($1::text), 0, 'BTN', 6)",
      std::string(R"({"op": ">=", "stat_id": "limp", "threshold": 30})"));
  const auto rules = load_rules();
  ASSERT_EQ(rules.size(), 1u);
  EXPECT_EQ(rules[0].min_sample_size, 5);
  EXPECT_EQ(rules[0].priority, 3);
  EXPECT_EQ(rules[0].conditions["stat_id"], "limp");
  EXPECT_EQ(rules[0].filter_position, "BTN");
  EXPECT_EQ(rules[0].filter_player_count, 6);
  EXPECT_FALSE(rules[0].filter_stack_range);
}

TEST_F(RuleLoaderTest, AMalformedRuleFailsTheWholeRead) {
  // A missing op is reported as an empty one, and a null threshold as a missing one. The string
  // "[1, 2]" is decoded first and then found to be no object, whereas a bare array or number is
  // refused by its type.
  const std::pair<const char*, const char*> cases[] = {
      {R"({"op": "==", "stat_id": "limp", "threshold": 1})",
       "Regola R: op non valido '==' (supportati: ('>=', '<=', 'between', 'sum_of'))"},
      {R"({"stat_id": "limp", "threshold": 1})",
       "Regola R: op non valido '' (supportati: ('>=', '<=', 'between', 'sum_of'))"},
      {R"({"op": ">=", "stat_id": "limp"})", "Regola R: conditions.threshold mancante"},
      {R"({"op": ">=", "stat_id": "limp", "threshold": null})",
       "Regola R: conditions.threshold mancante"},
      {R"({"op": "between", "stat_id": "limp", "threshold": 1})",
       "Regola R: op 'between' richiede threshold_max"},
      {R"({"op": "sum_of", "stat_ids": [], "threshold": 1})",
       "Regola R: op 'sum_of' richiede stat_ids non-vuoto"},
      {R"({"op": "<=", "stat_id": "", "threshold": 1})", "Regola R: op '<=' richiede stat_id"},
      {R"("[1, 2]")", "Regola R: conditions non-oggetto JSON"},
      {R"([1, 2])", "Regola R: conditions tipo non gestito list"},
      {R"(7)", "Regola R: conditions tipo non gestito int"},
  };
  for (const auto& [conditions, message] : cases) {
    // The former R is removed first, so each pass meets one bad row and the message can be tied to
    // it.
    exec("DELETE FROM note_rules WHERE rule_name = 'R'");
    exec("INSERT INTO note_rules (rule_name, conditions) VALUES ('R', $1::jsonb)",
         std::string(conditions));
    try {
      load_rules(false);
      ADD_FAILURE() << "loaded: " << conditions;
    } catch (const RuleLoadError& e) {
      EXPECT_EQ(std::string(e.what()), message) << conditions;
    }
  }
  // The column accepts this value, since a quoted text is valid jsonb; the failure comes when the
  // loader decodes the text. Just the fixed start of the message is compared.
  exec("UPDATE note_rules SET conditions = to_jsonb('{oops'::text) WHERE rule_name = 'R'");
  try {
    load_rules(false);
    ADD_FAILURE();
  } catch (const RuleLoadError& e) {
    EXPECT_EQ(std::string(e.what()).rfind("Regola R: conditions JSON malformato: ", 0), 0u)
        << e.what();
  }
  // Inactive rows are not read with active_only.
  exec("UPDATE note_rules SET active = FALSE WHERE rule_name = 'R'");
  EXPECT_NO_THROW(load_rules());
}

TEST_F(RuleLoaderTest, ADatabaseErrorGivesNoRulesOnlyToTheLenientReader) {
  exec("ALTER TABLE note_rules RENAME TO note_rules_away");
  testing::LogCapture logs("autonote.rule_loader");
  EXPECT_TRUE(load_rules().empty());
  EXPECT_TRUE(logs.contains("Lettura note_rules fallita ("));
  EXPECT_TRUE(logs.contains("): ritorno lista vuota"));
  EXPECT_THROW(read_note_rules(), std::exception);
}

}  // namespace
}  // namespace velmarn

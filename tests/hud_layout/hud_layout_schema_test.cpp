/*
 * Checks the layout, popup template and multi template validators by exact error text and by
 * normalised output, then checks that the built-in defaults and the record types agree with them.
 * Rejection tables pass each input through error_of and compare the caught message, while
 * acceptance tests mostly compare serialised JSON, so key order counts as well as values. The
 * tests share just the DEFAULT_ constants, which they read but do not change, so they can run in
 * any order.
 */
#include <gtest/gtest.h>

#include "HUD/hud_layout_schema.h"
#include "shared/errors.h"

namespace velmarn {
namespace {

// Malformed text makes parse throw a JSON library exception, not a ValueError, so a typo in a
// fixture fails its test instead of passing as a rejection. The ordered type keeps keys in the
// order written, which the dump comparisons rely on.
ordered_json J(const char* text) {
  return ordered_json::parse(text);
}

// When fn does not throw, the placeholder comes back; it matches no expected message, so an input
// accepted by mistake fails the comparison. Exceptions other than ValueError pass through and fail
// the test.
std::string error_of(const std::function<void()>& fn) {
  try {
    fn();
  } catch (const ValueError& e) {
    return e.what();
  }
  return "<no error>";
}

struct Case {
  const char* input;
  // The expected error text in the rejection tables, but the expected JSON output in the
  // normalising test.
  const char* message;
};

TEST(ValidateLayout, RejectsWithTheExactMessage) {
  // Positions in messages count from 0, and a valid entry before the bad one proves that the index
  // moves. Labels and stat ids are trimmed before the emptiness check and null counts as missing,
  // but 'visibility' and 'popup' must match exactly: ' flop' and 'Single' are refused. For
  // 'multi', a blank template name with an empty id list, or a configuration that is not an
  // object, counts as no configuration.
  const Case cases[] = {
      {R"({"label": "x"})", "Il layout deve essere una lista di righe."},
      {R"([[]])", "Riga 0: deve essere un oggetto (dict)."},
      {R"([{"label": "  "}])", "Riga 0: 'label' obbligatoria."},
      {R"([{"visibility": "flop"}])", "Riga 0: 'label' obbligatoria."},
      {R"([{"label": "A"}, {"label": "B", "visibility": " flop"}])",
       "Riga 1: 'visibility' non valida ' flop'. Valori ammessi: ['always', 'flop', 'preflop', "
       "'river', 'turn']."},
      {R"([{"label": "A", "stats": {}}])", "Riga 0: 'stats' deve essere una lista."},
      {R"([{"label": "A", "stats": [{"label": "V", "stat_id": "vpip"}, 3]}])",
       "Riga 0, stat 1: deve essere un dict."},
      {R"([{"label": "A", "stats": [{"label": "V", "stat_id": " "}]}])",
       "Riga 0, stat 0: 'label' e 'stat_id' obbligatori."},
      {R"([{"label": "A", "stats": [{"stat_id": "vpip", "label": null}]}])",
       "Riga 0, stat 0: 'label' e 'stat_id' obbligatori."},
      {R"([{"label": "A", "stats": [{"label": "V", "stat_id": "vpip", "popup": "Single"}]}])",
       "Riga 0, stat 0: 'popup' non valido 'Single'. Valori ammessi: ['dimensional', 'multi', "
       "'single', 'tile']."},
      {R"([{"label": "A", "stats": [{"label": "V", "stat_id": "vpip", "popup": "multi",
           "popup_config": {"template_name": "  ", "sub_stat_ids": []}}]}])",
       "Riga 0, stat 0: popup 'multi' richiede 'popup_config.sub_stat_ids' non vuoto oppure "
       "'popup_config.template_name' non vuoto."},
      {R"([{"label": "A", "stats": [{"label": "V", "stat_id": "vpip", "popup": "multi", "popup_config": ["x"]}]}])",
       "Riga 0, stat 0: popup 'multi' richiede 'popup_config.sub_stat_ids' non vuoto oppure "
       "'popup_config.template_name' non vuoto."},
      {R"([{"label": "A", "stats": [{"label": "V", "stat_id": "vpip"},
           {"label": "T", "stat_id": "pfr", "popup": "tile"}]}])",
       "Riga 0, stat 1: popup 'tile' richiede 'popup_config.template_name' non vuoto."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(error_of([&] { validate_layout(J(c.input)); }), c.message) << c.input;
    // Parsing must refuse the same inputs with the same words, so records cannot be built from a
    // layout that validation rejects.
    EXPECT_EQ(error_of([&] { parse_rows(J(c.input)); }), c.message) << c.input;
  }
}

TEST(ValidateLayout, NormalisesRowsAndPopupConfigurations) {
  // The second member is the expected output here. Missing 'visibility' becomes "always", missing
  // 'popup' becomes "single", and an empty configuration is left out. Numeric labels turn into
  // text (7 gives "7"), while numbers inside sub_stat_ids stay numbers.
  const Case cases[] = {
      {"[]", "[]"},
      {R"([{"label": "  Pre  "}])", R"([{"label":"Pre","visibility":"always","stats":[]}])"},
      // Both a template and sub ids: the template wins; other keys are dropped.
      {R"([{"label": "R", "visibility": "flop", "extra": 1, "stats": [{"label": " P ", "stat_id": "pfr ",
           "popup": "multi", "popup_config": {"title": "t", "template_name": " T ", "sub_stat_ids": ["a"]}}]}])",
       R"([{"label":"R","visibility":"flop","stats":[{"label":"P","stat_id":"pfr","popup":"multi",)"
       R"("popup_config":{"template_name":"T"}}]}])"},
      {R"([{"label": "R", "stats": [{"label": "P", "stat_id": "pfr", "popup": "multi",
           "popup_config": {"title": "t", "sub_stat_ids": ["a", 2]}}]}])",
       R"([{"label":"R","visibility":"always","stats":[{"label":"P","stat_id":"pfr","popup":"multi",)"
       R"("popup_config":{"sub_stat_ids":["a",2]}}]}])"},
      {R"([{"label": "R", "stats": [{"label": "V", "stat_id": "vpip", "popup_config": {"title": "Vpip"}}]}])",
       R"([{"label":"R","visibility":"always","stats":[{"label":"V","stat_id":"vpip","popup":"single",)"
       R"("popup_config":{"title":"Vpip"}}]}])"},
      {R"([{"label": "R", "stats": [{"label": "V", "stat_id": "vpip", "popup": "dimensional",
           "popup_config": []}]}])",
       R"([{"label":"R","visibility":"always","stats":[{"label":"V","stat_id":"vpip","popup":"dimensional"}]}])"},
      {R"([{"label": "R", "stats": [{"label": "V", "stat_id": "vpip", "popup": "tile",
           "popup_config": {"template_name": " Preflop", "columns": 3}}]}])",
       R"([{"label":"R","visibility":"always","stats":[{"label":"V","stat_id":"vpip","popup":"tile",)"
       R"("popup_config":{"template_name":"Preflop"}}]}])"},
      {R"([{"label": 7, "stats": [{"label": 1.5, "stat_id": "x"}]}])",
       R"([{"label":"7","visibility":"always","stats":[{"label":"1.5","stat_id":"x","popup":"single"}]}])"},
  };
  for (const auto& c : cases) {
    const auto input = J(c.input);
    const auto copy = input;
    // Parsing and dumping the expected text removes its spacing. Comparing text is stricter than
    // comparing values, since 2 and 2.0 are equal as JSON numbers but print differently.
    EXPECT_EQ(validate_layout(input).dump(), J(c.message).dump()) << c.input;
    EXPECT_EQ(input, copy) << "input modified: " << c.input;
  }
}

TEST(ValidatePopupTemplate, RejectsWithTheExactMessage) {
  // These rows also fix the order of checks: name, then columns, then tiles, and within a tile
  // 'row' before 'col', so row -1 with col "x" reports the row. Text for 'columns' is trimmed and
  // converted before the range check, so " 9 " is reported as 9. In the last case tile 0 has no
  // position and lands on (0,0); tile 2 has row false, which converts to 0, and so collides with
  // it.
  const Case cases[] = {
      {"[]", "Il template deve essere un oggetto (dict)."},
      {R"({"template_name": " ", "tiles": []})", "'template_name' obbligatorio."},
      {R"({"template_name": "T", "columns": true})",
       "'columns' deve essere un intero (ricevuto True)."},
      {R"({"template_name": "T", "columns": "3.5"})",
       "'columns' deve essere un intero (ricevuto '3.5')."},
      {R"({"template_name": "T", "columns": 3.0})",
       "'columns' deve essere un intero (ricevuto 3.0)."},
      {R"({"template_name": "T", "columns": null})",
       "'columns' deve essere un intero (ricevuto None)."},
      {R"({"template_name": "T", "columns": 0})", "'columns' deve essere tra 1 e 8 (ricevuto 0)."},
      {R"({"template_name": "T", "columns": " 9 "})",
       "'columns' deve essere tra 1 e 8 (ricevuto 9)."},
      {R"({"template_name": "T"})", "'tiles' non puo' essere vuoto."},
      {R"({"template_name": "T", "tiles": {}})", "'tiles' deve essere una lista."},
      {R"({"template_name": "T", "tiles": [{"stat_id": "a"}, "b"]})",
       "Tile 1: deve essere un dict."},
      {R"({"template_name": "T", "tiles": [{"stat_id": null}]})",
       "Tile 0: 'stat_id' obbligatorio."},
      {R"({"template_name": "T", "tiles": [{"stat_id": "a", "row": "1.5"}]})",
       "Tile 0: 'row' deve essere un intero (ricevuto '1.5')."},
      {R"({"template_name": "T", "tiles": [{"stat_id": "a", "row": [1]}]})",
       "Tile 0: 'row' deve essere un intero (ricevuto [1])."},
      {R"({"template_name": "T", "tiles": [{"stat_id": "a", "row": -1, "col": "x"}]})",
       "Tile 0: 'row' deve essere >= 0."},
      {R"({"template_name": "T", "tiles": [{"stat_id": "a", "col": null}]})",
       "Tile 0: 'col' deve essere un intero (ricevuto None)."},
      {R"({"template_name": "T", "tiles": [{"stat_id": "a", "col": -2}]})",
       "Tile 0: 'col' deve essere >= 0."},
      {R"({"template_name": "T", "columns": 3, "tiles": [{"stat_id": "a", "col": 3}]})",
       "Tile 0: 'col'=3 fuori dalla griglia (columns=3)."},
      {R"({"template_name": "T", "tiles": [{"stat_id": "a"}, {"stat_id": "b", "row": 0, "col": 1},
           {"stat_id": "c", "row": false, "col": 0}]})",
       "Tile 2: cella (0,0) gia' occupata da un altro tile."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(error_of([&] { validate_popup_template(J(c.input)); }), c.message) << c.input;
    EXPECT_EQ(error_of([&] { parse_popup_template(J(c.input)); }), c.message) << c.input;
  }
}

TEST(ValidatePopupTemplate, ConvertsColumnsAndCells) {
  // Cells convert more loosely than 'columns', which refuses true and 3.0. Here row 1.9 is cut to
  // 1, col true becomes 1, " 7 " becomes 7 and the missing col becomes 0. There is no upper limit
  // of 7 or less on rows.
  const auto out =
      validate_popup_template(J(R"({"template_name": " Mine ", "columns": " 3", "extra": 1,
      "tiles": [{"stat_id": " vpip ", "row": 1.9, "col": true}, {"stat_id": "pfr", "row": " 7 "}]})"));
  EXPECT_EQ(out.dump(),
            R"({"template_name":"Mine","columns":3,"tiles":[{"stat_id":"vpip","row":1,"col":1},)"
            R"({"stat_id":"pfr","row":7,"col":0}]})");
  // With 'columns' left out the result has 4, so col 3 is the last one that fits.
  EXPECT_EQ(validate_popup_template(
                J(R"({"template_name": "T", "tiles": [{"stat_id": "a", "col": 3}]})"))["columns"],
            4);

  const PopupTemplate parsed = parse_popup_template(out);
  EXPECT_EQ(parsed.template_name, "Mine");
  EXPECT_EQ(parsed.columns, 3);
  ASSERT_EQ(parsed.tiles.size(), 2u);
  EXPECT_EQ(parsed.tiles[1].row, 7);
  EXPECT_FALSE(parsed.is_builtin);
  // Validated JSON survives parsing and writing back unchanged. The built-in flag is not part of
  // that form.
  EXPECT_EQ(parsed.to_dict(), out);
}

TEST(ValidateMultiTemplate, RejectsWithTheExactMessageAndKeepsDuplicates) {
  // A missing 'stat_ids' is reported as empty, a value of another type as not a list. Blank or
  // null entries are reported by index.
  const Case cases[] = {
      {"\"x\"", "Il template multi deve essere un oggetto (dict)."},
      {R"({"stat_ids": ["a"]})", "'template_name' obbligatorio."},
      {R"({"template_name": "M", "stat_ids": "a"})", "'stat_ids' deve essere una lista."},
      {R"({"template_name": "M", "stat_ids": ["a", null]})",
       "stat_ids[1]: stat_id non puo' essere vuoto."},
      {R"({"template_name": "M", "stat_ids": [" "]})",
       "stat_ids[0]: stat_id non puo' essere vuoto."},
      {R"({"template_name": "M"})", "'stat_ids' non puo' essere vuoto."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(error_of([&] { validate_multi_template(J(c.input)); }), c.message) << c.input;
  }
  // " a" and "a" become equal after trimming and both stay. The number 5 becomes "5", unlike
  // numbers in a layout's sub_stat_ids.
  EXPECT_EQ(
      validate_multi_template(J(R"({"template_name": " M ", "stat_ids": [" a", "a", 5], "x": 1})"))
          .dump(),
      R"({"template_name":"M","stat_ids":["a","a","5"]})");
}

TEST(Defaults, AreCopiesThatPassTheirValidatorsUnchanged) {
  auto a = get_default_rows();
  const auto b = get_default_rows();
  // Editing one copy must reach neither the other copy nor the shared constant.
  a[0]["stats"][0]["label"] = "changed";
  EXPECT_EQ(b, DEFAULT_ROWS);
  EXPECT_EQ(DEFAULT_ROWS[0]["stats"][0]["label"], "VPIP");

  // The defaults must already be in normalised form, not merely valid: a default row that left out
  // 'visibility' would pass validation yet fail here, because the output adds it.
  EXPECT_EQ(validate_layout(DEFAULT_ROWS), DEFAULT_ROWS);
  for (const auto& t : get_default_popup_templates()) EXPECT_EQ(validate_popup_template(t), t);
  for (const auto& t : get_default_multi_templates()) EXPECT_EQ(validate_multi_template(t), t);

  // ASSERT stops the test on a wrong size, so the loop below cannot index past the end of the
  // array.
  ASSERT_EQ(DEFAULT_ROWS.size(), 6u);
  const std::vector<std::pair<std::string, std::size_t>> shape = {
      {"Preflop", 10}, {"Limp", 5}, {"Flop", 6}, {"Turn", 6}, {"River", 6}, {"Showdown", 2}};
  for (std::size_t i = 0; i < shape.size(); ++i) {
    EXPECT_EQ(DEFAULT_ROWS[i]["label"], shape[i].first);
    EXPECT_EQ(DEFAULT_ROWS[i]["stats"].size(), shape[i].second);
  }
  EXPECT_EQ(DEFAULT_ROWS[0]["stats"][1].dump(),
            R"({"label":"PFR","stat_id":"pfr","popup":"multi","popup_config":{"sub_stat_ids":)"
            R"(["pfr","open_raise","open_jam","three_bet"]}})");
  EXPECT_EQ(DEFAULT_POPUP_TEMPLATES[0]["tiles"][2].dump(),
            R"({"stat_id":"af_general","row":0,"col":2})");
  // The position fits nine tiles laid row by row, three wide: index 8 = 2 * 3 + 2, giving row 2,
  // col 2.
  EXPECT_EQ(DEFAULT_POPUP_TEMPLATES[1]["tiles"][8].dump(),
            R"({"stat_id":"wtsd_general","row":2,"col":2})");
  EXPECT_EQ(DEFAULT_MULTI_TEMPLATES[0]["template_name"], BUILTIN_MULTI_3BET_DEFENSE);
  EXPECT_EQ(DEFAULT_MULTI_TEMPLATES[1]["stat_ids"].size(), 4u);
}

TEST(Records, ParseRowsAndDictionaryFormsRoundTrip) {
  const auto rows = parse_rows(DEFAULT_ROWS);
  ASSERT_EQ(rows.size(), 6u);
  EXPECT_EQ(rows[1].visibility, "preflop");
  // A parsed stat without settings holds an empty object rather than null.
  EXPECT_TRUE(rows[0].stats[0].popup_config.is_object());
  EXPECT_TRUE(rows[0].stats[0].popup_config.empty());
  ordered_json back = ordered_json::array();
  for (const auto& r : rows) back.push_back(r.to_dict());
  // Comparing dumps shows that to_dict writes keys in the same order as the defaults, not just the
  // same values.
  EXPECT_EQ(back.dump(), DEFAULT_ROWS.dump());

  // The true flag does not appear in the dictionary form.
  const MultiTemplate m{"M", {"a", "b"}, true};
  EXPECT_EQ(m.to_dict().dump(), R"({"template_name":"M","stat_ids":["a","b"]})");
  EXPECT_EQ(popup_type_from_string("dimensional"), PopupType::DIMENSIONAL);
  EXPECT_EQ(to_string(RowVisibility::RIVER), "river");
  // Lookup is case-sensitive, and an unknown name gives a false result instead of an exception.
  EXPECT_FALSE(row_visibility_from_string("Flop"));
  // The two leading bytes are a UTF-8 no-break space, which is trimmed like ordinary whitespace.
  // The space between x and y stays.
  EXPECT_EQ(trim_text("\xC2\xA0 x y\t\n"), "x y");
}

}  // namespace
}  // namespace velmarn

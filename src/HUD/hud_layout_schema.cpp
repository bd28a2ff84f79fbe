/*
 * Checks and normalises the JSON that describes HUD rows, tile popup templates and multi-statistic
 * templates, and holds the built-in defaults for all three. The validate functions build a fresh
 * JSON value with trimmed texts, filled-in defaults and known keys, and throw ValueError with an
 * Italian message at the first problem. The parse functions run the matching validator first and
 * then copy its result into structs without further checks, and the to_dict methods turn structs
 * back into the same JSON shape. The defaults are built once during static initialisation and
 * handed out as copies.
 */
#include "HUD/hud_layout_schema.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <set>
#include <utility>

#include <fmt/format.h>

#include "shared/errors.h"

namespace velmarn {

namespace {

// Serves both conversion directions and the list of allowed values in error messages. A new popup
// type needs a row here, a larger array size and a case in the switch of validate_stat.
constexpr std::array<std::pair<PopupType, std::string_view>, 4> POPUP_TYPE_TEXTS{{
    {PopupType::SINGLE, "single"},
    {PopupType::MULTI, "multi"},
    {PopupType::DIMENSIONAL, "dimensional"},
    {PopupType::TILE, "tile"},
}};

constexpr std::array<std::pair<RowVisibility, std::string_view>, 5> ROW_VISIBILITY_TEXTS{{
    {RowVisibility::ALWAYS, "always"},
    {RowVisibility::PREFLOP, "preflop"},
    {RowVisibility::FLOP, "flop"},
    {RowVisibility::TURN, "turn"},
    {RowVisibility::RIVER, "river"},
}};

// "['a', 'b']": the allowed values, sorted, as the messages list them.
template <std::size_t N, typename E>
std::string allowed_values(const std::array<std::pair<E, std::string_view>, N>& table) {
  std::vector<std::string_view> values;
  for (const auto& [_, text] : table) values.push_back(text);
  // Sorting keeps the message independent of the table's order: the popup types come out as
  // dimensional, multi, single, tile.
  std::sort(values.begin(), values.end());
  std::string out = "[";
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i) out += ", ";
    out += "'";
    out += values[i];
    out += "'";
  }
  out += "]";
  return out;
}

// Decodes one UTF-8 code point at text[pos]; returns its length (1 on bad bytes).
std::size_t utf8_at(std::string_view text, std::size_t pos, char32_t& cp) {
  const auto c = static_cast<unsigned char>(text[pos]);
  // The leading bits of the first byte give the length: 110 means two bytes, 1110 three and 11110
  // four. A stray continuation byte matches none of these and counts as one byte.
  std::size_t len = c < 0x80           ? 1
                    : (c >> 5) == 0x6  ? 2
                    : (c >> 4) == 0xE  ? 3
                    : (c >> 3) == 0x1E ? 4
                                       : 1;
  // A sequence cut off by the end of the text is taken as a single byte, which keeps the loop
  // below from reading past the end.
  if (pos + len > text.size()) len = 1;
  if (len == 1) {
    cp = c;
    return 1;
  }
  // The mask drops the length bits of the first byte, and each further byte adds six bits. For C2
  // A0 the length is 2, the mask 0x1F leaves 2, and (2 << 6) | 0x20 gives 0xA0, the no-break
  // space.
  cp = c & (0xFF >> (len + 1));
  for (std::size_t i = 1; i < len; ++i)
    cp = (cp << 6) | (static_cast<unsigned char>(text[pos + i]) & 0x3F);
  return len;
}

// The same characters that Python's str.strip() removes, including the no-break space and the
// ideographic space. The zero-width space U+200B is not among them, so a text made of it does not
// count as empty.
bool is_space(char32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || (cp >= 0x1C && cp <= 0x20) || cp == 0x85 || cp == 0xA0 ||
         cp == 0x1680 || (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 ||
         cp == 0x202F || cp == 0x205F || cp == 0x3000;
}

// The value written as a literal in messages: text in quotes, True/False/None.
std::string literal(const ordered_json& value) {
  switch (value.type()) {
    case ordered_json::value_t::null:
      return "None";
    case ordered_json::value_t::boolean:
      return value.get<bool>() ? "True" : "False";
    case ordered_json::value_t::string: {
      const auto& s = value.get_ref<const std::string&>();
      // Single quotes are the default, as in Python's repr; double quotes are used when the text
      // holds a single quote and no double one. So it's is shown in double quotes, and a text with
      // both kinds gets single quotes with the inner single ones escaped.
      const char quote =
          (s.find('\'') != std::string::npos && s.find('"') == std::string::npos) ? '"' : '\'';
      std::string out(1, quote);
      for (char c : s) {
        if (c == '\\' || c == quote) {
          out += '\\';
          out += c;
        } else if (c == '\n') {
          out += "\\n";
        } else if (c == '\r') {
          out += "\\r";
        } else if (c == '\t') {
          out += "\\t";
        } else {
          out += c;
        }
      }
      out += quote;
      return out;
    }
    case ordered_json::value_t::array: {
      std::string out = "[";
      bool first = true;
      for (const auto& item : value) {
        if (!first) out += ", ";
        first = false;
        out += literal(item);
      }
      return out + "]";
    }
    case ordered_json::value_t::object: {
      std::string out = "{";
      bool first = true;
      for (const auto& [key, item] : value.items()) {
        if (!first) out += ", ";
        first = false;
        // The key is wrapped in a JSON value so that it goes through the string case above and
        // gets the same quoting and escaping.
        out += literal(ordered_json(key)) + ": " + literal(item);
      }
      return out + "}";
    }
    default:
      return value.dump();
  }
}

// Accepts surrounding blanks and one sign, so " +12 " gives 12 and "-3" gives -3. Empty text,
// fractions and values outside 64 bits give nullopt.
std::optional<std::int64_t> parse_whole_number(std::string_view text) {
  std::string t = trim_text(text);
  std::string_view v = t;
  if (!v.empty() && v.front() == '+') {
    v.remove_prefix(1);
    // std::from_chars takes a minus sign but no plus, which is why the plus is removed by hand.
    // Without this check "+-5" would then be read as -5.
    if (!v.empty() && (v.front() == '+' || v.front() == '-')) return std::nullopt;
  }
  if (v.empty()) return std::nullopt;
  std::int64_t out = 0;
  const auto [ptr, ec] = std::from_chars(v.data(), v.data() + v.size(), out);
  // The whole text must be consumed: "4.5" stops at the point and "4x" at the letter, and both are
  // refused.
  if (ec != std::errc() || ptr != v.data() + v.size()) return std::nullopt;
  return out;
}

// An integer taken as it is; nullopt for anything else.
std::optional<std::int64_t> exact_integer(const ordered_json& value) {
  // Tested before the signed case because is_number_integer is also true for unsigned values, and
  // reading a very large one as signed would wrap to a negative number.
  if (value.is_number_unsigned()) {
    const auto u = value.get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      // Clamped instead of refused, so the caller's range check still sees a huge positive number.
      return std::numeric_limits<std::int64_t>::max();
    }
    return static_cast<std::int64_t>(u);
  }
  if (value.is_number_integer()) return value.get<std::int64_t>();
  return std::nullopt;
}

// Integer conversion where it is defined: booleans, fractions cut toward
// zero, texts of whole numbers.
std::optional<std::int64_t> to_integer(const ordered_json& value) {
  if (auto i = exact_integer(value)) return i;
  if (value.is_boolean()) return value.get<bool>() ? 1 : 0;
  if (value.is_number_float()) {
    const double d = std::trunc(value.get<double>());
    // The cast below is undefined outside the 64-bit range, so the limits sit a little inside it
    // (about 9.22e18). Infinity and NaN are refused as well. Ordinary fractions pass: 2.7 becomes
    // 2 and -0.5 becomes 0.
    if (!std::isfinite(d) || d < -9.2e18 || d > 9.2e18) return std::nullopt;
    return static_cast<std::int64_t>(d);
  }
  if (value.is_string()) return parse_whole_number(value.get_ref<const std::string&>());
  return std::nullopt;
}

// Returns a pointer into obj, valid as long as obj lives and is not changed. A key that is present
// with a null value gives a non-null pointer, so callers can tell it from a missing key.
const ordered_json* find_key(const ordered_json& obj, const char* key) {
  auto it = obj.find(key);
  return it == obj.end() ? nullptr : &*it;
}

// A missing key and a null value both give empty text. Other types are converted, so a numeric
// label 5 is accepted as "5".
std::string text_of(const ordered_json& obj, const char* key) {
  const auto* v = find_key(obj, key);
  return v ? json_to_text(*v) : std::string();
}

// Python-like truthiness of a configuration value: null, "", [], {}, 0 and
// false all count as "no configuration".
bool is_empty_value(const ordered_json& v) {
  if (v.is_null()) return true;
  if (v.is_string() || v.is_array() || v.is_object()) return v.empty();
  if (v.is_boolean()) return !v.get<bool>();
  if (v.is_number()) return v.get<double>() == 0.0;
  return false;
}

// Returns the normalised entry; ri and si are the zero-based row and statistic positions and serve
// the messages alone. Keys other than label, stat_id, popup and popup_config are dropped.
ordered_json validate_stat(const ordered_json& stat, std::size_t ri, std::size_t si) {
  if (!stat.is_object())
    throw ValueError(fmt::format("Riga {}, stat {}: deve essere un dict.", ri, si));
  const std::string label = trim_text(text_of(stat, "label"));
  const std::string stat_id = trim_text(text_of(stat, "stat_id"));
  if (label.empty() || stat_id.empty()) {
    throw ValueError(fmt::format("Riga {}, stat {}: 'label' e 'stat_id' obbligatori.", ri, si));
  }
  const auto* popup_value = find_key(stat, "popup");
  // Only a missing key falls back to "single". An explicit null becomes empty text and is refused
  // below, and since the text is not trimmed, " single" is refused too.
  const std::string popup = popup_value ? json_to_text(*popup_value) : std::string("single");
  const auto type = popup_type_from_string(popup);
  if (!type) {
    throw ValueError(fmt::format("Riga {}, stat {}: 'popup' non valido '{}'. Valori ammessi: {}.",
                                 ri, si, popup, allowed_values(POPUP_TYPE_TEXTS)));
  }

  const auto* cfg_value = find_key(stat, "popup_config");
  // Every empty form of configuration becomes an empty object here. A non-empty value of another
  // type, such as 5 or [1], stays as it is and is sorted out by the cases below.
  const ordered_json cfg =
      (cfg_value && !is_empty_value(*cfg_value)) ? *cfg_value : ordered_json::object();

  ordered_json out = ordered_json::object();
  out["label"] = label;
  out["stat_id"] = stat_id;
  out["popup"] = popup;

  switch (*type) {
    case PopupType::MULTI: {
      // A configuration that is not an object is treated as an empty one, so it ends in the error
      // that names the two accepted keys.
      const ordered_json obj = cfg.is_object() ? cfg : ordered_json::object();
      const std::string tname = trim_text(text_of(obj, "template_name"));
      const auto* subs = find_key(obj, "sub_stat_ids");
      // The template name wins: when both keys are given, sub_stat_ids is left out of the result.
      // The ids of the list are copied unchanged, without the trimming that
      // validate_multi_template applies.
      if (!tname.empty()) {
        out["popup_config"] = ordered_json{{"template_name", tname}};
      } else if (subs && subs->is_array() && !subs->empty()) {
        out["popup_config"] = ordered_json{{"sub_stat_ids", *subs}};
      } else {
        throw ValueError(fmt::format(
            "Riga {}, stat {}: popup 'multi' richiede 'popup_config.sub_stat_ids' non vuoto oppure "
            "'popup_config.template_name' non vuoto.",
            ri, si));
      }
      break;
    }
    case PopupType::TILE: {
      // The name is the one thing kept from the configuration. Whether a template with that name
      // exists is not checked here.
      const ordered_json obj = cfg.is_object() ? cfg : ordered_json::object();
      const std::string tname = trim_text(text_of(obj, "template_name"));
      if (tname.empty()) {
        throw ValueError(fmt::format(
            "Riga {}, stat {}: popup 'tile' richiede 'popup_config.template_name' non vuoto.", ri,
            si));
      }
      out["popup_config"] = ordered_json{{"template_name", tname}};
      break;
    }
    case PopupType::SINGLE:
    case PopupType::DIMENSIONAL:
      // Configuration is optional for these types: a non-empty object is kept unchanged, anything
      // else is left out without an error.
      if (cfg.is_object() && !cfg.empty()) out["popup_config"] = cfg;
      break;
  }
  return out;
}

// This helper and the ones below write the same shape as the validators, but the defaults built
// from them are not passed through validation. Edits to them must therefore already follow the
// rules, such as a known visibility text.
ordered_json stat(std::string_view label, std::string_view id) {
  return ordered_json{{"label", label}, {"stat_id", id}, {"popup", "single"}};
}

ordered_json multi(std::string_view label, std::string_view id, std::vector<std::string> subs) {
  return ordered_json{{"label", label},
                      {"stat_id", id},
                      {"popup", "multi"},
                      {"popup_config", ordered_json{{"sub_stat_ids", subs}}}};
}

ordered_json row(std::string_view label, std::string_view visibility,
                 std::vector<ordered_json> stats) {
  return ordered_json{{"label", label}, {"visibility", visibility}, {"stats", stats}};
}

// Places the ids from left to right in three columns: index 5 lands in row 5 / 3 = 1 and column 5
// % 3 = 2. The position in the list is thus the position on the grid, and no two ids can share a
// cell.
ordered_json tile_template(std::string_view name, const std::vector<std::string>& ids) {
  ordered_json tiles = ordered_json::array();
  for (std::size_t i = 0; i < ids.size(); ++i) {
    tiles.push_back(ordered_json{
        {"stat_id", ids[i]}, {"row", static_cast<int>(i / 3)}, {"col", static_cast<int>(i % 3)}});
  }
  return ordered_json{{"template_name", name}, {"columns", 3}, {"tiles", tiles}};
}

ordered_json build_default_rows() {
  ordered_json rows = ordered_json::array();
  rows.push_back(row(
      "Preflop", "always",
      {stat("VPIP", "vpip"), multi("PFR", "pfr", {"pfr", "open_raise", "open_jam", "three_bet"}),
       stat("OR", "open_raise"), multi("3B", "three_bet", {"three_bet", "fold_to_three_bet"}),
       stat("F3B", "fold_to_3bet"), stat("AF", "AF"),
       multi("ISOnAI", "iso_nai", {"iso_nai", "iso_ai"}), stat("ISOai", "iso_ai"),
       stat("CvOR", "call_vs_or"), stat("CvOJ", "call_vs_open_jam")}));
  rows.push_back(row("Limp", "preflop",
                     {stat("Limp", "limp"), stat("LF", "limp_fold"), stat("LC", "limp_call"),
                      stat("LJ", "limp_jam"), stat("LR", "limp_raise_nai")}));
  rows.push_back(row("Flop", "flop",
                     {stat("CBf", "cbet_flop"),
                      multi("FtCBf", "fold_to_cbet_flop",
                            {"raise_nai_vs_cbet_flop", "raise_ai_vs_cbet_flop", "fold_to_cbet_flop",
                             "call_vs_cbet_flop"}),
                      multi("Donkf", "donk_bet_flop",
                            {"donk_bet_flop", "fold_vs_donk_bet_flop", "raise_nai_vs_donk_bet_flop",
                             "raise_ai_vs_donk_bet_flop", "call_vs_donk_bet_flop"}),
                      multi("FvDf", "fold_vs_donk_bet_flop",
                            {"fold_vs_donk_bet_flop", "raise_nai_vs_donk_bet_flop",
                             "raise_ai_vs_donk_bet_flop", "call_vs_donk_bet_flop"}),
                      multi("LBf", "limp_bet",
                            {"limp_bet", "limp_bet_to_fold", "fold_vs_limp_bet",
                             "raise_nai_vs_limp_bet", "raise_ai_vs_limp_bet"}),
                      stat("FvLBf", "fold_vs_limp_bet")}));
  rows.push_back(row("Turn", "turn",
                     {stat("CBt", "cbet_turn"), stat("FtCBt", "fold_to_cbet_turn"),
                      multi("Donkt", "donk_bet_turn", {"donk_bet_turn", "fold_vs_donk_bet_turn"}),
                      stat("FvDt", "fold_vs_donk_bet_turn"), stat("LBt", "double_barrel_limp_bet"),
                      stat("FvLBt", "fold_vs_double_barrel_limp_bet")}));
  rows.push_back(
      row("River", "river",
          {stat("CBr", "cbet_river"), stat("FtCBr", "fold_to_cbet_river"),
           multi("Donkr", "donk_bet_river", {"donk_bet_river", "fold_vs_donk_bet_river"}),
           stat("FvDr", "fold_vs_donk_bet_river"), stat("LBr", "triple_barrel_limp_bet"),
           stat("FvLBr", "fold_vs_triple_barrel_limp_bet")}));
  rows.push_back(
      row("Showdown", "always", {stat("WTSD", "wtsd_general"), stat("WSD", "wsd_general")}));
  return rows;
}

// Both templates hold nine ids and so fill a 3 x 3 grid. In the second one the grid rows follow
// flop, turn and river; inserting an id in the middle would shift all later tiles.
ordered_json build_default_popup_templates() {
  ordered_json out = ordered_json::array();
  out.push_back(tile_template(BUILTIN_TEMPLATE_PREFLOP,
                              {"vpip", "pfr", "af_general", "open_raise", "three_bet",
                               "fold_to_three_bet", "call_vs_or", "iso_nai", "limp"}));
  out.push_back(tile_template(
      BUILTIN_TEMPLATE_POSTFLOP,
      {"cbet_flop", "fold_to_cbet_flop", "donk_bet_flop", "cbet_turn", "fold_to_cbet_turn",
       "donk_bet_turn", "cbet_river", "fold_to_cbet_river", "wtsd_general"}));
  return out;
}

ordered_json build_default_multi_templates() {
  ordered_json out = ordered_json::array();
  // The inner braces become a JSON array and not an object, because their elements are plain
  // strings instead of key and value pairs.
  out.push_back(ordered_json{{"template_name", BUILTIN_MULTI_3BET_DEFENSE},
                             {"stat_ids", {"three_bet", "fold_to_three_bet", "call_vs_3bet"}}});
  out.push_back(ordered_json{{"template_name", BUILTIN_MULTI_CBET_DEFENSE},
                             {"stat_ids",
                              {"fold_to_cbet_flop", "call_vs_cbet_flop", "raise_nai_vs_cbet_flop",
                               "raise_ai_vs_cbet_flop"}}});
  return out;
}

}  // namespace

// The returned view points at a string literal, so it stays valid for the whole run. The final
// return covers an enum value that has no row in the table.
std::string_view to_string(PopupType type) {
  for (const auto& [t, text] : POPUP_TYPE_TEXTS)
    if (t == type) return text;
  return "single";
}

std::string_view to_string(RowVisibility visibility) {
  for (const auto& [v, text] : ROW_VISIBILITY_TEXTS)
    if (v == visibility) return text;
  return "always";
}

// The match is exact and case-sensitive: "Single" gives nullopt.
std::optional<PopupType> popup_type_from_string(std::string_view text) {
  for (const auto& [t, s] : POPUP_TYPE_TEXTS)
    if (s == text) return t;
  return std::nullopt;
}

std::optional<RowVisibility> row_visibility_from_string(std::string_view text) {
  for (const auto& [v, s] : ROW_VISIBILITY_TEXTS)
    if (s == text) return v;
  return std::nullopt;
}

std::string json_to_text(const ordered_json& value) {
  if (value.is_string()) return value.get<std::string>();
  if (value.is_null()) return {};
  // Other values become compact JSON text, such as true or [1,2]. The replace handler puts U+FFFD
  // in place of invalid UTF-8, where the default handler would throw.
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Trims whole code points, not bytes, so that multi-byte blanks are recognised. For "  a b " the
// first loop stops at begin = 2, the second leaves end = 5 behind the b, and the result is "a b".
// A text of blanks alone leaves both at the end and gives an empty string.
std::string trim_text(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    char32_t cp = 0;
    const std::size_t len = utf8_at(text, begin, cp);
    if (!is_space(cp)) break;
    begin += len;
  }
  std::size_t end = begin;
  std::size_t pos = begin;
  while (pos < text.size()) {
    char32_t cp = 0;
    const std::size_t len = utf8_at(text, pos, cp);
    pos += len;
    // Moves past each non-blank character, so inner blanks are kept and only the trailing run is
    // cut. Scanning forward avoids having to find character starts from the back.
    if (!is_space(cp)) end = pos;
  }
  return std::string(text.substr(begin, end - begin));
}

ordered_json StatEntry::to_dict() const {
  ordered_json out{{"label", label}, {"stat_id", stat_id}, {"popup", popup}};
  // The key is left out when there is no configuration, just as validate_stat does, so a parsed
  // entry is written back in its normalised form.
  if (popup_config.is_object() && !popup_config.empty()) out["popup_config"] = popup_config;
  return out;
}

ordered_json LayoutRow::to_dict() const {
  ordered_json list = ordered_json::array();
  for (const auto& s : stats) list.push_back(s.to_dict());
  return ordered_json{{"label", label}, {"visibility", visibility}, {"stats", std::move(list)}};
}

ordered_json TileEntry::to_dict() const {
  return ordered_json{{"stat_id", stat_id}, {"row", row}, {"col", col}};
}

// The is_builtin flag is not written, so it does not survive a round trip through JSON.
ordered_json PopupTemplate::to_dict() const {
  ordered_json list = ordered_json::array();
  for (const auto& t : tiles) list.push_back(t.to_dict());
  return ordered_json{
      {"template_name", template_name}, {"columns", columns}, {"tiles", std::move(list)}};
}

ordered_json MultiTemplate::to_dict() const {
  return ordered_json{{"template_name", template_name}, {"stat_ids", stat_ids}};
}

// An empty list of rows is valid and gives an empty list. The input is not changed, and one bad
// statistic rejects the whole layout.
ordered_json validate_layout(const ordered_json& rows) {
  if (!rows.is_array()) throw ValueError("Il layout deve essere una lista di righe.");
  ordered_json out = ordered_json::array();
  for (std::size_t ri = 0; ri < rows.size(); ++ri) {
    const auto& r = rows[ri];
    if (!r.is_object())
      throw ValueError(fmt::format("Riga {}: deve essere un oggetto (dict).", ri));
    const std::string label = trim_text(text_of(r, "label"));
    if (label.empty()) throw ValueError(fmt::format("Riga {}: 'label' obbligatoria.", ri));
    const auto* vis_value = find_key(r, "visibility");
    const std::string visibility = vis_value ? json_to_text(*vis_value) : std::string("always");
    if (!row_visibility_from_string(visibility)) {
      throw ValueError(fmt::format("Riga {}: 'visibility' non valida '{}'. Valori ammessi: {}.", ri,
                                   visibility, allowed_values(ROW_VISIBILITY_TEXTS)));
    }
    const auto* stats_value = find_key(r, "stats");
    // A missing key means a row without statistics, while an explicit null is not an array and is
    // refused.
    const ordered_json stats = stats_value ? *stats_value : ordered_json::array();
    if (!stats.is_array())
      throw ValueError(fmt::format("Riga {}: 'stats' deve essere una lista.", ri));
    ordered_json norm_stats = ordered_json::array();
    for (std::size_t si = 0; si < stats.size(); ++si)
      norm_stats.push_back(validate_stat(stats[si], ri, si));
    out.push_back(ordered_json{
        {"label", label}, {"visibility", visibility}, {"stats", std::move(norm_stats)}});
  }
  return out;
}

ordered_json validate_popup_template(const ordered_json& tmpl) {
  if (!tmpl.is_object()) throw ValueError("Il template deve essere un oggetto (dict).");
  const std::string name = trim_text(text_of(tmpl, "template_name"));
  if (name.empty()) throw ValueError("'template_name' obbligatorio.");

  // Used when the key is missing; a value that is present must be a whole number.
  std::int64_t columns = 4;
  if (const auto* c = find_key(tmpl, "columns")) {
    if (auto exact = exact_integer(*c)) {
      columns = *exact;
    } else {
      // Stricter than the tile cells below: the text "3" is accepted, but 3.0 and true turn into
      // the texts "3.0" and "true" and are refused, whereas to_integer would take them as 3 and 1.
      auto parsed = parse_whole_number(json_to_text(*c));
      if (!parsed)
        throw ValueError(
            fmt::format("'columns' deve essere un intero (ricevuto {}).", literal(*c)));
      columns = *parsed;
    }
  }
  // Must come before the tiles, because their column is compared with this value, and it keeps the
  // number within what parse_popup_template reads as an int.
  if (columns < TILE_MIN_COLUMNS || columns > TILE_MAX_COLUMNS) {
    throw ValueError(fmt::format("'columns' deve essere tra {} e {} (ricevuto {}).",
                                 TILE_MIN_COLUMNS, TILE_MAX_COLUMNS, columns));
  }

  const auto* tiles_value = find_key(tmpl, "tiles");
  const ordered_json tiles = tiles_value ? *tiles_value : ordered_json::array();
  if (!tiles.is_array()) throw ValueError("'tiles' deve essere una lista.");
  if (tiles.empty()) throw ValueError("'tiles' non puo' essere vuoto.");

  // Cells already used, compared after conversion: rows 1 and 1.9 both become 1, so two tiles with
  // these rows in the same column collide.
  std::set<std::pair<std::int64_t, std::int64_t>> taken;
  ordered_json out_tiles = ordered_json::array();
  for (std::size_t ti = 0; ti < tiles.size(); ++ti) {
    const auto& t = tiles[ti];
    if (!t.is_object()) throw ValueError(fmt::format("Tile {}: deve essere un dict.", ti));
    const std::string stat_id = trim_text(text_of(t, "stat_id"));
    if (stat_id.empty()) throw ValueError(fmt::format("Tile {}: 'stat_id' obbligatorio.", ti));
    // A missing row or col stays 0, so two tiles that give neither both claim cell (0,0) and the
    // second is refused. A key present with null is an error instead.
    std::int64_t cell[2] = {0, 0};
    const char* labels[2] = {"row", "col"};
    for (int k = 0; k < 2; ++k) {
      if (const auto* v = find_key(t, labels[k])) {
        auto n = to_integer(*v);
        if (!n) {
          throw ValueError(fmt::format("Tile {}: '{}' deve essere un intero (ricevuto {}).", ti,
                                       labels[k], literal(*v)));
        }
        cell[k] = *n;
      }
      if (cell[k] < 0)
        throw ValueError(fmt::format("Tile {}: '{}' deve essere >= 0.", ti, labels[k]));
    }
    const auto [r, c] = std::pair{cell[0], cell[1]};
    // Columns count from zero, so a template with 3 columns allows 0 to 2. Rows have no upper
    // limit, and gaps between tiles are allowed.
    if (c >= columns) {
      throw ValueError(
          fmt::format("Tile {}: 'col'={} fuori dalla griglia (columns={}).", ti, c, columns));
    }
    if (!taken.insert({r, c}).second) {
      throw ValueError(
          fmt::format("Tile {}: cella ({},{}) gia' occupata da un altro tile.", ti, r, c));
    }
    out_tiles.push_back(ordered_json{{"stat_id", stat_id}, {"row", r}, {"col", c}});
  }
  return ordered_json{
      {"template_name", name}, {"columns", columns}, {"tiles", std::move(out_tiles)}};
}

// Keeps the ids in their given order and does not remove duplicates.
ordered_json validate_multi_template(const ordered_json& tmpl) {
  if (!tmpl.is_object()) throw ValueError("Il template multi deve essere un oggetto (dict).");
  const std::string name = trim_text(text_of(tmpl, "template_name"));
  if (name.empty()) throw ValueError("'template_name' obbligatorio.");
  const auto* ids_value = find_key(tmpl, "stat_ids");
  const ordered_json ids = ids_value ? *ids_value : ordered_json::array();
  if (!ids.is_array()) throw ValueError("'stat_ids' deve essere una lista.");
  ordered_json out_ids = ordered_json::array();
  for (std::size_t i = 0; i < ids.size(); ++i) {
    // A number is turned into text, so 7 becomes "7"; null becomes empty text and is refused.
    const std::string id = trim_text(json_to_text(ids[i]));
    if (id.empty())
      throw ValueError(fmt::format("stat_ids[{}]: stat_id non puo' essere vuoto.", i));
    out_ids.push_back(id);
  }
  // Reached for an empty list as well as for a missing key, which was replaced by an empty list
  // above.
  if (out_ids.empty()) throw ValueError("'stat_ids' non puo' essere vuoto.");
  return ordered_json{{"template_name", name}, {"stat_ids", std::move(out_ids)}};
}

std::vector<LayoutRow> parse_rows(const ordered_json& rows) {
  // Throws on bad input before any struct is filled. Afterwards label, visibility, stat_id and
  // popup are known to be present as strings, so the reads below need no checks.
  const ordered_json valid = validate_layout(rows);
  std::vector<LayoutRow> out;
  out.reserve(valid.size());
  for (const auto& r : valid) {
    LayoutRow lr;
    lr.label = r["label"].get<std::string>();
    lr.visibility = r["visibility"].get<std::string>();
    for (const auto& s : r["stats"]) {
      StatEntry e;
      e.label = s["label"].get<std::string>();
      e.stat_id = s["stat_id"].get<std::string>();
      e.popup = s["popup"].get<std::string>();
      // The validator omits the key when there is nothing to keep; the field then stays at its
      // default.
      if (auto it = s.find("popup_config"); it != s.end()) e.popup_config = *it;
      lr.stats.push_back(std::move(e));
    }
    out.push_back(std::move(lr));
  }
  return out;
}

PopupTemplate parse_popup_template(const ordered_json& tmpl) {
  const ordered_json valid = validate_popup_template(tmpl);
  PopupTemplate out;
  out.template_name = valid["template_name"].get<std::string>();
  out.columns = valid["columns"].get<int>();
  for (const auto& t : valid["tiles"]) {
    out.tiles.push_back(TileEntry{t["stat_id"].get<std::string>(), t["row"].get<std::int64_t>(),
                                  t["col"].get<std::int64_t>()});
  }
  // Set here whatever the JSON says, so a parsed template does not count as built in even if it
  // bears a built-in name.
  out.is_builtin = false;
  return out;
}

// Filled during static initialisation, so static initialisers in other source files must not rely
// on these values or on the getters below.
const ordered_json DEFAULT_ROWS = build_default_rows();
const ordered_json DEFAULT_POPUP_TEMPLATES = build_default_popup_templates();
const ordered_json DEFAULT_MULTI_TEMPLATES = build_default_multi_templates();

// Returns a copy, as do the two getters below, so a caller can edit the result without touching
// the shared defaults.
ordered_json get_default_rows() {
  return DEFAULT_ROWS;
}
ordered_json get_default_popup_templates() {
  return DEFAULT_POPUP_TEMPLATES;
}
ordered_json get_default_multi_templates() {
  return DEFAULT_MULTI_TEMPLATES;
}

}  // namespace velmarn

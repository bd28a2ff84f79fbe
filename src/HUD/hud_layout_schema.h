#pragma once

// What a HUD player panel shows and what a click on a value opens. Plain data
// and pure functions: the stores validate with it before every write, the HUD
// and its editors read and build it, and the built-in defaults here are the one
// source for the seeded rows, the editors' "restore defaults" and the panel's
// fallback layout.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace velmarn {

using ordered_json = nlohmann::ordered_json;

// What a click on a statistic opens; the text is what the JSON holds.
enum class PopupType { SINGLE, MULTI, DIMENSIONAL, TILE };
// When a row is shown, by the street the HUD detects.
enum class RowVisibility { ALWAYS, PREFLOP, FLOP, TURN, RIVER };

std::string_view to_string(PopupType type);
std::string_view to_string(RowVisibility visibility);
std::optional<PopupType> popup_type_from_string(std::string_view text);
std::optional<RowVisibility> row_visibility_from_string(std::string_view text);

inline constexpr int TILE_MIN_COLUMNS = 1;
inline constexpr int TILE_MAX_COLUMNS = 8;

inline constexpr std::string_view BUILTIN_TEMPLATE_PREFLOP = "Preflop";
inline constexpr std::string_view BUILTIN_TEMPLATE_POSTFLOP = "Postflop";
inline constexpr std::string_view BUILTIN_MULTI_3BET_DEFENSE = "3-Bet defense";
inline constexpr std::string_view BUILTIN_MULTI_CBET_DEFENSE = "Cbet defense flop";

struct StatEntry {
  std::string label;
  std::string stat_id;
  std::string popup = "single";
  ordered_json popup_config = ordered_json::object();

  // {"label", "stat_id", "popup"} and "popup_config" only when not empty.
  ordered_json to_dict() const;
};

struct LayoutRow {
  std::string label;
  std::string visibility = "always";
  std::vector<StatEntry> stats;

  ordered_json to_dict() const;
};

struct TileEntry {
  std::string stat_id;
  std::int64_t row = 0;
  std::int64_t col = 0;

  ordered_json to_dict() const;
};

struct PopupTemplate {
  std::string template_name;
  int columns = 4;
  std::vector<TileEntry> tiles;
  bool is_builtin = false;

  // {"template_name", "columns", "tiles"}; the built-in flag is not part of it.
  ordered_json to_dict() const;
};

struct MultiTemplate {
  std::string template_name;
  std::vector<std::string> stat_ids;
  bool is_builtin = false;

  // {"template_name", "stat_ids"}; the built-in flag is not part of it.
  ordered_json to_dict() const;
};

// The validators raise ValueError with the message the editors show as is.
// The input is never modified; the result is built from new objects.
ordered_json validate_layout(const ordered_json& rows);
ordered_json validate_popup_template(const ordered_json& tmpl);
ordered_json validate_multi_template(const ordered_json& tmpl);

std::vector<LayoutRow> parse_rows(const ordered_json& rows);
PopupTemplate parse_popup_template(const ordered_json& tmpl);

// Built-in defaults, in their dictionary forms.
extern const ordered_json DEFAULT_ROWS;
extern const ordered_json DEFAULT_POPUP_TEMPLATES;
extern const ordered_json DEFAULT_MULTI_TEMPLATES;

// Copies, so a caller may edit what it gets without touching the constants.
ordered_json get_default_rows();
ordered_json get_default_popup_templates();
ordered_json get_default_multi_templates();

// A JSON value as text for labels and names: a string as it stands, null as
// empty text, anything else in its JSON notation.
std::string json_to_text(const ordered_json& value);

// Trims ASCII and Unicode white space from both ends (as the editors do).
std::string trim_text(std::string_view text);

}  // namespace velmarn

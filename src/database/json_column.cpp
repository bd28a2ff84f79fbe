/*
 * Turns JSON documents into text and back, reporting malformed text as an empty result, and
 * restores a chosen key order after a read. The two layout functions apply with_key_order to the
 * elements of an array; input of another shape comes back unchanged.
 */
#include "database/json_column.h"

namespace velmarn {

// An indent of -1 gives compact text; invalid UTF-8 is replaced with U+FFFD, where the default
// handler would throw.
std::string to_json_text(const nlohmann::ordered_json& value) {
  return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::optional<nlohmann::ordered_json> parse_json_document(std::string_view text) {
  auto value = nlohmann::ordered_json::parse(text, nullptr, false);
  if (value.is_discarded()) return std::nullopt;
  // Only one level is unwrapped: a string holding {"a":1} gives that object, while a string
  // holding plain words fails the second parse and gives nullopt.
  if (value.is_string()) {
    auto inner = nlohmann::ordered_json::parse(value.get_ref<const std::string&>(), nullptr, false);
    if (inner.is_discarded()) return std::nullopt;
    return inner;
  }
  return value;
}

// ordered_json keeps insertion order, so the named keys are copied first: keys col, x, stat_id
// with the order stat_id, row, col come out as stat_id, col, x. The absent row is not added.
nlohmann::ordered_json with_key_order(const nlohmann::ordered_json& object,
                                      std::initializer_list<const char*> order) {
  if (!object.is_object()) return object;
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  for (const char* key : order) {
    if (auto it = object.find(key); it != object.end()) out[key] = *it;
  }
  for (const auto& [key, value] : object.items()) {
    if (!out.contains(key)) out[key] = value;
  }
  return out;
}

nlohmann::ordered_json layout_in_key_order(const nlohmann::ordered_json& rows) {
  if (!rows.is_array()) return rows;
  nlohmann::ordered_json out = nlohmann::ordered_json::array();
  for (const auto& row : rows) {
    auto r = with_key_order(row, {"label", "visibility", "stats"});
    if (r.is_object() && r.contains("stats") && r["stats"].is_array()) {
      for (auto& stat : r["stats"])
        stat = with_key_order(stat, {"label", "stat_id", "popup", "popup_config"});
    }
    out.push_back(std::move(r));
  }
  return out;
}

nlohmann::ordered_json tiles_in_key_order(const nlohmann::ordered_json& tiles) {
  if (!tiles.is_array()) return tiles;
  nlohmann::ordered_json out = nlohmann::ordered_json::array();
  for (const auto& tile : tiles) out.push_back(with_key_order(tile, {"stat_id", "row", "col"}));
  return out;
}

}  // namespace velmarn

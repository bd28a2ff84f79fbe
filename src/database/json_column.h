#pragma once

// JSON documents in JSONB columns: written as text with non-ASCII characters
// unescaped (cast to jsonb by the statement), read back from the column's text.

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace velmarn {

std::string to_json_text(const nlohmann::ordered_json& value);

// Parses a document read from the database. A document that was stored as a
// JSON string holding JSON text (older rows) is parsed once more. nullopt when
// it cannot be parsed.
std::optional<nlohmann::ordered_json> parse_json_document(std::string_view text);

// JSONB keeps keys in its own order: these put the documents of the layout
// model and of populations back in their dictionary forms' key order (keys
// not named there follow in the order read).
nlohmann::ordered_json with_key_order(const nlohmann::ordered_json& object,
                                      std::initializer_list<const char*> order);
nlohmann::ordered_json layout_in_key_order(const nlohmann::ordered_json& rows);
nlohmann::ordered_json tiles_in_key_order(const nlohmann::ordered_json& tiles);

}  // namespace velmarn

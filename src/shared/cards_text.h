#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "config/keyed_table.h"

// Card texts as the windows show them: high card first, suits in colour.
namespace velmarn {

// A rank's strength is its place here, 0 for the Ace.
inline constexpr std::string_view RANK_ORDER = "AKQJT98765432";

inline constexpr KeyedTable<std::string_view, 4> SUIT_COLORS = {{{
    {"s", "#000000"},
    {"d", "#1f5fd8"},
    {"h", "#d11f1f"},
    {"c", "#1f9d1f"},
}}};
inline constexpr std::string_view DEFAULT_SUIT_COLOR = "#000000";

// The cards of a text: blank-separated parts ("Ah Kd"), else a run of pairs
// ("AhKd"), else the trimmed text as one card. The list form trims its
// elements and drops empty ones.
std::vector<std::string> parse_cards(std::string_view text);
std::vector<std::string> parse_cards(const std::vector<std::string>& cards);

// A new list, high card first (stable); a card whose rank is unknown, or an
// empty card, counts as an Ace.
std::vector<std::string> sort_cards_desc(std::vector<std::string> cards);

// Parsed, sorted, joined: "9s Js" -> "Js 9s"; no cards give "".
std::string ordered_cards_string(std::string_view text, std::string_view separator = " ");
std::string ordered_cards_string(const std::vector<std::string>& cards,
                                 std::string_view separator = " ");

// The card in a span of its suit's colour; a text shorter than two characters
// comes back escaped only.
std::string card_to_html(std::string_view card);
std::string cards_to_html(std::string_view text, std::string_view separator = " ");
std::string cards_to_html(const std::vector<std::string>& cards, std::string_view separator = " ");

// & < > " ' as HTML entities.
std::string html_escape(std::string_view text);

}  // namespace velmarn

/*
 * Turns a parsed hand into ordered JSON for comparison with stored records. hand_to_json builds
 * the top level and hands streets, action lists, showdowns and the summary to the helpers above
 * it. Keys appear in the order they are assigned, so moving an assignment changes the text of
 * rewritten records. A part the hand does not have becomes null, while an empty list stays an
 * empty array, so the two can be told apart.
 */
#include "parsing/hand_json.h"

namespace velmarn::testing {

using nlohmann::ordered_json;

namespace {

ordered_json actions(const std::vector<ActionEntry>& list) {
  // Starting from an explicit array makes an empty list print as [] and not as null.
  ordered_json out = ordered_json::array();
  for (const auto& a : list)
    out.push_back({{"player", a.player},
                   {"action", a.action},
                   {"amount", a.amount},
                   {"is_allin", a.is_allin}});
  return out;
}

// Keeps the map's own order, so the order in which the parser inserted players is part of the
// record. An empty map gives {}.
template <class V>
ordered_json map_json(const OrderedMap<std::string, V>& m) {
  ordered_json out = ordered_json::object();
  for (const auto& [k, v] : m) out[k] = v;
  return out;
}

ordered_json flop(const std::optional<FlopInfo>& f) {
  // A street that was not dealt gives null; a street without betting gives an object with an empty
  // actions array.
  if (!f) return nullptr;
  return {{"cards", f->cards}, {"actions", actions(f->actions)}};
}

// Serves turn and river, whose types both have a single card and a list of actions.
template <class Info>
ordered_json card_street(const std::optional<Info>& s) {
  if (!s) return nullptr;
  return {{"card", s->card}, {"actions", actions(s->actions)}};
}

ordered_json showdown(const std::vector<ShowdownInfo>& list) {
  ordered_json out = ordered_json::array();
  for (const auto& s : list)
    out.push_back(
        {{"player", s.player}, {"cards", s.cards}, {"hand_description", s.hand_description}});
  return out;
}

ordered_json summary(const HandHistoryInfo& hand) {
  // Reads the shared fields through the base type, whichever platform the hand came from; a hand
  // without a summary gives null.
  const SummaryInfo* s = hand.summary();
  if (!s) return nullptr;
  ordered_json out;
  // Records which summary type the parser created, so a change of type shows up even when all
  // shared fields agree.
  out["type"] = hand.coinpoker_summary() ? "CoinPokerSummaryInfo" : "SummaryInfo";
  out["total_pot"] = s->total_pot;
  out["rake"] = s->rake;
  out["board"] = s->board;
  out["main_pot"] = s->main_pot;
  out["side_pots"] = map_json(s->side_pots);
  ordered_json winners = ordered_json::array();
  for (const auto& w : s->winners)
    winners.push_back({{"player", w.player}, {"amount", w.amount}, {"hand", w.hand}});
  out["winners"] = winners;
  ordered_json losers = ordered_json::array();
  for (const auto& l : s->losers) losers.push_back({{"player", l.player}, {"hand", l.hand}});
  out["losers"] = losers;
  // These keys exist only for this summary type and are left out otherwise, not written as null.
  if (const auto* cp = hand.coinpoker_summary()) {
    out["run_count"] = cp->run_count;
    out["first_board"] = cp->first_board;
    out["second_board"] = cp->second_board;
    out["game_ended"] = cp->game_ended;
  }
  return out;
}

}  // namespace

ordered_json hand_to_json(const HandHistoryInfo& hand) {
  const HeaderInfo& h = hand.header;
  ordered_json out;
  out["header"] = {{"hand_id", h.hand_id},
                   {"game_type", h.game_type},
                   {"button_blind", h.button_blind},
                   {"ante", h.ante},
                   {"table_name", h.table_name},
                   {"max_players", h.max_players},
                   {"button_seat", h.button_seat},
                   {"timestamp", h.timestamp},
                   {"player_stacks", map_json(h.player_stacks)},
                   {"player_seats", map_json(h.player_seats)}};
  ordered_json hole = ordered_json::object();
  for (const auto& [player, cards] : hand.preflop_actions.hole_cards) hole[player] = cards;
  out["preflop_actions"] = {{"hole_cards", hole},
                            {"antes", actions(hand.preflop_actions.antes)},
                            {"blinds", actions(hand.preflop_actions.blinds)},
                            {"actions", actions(hand.preflop_actions.actions)}};
  out["flop_info"] = flop(hand.flop_info);
  out["turn_info"] = card_street(hand.turn_info);
  out["river_info"] = card_street(hand.river_info);
  out["showdown_info"] = showdown(hand.showdown_info);
  out["summary_info"] = summary(hand);
  out["player_positions"] = map_json(hand.player_positions);
  // The hand's own count, stored apart from the one in the summary, so a record shows if the two
  // disagree.
  out["run_count"] = hand.run_count;
  out["second_flop_info"] = flop(hand.second_flop_info);
  out["second_turn_info"] = card_street(hand.second_turn_info);
  out["second_river_info"] = card_street(hand.second_river_info);
  out["second_showdown_info"] = showdown(hand.second_showdown_info);
  return out;
}

}  // namespace velmarn::testing

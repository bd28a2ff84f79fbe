/*
 * Converts the custom filter between its JSON document and plain structs. Reading is tolerant:
 * small helpers look up a key and fall back when it is missing or of the wrong type, and the
 * from_json functions are built on them from the card properties up to the whole document. Writing
 * goes the other way and fills absent parts with defaults, so a written document has its full set
 * of top-level keys. Action cards are the exception to the struct mapping, as they carry their
 * stored object along. The tables of hand values and board sections supply the texts and keys that
 * documents use.
 */
#include "GUI/dialogs/_custom_filter_document.h"

#include <algorithm>
#include <cmath>

#include <QUuid>

#include "database/json_column.h"

namespace velmarn {

using ordered_json = nlohmann::ordered_json;

namespace {

// A value that is no object counts as having no keys, so callers can pass whatever a document
// holds. The pointer refers into the object and is good only while that object lives and gets no
// new keys.
const ordered_json* find_key(const ordered_json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  const auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

// Takes the result of find_key directly: null, a value of another type and {} all count as absent.
bool non_empty_object(const ordered_json* value) {
  return value && value->is_object() && !value->empty();
}

int int_or(const ordered_json& object, std::string_view key, int fallback) {
  const ordered_json* value = find_key(object, key);
  if (!value) return fallback;
  if (value->is_number_integer()) {
    const auto v = value->get<long long>();
    // Clamped before narrowing, so a stored 5000000000 reads as 2147483647 and does not wrap.
    return static_cast<int>(std::clamp<long long>(v, INT32_MIN, INT32_MAX));
  }
  if (value->is_number_float()) {
    const double v = value->get<double>();
    // NaN and infinity have no integer value, and casting them would be undefined, so they take
    // the fallback.
    if (!std::isfinite(v)) return fallback;
    // Fractions are cut towards zero: 2.9 reads as 2 and -2.9 as -2.
    return static_cast<int>(std::clamp(std::trunc(v), double(INT32_MIN), double(INT32_MAX)));
  }
  return fallback;
}

std::string text_or(const ordered_json& object, std::string_view key, std::string_view fallback) {
  const ordered_json* value = find_key(object, key);
  // Only a missing or non-text value takes the fallback; a stored empty text is kept as empty.
  if (!value || !value->is_string()) return std::string(fallback);
  return value->get<std::string>();
}

std::vector<std::string> texts_of(const ordered_json& object, std::string_view key) {
  std::vector<std::string> out;
  const ordered_json* value = find_key(object, key);
  if (!value || !value->is_array()) return out;
  for (const auto& item : *value) {
    // Items that are not texts are dropped one by one; the rest keep their order and any
    // duplicates.
    if (item.is_string()) out.push_back(item.get<std::string>());
  }
  return out;
}

ordered_json text_array(const std::vector<std::string>& texts) {
  // Started as an array so that an empty list is written as [] and not as null.
  ordered_json out = ordered_json::array();
  for (const auto& t : texts) out.push_back(t);
  return out;
}

}  // namespace

std::optional<std::size_t> street_index(std::string_view street) {
  for (std::size_t i = 0; i < STREET_KEYS.size(); ++i) {
    // The match is exact and case-sensitive: "flop" gives 1, while the display name "Flop" gives
    // none.
    if (STREET_KEYS[i] == street) return i;
  }
  return std::nullopt;
}

std::string card_actor(std::string_view caption) {
  return caption.starts_with("Hero") ? "Hero" : "Villain";
}

std::string card_type(std::string_view caption) {
  const auto blank = caption.find(' ');
  // "Hero Raises" gives "Raises". Only the first blank splits, so further words stay in the type.
  return std::string(blank == std::string_view::npos ? caption : caption.substr(blank + 1));
}

std::string new_card_id() {
  return QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
}

std::string json_text_or_empty(const ordered_json& object, std::string_view key) {
  const ordered_json* value = find_key(object, key);
  if (!value || value->is_null()) return {};
  if (value->is_string()) return value->get<std::string>();
  // A name stored as the number 12 reads as the text "12".
  return value->dump();
}

// ---- Card properties -------------------------------------------------------

ordered_json FilterCardProperties::to_json() const {
  // The order of these assignments is the written key order. FilterActionCard::from_stored repeats
  // it as a list, and convert_older_form takes its keys from this object, so a new property has to
  // be added here, in from_json and in that list.
  ordered_json out = ordered_json::object();
  out["positions"] = text_array(positions);
  out["postflop_position"] = postflop_position;
  out["action_on_street"] = text_array(action_on_street);
  out["eff_stack_min"] = eff_stack_min;
  out["eff_stack_max"] = eff_stack_max;
  out["allin"] = allin;
  out["limp"] = limp;
  out["init_pot_min"] = init_pot_min;
  out["init_pot_max"] = init_pot_max;
  out["init_player_min"] = init_player_min;
  out["init_player_max"] = init_player_max;
  return out;
}

FilterCardProperties FilterCardProperties::from_json(const ordered_json& object) {
  // A default-constructed object supplies the fallbacks, which keeps the creation values in one
  // place, the struct. The two lists need none, since a missing list reads as empty.
  const FilterCardProperties d;
  FilterCardProperties p;
  p.positions = texts_of(object, "positions");
  p.postflop_position = text_or(object, "postflop_position", d.postflop_position);
  p.action_on_street = texts_of(object, "action_on_street");
  p.eff_stack_min = int_or(object, "eff_stack_min", d.eff_stack_min);
  p.eff_stack_max = int_or(object, "eff_stack_max", d.eff_stack_max);
  p.allin = text_or(object, "allin", d.allin);
  p.limp = text_or(object, "limp", d.limp);
  p.init_pot_min = int_or(object, "init_pot_min", d.init_pot_min);
  p.init_pot_max = int_or(object, "init_pot_max", d.init_pot_max);
  p.init_player_min = int_or(object, "init_player_min", d.init_player_min);
  p.init_player_max = int_or(object, "init_player_max", d.init_player_max);
  return p;
}

// ---- Cards -------------------------------------------------------------------

FilterActionCard FilterActionCard::create(std::string_view street, std::string_view caption) {
  FilterActionCard card;
  card.m_id = new_card_id();
  card.m_data = ordered_json::object();
  // The id is held twice, in m_id for quick access and in the object that gets written; the two
  // must stay equal.
  card.m_data["id"] = card.m_id;
  card.m_data["street"] = std::string(street);
  card.m_data["action"] = std::string(caption);
  card.m_data["actor"] = card_actor(caption);
  card.m_data["type"] = card_type(caption);
  card.m_data["properties"] = FilterCardProperties().to_json();
  return card;
}

FilterActionCard FilterActionCard::from_stored(const ordered_json& stored, std::string_view street) {
  FilterActionCard card;
  // The store's JSONB keeps keys in an order of its own: back to the
  // written order, unknown keys after the known ones.
  card.m_data = stored.is_object()
                    ? with_key_order(stored, {"id", "street", "action", "actor", "type", "properties"})
                    : ordered_json::object();
  // A properties value that is not an object stays as stored; properties() then reads it as
  // creation values throughout.
  if (auto it = card.m_data.find("properties"); it != card.m_data.end() && it->is_object()) {
    *it = with_key_order(*it, {"positions", "postflop_position", "action_on_street",
                               "eff_stack_min", "eff_stack_max", "allin", "limp", "init_pot_min",
                               "init_pot_max", "init_player_min", "init_player_max"});
  }
  const ordered_json* id = find_key(card.m_data, "id");
  // Both copies of the id must end up the same, so a usable stored id is copied to m_id, and a new
  // one is written back into the object.
  if (id && id->is_string() && !id->get<std::string>().empty()) {
    card.m_id = id->get<std::string>();
  } else {
    card.m_id = new_card_id();
    card.m_data["id"] = card.m_id;
  }
  // The array a card sits in decides its street, whatever the card itself says: a card marked
  // "turn" found in the "flop" array becomes a flop card.
  card.m_data["street"] = std::string(street);
  return card;
}

std::string FilterActionCard::street() const { return text_or(m_data, "street", ""); }

std::string FilterActionCard::label() const { return text_or(m_data, "action", "Unknown"); }

std::optional<std::string> FilterActionCard::actor() const {
  const ordered_json* v = find_key(m_data, "actor");
  if (!v || !v->is_string()) return std::nullopt;
  return v->get<std::string>();
}

std::optional<std::string> FilterActionCard::type() const {
  const ordered_json* v = find_key(m_data, "type");
  if (!v || !v->is_string()) return std::nullopt;
  return v->get<std::string>();
}

FilterCardProperties FilterActionCard::properties() const {
  const ordered_json* p = find_key(m_data, "properties");
  // Built afresh from the stored object at each call. Defaults filled in here do not reach the
  // stored card until set_properties is called.
  return FilterCardProperties::from_json(p ? *p : ordered_json::object());
}

void FilterActionCard::set_properties(const FilterCardProperties& properties) {
  // The whole object is replaced, so keys of its own that a stored card had inside properties are
  // gone after an edit; those beside properties remain.
  m_data["properties"] = properties.to_json();
}

// ---- Default ranges ----------------------------------------------------------

ordered_json DefaultRanges::to_json() const {
  ordered_json out = ordered_json::object();
  out["eff_stack_min"] = eff_stack_min;
  out["eff_stack_max"] = eff_stack_max;
  out["init_pot_min"] = init_pot_min;
  out["init_pot_max"] = init_pot_max;
  out["init_player_min"] = init_player_min;
  out["init_player_max"] = init_player_max;
  return out;
}

DefaultRanges DefaultRanges::from_json(const ordered_json& object) {
  DefaultRanges r;
  r.eff_stack_min = int_or(object, "eff_stack_min", 0);
  r.eff_stack_max = int_or(object, "eff_stack_max", EFF_STACK_LIMIT);
  r.init_pot_min = int_or(object, "init_pot_min", 0);
  r.init_pot_max = int_or(object, "init_pot_max", INIT_POT_LIMIT);
  r.init_player_min = int_or(object, "init_player_min", INIT_PLAYERS_LOW);
  // Differs from the struct's own default of 6: an object that lacks this key reads as 10, while a
  // fresh DefaultRanges writes 6.
  r.init_player_max = int_or(object, "init_player_max", CARD_INIT_PLAYER_MAX);
  return r;
}

// ---- Hand strength -----------------------------------------------------------

const std::vector<HandValueCategory>& hand_value_categories() {
  // Built once, at the first call. Category and caption together spell the stored entries, such as
  // "Pair.Overpair", so changing a text here leaves saved documents with the old spelling; reading
  // them does not check entries against this table.
  static const std::vector<HandValueCategory> CATEGORIES = {
      {"Air",
       {"Qualsiasi cosa eccetto pair+", "Senza overcards", "Con una overcard", "Con due overcards",
        "Asso alto", "K alto", "Q alto", "J alto o inferiore"}},
      {"Pair",
       {"Top pair", "Middle pair", "Low pair", "Pocket middle pair", "Pocket low pair", "Overpair",
        "Top pair top kicker", "Top pair second kicker", "Top pair third kicker",
        "Middle pair top kicker"}},
      {"Draw",
       {"Flush draw", "Asso alto flush draw", "Straight draw", "Gutshot", "Combo draw con pair",
        "Combo draw senza pair", "Backdoor flush draw"}},
      {"Nuts", {"Nuts", "Second nuts", "Third nuts", "Nut draw", "Near nut draw"}},
  };
  return CATEGORIES;
}

ordered_json HandValueState::to_json() const {
  ordered_json out = ordered_json::object();
  out["active_tab"] = active_tab;
  out["selected"] = text_array(selected);
  // A state read from a document without by_street is written without it again, while a fresh
  // state writes three empty lists.
  if (by_street) {
    ordered_json streets = ordered_json::object();
    for (std::size_t i = 0; i < HAND_STRENGTH_TABS.size(); ++i) {
      streets[std::string(HAND_STRENGTH_TABS[i])] = text_array((*by_street)[i]);
    }
    out["by_street"] = std::move(streets);
  }
  return out;
}

HandValueState HandValueState::from_json(const ordered_json& object) {
  HandValueState s;
  s.active_tab = text_or(object, "active_tab", "flop");
  s.selected = texts_of(object, "selected");
  // A default-constructed state already holds three empty lists. Without the reset, a document
  // that lacks by_street would look like one with nothing ticked on any street, and the rule for
  // older entries could not apply.
  s.by_street.reset();
  if (const ordered_json* streets = find_key(object, "by_street"); streets && streets->is_object()) {
    s.by_street.emplace();
    for (std::size_t i = 0; i < HAND_STRENGTH_TABS.size(); ++i) {
      (*s.by_street)[i] = texts_of(*streets, HAND_STRENGTH_TABS[i]);
    }
  }
  return s;
}

const std::array<std::vector<BoardSection>, 3>& board_sections() {
  using K = BoardSectionKind;
  // Keys and captions here are also what the document stores. Keys are unique only within a
  // street: high_card occurs on all three, and the suit section is "suitedness" on the flop but
  // "suitness" on turn and river. An OverCard heading is part of its stored entry too, through
  // overcard_caption, so rewording it changes the document.
  static const std::array<std::vector<BoardSection>, 3> SECTIONS = {{
      {
          {"Carta alta", "high_card", K::Ranks, {}},
          {"Seconda carta", "second_card", K::Ranks, {}},
          {"Terza carta", "third_card", K::Ranks, {}},
          {"Pairness",
           "pairness",
           K::Captions,
           {"Three on board", "Board paired above second card", "Board paired below second card"}},
          {"Suitedness",
           "suitedness",
           K::Captions,
           {"All three card of one suit", "Exactly two cards of one suit",
            "All three cards of different suits"}},
      },
      {
          {"Turn Card", "turn_is_overcard", K::OverCard, {}},
          {"", "turn_card_rank", K::Ranks, {}},
          {"Carta alta", "high_card", K::Ranks, {}},
          {"Seconda carta", "second_card", K::Ranks, {}},
          {"Pairato", "pairness", K::Captions, {"xxyz", "xxyy", "xxxy", "xxxx"}},
          {"Suitness",
           "suitness",
           K::Captions,
           {"4-flush", "Terza carta per colore", "Rainbow", "Due carte per colore"}},
          {"Straightness",
           "straightness",
           K::Captions,
           {"Straight", "Straight con 1 gap", "Almeno 2 carte con 1 gap", "Straight possibile"}},
      },
      {
          {"River Card", "river_is_overcard", K::OverCard, {}},
          {"", "river_card_rank", K::Ranks, {}},
          {"Carta alta", "high_card", K::Ranks, {}},
          {"Seconda carta", "second_card", K::Ranks, {}},
          {"Pairato",
           "pairness",
           K::Captions,
           {"xxyzw", "xxyyz", "xxxyz", "xxxyy", "xxxxx", "River paired board"}},
          {"Single pair position (xxyzw)",
           "single_pair_pos",
           K::Captions,
           {"Paired top card", "Paired second card", "Paired third card", "Paired bottom card"}},
          {"Two pair position (xxyyz)",
           "two_pair_pos",
           K::Captions,
           {"Top two paired", "Top and bottom paired", "Bottom two paired"}},
          {"Suitness",
           "suitness",
           K::Captions,
           {"5-flush", "4-flush", "Third card to flush",
            "Third card to backdoor flush (turn flush draw)"}},
          {"Straightness",
           "straightness",
           K::Captions,
           {"5-straight", "4-straight with 1 gap", "Four card in a row", "Straight possible"}},
      },
  }};
  return SECTIONS;
}

std::string overcard_caption(std::string_view heading) {
  return std::string(heading) + " is an overcard";
}

BoardTextureState BoardTextureState::fresh() {
  BoardTextureState s;
  for (std::size_t i = 0; i < 3; ++i) {
    BoardStreetState street;
    // Differs from a default-constructed state, whose streets are none: here each street is
    // present with empty lists, so BoardTexturePanel::set_state would clear its boxes instead of
    // leaving them.
    for (const auto& section : board_sections()[i]) street.emplace_back(section.key, std::vector<std::string>{});
    s.streets[i] = std::move(street);
  }
  return s;
}

ordered_json BoardTextureState::to_json() const {
  ordered_json out = ordered_json::object();
  out["active_tab"] = active_tab;
  for (std::size_t i = 0; i < 3; ++i) {
    ordered_json street = ordered_json::object();
    // The section table drives the output, so a street that is none still gets all its keys with
    // empty lists, and keys outside the table are not written. Read back, such a street is
    // therefore present with nothing ticked, no longer none. Should a key occur twice in the
    // state, the later list wins.
    for (const auto& section : board_sections()[i]) {
      std::vector<std::string> entries;
      if (streets[i]) {
        for (const auto& [key, values] : *streets[i]) {
          if (key == section.key) entries = values;
        }
      }
      street[std::string(section.key)] = text_array(entries);
    }
    out[std::string(HAND_STRENGTH_TABS[i])] = std::move(street);
  }
  return out;
}

BoardTextureState BoardTextureState::from_json(const ordered_json& object) {
  BoardTextureState s;
  s.active_tab = text_or(object, "active_tab", "flop");
  for (std::size_t i = 0; i < 3; ++i) {
    const ordered_json* street = find_key(object, HAND_STRENGTH_TABS[i]);
    // Skipping leaves the street at none, which tells the panel to keep its boxes; an object with
    // at least one key is taken as a full statement about the street.
    if (!non_empty_object(street)) continue;
    BoardStreetState state;
    for (const auto& section : board_sections()[i]) {
      // A section missing from a street that is present reads as an empty list, so its boxes get
      // cleared. Keys outside the table are ignored.
      state.emplace_back(section.key, texts_of(*street, section.key));
    }
    s.streets[i] = std::move(state);
  }
  return s;
}

ordered_json HandStrengthState::to_json() const {
  ordered_json out = ordered_json::object();
  // Anything but the exact text "Villain" becomes "Hero", here and in from_json, so the document
  // holds just these two.
  out["actor"] = actor == "Villain" ? "Villain" : "Hero";
  // The Logic panel's grouping is shown only; the written object is fixed.
  out["logic"] = {{"operator", "and"}, {"items", ordered_json::array()}};
  out["hand_value"] = (hand_value ? *hand_value : HandValueState()).to_json();
  BoardTextureState b = board ? *board : BoardTextureState::fresh();
  out["board"] = b.to_json();
  return out;
}

HandStrengthState HandStrengthState::from_json(const ordered_json& object) {
  HandStrengthState s;
  s.actor = text_or(object, "actor", "Hero") == "Villain" ? "Villain" : "Hero";
  // An empty object leaves the member at none, which differs from a default HandValueState: none
  // leaves the panel alone, the default stands for nothing ticked.
  if (const ordered_json* hv = find_key(object, "hand_value"); non_empty_object(hv)) {
    s.hand_value = HandValueState::from_json(*hv);
  }
  if (const ordered_json* board = find_key(object, "board"); non_empty_object(board)) {
    s.board = BoardTextureState::from_json(*board);
  }
  if (const ordered_json* logic = find_key(object, "logic"); logic) {
    if (const ordered_json* items = find_key(*logic, "items"); items && items->is_array()) {
      s.logic_items = *items;
    }
  }
  return s;
}

// ---- The document ------------------------------------------------------------

ordered_json CustomFilterState::to_json() const {
  ordered_json out = ordered_json::object();
  out["version"] = FILTER_DOCUMENT_VERSION;
  out["filter_name"] = filter_name;
  ordered_json streets = ordered_json::object();
  for (std::size_t i = 0; i < STREET_KEYS.size(); ++i) {
    ordered_json cards = ordered_json::array();
    // The stored object is written as it is, without going through properties(), so missing
    // property keys stay missing.
    for (const auto& card : actions[i]) cards.push_back(card.json());
    streets[std::string(STREET_KEYS[i])] = std::move(cards);
  }
  out["actions"] = std::move(streets);
  out["hand_strength"] = (hand_strength ? *hand_strength : HandStrengthState()).to_json();
  out["default_properties"] = (default_properties ? *default_properties : DefaultRanges()).to_json();
  return out;
}

namespace {

// The older flat form: one card per selected_actions entry, each with its
// own copy of the document's top-level properties.
void convert_older_form(const ordered_json& document, CustomFilterState& state) {
  // Without a selected_actions array the state simply keeps its four empty card lists.
  const ordered_json* selected = find_key(document, "selected_actions");
  if (!selected || !selected->is_array()) return;
  const FilterCardProperties creation;
  // Used for its keys as well as its values: it names the properties to look for at the top level
  // and supplies those the document lacks.
  const ordered_json creation_json = creation.to_json();
  ordered_json properties = ordered_json::object();
  for (const auto& [key, value] : creation_json.items()) {
    // Starts empty on a converted card even when the document has a top-level value under this
    // key.
    if (key == "action_on_street") {
      properties[key] = ordered_json::array();
      continue;
    }
    const ordered_json* stored = find_key(document, key);
    // Copied with no check of its type; a wrong one falls back when FilterActionCard::properties()
    // reads it.
    properties[key] = stored ? *stored : value;
  }
  for (const auto& entry : *selected) {
    std::string street = text_or(entry, "street", "preflop");
    // After this the street is a known key, which the dereference of street_index below relies on.
    // An entry that is no object gets all the fallbacks and becomes a preflop "Hero Raises" card.
    if (!street_index(street)) street = "preflop";
    const std::string caption = text_or(entry, "action", "Hero Raises");
    FilterActionCard card = FilterActionCard::create(street, caption);
    // json() gives read-only access, so a copy is edited and turned back into a card. from_stored
    // finds the id made by create and keeps it.
    ordered_json data = card.json();
    data["properties"] = properties;
    state.actions[*street_index(street)].push_back(FilterActionCard::from_stored(data, street));
  }
}

}  // namespace

CustomFilterState CustomFilterState::from_json(const ordered_json& document) {
  CustomFilterState state;
  state.filter_name = json_text_or_empty(document, "filter_name");
  const ordered_json* version = find_key(document, "version");
  // The number 2 only: the text "2" is the older form.
  const bool current =
      version && version->is_number() && version->get<double>() == FILTER_DOCUMENT_VERSION;
  // Compared as a double, so 2.0 counts as well. Once the version matches, missing or ill-typed
  // actions give no cards; the older form is not tried.
  if (current) {
    if (const ordered_json* actions = find_key(document, "actions"); actions && actions->is_object()) {
      // Streets are looked up by their known keys, so other keys under actions are ignored. A
      // street that is missing or no array stays empty without affecting the others.
      for (std::size_t i = 0; i < STREET_KEYS.size(); ++i) {
        const ordered_json* cards = find_key(*actions, STREET_KEYS[i]);
        if (!cards || !cards->is_array()) continue;
        for (const auto& card : *cards) {
          // Unlike the older form, an item that is no object is left out and not replaced by a
          // default card.
          if (!card.is_object()) continue;
          state.actions[i].push_back(FilterActionCard::from_stored(card, STREET_KEYS[i]));
        }
      }
    }
  } else {
    convert_older_form(document, state);
  }
  // This part and the default ranges are read the same way for both forms.
  if (const ordered_json* hs = find_key(document, "hand_strength"); non_empty_object(hs)) {
    state.hand_strength = HandStrengthState::from_json(*hs);
  }
  if (const ordered_json* dp = find_key(document, "default_properties"); non_empty_object(dp)) {
    state.default_properties = DefaultRanges::from_json(*dp);
  }
  return state;
}

std::vector<FilterActionCard> CustomFilterState::all_cards() const {
  std::vector<FilterActionCard> out;
  // These are copies in STREET_KEYS order, preflop first; changing one does not change the state's
  // own card.
  for (const auto& street : actions) out.insert(out.end(), street.begin(), street.end());
  return out;
}

}  // namespace velmarn

/*
 * Builds the two format descriptions and picks one for a given text. The constructor turns the
 * flags into a refund regex, a board regex and a table of section markers; from then on the object
 * is read-only and handed out by reference. extract_refund() branches on the same flag as the
 * constructor, so pattern and group order have to change together.
 */
#include "parsing/platform_config.h"

#include <re2/re2.h>

#include "parsing/text_util.h"

namespace velmarn {

namespace {

std::unique_ptr<re2::RE2> compile(const std::string& pattern) {
  re2::RE2::Options options;
  options.set_log_errors(false);
  auto re = std::make_unique<re2::RE2>(pattern, options);
  // The global instances below are constructed during static initialization, where an exception
  // that escapes ends in std::terminate.
  if (!re->ok()) throw std::logic_error("bad built-in pattern: " + pattern + ": " + re->error());
  return re;
}

}  // namespace

UnsupportedGameError::UnsupportedGameError(const std::string& hand_id)
    : std::runtime_error("Hand " + hand_id + ": tipo di gioco non supportato (solo 6+ Hold'em)"),
      m_hand_id(hand_id) {}

PlatformConfig::PlatformConfig(std::string name_, std::string currency_symbol_,
                               std::string blind_action_, std::string ante_keyword_,
                               std::string showdown_marker_, bool supports_run_twice_,
                               bool allin_standalone_, bool board_with_spaces_,
                               std::vector<std::string> hand_id_prefix_)
    : name(std::move(name_)),
      currency_symbol(std::move(currency_symbol_)),
      blind_action(std::move(blind_action_)),
      ante_keyword(std::move(ante_keyword_)),
      showdown_marker(std::move(showdown_marker_)),
      supports_run_twice(supports_run_twice_),
      allin_standalone(allin_standalone_),
      board_with_spaces(board_with_spaces_),
      hand_id_prefix(std::move(hand_id_prefix_)) {
  // The body reads the members, since the parameters have been moved from by now.
  const std::string amount = R"(([0-9][0-9,]*(?:\.[0-9]+)?))";
  if (allin_standalone) {
    m_refund_regex = compile("(?i)^([^:]+): RETURN (?:₮|€)" + amount);
  } else {
    // The groups come in the opposite order to the RETURN pattern: amount first, then player.
    // extract_refund() swaps them back.
    m_refund_regex = compile(R"((?i)Uncalled bet \((?:€|₮)?)" + amount + R"(\) returned to (.+)$)");
  }
  if (board_with_spaces) {
    // The lazy group leaves the padding to the \s* on both sides: "Board [ Ah Kd ]" gives "Ah Kd".
    m_board_regex = compile(R"(Board \[\s*(.+?)\s*\])");
  } else {
    m_board_regex = compile(R"(Board \[([^\]]+)\])");
  }
  const std::string sd = "*** " + showdown_marker + " ***";
  if (supports_run_twice) {
    // With two runouts, the plain marker and the FIRST one both end a section; SECOND markers are
    // not listed.
    m_section_markers = {
        {"ante_end", {"*** HOLE CARDS ***"}},
        {"preflop_end", {"*** FLOP ***", "*** FIRST FLOP ***"}},
        {"flop_end", {"*** TURN ***", "*** FIRST TURN ***"}},
        {"turn_end", {"*** RIVER ***", "*** FIRST RIVER ***"}},
        {"river_end", {sd, "*** FIRST " + showdown_marker + " ***"}},
    };
  } else {
    m_section_markers = {
        {"ante_end", {"*** HOLE CARDS ***"}},
        {"preflop_end", {"*** FLOP ***"}},
        {"flop_end", {"*** TURN ***"}},
        {"turn_end", {"*** RIVER ***"}},
        {"river_end", {sd}},
    };
  }
}

// Defined here because the header only forward-declares re2::RE2, and unique_ptr needs the
// complete type to delete it.
PlatformConfig::~PlatformConfig() = default;

std::optional<Refund> PlatformConfig::extract_refund(std::string_view line) const {
  // Cheap test first: most lines are no refund.
  if (allin_standalone) {
    if (!contains_nocase(line, "RETURN")) return std::nullopt;
  } else if (find_char(line, '(') == std::string_view::npos ||
             !contains_nocase(line, "Uncalled bet")) {
    return std::nullopt;
  }
  std::string_view text = trim(line);
  re2::StringPiece input(text.data(), text.size());
  std::string_view player;
  std::string_view amount;
  re2::StringPiece g1, g2;
  if (allin_standalone) {
    if (!re2::RE2::PartialMatch(input, *m_refund_regex, &g1, &g2)) return std::nullopt;
    player = std::string_view(g1.data(), g1.size());
    amount = std::string_view(g2.data(), g2.size());
  } else {
    if (!re2::RE2::PartialMatch(input, *m_refund_regex, &g1, &g2)) return std::nullopt;
    amount = std::string_view(g1.data(), g1.size());
    player = std::string_view(g2.data(), g2.size());
  }
  // The groups are views into line, so the player is copied out. "Uncalled bet (€1,250.50)
  // returned to Ann" gives {"Ann", 1250.5}.
  return Refund{std::string(trim(player)), read_leading_amount(amount, true)};
}

const re2::RE2& PlatformConfig::board_regex() const {
  return *m_board_regex;
}

const SectionMarkers& PlatformConfig::section_markers() const {
  return m_section_markers;
}

// Initialization order across source files is unspecified, so other namespace-scope objects must
// not read these two while being initialized themselves.
const PlatformConfig POKERSTARS("pokerstars", "€", "button blind", "posts the ante", "SHOW DOWN",
                                false, false, false, {"PokerStars Hand #", "Sisal Hand #"});
const PlatformConfig COINPOKER("coinpoker", "₮", "BTB", "posts ante", "SHOWDOWN", true, true, true,
                               {"CoinPoker Hand #"});

const PlatformConfig& detect_platform(std::string_view text) {
  return find_text(text, "CoinPoker Hand") != std::string_view::npos ? COINPOKER : POKERSTARS;
}

}  // namespace velmarn

/*
 * Picks the board cards out of a whole hand text with four regular expressions, each searched over
 * the full text on its own. The leftmost match wins, so when a street has a first and a second
 * run, the one standing earlier gives the cards. A pattern without a match leaves its list empty.
 */
#include "parsing/board.h"

#include "parsing/regex_util.h"
#include "parsing/text_util.h"

namespace velmarn {

namespace {

struct BoardPatterns {
  std::unique_ptr<re2::RE2> flop =
      compile_pattern(R"(\*\*\* (?:FIRST |SECOND )?FLOP \*\*\* \[([^\]]+)\])");
  // The first bracket is matched but not captured: "*** TURN *** [Ah Kd 7c] [2s]" gives only "2s".
  std::unique_ptr<re2::RE2> turn =
      compile_pattern(R"(\*\*\* (?:FIRST |SECOND )?TURN \*\*\* \[[^\]]+\] \[([^\]]+)\])");
  std::unique_ptr<re2::RE2> river =
      compile_pattern(R"(\*\*\* (?:FIRST |SECOND )?RIVER \*\*\* \[[^\]]+\] \[([^\]]+)\])");
  std::unique_ptr<re2::RE2> all = compile_pattern(R"(Board \[([^\]]+)\])");
};

const BoardPatterns& patterns() {
  static const BoardPatterns p;  // compiled once per process; RE2 is safe to share
  return p;
}

}  // namespace

ParsedBoard BoardParser::parse() const {
  const BoardPatterns& p = patterns();
  const re2::StringPiece text = piece(m_text);
  ParsedBoard board;
  re2::StringPiece g;
  if (re2::RE2::PartialMatch(text, *p.flop, &g)) board.flop = split_words(view(g));
  if (re2::RE2::PartialMatch(text, *p.turn, &g)) board.turn = {std::string(trim(view(g)))};
  if (re2::RE2::PartialMatch(text, *p.river, &g)) board.river = {std::string(trim(view(g)))};
  if (re2::RE2::PartialMatch(text, *p.all, &g)) board.all = split_words(view(g));
  return board;
}

}  // namespace velmarn

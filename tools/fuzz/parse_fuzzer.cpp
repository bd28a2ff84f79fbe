// Fuzz target: any bytes as one hand's text, through the section split and the
// hand parser with each format setting, and the text readers beside them. A
// parse may only end in the parser's own errors; anything else (a crash, a
// sanitizer report, another exception, a hang) is a finding. On valid UTF-8
// the hand-written line matchers must also agree with their reference patterns.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "parsing/board.h"
#include "parsing/hand_parser.h"
#include "parsing/hole_cards.h"
#include "parsing/text_util.h"
#include "scan_reference.h"
#include "shared/errors.h"

namespace {

bool valid_utf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    std::size_t len = c < 0x80           ? 1
                      : (c >> 5) == 0x6  ? 2
                      : (c >> 4) == 0xE  ? 3
                      : (c >> 3) == 0x1E ? 4
                                         : 0;
    if (len == 0 || i + len > s.size()) return false;
    for (std::size_t k = 1; k < len; ++k)
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    i += len;
  }
  return true;
}

void parse_with(velmarn::HandHistoryParser& parser, std::string_view text) {
  try {
    velmarn::HandHistoryInfo info = parser.parse(text);
    // Touch what consumers read first.
    if (const auto* summary = info.summary()) {
      volatile double total = summary->total_pot;
      (void)total;
    }
  } catch (const velmarn::UnsupportedGameError&) {
  } catch (const velmarn::ValueError&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static velmarn::HandHistoryParser detecting(nullptr);
  static velmarn::HandHistoryParser pokerstars(&velmarn::POKERSTARS);
  static velmarn::HandHistoryParser coinpoker(&velmarn::COINPOKER);
  static const velmarn::testing::ScanReference reference;

  const std::string text(reinterpret_cast<const char*>(data), size);

  (void)velmarn::split_sections(text, "SHOW DOWN");
  (void)velmarn::split_sections(text, "SHOWDOWN");
  parse_with(detecting, text);
  parse_with(pokerstars, text);
  parse_with(coinpoker, text);
  (void)velmarn::HoleCardsParser(text).parse();
  (void)velmarn::BoardParser(text).parse();

  // The comparison runs every pattern on every line: keep it to one input in
  // four (by length) so the parser itself sees many more inputs per second.
  if (size % 4 == 0 && valid_utf8(text)) {
    std::string diff = reference.compare_text(text);
    for (std::string_view line : velmarn::split_lines(text)) {
      if (!diff.empty()) break;
      diff = reference.compare_line(line);
    }
    if (!diff.empty()) {
      std::fprintf(stderr, "line matcher differs from its pattern: %s\n", diff.c_str());
      std::abort();
    }
  }
  return 0;
}

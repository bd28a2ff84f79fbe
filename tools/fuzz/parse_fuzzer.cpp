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

#include "config/logging_config.h"
#include "parsing/board.h"
#include "parsing/hand_parser.h"
#include "parsing/hole_cards.h"
#include "parsing/text_util.h"
#include "scan_reference.h"
#include "shared/errors.h"

namespace {

// Well-formed UTF-8 as RE2 reads it: no overlong forms, no surrogates, nothing
// above U+10FFFF.
bool valid_utf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    std::size_t len = 0;
    std::uint32_t cp = 0;
    if (c < 0x80) {
      ++i;
      continue;
    } else if (c >= 0xC2 && c <= 0xDF) {
      len = 2;
      cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      len = 3;
      cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      len = 4;
      cp = c & 0x07;
    } else {
      return false;
    }
    if (i + len > s.size()) return false;
    for (std::size_t k = 1; k < len; ++k) {
      const unsigned char d = static_cast<unsigned char>(s[i + k]);
      if ((d & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (d & 0x3F);
    }
    if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
        (cp >= 0xD800 && cp <= 0xDFFF))
      return false;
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

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The board reconciliation warns on most mutated hands: keep the output readable.
  velmarn::get_logger("HandHistoryParser")->set_level(spdlog::level::off);
  return 0;
}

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

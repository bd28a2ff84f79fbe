#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "parsing/platform_config.h"

namespace velmarn {

struct ShowdownInfo {
  std::string player;
  std::vector<std::string> cards;
  std::string hand_description;  // text in the parentheses after the cards, or empty

  bool operator==(const ShowdownInfo&) const = default;
};

class ShowdownParser {
 public:
  explicit ShowdownParser(const PlatformConfig& config = POKERSTARS);
  ~ShowdownParser();
  ShowdownParser(const ShowdownParser&) = delete;
  ShowdownParser& operator=(const ShowdownParser&) = delete;

  // One entry per player, in order of first appearance; the first entry stays.
  std::vector<ShowdownInfo> parse(std::string_view showdown_text) const;

 private:
  struct Patterns;
  const PlatformConfig* m_config;
  std::unique_ptr<Patterns> m_patterns;
};

}  // namespace velmarn

#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace velmarn::testing {

// Runs every hand-written matcher and its reference pattern on the same input
// and describes the first difference (empty text when they agree). Shared by
// the tests and the fuzz target.
class ScanReference {
 public:
  ScanReference();
  ~ScanReference();
  std::string compare_line(std::string_view line) const;  // one line, no line feed
  std::string compare_text(std::string_view text) const;  // several lines

 private:
  struct Patterns;
  std::unique_ptr<Patterns> m_patterns;
};

}  // namespace velmarn::testing

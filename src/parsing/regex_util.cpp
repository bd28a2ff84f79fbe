/*
 * Compiles pattern text into RE2 objects, raising an exception on failure, and converts a matched
 * amount group to a number.
 */
#include "parsing/regex_util.h"

#include <stdexcept>

#include "parsing/text_util.h"

namespace velmarn {

std::unique_ptr<re2::RE2> compile_pattern(const std::string& pattern, bool case_insensitive) {
  re2::RE2::Options options;
  options.set_log_errors(false);
  options.set_case_sensitive(!case_insensitive);
  auto re = std::make_unique<re2::RE2>(pattern, options);
  // RE2 reports a bad pattern through ok() instead of throwing.
  if (!re->ok()) throw std::logic_error("bad built-in pattern: " + pattern + ": " + re->error());
  return re;
}

double amount_of(const re2::StringPiece& p) {
  return read_amount_text(view(p), true);
}

}  // namespace velmarn

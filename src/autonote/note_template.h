#pragma once

// Filling a rule's note template. A stored template is data, never a format
// string: only the four fixed placeholders are replaced, a doubled brace is a
// literal brace, and anything else is refused.

#include <cstdint>
#include <string>
#include <string_view>

#include "shared/errors.h"

namespace velmarn {

// A template naming a placeholder other than the four, or with a lone brace.
class NoteTemplateError : public ValueError {
 public:
  using ValueError::ValueError;
};

struct NoteTemplateValues {
  double value = 0.0;  // written rounded to a whole number, halves to even
  std::int64_t sample = 0;
  std::string position;
  std::string rule_name;
};

// Replaces {value}, {sample}, {position} and {rule_name}; "{{" and "}}" give
// "{" and "}". Raises NoteTemplateError otherwise.
std::string fill_note_template(std::string_view template_text, const NoteTemplateValues& values);

// The value as {value} writes it: nearest whole number, an exact half to the
// even neighbour, no decimals.
std::string whole_number_text(double value);

}  // namespace velmarn

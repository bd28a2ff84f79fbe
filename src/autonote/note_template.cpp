/*
 * Builds note text in one pass from left to right, copying plain characters, halving doubled
 * braces and replacing placeholders. Inserted text is not scanned again, so braces in a position
 * or rule name come out unchanged. The first invalid brace or name throws, and the partial text is
 * lost.
 */
#include "autonote/note_template.h"

#include <cmath>

#include <fmt/format.h>

namespace velmarn {

std::string whole_number_text(double value) {
  // rint honours the current rounding mode; the default is to nearest, ties to even.
  const double rounded = std::rint(value);
  if (!std::isfinite(rounded)) return fmt::format("{}", rounded);
  // rint(-0.3) is -0.0, which would print as "-0"; it compares equal to zero and is replaced by
  // positive zero.
  return fmt::format("{:.0f}", rounded == 0.0 ? 0.0 : rounded);
}

std::string fill_note_template(std::string_view text, const NoteTemplateValues& values) {
  std::string out;
  out.reserve(text.size() + 16);
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '}') {
      if (i + 1 < text.size() && text[i + 1] == '}') {
        out += '}';
        ++i;
        continue;
      }
      throw NoteTemplateError("Template della regola '" + values.rule_name +
                              "' non valido: '}' isolata");
    }
    if (c != '{') {
      out += c;
      continue;
    }
    if (i + 1 < text.size() && text[i + 1] == '{') {
      out += '{';
      ++i;
      continue;
    }
    // The name runs to the next closing brace, so spaces inside the braces make it unknown.
    const std::size_t close = text.find('}', i + 1);
    if (close == std::string_view::npos) {
      throw NoteTemplateError("Template della regola '" + values.rule_name +
                              "' non valido: '{' non chiusa");
    }
    const std::string_view name = text.substr(i + 1, close - i - 1);
    if (name == "value") {
      out += whole_number_text(values.value);
    } else if (name == "sample") {
      out += std::to_string(values.sample);
    } else if (name == "position") {
      out += values.position;
    } else if (name == "rule_name") {
      out += values.rule_name;
    } else {
      throw NoteTemplateError("Template della regola '" + values.rule_name +
                              "' non valido: segnaposto sconosciuto '" + std::string(name) + "'");
    }
    // The loop's increment then steps past the closing brace.
    i = close;
  }
  return out;
}

}  // namespace velmarn

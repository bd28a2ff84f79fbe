#pragma once

// Bound parameters of a statement whose text is put together from fixed
// fragments: each value added gives back its numbered placeholder, so the
// text never holds a value.

#include <string>
#include <string_view>
#include <utility>

#include "database/pg_connection.h"

namespace velmarn {

// Parameters added one by one; each add returns its placeholder ("$3").
class SqlParams {
 public:
  template <class T>
  std::string add(const T& value) {
    m_params.add(value);
    return "$" + std::to_string(m_params.size());
  }
  std::string add(pg::Param param) {
    m_params.add(std::move(param));
    return "$" + std::to_string(m_params.size());
  }
  const pg::Params& params() const { return m_params; }
  std::size_t size() const { return m_params.size(); }

 private:
  pg::Params m_params;
};

// Text typed by the user, made literal inside a LIKE pattern: its "%", "_"
// and "\" match themselves (the pattern's escape character is the
// default backslash), so only the pattern's own wildcards are wild.
inline std::string escape_like(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '%' || c == '_' || c == '\\') out += '\\';
    out += c;
  }
  return out;
}

// A LIKE pattern that finds the text anywhere.
inline std::string like_contains(std::string_view text) { return "%" + escape_like(text) + "%"; }

}  // namespace velmarn

#pragma once

// Bound parameters of a statement whose text is put together from fixed
// fragments: each value added gives back its numbered placeholder, so the
// text never holds a value.

#include <string>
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

}  // namespace velmarn

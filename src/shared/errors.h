#pragma once

#include <stdexcept>
#include <string>

namespace velmarn {

// An input value that the operation cannot accept (malformed hand text, a bad
// setting, a write with invalid fields). Messages are the ones the system shows.
class ValueError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace velmarn

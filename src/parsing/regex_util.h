#pragma once

#include <memory>
#include <string>
#include <string_view>

#include <re2/re2.h>

namespace velmarn {

// Compiles a built-in pattern once; a bad pattern is a programming error.
std::unique_ptr<re2::RE2> compile_pattern(const std::string& pattern,
                                          bool case_insensitive = false);

inline re2::StringPiece piece(std::string_view s) {
  return re2::StringPiece(s.data(), s.size());
}
inline std::string_view view(const re2::StringPiece& p) {
  return std::string_view(p.data(), p.size());
}

// The amount of an amount group: "," dropped, trailing points removed.
double amount_of(const re2::StringPiece& p);

// Pattern pieces shared by the readers.
inline constexpr const char* AMOUNT = R"(([0-9][0-9,]*(?:\.[0-9]+)?))";
inline constexpr const char* BLANKS = R"([\s\x{00A0}]*)";

}  // namespace velmarn

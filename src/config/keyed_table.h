#pragma once

#include <array>
#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

namespace velmarn {

// A fixed table of (text key, value) pairs that keeps its order: the
// configuration tables are shown and iterated in the order they are written.
// Lookups are linear; the tables are a handful of rows.
template <class V, std::size_t N>
struct KeyedTable {
  std::array<std::pair<std::string_view, V>, N> entries;

  constexpr auto begin() const { return entries.begin(); }
  constexpr auto end() const { return entries.end(); }
  constexpr std::size_t size() const { return N; }

  // Pointer to the value, or nullptr when the key is absent.
  constexpr const V* find(std::string_view key) const {
    for (const auto& entry : entries) {
      if (entry.first == key) return &entry.second;
    }
    return nullptr;
  }
  constexpr bool contains(std::string_view key) const { return find(key) != nullptr; }
  const V& at(std::string_view key) const {
    if (const V* value = find(key)) return *value;
    throw std::out_of_range("unknown key: " + std::string(key));
  }
};

}  // namespace velmarn

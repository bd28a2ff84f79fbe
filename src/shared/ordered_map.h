#pragma once

#include <cstddef>
#include <initializer_list>
#include <stdexcept>
#include <unordered_map>
#include <utility>
#include <vector>

namespace velmarn {

// A map that iterates in insertion order: player maps carry meaning in their
// order (seat-line or first-appearance order). Assigning to an existing key
// keeps its place. Small maps (a table's players) are searched linearly, which
// beats hashing at that size; a hash index is built once the map grows.
template <class K, class V, class Hash = std::hash<K>>
class OrderedMap {
 public:
  using key_type = K;
  using mapped_type = V;
  using value_type = std::pair<K, V>;
  using container_type = std::vector<value_type>;
  using iterator = typename container_type::iterator;
  using const_iterator = typename container_type::const_iterator;
  using size_type = std::size_t;

  OrderedMap() = default;
  OrderedMap(std::initializer_list<value_type> items) {
    for (const auto& item : items) insert_or_assign(item.first, item.second);
  }

  // Keys must not be changed through iterators; values may.
  iterator begin() { return m_items.begin(); }
  iterator end() { return m_items.end(); }
  const_iterator begin() const { return m_items.begin(); }
  const_iterator end() const { return m_items.end(); }

  size_type size() const { return m_items.size(); }
  bool empty() const { return m_items.empty(); }
  void clear() {
    m_items.clear();
    m_index.clear();
  }
  void reserve(size_type n) { m_items.reserve(n); }

  template <class Q>
  iterator find(const Q& key) {
    auto pos = position(key);
    return pos == NPOS ? m_items.end() : m_items.begin() + static_cast<std::ptrdiff_t>(pos);
  }
  template <class Q>
  const_iterator find(const Q& key) const {
    auto pos = position(key);
    return pos == NPOS ? m_items.end() : m_items.begin() + static_cast<std::ptrdiff_t>(pos);
  }
  template <class Q>
  bool contains(const Q& key) const {
    return position(key) != NPOS;
  }
  template <class Q>
  size_type count(const Q& key) const {
    return contains(key) ? 1 : 0;
  }

  // Pointer to the value, or nullptr.
  template <class Q>
  V* get(const Q& key) {
    auto pos = position(key);
    return pos == NPOS ? nullptr : &m_items[pos].second;
  }
  template <class Q>
  const V* get(const Q& key) const {
    auto pos = position(key);
    return pos == NPOS ? nullptr : &m_items[pos].second;
  }
  // The value, or fallback when the key is absent.
  template <class Q>
  V value(const Q& key, V fallback = V{}) const {
    const V* v = get(key);
    return v ? *v : fallback;
  }

  template <class Q>
  V& at(const Q& key) {
    V* v = get(key);
    if (!v) throw std::out_of_range("OrderedMap::at: key not found");
    return *v;
  }
  template <class Q>
  const V& at(const Q& key) const {
    const V* v = get(key);
    if (!v) throw std::out_of_range("OrderedMap::at: key not found");
    return *v;
  }

  // Inserts a default value at the end when the key is new.
  V& operator[](const K& key) {
    auto pos = position(key);
    if (pos != NPOS) return m_items[pos].second;
    append(key, V{});
    return m_items.back().second;
  }

  // Replaces the value of an existing key in place, else appends.
  V& insert_or_assign(const K& key, V value) {
    auto pos = position(key);
    if (pos != NPOS) {
      m_items[pos].second = std::move(value);
      return m_items[pos].second;
    }
    append(key, std::move(value));
    return m_items.back().second;
  }

  // Appends when the key is new; returns whether it did.
  bool insert(const K& key, V value) {
    if (position(key) != NPOS) return false;
    append(key, std::move(value));
    return true;
  }

  // Removes the key, keeping the order of the rest.
  template <class Q>
  bool erase(const Q& key) {
    auto pos = position(key);
    if (pos == NPOS) return false;
    m_items.erase(m_items.begin() + static_cast<std::ptrdiff_t>(pos));
    rebuild_index();
    return true;
  }

  std::vector<K> keys() const {
    std::vector<K> out;
    out.reserve(m_items.size());
    for (const auto& item : m_items) out.push_back(item.first);
    return out;
  }

  const container_type& items() const { return m_items; }

  friend bool operator==(const OrderedMap& a, const OrderedMap& b) {
    return a.m_items == b.m_items;
  }

 private:
  static constexpr size_type NPOS = static_cast<size_type>(-1);
  static constexpr size_type INDEX_FROM = 16;

  template <class Q>
  size_type position(const Q& key) const {
    if (!m_index.empty()) {
      auto it = m_index.find(K(key));
      return it == m_index.end() ? NPOS : it->second;
    }
    for (size_type i = 0; i < m_items.size(); ++i)
      if (m_items[i].first == key) return i;
    return NPOS;
  }

  void append(const K& key, V value) {
    m_items.emplace_back(key, std::move(value));
    if (!m_index.empty())
      m_index.emplace(key, m_items.size() - 1);
    else if (m_items.size() > INDEX_FROM)
      rebuild_index();
  }

  void rebuild_index() {
    m_index.clear();
    if (m_items.size() <= INDEX_FROM) return;
    m_index.reserve(m_items.size());
    for (size_type i = 0; i < m_items.size(); ++i) m_index.emplace(m_items[i].first, i);
  }

  container_type m_items;
  std::unordered_map<K, size_type, Hash> m_index;
};

}  // namespace velmarn

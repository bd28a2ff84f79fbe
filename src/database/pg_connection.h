#pragma once

// A thin RAII layer over libpq: one connection, its results, bound parameters,
// COPY FROM STDIN, savepoints and row-by-row reads. Every value reaches the
// server as a bound parameter; identifiers go through escape_identifier.
//
// Transactions work as in the usual database drivers: unless autocommit is on,
// the first statement opens a transaction and nothing is committed until
// commit() is called.

#include <charconv>
#include <chrono>
#include <concepts>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "shared/errors.h"

struct pg_conn;
struct pg_result;

namespace velmarn::pg {

// Any error the server or the client library reports. sqlstate() is the
// five-character SQLSTATE code; empty when the failure has none (a lost link
// has "08006", a refused connection "08001").
class DatabaseError : public std::runtime_error {
 public:
  explicit DatabaseError(const std::string& message, std::string sqlstate = {},
                         std::string detail = {})
      : std::runtime_error(message), m_sqlstate(std::move(sqlstate)), m_detail(std::move(detail)) {}
  const std::string& sqlstate() const noexcept { return m_sqlstate; }
  const std::string& detail() const noexcept { return m_detail; }

 private:
  std::string m_sqlstate;
  std::string m_detail;
};

// Errors of the connection pool itself (no free slot in time, pool shut down).
class PoolError : public DatabaseError {
 public:
  using DatabaseError::DatabaseError;
};

// The server could not be reached, or the link to it was lost, or it is
// shutting down or starting up (SQLSTATE class 08, 57P01 to 57P03): a fault
// of the server's availability, not of the statement.
bool is_connection_failure(const std::exception& error);

namespace sqlstate {
inline constexpr std::string_view UNIQUE_VIOLATION = "23505";
inline constexpr std::string_view FOREIGN_KEY_VIOLATION = "23503";
inline constexpr std::string_view NOT_NULL_VIOLATION = "23502";
inline constexpr std::string_view CHECK_VIOLATION = "23514";
inline constexpr std::string_view DEADLOCK_DETECTED = "40P01";
inline constexpr std::string_view SERIALIZATION_FAILURE = "40001";
inline constexpr std::string_view LOCK_NOT_AVAILABLE = "55P03";
inline constexpr std::string_view QUERY_CANCELED = "57014";
inline constexpr std::string_view UNDEFINED_TABLE = "42P01";
inline constexpr std::string_view UNDEFINED_COLUMN = "42703";
inline constexpr std::string_view DUPLICATE_TABLE = "42P07";
inline constexpr std::string_view DUPLICATE_OBJECT = "42710";
inline constexpr std::string_view INVALID_CATALOG_NAME = "3D000";
inline constexpr std::string_view DUPLICATE_DATABASE = "42P04";
inline constexpr std::string_view OBJECT_IN_USE = "55006";
inline constexpr std::string_view CONNECTION_FAILURE = "08006";
inline constexpr std::string_view CONNECTION_REFUSED = "08001";
}  // namespace sqlstate

// ---------------------------------------------------------------------------
// Parameters

// One bound parameter: its text (nullopt = SQL NULL) and its type; type 0 lets
// the server infer it from the statement, as for a quoted literal.
struct Param {
  std::optional<std::string> text;
  unsigned int type = 0;
};

// Type codes of the parameters we send typed.
namespace oid {
inline constexpr unsigned int BOOL = 16;
inline constexpr unsigned int INT8 = 20;
inline constexpr unsigned int INT4 = 23;
inline constexpr unsigned int TEXT = 25;
inline constexpr unsigned int NUMERIC = 1700;
inline constexpr unsigned int BOOL_ARRAY = 1000;
inline constexpr unsigned int INT4_ARRAY = 1007;
inline constexpr unsigned int INT8_ARRAY = 1016;
inline constexpr unsigned int TEXT_ARRAY = 1009;
inline constexpr unsigned int NUMERIC_ARRAY = 1231;
}  // namespace oid

// A double in plain decimal notation, the shortest text that reads back to the
// same value ("0.1", "-3", "NaN", "Infinity").
std::string format_double(double value);

// Adapts a C++ value to a parameter. Strings go untyped (the server takes
// them as the column's type); integers as int4 or int8 by size, doubles as
// numeric (exact decimal text), booleans as boolean; std::optional and
// nullptr give NULL; vectors become one-dimensional arrays.
Param to_param(std::nullptr_t);
Param to_param(std::nullopt_t);
Param to_param(bool value);
Param to_param(double value);
Param to_param(float value);
Param to_param(std::string_view value);
Param to_param(const std::string& value);
Param to_param(const char* value);
template <std::integral T>
requires(!std::same_as<T, bool> && !std::same_as<T, char>) Param to_param(T value) {
  char buffer[24];
  auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
  return Param{std::string(buffer, end),
               std::in_range<std::int32_t>(value) ? oid::INT4 : oid::INT8};
}
template <class T>
Param to_param(const std::optional<T>& value) {
  return value ? to_param(*value) : Param{};
}

// Array literal of one dimension ("{\"a\",NULL}"): every element quoted.
std::string format_array(std::span<const std::optional<std::string>> elements);

template <class T>
Param to_param(const std::vector<T>& values) {
  std::vector<std::optional<std::string>> texts;
  texts.reserve(values.size());
  unsigned int element_type = 0;
  for (const auto& value : values) {
    Param p = to_param(value);
    if (p.type != 0) element_type = element_type == 0 ? p.type : element_type;
    // int4 and int8 mixed: the array is int8.
    if (p.type == oid::INT8 && element_type == oid::INT4) element_type = oid::INT8;
    texts.push_back(std::move(p.text));
  }
  using E = std::remove_cvref_t<T>;
  unsigned int type = oid::TEXT_ARRAY;
  if constexpr (std::is_same_v<E, bool>) {
    type = oid::BOOL_ARRAY;
  } else if constexpr (std::is_floating_point_v<E>) {
    type = oid::NUMERIC_ARRAY;
  } else if constexpr (std::is_integral_v<E>) {
    type = (sizeof(E) <= 4 && element_type != oid::INT8) ? oid::INT4_ARRAY : oid::INT8_ARRAY;
  }
  return Param{format_array(texts), type};
}

// A parameter list built at run time (statements whose shape depends on data).
class Params {
 public:
  template <class T>
  Params& add(const T& value) {
    m_params.push_back(to_param(value));
    return *this;
  }
  Params& add(Param param) {
    m_params.push_back(std::move(param));
    return *this;
  }
  std::size_t size() const { return m_params.size(); }
  bool empty() const { return m_params.empty(); }
  std::span<const Param> span() const { return m_params; }
  void reserve(std::size_t n) { m_params.reserve(n); }
  void clear() { m_params.clear(); }

 private:
  std::vector<Param> m_params;
};

// ---------------------------------------------------------------------------
// Results

class Result;

// One value of a result row, as the server's text.
class Field {
 public:
  Field(const Result* result, int row, int column)
      : m_result(result), m_row(row), m_column(column) {}
  bool is_null() const;
  // The text of the value (empty for NULL).
  std::string_view view() const;
  // The value converted: std::string, integers, double, bool, std::optional<T>
  // (NULL gives nullopt) and std::vector<T> (a one-dimensional array). A NULL
  // into a plain type throws ValueError.
  template <class T>
  T as() const;
  template <class T>
  T value_or(T fallback) const {
    return is_null() ? fallback : as<T>();
  }
  std::string_view name() const;

 private:
  const Result* m_result;
  int m_row;
  int m_column;
};

class Row {
 public:
  Row(const Result* result, int row) : m_result(result), m_row(row) {}
  Field operator[](int column) const { return Field(m_result, m_row, column); }
  // By column name; throws ValueError when the result has no such column.
  Field operator[](std::string_view name) const;
  template <class T>
  T get(int column) const {
    return (*this)[column].as<T>();
  }
  template <class T>
  T get(std::string_view name) const {
    return (*this)[name].as<T>();
  }
  int size() const;
  int index() const { return m_row; }

 private:
  const Result* m_result;
  int m_row;
};

// Owns one PGresult.
class Result {
 public:
  Result() = default;
  explicit Result(pg_result* result) : m_result(result) {}
  Result(Result&& other) noexcept : m_result(std::exchange(other.m_result, nullptr)) {}
  Result& operator=(Result&& other) noexcept;
  Result(const Result&) = delete;
  Result& operator=(const Result&) = delete;
  ~Result();

  int rows() const;
  int columns() const;
  bool empty() const { return rows() == 0; }
  Row operator[](int row) const { return Row(this, row); }
  // Column number by name, or -1.
  int column(std::string_view name) const;
  std::string_view column_name(int column) const;
  bool is_null(int row, int column) const;
  std::string_view text(int row, int column) const;
  // Rows a command touched (INSERT, UPDATE, DELETE, COPY...); 0 when none is reported.
  long long affected_rows() const;
  // The first column of the first row (the usual "SELECT count(*)").
  template <class T>
  T scalar() const {
    if (rows() == 0 || columns() == 0) throw ValueError("query returned no value");
    return (*this)[0][0].template as<T>();
  }

  class iterator {
   public:
    using value_type = Row;
    using difference_type = std::ptrdiff_t;
    iterator() = default;
    iterator(const Result* r, int i) : m_result(r), m_row(i) {}
    Row operator*() const { return Row(m_result, m_row); }
    iterator& operator++() {
      ++m_row;
      return *this;
    }
    iterator operator++(int) {
      iterator old = *this;
      ++m_row;
      return old;
    }
    bool operator==(const iterator& other) const { return m_row == other.m_row; }

   private:
    const Result* m_result = nullptr;
    int m_row = 0;
  };
  iterator begin() const { return iterator(this, 0); }
  iterator end() const { return iterator(this, rows()); }

  pg_result* get() const { return m_result; }

 private:
  pg_result* m_result = nullptr;
};

// Conversions of a field's text (defined in pg_connection.cpp for the
// supported types).
namespace detail {
std::string_view field_text(const Result* result, int row, int column);
bool field_is_null(const Result* result, int row, int column);
[[noreturn]] void throw_null(const Result* result, int column);
[[noreturn]] void throw_conversion(std::string_view text, const char* type);
bool parse_bool(std::string_view text);
double parse_double(std::string_view text);
long long parse_integer(std::string_view text);
// Elements of a one-dimensional array literal; nullopt for NULL elements.
std::vector<std::optional<std::string>> parse_array(std::string_view text);

template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};
template <class T>
struct is_vector : std::false_type {};
template <class T>
struct is_vector<std::vector<T>> : std::true_type {};

template <class T>
T convert(std::string_view text) {
  if constexpr (std::is_same_v<T, std::string>) {
    return std::string(text);
  } else if constexpr (std::is_same_v<T, std::string_view>) {
    return text;
  } else if constexpr (std::is_same_v<T, bool>) {
    return parse_bool(text);
  } else if constexpr (std::is_floating_point_v<T>) {
    return static_cast<T>(parse_double(text));
  } else if constexpr (std::is_integral_v<T>) {
    return static_cast<T>(parse_integer(text));
  } else if constexpr (is_vector<T>::value) {
    using E = typename T::value_type;
    T out;
    for (auto& element : parse_array(text)) {
      if constexpr (is_optional<E>::value) {
        if (element) {
          out.push_back(convert<typename E::value_type>(*element));
        } else {
          out.push_back(std::nullopt);
        }
      } else {
        if (!element) throw ValueError("NULL element in array");
        out.push_back(convert<E>(*element));
      }
    }
    return out;
  } else {
    static_assert(sizeof(T) == 0, "unsupported result type");
  }
}
}  // namespace detail

template <class T>
T Field::as() const {
  if constexpr (detail::is_optional<T>::value) {
    if (is_null()) return std::nullopt;
    return detail::convert<typename T::value_type>(view());
  } else {
    if (is_null()) detail::throw_null(m_result, m_column);
    return detail::convert<T>(view());
  }
}

// ---------------------------------------------------------------------------
// Connection

enum class TransactionStatus { Idle, Active, InTransaction, InError, Unknown };

// Settings of one connection.
struct ConnectOptions {
  std::string host;
  int port = 0;
  std::string user;
  std::string password;
  std::string database;
  int connect_timeout = 3;  // seconds
  std::string application_name = "velmarn";
};

class Connection {
 public:
  // Opens the connection; a refused one raises DatabaseError (sqlstate 08001).
  explicit Connection(const ConnectOptions& options);
  Connection(Connection&& other) noexcept;
  Connection& operator=(Connection&& other) noexcept;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection();

  // Runs one statement with bound parameters ($1, $2, ...).
  template <class... A>
  Result exec(std::string_view sql, const A&... args) {
    if constexpr (sizeof...(A) == 0) {
      return exec_params(sql, std::span<const Param>{});
    } else {
      const Param params[] = {to_param(args)...};
      return exec_params(sql, params);
    }
  }
  Result exec_params(std::string_view sql, std::span<const Param> params);
  Result exec_params(std::string_view sql, const Params& params) {
    return exec_params(sql, params.span());
  }
  // Runs a script of one or more statements without parameters (schema text).
  void exec_script(std::string_view sql);

  // Reads the result row by row (single-row mode), so a large result never
  // sits in memory at once. on_row may throw: the query is cancelled and the
  // exception propagates.
  void stream_params(std::string_view sql, std::span<const Param> params,
                     const std::function<void(const Row&)>& on_row);
  template <class... A>
  void stream(std::string_view sql, const std::function<void(const Row&)>& on_row,
              const A&... args) {
    if constexpr (sizeof...(A) == 0) {
      stream_params(sql, std::span<const Param>{}, on_row);
    } else {
      const Param params[] = {to_param(args)...};
      stream_params(sql, params, on_row);
    }
  }

  // COPY table (columns) FROM STDIN in text format with \N as NULL; data is
  // the complete COPY text (see copy_format.h). Returns the rows copied.
  long long copy_from_stdin(std::string_view table, std::span<const std::string> columns,
                            std::string_view data);
  // The same in binary format (data of a BinaryCopyBuffer, copy_format.h).
  long long copy_binary_from_stdin(std::string_view table, std::span<const std::string> columns,
                                   std::string_view data);
  // COPY ... TO STDOUT of a statement fixed by the caller (no parameters):
  // appends everything the server sends to out, unchanged (e.g. binary
  // format, which copy_binary_from_stdin takes back), and returns the rows.
  long long copy_out(std::string_view copy_sql, std::string& out);

  void commit();
  void rollback();
  // With autocommit on, every statement commits by itself (CREATE DATABASE,
  // session-level locks). Only allowed outside a transaction.
  void set_autocommit(bool on);
  bool autocommit() const { return m_autocommit; }

  TransactionStatus transaction_status() const;
  bool is_open() const { return m_conn != nullptr; }
  // True when the link to the server is known to be broken.
  bool is_broken() const;
  // Reads, without waiting, what the server sent while the connection was
  // idle: false when the server has closed it (it stopped or restarted
  // meanwhile), which is_broken() alone learns only at the next statement.
  bool still_connected();
  void close();

  // Quoted identifier ("name" with embedded quotes doubled).
  std::string escape_identifier(std::string_view name) const;
  std::string database_name() const;
  int server_pid() const;

  pg_conn* native() const { return m_conn; }

 private:
  void begin_if_needed();
  long long copy_in(std::string_view table, std::span<const std::string> columns,
                    std::string_view data, std::string_view options);
  Result check(pg_result* result, std::string_view sql);
  [[noreturn]] void throw_connection_error(std::string_view what);
  // Reads the results that end a COPY; returns the rows it reports and raises
  // the first error once all are read.
  long long finish_copy(const std::string& sql);

  pg_conn* m_conn = nullptr;
  bool m_autocommit = false;
};

// Savepoint inside the current transaction: rolled back to (and released)
// when it goes out of scope without release().
class Savepoint {
 public:
  Savepoint(Connection& connection, std::string name);
  Savepoint(const Savepoint&) = delete;
  Savepoint& operator=(const Savepoint&) = delete;
  ~Savepoint();
  void release();
  // Undoes the work since the savepoint; the savepoint stays usable.
  void rollback();

 private:
  Connection& m_connection;
  std::string m_quoted;
  bool m_done = false;
};

// Quotes an identifier without a connection (client encoding UTF-8).
std::string quote_identifier(std::string_view name);

}  // namespace velmarn::pg

/*
 * Wraps libpq in C++ types: values become text parameters, statements run on a Connection, and
 * answers come back as a Result read through Row and Field. Outside autocommit the first statement
 * opens a transaction by itself, and it lasts until commit or rollback. Server answers pass
 * through Connection::check, which turns failures into DatabaseError with the SQLSTATE. Rows and
 * fields point into their Result, so they must not outlive it. Savepoint adds a nested scope that
 * undoes itself unless released.
 */
#include "database/pg_connection.h"

#include <libpq-fe.h>
#include <openssl/crypto.h>
#include <poll.h>

#include <cmath>
#include <cstring>
#include <mutex>

#include "config/logging_config.h"

namespace velmarn::pg {
namespace {

auto& log() {
  static auto logger = get_logger("database.pg");
  return logger;
}

// Server notices ("relation already exists, skipping") go to the debug log
// instead of standard error.
void on_notice(void*, const char* message) {
  std::string_view text(message ? message : "");
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
  VLOG_DEBUG(log(), "server notice: {}", text);
}

std::string field(const PGresult* result, int code) {
  const char* value = PQresultErrorField(result, code);
  return value ? std::string(value) : std::string();
}

// Copies the message at once, because libpq's text lives in the connection or result and goes away
// with it. Null gives an empty string.
std::string trimmed(const char* message) {
  std::string text(message ? message : "");
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

}  // namespace

// ---------------------------------------------------------------------------
// Parameters

std::string format_double(double value) {
  // PostgreSQL's own spellings, which parse_double reads back.
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "Infinity" : "-Infinity";
  if (value == 0) return "0";  // also -0.0
  // Fixed notation writes out every zero: the largest double has 309 digits and the smallest ones
  // need over 320 characters, so 400 is enough. Without a precision, to_chars gives the shortest
  // digits that read back as the same value, so 0.1 becomes "0.1".
  char buffer[400];
  auto end = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed).ptr;
  return std::string(buffer, end);
}

// A Param without text is sent as SQL NULL.
Param to_param(std::nullptr_t) {
  return Param{};
}
Param to_param(std::nullopt_t) {
  return Param{};
}
Param to_param(bool value) {
  return Param{std::string(value ? "true" : "false"), oid::BOOL};
}
Param to_param(double value) {
  return Param{format_double(value), oid::NUMERIC};
}
Param to_param(float value) {
  return to_param(static_cast<double>(value));
}
// Type 0 leaves the choice to the server, which infers it from the context, so the same string can
// fill a text column or a $2::jsonb cast.
Param to_param(std::string_view value) {
  return Param{std::string(value), 0};
}
Param to_param(const std::string& value) {
  return Param{value, 0};
}
// A null pointer becomes SQL NULL, while "" stays an empty string.
Param to_param(const char* value) {
  return value ? Param{std::string(value), 0} : Param{};
}

// Builds a PostgreSQL array literal. Each present element is quoted, so commas, braces, spaces and
// the word NULL stay plain text: the elements a"b, nothing and NULL give {"a\"b",NULL,"NULL"}. An
// empty span gives {}.
std::string format_array(std::span<const std::optional<std::string>> elements) {
  std::string out = "{";
  bool first = true;
  for (const auto& element : elements) {
    if (!first) out += ',';
    first = false;
    if (!element) {
      out += "NULL";
      continue;
    }
    out += '"';
    for (char c : *element) {
      if (c == '"' || c == '\\') out += '\\';
      out += c;
    }
    out += '"';
  }
  out += '}';
  return out;
}

// ---------------------------------------------------------------------------
// Results

Result& Result::operator=(Result&& other) noexcept {
  if (this != &other) {
    // Frees the result held so far before taking the other one; the self-assignment test keeps it
    // from freeing what it is about to keep.
    if (m_result) PQclear(m_result);
    m_result = std::exchange(other.m_result, nullptr);
  }
  return *this;
}

Result::~Result() {
  if (m_result) PQclear(m_result);
}

int Result::rows() const {
  return m_result ? PQntuples(m_result) : 0;
}
int Result::columns() const {
  return m_result ? PQnfields(m_result) : 0;
}

// Compares names exactly, including case. With duplicate column names the first one wins; -1 means
// not found.
int Result::column(std::string_view name) const {
  if (!m_result) return -1;
  for (int c = 0, n = PQnfields(m_result); c < n; ++c) {
    if (name == PQfname(m_result, c)) return c;
  }
  return -1;
}

std::string_view Result::column_name(int column) const {
  const char* name = m_result ? PQfname(m_result, column) : nullptr;
  return name ? std::string_view(name) : std::string_view();
}

bool Result::is_null(int row, int column) const {
  return !m_result || PQgetisnull(m_result, row, column) != 0;
}

// The view points into the PGresult and is valid only while that lives. NULL reads as an empty
// text, so is_null must tell the two apart.
std::string_view Result::text(int row, int column) const {
  if (!m_result) return {};
  return std::string_view(PQgetvalue(m_result, row, column),
                          static_cast<std::size_t>(PQgetlength(m_result, row, column)));
}

long long Result::affected_rows() const {
  if (!m_result) return 0;
  const char* text = PQcmdTuples(m_result);
  // libpq gives an empty string for commands without a row count, such as BEGIN; that counts as 0.
  if (!text || !*text) return 0;
  return std::strtoll(text, nullptr, 10);
}

bool Field::is_null() const {
  return m_result->is_null(m_row, m_column);
}
std::string_view Field::view() const {
  return m_result->text(m_row, m_column);
}
std::string_view Field::name() const {
  return m_result->column_name(m_column);
}

Field Row::operator[](std::string_view name) const {
  int column = m_result->column(name);
  if (column < 0) throw ValueError("result has no column '" + std::string(name) + "'");
  return Field(m_result, m_row, column);
}

int Row::size() const {
  return m_result->columns();
}

namespace detail {

std::string_view field_text(const Result* result, int row, int column) {
  return result->text(row, column);
}

bool field_is_null(const Result* result, int row, int column) {
  return result->is_null(row, column);
}

void throw_null(const Result* result, int column) {
  throw ValueError("NULL value in column '" + std::string(result->column_name(column)) + "'");
}

// Always throws; the parse functions rely on it and have no return value after the call.
void throw_conversion(std::string_view text, const char* type) {
  throw ValueError("cannot read '" + std::string(text) + "' as " + type);
}

bool parse_bool(std::string_view text) {
  if (text == "t" || text == "true" || text == "1") return true;
  if (text == "f" || text == "false" || text == "0") return false;
  throw_conversion(text, "boolean");
}

double parse_double(std::string_view text) {
  if (text == "NaN") return std::nan("");
  if (text == "Infinity") return INFINITY;
  if (text == "-Infinity") return -INFINITY;
  double value = 0;
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text must be consumed, so "1.5x" is an error and not 1.5.
  if (ec != std::errc() || ptr != text.data() + text.size()) throw_conversion(text, "number");
  return value;
}

long long parse_integer(std::string_view text) {
  long long value = 0;
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // For "12.00" the integer read stops at the dot, the second read gives 12.0, and since that
  // equals its floor the result is 12. "12.50" fails that test and throws.
  if (ec != std::errc() || ptr != text.data() + text.size()) {
    // numeric(…, 0) values and counts come as "12" but sums of numerics may
    // carry a scale ("12.00").
    double d = 0;
    auto [p2, e2] = std::from_chars(text.data(), text.data() + text.size(), d);
    if (e2 == std::errc() && p2 == text.data() + text.size() && d == std::floor(d)) {
      return static_cast<long long>(d);
    }
    throw_conversion(text, "integer");
  }
  return value;
}

// Reads the text form of a one-dimensional array, the reverse of format_array. {1,NULL,"a,b"}
// gives the text 1, an empty optional and the text a,b.
std::vector<std::optional<std::string>> parse_array(std::string_view text) {
  std::vector<std::optional<std::string>> out;
  // An optional dimension decoration ("[0:2]={...}") is skipped.
  if (!text.empty() && text.front() == '[') {
    auto eq = text.find('=');
    if (eq == std::string_view::npos) throw_conversion(text, "array");
    text.remove_prefix(eq + 1);
  }
  if (text.size() < 2 || text.front() != '{' || text.back() != '}') throw_conversion(text, "array");
  std::size_t i = 1;
  // Index of the closing brace. The scans inside the loop stop there, and the final step past it
  // ends the loop.
  const std::size_t end = text.size() - 1;
  if (i == end) return out;
  while (i <= end) {
    std::string element;
    bool quoted = false;
    while (i < end && text[i] == ' ') ++i;
    if (i < end && text[i] == '"') {
      quoted = true;
      ++i;
      while (i < end && text[i] != '"') {
        // A backslash is dropped and the next character taken as it is, so an escaped quote does
        // not end the element.
        if (text[i] == '\\' && i + 1 < end) ++i;
        element += text[i++];
      }
      ++i;  // closing quote
    } else {
      while (i < end && text[i] != ',') {
        // An unquoted brace opens a nested array, which the flat result cannot hold.
        if (text[i] == '{') throw_conversion(text, "one-dimensional array");
        element += text[i++];
      }
      while (!element.empty() && element.back() == ' ') element.pop_back();
    }
    // Only the bare word means NULL; in quotes it is ordinary text.
    if (!quoted && element == "NULL") {
      out.emplace_back(std::nullopt);
    } else {
      out.emplace_back(std::move(element));
    }
    while (i < end && text[i] != ',') ++i;
    ++i;  // past the comma (or the end)
  }
  return out;
}

}  // namespace detail

// ---------------------------------------------------------------------------
// Connection

namespace {

// libpq's crypto (SCRAM passwords, TLS) is OpenSSL's, whose exit handler
// frees every thread's OpenSSL state. A worker thread still ending while the
// process exits (a pool thread, a detached worker) frees its own state at the
// same moment: the heap is corrupted and the process crashes at exit. The
// handler is left out (the memory goes back with the process): told before
// libpq first sets OpenSSL up.
void keep_crypto_state_until_exit() {
  static std::once_flag once;
  // Connections may be opened from several threads, and call_once makes the later ones wait until
  // the setup is done.
  std::call_once(once, [] { OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr); });
}

}  // namespace

Connection::Connection(const ConnectOptions& options) {
  keep_crypto_state_until_exit();
  const std::string port = std::to_string(options.port);
  const std::string timeout = std::to_string(options.connect_timeout);
  // Keys and values are matched by position and both end in nullptr, so an entry added to one
  // needs its partner in the other. The port and timeout strings are named variables because libpq
  // reads their pointers during the connect call.
  const char* keys[] = {"host",
                        "port",
                        "user",
                        "password",
                        "dbname",
                        "connect_timeout",
                        "application_name",
                        "client_encoding",
                        nullptr};
  const char* values[] = {options.host.c_str(),
                          port.c_str(),
                          options.user.c_str(),
                          options.password.c_str(),
                          options.database.c_str(),
                          timeout.c_str(),
                          options.application_name.c_str(),
                          "UTF8",
                          nullptr};
  // The final 0 stops libpq from expanding dbname as a connection string; it is taken as a plain
  // database name.
  m_conn = PQconnectdbParams(keys, values, 0);
  if (!m_conn)
    throw DatabaseError("out of memory opening a database connection",
                        std::string(sqlstate::CONNECTION_REFUSED));
  if (PQstatus(m_conn) != CONNECTION_OK) {
    // A failed attempt still returns an object that must be freed with PQfinish. The message is
    // copied first because it lives inside that object.
    std::string message = trimmed(PQerrorMessage(m_conn));
    PQfinish(m_conn);
    m_conn = nullptr;
    throw DatabaseError(message, std::string(sqlstate::CONNECTION_REFUSED));
  }
  PQsetNoticeProcessor(m_conn, on_notice, nullptr);
}

// The source is left with a null handle, so its destructor closes nothing and its later statements
// report a closed connection.
Connection::Connection(Connection&& other) noexcept
    : m_conn(std::exchange(other.m_conn, nullptr)), m_autocommit(other.m_autocommit) {}

Connection& Connection::operator=(Connection&& other) noexcept {
  if (this != &other) {
    close();
    m_conn = std::exchange(other.m_conn, nullptr);
    m_autocommit = other.m_autocommit;
  }
  return *this;
}

Connection::~Connection() {
  close();
}

// May be called repeatedly. A transaction still open is rolled back by the server when the session
// ends.
void Connection::close() {
  if (m_conn) {
    PQfinish(m_conn);
    m_conn = nullptr;
  }
}

// Always throws. The SQLSTATE stays empty while the link itself is still up, so the error does not
// pass for a lost connection.
void Connection::throw_connection_error(std::string_view what) {
  if (!m_conn)
    throw DatabaseError("connection already closed", std::string(sqlstate::CONNECTION_FAILURE));
  std::string message = trimmed(PQerrorMessage(m_conn));
  if (message.empty()) message = std::string(what);
  throw DatabaseError(message, PQstatus(m_conn) == CONNECTION_BAD
                                   ? std::string(sqlstate::CONNECTION_FAILURE)
                                   : std::string());
}

// Takes ownership of raw at once, so it is freed on each path, throwing ones included. The COPY
// states count as success here; copy_in and copy_out then test for the one they expect.
Result Connection::check(PGresult* raw, std::string_view sql) {
  Result result(raw);
  if (!raw) throw_connection_error("no result from the server");
  switch (PQresultStatus(raw)) {
    case PGRES_COMMAND_OK:
    case PGRES_TUPLES_OK:
    case PGRES_SINGLE_TUPLE:
    case PGRES_EMPTY_QUERY:
    case PGRES_COPY_IN:
    case PGRES_COPY_OUT:
      return result;
    default:
      break;
  }
  std::string state = field(raw, PG_DIAG_SQLSTATE);
  std::string message = field(raw, PG_DIAG_MESSAGE_PRIMARY);
  if (message.empty()) message = trimmed(PQresultErrorMessage(raw));
  if (message.empty()) message = trimmed(PQerrorMessage(m_conn));
  // Errors raised by libpq itself carry no SQLSTATE. If the link is down, this supplies one that
  // callers can test for.
  if (state.empty() && PQstatus(m_conn) == CONNECTION_BAD) {
    state = std::string(sqlstate::CONNECTION_FAILURE);
  }
  throw DatabaseError(message, state, field(raw, PG_DIAG_MESSAGE_DETAIL));
}

// Only an idle connection gets a BEGIN. In a failed transaction none is sent, so further
// statements fail on the server until a rollback.
void Connection::begin_if_needed() {
  if (!m_conn)
    throw DatabaseError("connection already closed", std::string(sqlstate::CONNECTION_FAILURE));
  if (!m_autocommit && PQtransactionStatus(m_conn) == PQTRANS_IDLE) {
    check(PQexec(m_conn, "BEGIN"), "BEGIN");
  }
}

Result Connection::exec_params(std::string_view sql, std::span<const Param> params) {
  begin_if_needed();
  // libpq needs a terminated string, which a string_view does not promise. The value pointers
  // below refer to the caller's params, which must stay alive until the call returns.
  const std::string text(sql);
  std::vector<const char*> values(params.size());
  std::vector<Oid> types(params.size());
  for (std::size_t i = 0; i < params.size(); ++i) {
    values[i] = params[i].text ? params[i].text->c_str() : nullptr;
    types[i] = params[i].type;
  }
  // The null lengths and formats mean that all parameters are text, each read up to its first zero
  // byte; the last 0 asks for results as text.
  return check(PQexecParams(m_conn, text.c_str(), static_cast<int>(params.size()),
                            params.empty() ? nullptr : types.data(),
                            params.empty() ? nullptr : values.data(), nullptr, nullptr, 0),
               sql);
}

void Connection::exec_script(std::string_view sql) {
  begin_if_needed();
  const std::string text(sql);
  // The simple protocol accepts several statements in one string, which the parameter form
  // refuses. Outside autocommit they all join the current transaction.
  if (!PQsendQuery(m_conn, text.c_str())) throw_connection_error("could not send the script");
  // A script yields one result per statement; the first error wins.
  std::optional<DatabaseError> error;
  // Must read until null even after an error: libpq accepts no new command on the connection while
  // results are pending.
  while (PGresult* raw = PQgetResult(m_conn)) {
    try {
      check(raw, sql);
    } catch (const DatabaseError& e) {
      if (!error) error = e;
    }
  }
  if (error) throw *error;
}

// Hands rows to on_row one by one instead of holding the full result in memory. A row is valid
// only during its call, and the callback must not use this connection, since the query is still
// running on it.
void Connection::stream_params(std::string_view sql, std::span<const Param> params,
                               const std::function<void(const Row&)>& on_row) {
  begin_if_needed();
  const std::string text(sql);
  std::vector<const char*> values(params.size());
  std::vector<Oid> types(params.size());
  for (std::size_t i = 0; i < params.size(); ++i) {
    values[i] = params[i].text ? params[i].text->c_str() : nullptr;
    types[i] = params[i].type;
  }
  if (!PQsendQueryParams(m_conn, text.c_str(), static_cast<int>(params.size()),
                         params.empty() ? nullptr : types.data(),
                         params.empty() ? nullptr : values.data(), nullptr, nullptr, 0)) {
    throw_connection_error("could not send the query");
  }
  // Has an effect only between sending the query and fetching the first result.
  PQsetSingleRowMode(m_conn);
  std::optional<DatabaseError> error;
  std::exception_ptr callback_error;
  while (PGresult* raw = PQgetResult(m_conn)) {
    // After a failure the remaining results are still fetched, and dropped, so that the connection
    // can be used again.
    if (error || callback_error) {
      PQclear(raw);
      continue;
    }
    try {
      Result result = check(raw, sql);
      // A successful stream ends with an empty PGRES_TUPLES_OK result, which holds no row for the
      // callback.
      if (PQresultStatus(raw) == PGRES_SINGLE_TUPLE) {
        try {
          on_row(result[0]);
        } catch (...) {
          callback_error = std::current_exception();
          // Stop the server from sending the rest; what is already in flight
          // is read and dropped.
          if (PGcancel* cancel = PQgetCancel(m_conn)) {
            char buffer[256];
            PQcancel(cancel, buffer, sizeof buffer);
            PQfreeCancel(cancel);
          }
        }
      }
    } catch (const DatabaseError& e) {
      error = e;
    }
  }
  // The callback's exception comes first; the error caused by the cancel request has already been
  // dropped in the loop. A cancelled query leaves an open transaction failed, so the caller has to
  // roll back.
  if (callback_error) std::rethrow_exception(callback_error);
  if (error) throw *error;
}

// The data must already be in COPY text form: tabs between columns, a newline after each row,
// backslash escapes, and \N for NULL.
long long Connection::copy_from_stdin(std::string_view table, std::span<const std::string> columns,
                                      std::string_view data) {
  return copy_in(table, columns, data, "FORMAT text, NULL '\\N'");
}

// The data must be a complete binary COPY stream, with its signature, header and trailer.
long long Connection::copy_binary_from_stdin(std::string_view table,
                                             std::span<const std::string> columns,
                                             std::string_view data) {
  return copy_in(table, columns, data, "FORMAT binary");
}

long long Connection::copy_in(std::string_view table, std::span<const std::string> columns,
                              std::string_view data, std::string_view options) {
  begin_if_needed();
  // The table is quoted as a single identifier, so a name with a dot means a table with a dot in
  // its name, not a schema and a table.
  std::string sql = "COPY " + escape_identifier(table) + " (";
  for (std::size_t i = 0; i < columns.size(); ++i) {
    if (i) sql += ", ";
    sql += escape_identifier(columns[i]);
  }
  sql += ") FROM STDIN WITH (";
  sql += options;
  sql += ")";
  Result start = check(PQexec(m_conn, sql.c_str()), sql);
  if (PQresultStatus(start.get()) != PGRES_COPY_IN) {
    throw DatabaseError("COPY did not start");
  }
  // Pieces of 1 MiB keep each length within int. 2.5 MiB goes out as two full pieces and one of
  // 524288 bytes; a piece may end in the middle of a row.
  constexpr std::size_t CHUNK = 1 << 20;
  bool sent = true;
  for (std::size_t offset = 0; offset < data.size() && sent; offset += CHUNK) {
    const std::size_t n = std::min(CHUNK, data.size() - offset);
    sent = PQputCopyData(m_conn, data.data() + offset, static_cast<int>(n)) == 1;
  }
  // A non-null message makes the server fail the COPY, so a partly sent block is not stored as if
  // it were complete.
  if (PQputCopyEnd(m_conn, sent ? nullptr : "client failed to send data") != 1) {
    throw_connection_error("could not end COPY");
  }
  // Usually raises the server's own error after a failed send; the check below covers the case
  // where it does not.
  const long long copied = finish_copy(sql);
  if (!sent) throw_connection_error("could not send COPY data");
  return copied;
}

// Appends to out without clearing it. If reading fails halfway, the data received so far stays
// there.
long long Connection::copy_out(std::string_view copy_sql, std::string& out) {
  begin_if_needed();
  const std::string sql(copy_sql);
  Result start = check(PQexec(m_conn, sql.c_str()), sql);
  if (PQresultStatus(start.get()) != PGRES_COPY_OUT) {
    throw DatabaseError("COPY did not start");
  }
  for (;;) {
    char* buffer = nullptr;
    // A positive value is the length of one row in a buffer that must be freed, -1 is the end and
    // -2 an error. The last argument 0 makes the call wait for data.
    const int n = PQgetCopyData(m_conn, &buffer, 0);
    if (n > 0) {
      out.append(buffer, static_cast<std::size_t>(n));
      PQfreemem(buffer);
      continue;
    }
    if (n == -1) break;  // done: the command's result follows
    throw_connection_error("could not read COPY data");
  }
  return finish_copy(sql);
}

// Reads the results that follow the COPY data until null, which frees the connection for the next
// command. The first error wins, and the row count comes from the command's result.
long long Connection::finish_copy(const std::string& sql) {
  std::optional<DatabaseError> error;
  long long copied = 0;
  while (PGresult* raw = PQgetResult(m_conn)) {
    try {
      Result result = check(raw, sql);
      copied += result.affected_rows();
    } catch (const DatabaseError& e) {
      if (!error) error = e;
    }
  }
  if (error) throw *error;
  return copied;
}

void Connection::commit() {
  if (!m_conn)
    throw DatabaseError("connection already closed", std::string(sqlstate::CONNECTION_FAILURE));
  // Nothing to commit, for instance when no statement ran since the last commit.
  if (PQtransactionStatus(m_conn) == PQTRANS_IDLE) return;
  // COMMIT of a failed transaction reports success but rolls back: say so.
  const bool failed = PQtransactionStatus(m_conn) == PQTRANS_INERROR;
  // The failed state is read before this line because the connection is idle again afterwards.
  // When the exception below is raised, the transaction is already over.
  check(PQexec(m_conn, "COMMIT"), "COMMIT");
  if (failed) throw DatabaseError("transaction was aborted and has been rolled back", "25P02");
}

void Connection::rollback() {
  if (!m_conn)
    throw DatabaseError("connection already closed", std::string(sqlstate::CONNECTION_FAILURE));
  if (PQtransactionStatus(m_conn) == PQTRANS_IDLE) return;
  check(PQexec(m_conn, "ROLLBACK"), "ROLLBACK");
}

void Connection::set_autocommit(bool on) {
  // Setting the current value again is allowed inside a transaction; a real change would leave an
  // open transaction that the new mode does not expect.
  if (m_conn && PQtransactionStatus(m_conn) != PQTRANS_IDLE && on != m_autocommit) {
    throw DatabaseError("autocommit cannot change inside a transaction");
  }
  m_autocommit = on;
}

TransactionStatus Connection::transaction_status() const {
  if (!m_conn) return TransactionStatus::Unknown;
  switch (PQtransactionStatus(m_conn)) {
    case PQTRANS_IDLE:
      return TransactionStatus::Idle;
    case PQTRANS_ACTIVE:
      return TransactionStatus::Active;
    case PQTRANS_INTRANS:
      return TransactionStatus::InTransaction;
    case PQTRANS_INERROR:
      return TransactionStatus::InError;
    default:
      return TransactionStatus::Unknown;
  }
}

bool Connection::is_broken() const {
  return !m_conn || PQstatus(m_conn) == CONNECTION_BAD;
}

bool Connection::still_connected() {
  if (is_broken()) return false;
  // A server that goes away sends its last message and closes the socket:
  // each read takes one of them, and the end of file marks the connection
  // bad. It is alive once nothing more waits to be read.
  for (int reads = 0; reads < 8; ++reads) {
    if (PQconsumeInput(m_conn) != 1 || PQstatus(m_conn) != CONNECTION_OK) return false;
    pollfd socket{PQsocket(m_conn), POLLIN, 0};
    // A timeout of 0 asks without waiting; no pending data means the connection is alive.
    if (::poll(&socket, 1, 0) <= 0) return true;
  }
  return PQstatus(m_conn) == CONNECTION_OK;
}

bool is_connection_failure(const std::exception& error) {
  const auto* db = dynamic_cast<const DatabaseError*>(&error);
  if (!db) return false;
  const std::string& state = db->sqlstate();
  // Class 08 covers connection errors; the three 57P codes are administrator shutdown, crash
  // shutdown and a server that cannot accept connections now.
  return state.starts_with("08") || state == "57P01" || state == "57P02" || state == "57P03";
}

std::string Connection::escape_identifier(std::string_view name) const {
  if (!m_conn) return quote_identifier(name);
  char* quoted = PQescapeIdentifier(m_conn, name.data(), name.size());
  // libpq returns null for text that is invalid in the connection's encoding.
  if (!quoted) throw ValueError("invalid identifier");
  std::string out(quoted);
  PQfreemem(quoted);
  return out;
}

std::string Connection::database_name() const {
  return m_conn ? PQdb(m_conn) : "";
}
int Connection::server_pid() const {
  return m_conn ? PQbackendPID(m_conn) : 0;
}

std::string quote_identifier(std::string_view name) {
  // SQL is sent as a zero-terminated string, so a zero byte would cut the statement short. Quotes
  // are doubled below: a"b becomes "a""b".
  if (name.find('\0') != std::string_view::npos) throw ValueError("invalid identifier");
  std::string out = "\"";
  for (char c : name) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
  return out;
}

// ---------------------------------------------------------------------------
// Savepoints

Savepoint::Savepoint(Connection& connection, std::string name)
    : m_connection(connection), m_quoted(connection.escape_identifier(name)) {
  // Outside autocommit this opens a transaction when none is running. The connection is held by
  // reference and must outlive the savepoint.
  m_connection.exec("SAVEPOINT " + m_quoted);
}

Savepoint::~Savepoint() {
  if (m_done) return;
  try {
    if (!m_connection.is_broken()) {
      // Rolling back to a savepoint also revives a failed transaction but keeps the savepoint
      // defined, so it is released as well. Errors are logged because an exception must not leave
      // a destructor.
      m_connection.exec("ROLLBACK TO SAVEPOINT " + m_quoted);
      m_connection.exec("RELEASE SAVEPOINT " + m_quoted);
    }
  } catch (const std::exception& e) {
    VLOG_WARNING(log(), "savepoint rollback failed: {}", e.what());
  }
}

void Savepoint::release() {
  if (m_done) return;
  m_connection.exec("RELEASE SAVEPOINT " + m_quoted);
  // Set only after success: if the release throws, the destructor still rolls back.
  m_done = true;
}

// Leaves m_done unset, as the savepoint still exists: work can go on and be released or rolled
// back again.
void Savepoint::rollback() {
  m_connection.exec("ROLLBACK TO SAVEPOINT " + m_quoted);
}

}  // namespace velmarn::pg

/*
 * Exercises Connection against a real PostgreSQL server: typed parameters and results, error
 * codes, transactions, both COPY forms, savepoints, streaming and quoting. Outside autocommit the
 * first statement opens a transaction, which lasts until commit or rollback. A test therefore
 * commits what a second connection or a later rollback must not lose. After a failed statement it
 * has to roll back before the connection can be used again.
 */
#include "database/pg_connection.h"

#include <gtest/gtest.h>

#include <limits>

#include "database/copy_format.h"
#include "shared/errors.h"
#include "support/test_database.h"

namespace velmarn::pg {
namespace {

using velmarn::testing::TestDatabase;

// The order of the members matters: they are built from top to bottom and destroyed in reverse, so
// conn opens on an existing database and is closed before db goes away.
class PgConnectionTest : public ::testing::Test {
 protected:
  TestDatabase db{TestDatabase::EMPTY};
  Connection conn = db.connect();
};

TEST_F(PgConnectionTest, ParametersRoundTripThroughTypedColumns) {
  conn.exec(
      "CREATE TABLE p (t TEXT, i INTEGER, b BIGINT, n NUMERIC, d DOUBLE PRECISION, f BOOLEAN, "
      "ta TEXT[], ia INTEGER[], na NUMERIC[])");
  const std::string weird = "it's \"quoted\" \\ back\tslash € ₮";
  // Each of these needs quoting in PostgreSQL's array syntax: the comma, braces, quote, backslash,
  // empty text and the word NULL, which without quotes would be read as a missing element like the
  // nullopt beside it.
  const std::vector<std::optional<std::string>> texts = {"a,b", std::nullopt, "{}", "\"q\"",
                                                         "\\",  "NULL",       ""};
  conn.exec("INSERT INTO p VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9)", weird, 42,
            std::int64_t{9826514370LL}, 0.1, -2.5, true, texts, std::vector<int>{1, -2, 3},
            std::vector<double>{0.25, 1e-7});
  // NULL can be passed as nullptr, as nullopt or as an empty optional of a given type, for scalar
  // and array columns alike.
  conn.exec("INSERT INTO p VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9)", nullptr, std::nullopt,
            std::optional<std::int64_t>{}, std::optional<double>{}, nullptr, std::optional<bool>{},
            nullptr, nullptr, nullptr);
  // The numeric is read as text to show the digits actually stored, which a conversion back to
  // double would hide. The row of NULLs sorts last and becomes rows[1].
  auto rows = conn.exec("SELECT t, i, b, n::text, d, f, ta, ia, na FROM p ORDER BY t NULLS LAST");
  ASSERT_EQ(rows.rows(), 2);
  auto r = rows[0];
  EXPECT_EQ(r.get<std::string>(0), weird);
  EXPECT_EQ(r.get<int>("i"), 42);
  EXPECT_EQ(r.get<std::int64_t>("b"), 9826514370LL);
  EXPECT_EQ(r.get<std::string>(3), "0.1");  // exact decimal, not a binary fraction
  EXPECT_DOUBLE_EQ(r.get<double>("d"), -2.5);
  EXPECT_TRUE(r.get<bool>("f"));
  EXPECT_EQ(r.get<std::vector<std::optional<std::string>>>("ta"), texts);
  EXPECT_EQ(r.get<std::vector<int>>("ia"), (std::vector<int>{1, -2, 3}));
  EXPECT_EQ(r.get<std::vector<double>>("na"), (std::vector<double>{0.25, 1e-7}));
  auto n = rows[1];
  for (int c = 0; c < n.size(); ++c) EXPECT_TRUE(n[c].is_null()) << c;
  // A NULL read as an optional is empty, and value_or gives the fallback; asking for a plain int
  // throws, so a NULL cannot pass for 0.
  EXPECT_EQ(n.get<std::optional<int>>(1), std::nullopt);
  EXPECT_EQ(n[1].value_or(-1), -1);
  EXPECT_THROW(n.get<int>(1), ValueError);
}

TEST_F(PgConnectionTest, TypedParametersResolveLikeLiterals) {
  // int4 for small integers (functions taking integer accept them), numeric
  // for doubles (round(numeric, int) exists), untyped text.
  EXPECT_EQ(conn.exec("SELECT substr($1, $2)", "abcdef", 3).scalar<std::string>(), "cdef");
  // The double nearest to 2.675 lies slightly below it and would round to 2.67. Sent as the
  // decimal 2.675, it rounds to 2.68.
  EXPECT_EQ(conn.exec("SELECT round($1, 2)::text", 2.675).scalar<std::string>(), "2.68");
  EXPECT_EQ(
      conn.exec("SELECT $1 = ANY($2)", "b", std::vector<std::string>{"a", "b"}).scalar<bool>(),
      true);
  // 2 to the power of 40 does not fit in 32 bits, so the parameter has to be typed as bigint.
  EXPECT_EQ(conn.exec("SELECT pg_typeof($1)::text", std::int64_t{1} << 40).scalar<std::string>(),
            "bigint");
}

TEST_F(PgConnectionTest, ErrorsCarrySqlstateAndTheTransactionRecovers) {
  conn.exec("CREATE TABLE u (k INTEGER PRIMARY KEY)");
  // Committed so that the rollbacks in the loop below do not remove the table.
  conn.commit();
  // Left uncommitted on purpose: the first case collides with this row, and the rollback after
  // that case removes it, which is why the count after the loop is 0.
  conn.exec("INSERT INTO u VALUES (1)");
  struct Case {
    std::string sql;
    std::string_view state;
  } cases[] = {
      {"INSERT INTO u VALUES (1)", sqlstate::UNIQUE_VIOLATION},
      {"SELECT * FROM missing_table", sqlstate::UNDEFINED_TABLE},
      {"SELECT nope FROM u", sqlstate::UNDEFINED_COLUMN},
      {"SELECT 'x'::integer", "22P02"},
  };
  for (const auto& c : cases) {
    try {
      conn.exec(c.sql);
      ADD_FAILURE() << "no error for " << c.sql;
    } catch (const DatabaseError& e) {
      EXPECT_EQ(e.sqlstate(), c.state) << c.sql << ": " << e.what();
    }
    // An error aborts the whole transaction, not just the statement, so each case needs the
    // rollback before the next one can run.
    EXPECT_EQ(conn.transaction_status(), TransactionStatus::InError);
    conn.rollback();
  }
  EXPECT_EQ(conn.exec("SELECT count(*) FROM u").scalar<int>(), 0);
  // A commit of a failed transaction is not a success.
  conn.exec("INSERT INTO u VALUES (2)");
  EXPECT_THROW(conn.exec("INSERT INTO u VALUES (2)"), DatabaseError);
  // The server answers COMMIT in an aborted transaction with a rollback and reports no error, so
  // commit() has to notice this and throw. The transaction is over afterwards, and the next query
  // works without a rollback.
  EXPECT_THROW(conn.commit(), DatabaseError);
  EXPECT_EQ(conn.exec("SELECT count(*) FROM u").scalar<int>(), 0);
}

TEST_F(PgConnectionTest, NothingIsCommittedUntilCommit) {
  conn.exec("CREATE TABLE t (v TEXT)");
  conn.commit();
  Connection other = db.connect();
  conn.exec("INSERT INTO t VALUES ('a')");
  EXPECT_EQ(conn.transaction_status(), TransactionStatus::InTransaction);
  EXPECT_EQ(other.exec("SELECT count(*) FROM t").scalar<int>(), 0);
  conn.commit();
  // The SELECT opened a transaction on other too; ending it lets the next count start in a new
  // one.
  other.rollback();
  EXPECT_EQ(other.exec("SELECT count(*) FROM t").scalar<int>(), 1);
  other.rollback();

  // Called right after a commit, with no transaction open. From here on each statement commits by
  // itself, so the insert is visible to other at once.
  conn.set_autocommit(true);
  conn.exec("INSERT INTO t VALUES ('b')");
  EXPECT_EQ(conn.transaction_status(), TransactionStatus::Idle);
  EXPECT_EQ(other.exec("SELECT count(*) FROM t").scalar<int>(), 2);
}

TEST_F(PgConnectionTest, CopyRoundTripsEveryAwkwardText) {
  conn.exec("CREATE TABLE c (id INTEGER, name TEXT, amount NUMERIC, flag BOOLEAN)");
  conn.commit();
  const std::vector<std::string> names = {"tab\there", "back\\slash", "line\nfeed", "cr\rx",
                                          "\\N",       "\\t",         "€ ₮ ü",      ""};
  CopyBuffer buffer;
  for (std::size_t i = 0; i < names.size(); ++i) {
    // The other columns follow from the index: row 3, the text with the carriage return, gets 1.5
    // and true.
    buffer.integer(static_cast<std::int64_t>(i))
        .text(names[i])
        .number(0.5 * i)
        .boolean(i % 2)
        .end_row();
  }
  // Real NULLs, in contrast to row 4, whose text is a backslash and an N and must come back as
  // text. The id 99 sorts this row last, as rows[8].
  buffer.integer(99).null().null().null().end_row();
  const std::vector<std::string> columns = {"id", "name", "amount", "flag"};
  // Eight texts and the row of NULLs make nine.
  EXPECT_EQ(conn.copy_from_stdin("c", columns, buffer.data()), 9);
  auto rows = conn.exec("SELECT name, amount::text, flag FROM c ORDER BY id");
  for (std::size_t i = 0; i < names.size(); ++i) {
    EXPECT_EQ(rows[i].get<std::string>(0), names[i]);
    EXPECT_EQ(rows[i].get<double>(1), 0.5 * i);
    EXPECT_EQ(rows[i].get<bool>(2), i % 2 == 1);
  }
  for (int c = 0; c < 3; ++c) EXPECT_TRUE(rows[8][c].is_null());

  // A bad value fails the COPY with the server's SQLSTATE.
  try {
    conn.copy_from_stdin("c", columns, "1\tx\tnot-a-number\ttrue\n");
    ADD_FAILURE() << "COPY accepted a bad number";
  } catch (const DatabaseError& e) {
    EXPECT_EQ(e.sqlstate(), "22P02") << e.what();
  }
  // Ends the failed transaction, and the nine uncommitted rows go with it. Empty input is then a
  // valid COPY of 0 rows.
  conn.rollback();
  EXPECT_EQ(conn.copy_from_stdin("c", columns, ""), 0);
}

// The binary form must store exactly what the text form stores: the same
// numeric (scale included) and timestamp for every value.
TEST_F(PgConnectionTest, BinaryCopyStoresWhatTheTextFormStores) {
  constexpr double NAN_VALUE = std::numeric_limits<double>::quiet_NaN();
  constexpr double INF = std::numeric_limits<double>::infinity();
  conn.exec_script(
      "CREATE TABLE b (form TEXT, id INTEGER, n NUMERIC, t TIMESTAMP, s TEXT, f BOOLEAN); "
      "CREATE TABLE x (form TEXT, id INTEGER, n NUMERIC, t TIMESTAMP, s TEXT, f BOOLEAN)");
  // The binary numeric format stores groups of four decimal digits, so 10000.0, 0.0001 and 0.00001
  // lie at the edges of a group. 5e-324 is the smallest positive double, 0.3 - 0.1 comes out just
  // below 0.2, and NaN and the infinities have no digits at all.
  const std::vector<double> numbers = {0.0,         -0.0,      0.01,      -0.25,
                                       12.5,        1234.56,   10000.0,   99999999.99,
                                       0.0001,      0.00001,   -7.1,      123456789012.34,
                                       1e20,        5e-324,    0.3 - 0.1, 1.0 / 3.0,
                                       -98765.4321, NAN_VALUE, INF,       -INF};
  // Binary timestamps count microseconds from 2000-01-01, so the first value is stored as 0 and
  // the second as -1000000.
  const std::vector<std::string> times = {"2000-01-01 00:00:00", "1999-12-31 23:59:59",
                                          "2024-02-29 12:34:56", "1970-01-01 00:00:00",
                                          "0001-01-01 00:00:00", "2262-04-11 23:47:16"};
  const std::vector<std::string> texts = {"tab\there", "back\\slash", "€ ₮ ü", "", "\\N"};
  CopyBuffer text;
  BinaryCopyBuffer binary;
  // The shorter lists are reused in turn: number 7 goes with time 7 % 6 = 1 and text 7 % 5 = 2.
  for (std::size_t i = 0; i < numbers.size(); ++i) {
    const std::string& time = times[i % times.size()];
    const std::string& s = texts[i % texts.size()];
    text.text("x").integer(static_cast<std::int64_t>(i)).number(numbers[i]).text(time).text(s);
    text.boolean(i % 2).end_row();
    // A binary row starts with its field count, so the 6 must match the values that follow, and no
    // end_row call is needed.
    binary.begin_row(6).text("x").int4(static_cast<std::int32_t>(i)).numeric(numbers[i]);
    binary.timestamp(time).text(s).boolean(i % 2);
  }
  text.text("x").integer(99).null().null().null().null().end_row();
  binary.begin_row(6).text("x").int4(99).null().null().null().null();
  const std::vector<std::string> columns = {"form", "id", "n", "t", "s", "f"};
  EXPECT_EQ(conn.copy_from_stdin("x", columns, text.data()),
            static_cast<long long>(numbers.size() + 1));
  EXPECT_EQ(conn.copy_binary_from_stdin("b", columns, binary.data()),
            static_cast<long long>(numbers.size() + 1));
  // Numerics are compared as text because 1.0 and 1.00 are equal as numbers although their scale
  // differs. IS DISTINCT FROM treats two NULLs as equal, which row 99 needs.
  const auto differences = conn.exec(
      "SELECT x.id, x.n::text, b.n::text, x.t::text, b.t::text FROM x JOIN b USING (id) "
      "WHERE x.n::text IS DISTINCT FROM b.n::text OR x.t IS DISTINCT FROM b.t "
      "OR x.s IS DISTINCT FROM b.s OR x.f IS DISTINCT FROM b.f");
  for (const auto& row : differences) {
    ADD_FAILURE() << "row " << row.get<int>(0) << ": " << row.get<std::string>(1) << " / "
                  << row.get<std::optional<std::string>>(2).value_or("NULL");
  }
  // The join leaves out ids that are missing on one side, so the number of rows is checked
  // separately.
  EXPECT_EQ(conn.exec("SELECT count(*) FROM b").scalar<int>(), numbers.size() + 1);
  // Comparing the two tables would not notice the same mistake in both forms, so one value is
  // checked against a fixed text.
  EXPECT_EQ(conn.exec("SELECT n::text FROM b WHERE id = 5").scalar<std::string>(), "1234.56");
  // The client works out the binary value itself, so a date that does not exist has to be refused
  // here, before any server sees it.
  EXPECT_THROW(binary.timestamp("2024-02-30 00:00:00"), ValueError);
}

TEST_F(PgConnectionTest, SavepointUndoesOnlyItsOwnWork) {
  conn.exec("CREATE TABLE s (k INTEGER PRIMARY KEY)");
  conn.exec("INSERT INTO s VALUES (1)");
  {
    // Without release(), leaving the block rolls back to the savepoint. This also clears the
    // aborted state, so the row inserted before it survives and the next insert can run.
    Savepoint sp(conn, "try insert");
    EXPECT_THROW(conn.exec("INSERT INTO s VALUES (1)"), DatabaseError);
  }  // rolled back to the savepoint
  {
    Savepoint sp(conn, "keep");
    conn.exec("INSERT INTO s VALUES (2)");
    // Without this call the end of the block would undo the insert of 2.
    sp.release();
  }
  conn.commit();
  EXPECT_EQ(conn.exec("SELECT array_agg(k ORDER BY k) FROM s").scalar<std::vector<int>>(),
            (std::vector<int>{1, 2}));
}

TEST_F(PgConnectionTest, StreamsRowsOneByOneAndStopsOnCallbackError) {
  std::int64_t sum = 0;
  int count = 0;
  // The callback comes before the query parameters; the 20000 after it is bound to $1.
  conn.stream(
      "SELECT g FROM generate_series(1, $1) g",
      [&](const Row& row) {
        sum += row.get<std::int64_t>(0);
        ++count;
      },
      20000);
  EXPECT_EQ(count, 20000);
  EXPECT_EQ(sum, 20000LL * 20001 / 2);

  int seen = 0;
  EXPECT_THROW(conn.stream("SELECT g FROM generate_series(1, 10000000) g",
                           [&](const Row&) {
                             if (++seen == 10) throw std::runtime_error("enough");
                           }),
               std::runtime_error);
  // Exactly 10 shows that the exception left stream() at once and that no further row reached the
  // callback.
  EXPECT_EQ(seen, 10);
  conn.rollback();
  EXPECT_EQ(conn.exec("SELECT 7").scalar<int>(), 7);  // the connection is usable again
}

TEST_F(PgConnectionTest, IdentifiersAreQuoted) {
  // The quote inside the name has to be doubled, or the identifier would end there and the rest
  // would run as SQL.
  const std::string name = "we\"ird; DROP TABLE x; --";
  conn.exec("CREATE TABLE " + conn.escape_identifier(name) + " (v INTEGER)");
  // Here the name is a value passed as a parameter, so it goes in as it is, without identifier
  // quoting.
  EXPECT_EQ(conn.exec("SELECT count(*) FROM pg_class WHERE relname = $1", name).scalar<int>(), 1);
  EXPECT_EQ(quote_identifier(name), conn.escape_identifier(name));
}

TEST_F(PgConnectionTest, RefusedConnectionIsADatabaseError) {
  ConnectOptions options;
  options.host = "localhost";
  options.port = 1;  // nothing listens there
  options.user = "postgres";
  options.password = "x";
  options.database = "postgres";
  // The constructor connects, so the error comes from there. No server has answered, so the
  // SQLSTATE has to be set on the client side.
  try {
    Connection c(options);
    ADD_FAILURE();
  } catch (const DatabaseError& e) {
    EXPECT_EQ(e.sqlstate(), sqlstate::CONNECTION_REFUSED);
  }
}

}  // namespace
}  // namespace velmarn::pg

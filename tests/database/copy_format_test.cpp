/*
 * Pins the exact text sent as COPY input, without a server: copy_escape for one value, CopyBuffer
 * for whole tab-separated rows, and format_double for the numbers in them.
 */
#include "database/copy_format.h"

#include <gtest/gtest.h>

#include "database/pg_connection.h"

namespace velmarn::pg {
namespace {

// If tabs were replaced before backslashes were doubled, a tab would end as two backslashes and a
// t, and would load as a backslash and a t.
TEST(CopyFormat, EscapesBackslashFirstThenControlCharacters) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"plain", "plain"},
      {"a\tb", "a\\tb"},
      {"line\nnext\r", "line\\nnext\\r"},
      {"back\\slash", "back\\\\slash"},
      {"\\N", "\\\\N"},  // the text \N is not NULL
      {"\\t", "\\\\t"},
      {"", ""},
      {"€ ₮ àè", "€ ₮ àè"},
  };
  for (const auto& c : cases) EXPECT_EQ(copy_escape(c.in), c.out) << c.in;
}

TEST(CopyFormat, BuildsRowsWithNullsNumbersAndBooleans) {
  CopyBuffer buffer;
  buffer.text("h1").integer(-1).number(0.1).boolean(true).null().end_row();
  // The tab inside the value is escaped, so the real tabs left are field separators.
  buffer.row({std::string("x\ty"), std::int64_t{7}, 2.5, false, std::monostate{}});
  EXPECT_EQ(buffer.data(), "h1\t-1\t0.1\ttrue\t\\N\nx\\ty\t7\t2.5\tfalse\t\\N\n");
  EXPECT_EQ(buffer.rows(), 2u);
}

TEST(CopyFormat, NumbersArePlainDecimals) {
  EXPECT_EQ(format_double(0.1), "0.1");
  EXPECT_EQ(format_double(-3.0), "-3");
  EXPECT_EQ(format_double(1e-7), "0.0000001");
  EXPECT_EQ(format_double(12345678.25), "12345678.25");
  EXPECT_EQ(format_double(-0.0), "0");
}

}  // namespace
}  // namespace velmarn::pg

/*
 * Classifies the cards of boards rows and stores the results in board_type_extended by one of two
 * writers. Both take their input through classify_rows, which drops rows that give no entry, so a
 * write may cover fewer hands than were asked for. The grouped writer sends one upsert per
 * distinct set of columns and survives a failed group. The COPY writer gives the whole batch one
 * column set, fills the gaps, and goes straight into the table or through a staging table. Column
 * names reach the SQL text unescaped, which is why classify_board_row first filters them against
 * BOARD_TYPE_COLUMN_TYPES.
 */
#include "database/board_storage.h"

#include <algorithm>
#include <cctype>
#include <span>

#include "config/logging_config.h"
#include "database/copy_format.h"
#include "database/parallel_work.h"
#include "database/pg_connection.h"
#include "shared/errors.h"

namespace velmarn {

namespace {

// Created on first use rather than at program start, so get_logger does not run during static
// initialisation.
const std::shared_ptr<spdlog::logger>& log() {
  static const auto logger = get_logger("board_storage");
  return logger;
}

// How many of the hands already have a row, each looked up by the key.
constexpr std::string_view SQL_COUNT_STORED = R"SQL(
SELECT count(*)
FROM unnest($1::text[]) AS ids(hand_id)
CROSS JOIN LATERAL (
    SELECT 1 FROM board_type_extended b WHERE b.hand_id = ids.hand_id OFFSET 0
) s
)SQL";

// An empty result means the column is not writable; classify_board_row relies on that to drop such
// names.
std::string_view column_type(std::string_view column) {
  for (const auto& [name, type] : BOARD_TYPE_COLUMN_TYPES) {
    if (name == column) return type;
  }
  return {};
}

// Tells the COPY path how to fill a value a hand lacks: FALSE for a flag, NULL for the rest.
bool is_flag_column(std::string_view column) {
  return std::find(BOARD_TYPE_COLUMNS.begin(), BOARD_TYPE_COLUMNS.end(), column) !=
         BOARD_TYPE_COLUMNS.end();
}

// Returns a view into the argument, so the text must outlive the result. The casts are needed
// because std::isspace is undefined for negative char values.
std::string_view trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

// Ids without a boards row yield nothing, and the rows come in no promised order, so results are
// matched by hand_id and not by position.
std::vector<board_storage::BoardRow> read_board_rows(pg::Connection& cursor,
                                                     const std::vector<std::string>& hand_ids) {
  std::vector<board_storage::BoardRow> rows;
  const auto result = cursor.exec(
      "SELECT hand_id, board, flop, turn, river FROM boards WHERE hand_id = ANY($1::text[])",
      hand_ids);
  rows.reserve(static_cast<std::size_t>(result.rows()));
  for (const auto& r : result) {
    rows.push_back(board_storage::BoardRow{
        r.get<std::string>(0), r.get<std::optional<std::string>>(1),
        r.get<std::optional<std::string>>(2), r.get<std::optional<std::string>>(3),
        r.get<std::optional<std::string>>(4)});
  }
  return rows;
}

// Works on its arguments alone, which lets several threads run it on separate spans at once.
std::vector<board_storage::BoardEntry> classify_rows(
    std::span<const board_storage::BoardRow> rows) {
  std::vector<board_storage::BoardEntry> entries;
  entries.reserve(rows.size());
  for (const auto& row : rows) {
    if (auto entry = board_storage::classify_board_row(row)) entries.push_back(std::move(*entry));
  }
  return entries;
}

// SQL type of a column as an array cast for unnest.
std::string_view array_cast(std::string_view column) {
  // The boolean entries read "BOOLEAN DEFAULT FALSE", hence the prefix test; the VARCHAR columns
  // fall through to text[].
  const auto type = column_type(column);
  if (type.starts_with("BOOLEAN")) return "boolean[]";
  if (type == "REAL") return "real[]";
  return "text[]";
}

}  // namespace

namespace board_storage {

BoardCards board_cards(const BoardRow& row) {
  BoardCards cards =
      parse_board_string(row.board ? std::optional<std::string_view>(*row.board) : std::nullopt);
  // The summary wins as soon as it gives a flop. Otherwise its turn and river are thrown away too,
  // so that one hand never mixes streets from two sources.
  if (cards.flop) return cards;
  cards = BoardCards{};
  if (row.flop) {
    std::vector<std::string> flop;
    std::string_view text = *row.flop;
    std::size_t i = 0;
    // Splits on runs of whitespace: " Ah  Kd 7c" gives three cards, and a blank text gives none
    // and leaves the flop unset. The number of cards is not checked here but in
    // classify_board_row.
    while (i < text.size()) {
      while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
      const std::size_t start = i;
      while (i < text.size() && !std::isspace(static_cast<unsigned char>(text[i]))) ++i;
      if (i > start) flop.emplace_back(text.substr(start, i - start));
    }
    if (!flop.empty()) cards.flop = std::move(flop);
  }
  // A blank street counts as absent; storing it as empty text would make it look like a dealt
  // card.
  if (row.turn && !trim(*row.turn).empty()) cards.turn = std::string(trim(*row.turn));
  if (row.river && !trim(*row.river).empty()) cards.river = std::string(trim(*row.river));
  return cards;
}

std::optional<BoardEntry> classify_board_row(const BoardRow& row) {
  const BoardCards cards = board_cards(row);
  // The street column can hold two or four pieces, so the size is tested before the classifier,
  // whose flop step raises an error for anything but three.
  if (!cards.flop || cards.flop->size() != 3) return std::nullopt;
  BoardClassification values;
  try {
    values = classify_board(cards.flop, cards.turn, cards.river);
  } catch (const ValueError&) {
    // A row with unusable cards is skipped so that it does not stop the batch. Errors other than
    // ValueError still reach the caller.
    VLOG_DEBUG(log(), "classify_board failed for hand_id={}", row.hand_id);
    return std::nullopt;
  }
  BoardEntry entry{row.hand_id, {}};
  for (auto& [name, value] : values) {
    if (!column_type(name).empty()) entry.values.insert_or_assign(name, std::move(value));
  }
  // An entry without columns would leave the upsert with an empty SET list, which is not valid
  // SQL.
  if (entry.values.empty()) return std::nullopt;
  return entry;
}

}  // namespace board_storage

std::int64_t classify_boards_in_transaction(pg::Connection& cursor,
                                            const std::vector<std::string>& hand_ids) {
  if (hand_ids.empty()) return 0;
  const auto rows = read_board_rows(cursor, hand_ids);
  const auto entries = classify_rows(rows);

  // Hands with the same streets share one statement; groups keep the order
  // in which their first hand came.
  struct Group {
    std::vector<std::string_view> columns;
    // Points into the local entries vector, which is const and outlives the groups, so the
    // pointers stay valid.
    std::vector<const board_storage::BoardEntry*> entries;
  };
  std::vector<Group> groups;
  for (const auto& entry : entries) {
    std::vector<std::string_view> columns;
    columns.reserve(entry.values.size());
    for (const auto& [name, value] : entry.values) columns.push_back(name);
    // Names are compared in order, which works because entries keep the classification order.
    // Hands that ended on the flop thus form one group, and hands that reached the river another.
    auto it = std::find_if(groups.begin(), groups.end(),
                           [&](const Group& g) { return g.columns == columns; });
    if (it == groups.end()) {
      groups.push_back(Group{std::move(columns), {}});
      // push_back may have moved the groups, so the old iterator cannot be used.
      it = groups.end() - 1;
    }
    it->entries.push_back(&entry);
  }

  std::int64_t written = 0;
  for (const auto& group : groups) {
    // One statement per group: the group's rows as parallel arrays.
    std::string sql = "INSERT INTO board_type_extended (hand_id";
    // $1 holds the hand ids, so column c takes parameter c + 2. For flop_is_dry and texture_score
    // the source becomes unnest($1::text[], $2::boolean[], $3::real[]). The parameter count
    // depends on the columns and not on the rows: at most 1 + 23 = 24.
    std::string select = " SELECT * FROM unnest($1::text[]";
    std::string update;
    for (std::size_t c = 0; c < group.columns.size(); ++c) {
      const auto& column = group.columns[c];
      sql += ", ";
      sql += column;
      select += ", $" + std::to_string(c + 2) + "::" + std::string(array_cast(column));
      update += c == 0 ? "" : ", ";
      update += std::string(column) + " = EXCLUDED." + std::string(column);
    }
    // On conflict the group's own columns are replaced and the others keep what is stored.
    // PostgreSQL refuses to update one row twice in such a statement, so a hand_id may occur once
    // per group.
    sql += ")" + select + ") ON CONFLICT (hand_id) DO UPDATE SET " + update;

    pg::Params params;
    std::vector<std::string> ids;
    ids.reserve(group.entries.size());
    for (const auto* e : group.entries) ids.push_back(e->hand_id);
    params.add(ids);
    // Arrays are added in the order in which the placeholders were numbered. Each has one element
    // per hand, in the order of ids, because unnest pairs them by position.
    for (const auto& column : group.columns) {
      const auto cast = array_cast(column);
      if (cast == "boolean[]") {
        std::vector<bool> values;
        for (const auto* e : group.entries)
          values.push_back(std::get<bool>(*e->values.get(column)));
        params.add(values);
      } else if (cast == "real[]") {
        std::vector<double> values;
        for (const auto* e : group.entries) {
          values.push_back(std::get<double>(*e->values.get(column)));
        }
        params.add(values);
      } else {
        std::vector<std::string> values;
        for (const auto* e : group.entries) {
          values.push_back(std::get<std::string>(*e->values.get(column)));
        }
        params.add(values);
      }
    }

    // In PostgreSQL a failed statement blocks the rest of its transaction. The savepoint limits
    // the damage to this group, so the other groups and the caller's earlier work survive.
    pg::Savepoint savepoint(cursor, "sp_board_type_batch");
    try {
      cursor.exec_params(sql, params);
      savepoint.release();
      written += static_cast<std::int64_t>(group.entries.size());
    } catch (const pg::DatabaseError& e) {
      // Without a working connection there is no savepoint to return to, and going on with the
      // next group would be pointless.
      if (cursor.is_broken()) throw;
      std::string columns;
      for (const auto& c : group.columns) {
        columns += (columns.empty() ? "'" : ", '") + std::string(c) + "'";
      }
      VLOG_DEBUG(log(), "Failed to batch insert board_type_extended rows for columns=({})",
                 columns);
      VLOG_DEBUG(log(), "{}", e.what());
      // The savepoint's destructor rolls back to it and releases it.
    }
  }
  // The second number counts the boards read, including those without a usable flop, so a gap does
  // not by itself mean a failed insert.
  VLOG_INFO(log(), "classify_boards_in_transaction: inserted={} / {}", written, rows.size());
  return written;
}

std::int64_t classify_boards_bulk_copy(pg::Connection& cursor,
                                       const std::vector<std::string>& hand_ids,
                                       std::string_view staging_table) {
  if (hand_ids.empty()) return 0;
  return classify_board_rows_bulk_copy(cursor, read_board_rows(cursor, hand_ids), staging_table);
}

std::int64_t classify_board_rows_bulk_copy(pg::Connection& cursor,
                                           const std::vector<board_storage::BoardRow>& rows,
                                           std::string_view staging_table) {
  if (rows.empty()) return 0;
  constexpr std::size_t CHUNK = 1000;
  // Rounds up: 2500 rows give three parts, covering 0-999, 1000-1999 and 2000-2499. The vector has
  // its full size before the work starts and each task assigns its own element, so no lock is
  // needed.
  std::vector<std::vector<board_storage::BoardEntry>> parts((rows.size() + CHUNK - 1) / CHUNK);
  run_parallel(parts.size(), [&](std::size_t p) {
    const std::size_t first = p * CHUNK;
    const std::size_t last = std::min(rows.size(), first + CHUNK);
    parts[p] = classify_rows(std::span(rows).subspan(first, last - first));
  });
  std::vector<board_storage::BoardEntry> entries;
  // Joining the parts by index restores the row order whichever thread finished first.
  for (auto& part : parts) {
    entries.insert(entries.end(), std::make_move_iterator(part.begin()),
                   std::make_move_iterator(part.end()));
  }
  if (entries.empty()) return 0;

  // COPY needs one column list for all rows, so this collects the union over the entries. A column
  // that no hand has is left out of the write.
  std::vector<std::string_view> columns;
  for (const auto& entry : entries) {
    for (const auto& [name, value] : entry.values) {
      if (std::find(columns.begin(), columns.end(), name) == columns.end()) columns.push_back(name);
    }
  }
  std::sort(columns.begin(), columns.end());

  const std::string staging = cursor.escape_identifier(staging_table);
  // The primary key makes the COPY fail if a hand comes twice. The column defaults play no part,
  // since the buffer supplies a value or NULL for each column.
  std::string create =
      "CREATE TEMPORARY TABLE " + staging + " (hand_id VARCHAR NOT NULL PRIMARY KEY";
  std::string insert_columns = "hand_id";
  std::string update;
  std::vector<std::string> copy_columns{"hand_id"};
  // One loop builds the table definition, the insert list, the COPY list and the SET list, so they
  // agree in order with the buffer filled below.
  for (const auto& column : columns) {
    create += ", " + std::string(column) + " " + std::string(column_type(column));
    insert_columns += ", " + std::string(column);
    update +=
        (update.empty() ? "" : ", ") + std::string(column) + " = EXCLUDED." + std::string(column);
    copy_columns.emplace_back(column);
  }
  create += ")";

  pg::CopyBuffer buffer;
  buffer.reserve(entries.size() * (32 + columns.size() * 6));
  for (const auto& entry : entries) {
    buffer.text(entry.hand_id);
    for (const auto& column : columns) {
      const BoardValue* value = entry.values.get(column);
      // With a turn elsewhere in the batch, a hand that ended on the flop gets FALSE for
      // turn_pairs_board and NULL for turn_high_card. When merged, these replace stored values,
      // whereas the grouped upsert would leave them alone.
      if (!value) {
        if (is_flag_column(column)) {
          buffer.text("FALSE");
        } else {
          buffer.null();
        }
      } else if (const bool* b = std::get_if<bool>(value)) {
        buffer.text(*b ? "TRUE" : "FALSE");
      } else if (const double* d = std::get_if<double>(value)) {
        buffer.text(pg::format_double(*d));
      } else {
        buffer.text(std::get<std::string>(*value));
      }
    }
    buffer.end_row();
  }

  std::vector<std::string> ids;
  ids.reserve(entries.size());
  for (const auto& entry : entries) ids.push_back(entry.hand_id);
  // COPY has no ON CONFLICT, so a single stored hand sends the whole batch through the staging
  // table.
  if (cursor.exec(SQL_COUNT_STORED, ids).scalar<std::int64_t>() == 0) {
    // No hand has a row yet (the import's case): the merge would insert
    // exactly these rows, so they go straight in.
    cursor.copy_from_stdin("board_type_extended", copy_columns, buffer.data());
  } else {
    // A temporary table can last as long as the session, so one left under this name would make
    // the CREATE fail.
    cursor.exec("DROP TABLE IF EXISTS " + staging);
    cursor.exec(create);
    cursor.copy_from_stdin(staging_table, copy_columns, buffer.data());
    cursor.exec("INSERT INTO board_type_extended (" + insert_columns + ") SELECT " +
                insert_columns + " FROM " + staging + " ON CONFLICT (hand_id) DO UPDATE SET " +
                update);
    // Frees the name and the space before the caller's transaction goes on.
    cursor.exec("DROP TABLE " + staging);
  }
  VLOG_INFO(log(), "classify_boards_bulk_copy: processed={} boards", entries.size());
  return static_cast<std::int64_t>(entries.size());
}

}  // namespace velmarn

/*
 * Writes the hands that meet a filter to a text file, reading and writing in one pass. The hands
 * are counted first, then each streamed row is converted into a shared buffer, which goes to the
 * file whenever it reaches the flush size and once more at the end. An exception on the way leaves
 * the QSaveFile uncommitted, so the target path keeps what it had.
 */
#include "database/hand_history_export.h"

#include <stdexcept>

#include <QSaveFile>
#include <QString>

#include "config/logging_config.h"
#include "database/connection_pool.h"

namespace velmarn {
namespace {

auto& log() {
  static auto logger = get_logger("hand_history_export");
  return logger;
}

// Bytes handed to the file at a time: the file sees large writes while
// memory stays at one buffer, whatever the number of hands.
constexpr std::size_t FLUSH_BYTES = 1 << 20;

void write_all(QSaveFile& file, std::string& buffer) {
  if (buffer.empty()) return;
  // A failed write returns -1 and a short one a smaller count; both raise here, before the buffer
  // is emptied.
  if (file.write(buffer.data(), static_cast<qint64>(buffer.size())) !=
      static_cast<qint64>(buffer.size())) {
    throw std::runtime_error(file.errorString().toStdString());
  }
  buffer.clear();
}

}  // namespace

std::string export_file_name(std::string_view yyyymmdd) {
  return "hand_history_download_" + std::string(yyyymmdd) + ".txt";
}

void append_exported_hand(std::string& out, std::string_view hand_id,
                          std::optional<std::string_view> raw_text) {
  if (!raw_text) {
    out += "\r\n--- Hand #";
    out += hand_id;
    out += " (no raw history available) ---\r\n\r\n";
    return;
  }
  const std::string_view text = *raw_text;
  // "a\r\nb\nc" comes out as "a\r\nb\r\nc\r\n": the pair is taken whole, the bare LF gains a CR,
  // and the missing final break is added below.
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\n') {
      out += "\r\n";
    } else if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      // Already CR LF: written once.
      out += "\r\n";
      ++i;
    } else {
      out += c;
    }
  }
  if (text.empty() || text.back() != '\n') out += "\r\n";
}

std::int64_t export_hand_histories(const HandHistoryFilter& filter, const std::string& path,
                                   const HandExportCallbacks& cb) {
  auto conn = get_postgres_connection();
  // Count and rows from one snapshot, so the count is what the file holds.
  conn->exec("SET TRANSACTION ISOLATION LEVEL REPEATABLE READ READ ONLY");
  const std::int64_t total = count_filtered_hands(*conn, filter);
  if (cb.counted) cb.counted(total);
  if (total == 0) {
    conn->rollback();
    return 0;
  }

  QSaveFile file(QString::fromStdString(path));
  if (!file.open(QIODevice::WriteOnly)) {
    throw std::runtime_error(file.errorString().toStdString());
  }
  pg::Params params;
  const std::string where = hand_filter_where(filter, params);
  std::string buffer;
  buffer.reserve(FLUSH_BYTES + (64 << 10));
  std::int64_t written = 0;
  // The LEFT JOIN keeps hands without a stored text, which the count includes too; an inner join
  // would make written fall short of total.
  conn->stream_params(
      "SELECT h.hand_id, hh.hand_history FROM hands h"
      " LEFT JOIN hand_histories hh ON hh.hand_id = h.hand_id WHERE " +
          where + " ORDER BY h.date ASC NULLS LAST",
      params.span(), [&](const pg::Row& row) {
        // Throwing is how the stream is left early; it also skips the commit below.
        if (cb.stop && cb.stop()) throw std::runtime_error("Esportazione annullata");
        std::optional<std::string_view> text;
        if (!row[1].is_null()) text = row[1].view();
        append_exported_hand(buffer, row[0].view(), text);
        if (buffer.size() >= FLUSH_BYTES) write_all(file, buffer);
        ++written;
        if (cb.progress) cb.progress(written, total);
      });
  conn->rollback();
  write_all(file, buffer);
  // The temporary file replaces the named one only now.
  if (!file.commit()) throw std::runtime_error(file.errorString().toStdString());
  VLOG_INFO(log(), "Esportate {} hand history in {}", written, path);
  return written;
}

}  // namespace velmarn

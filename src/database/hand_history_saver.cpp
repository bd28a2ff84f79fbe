/*
 * Imports hand-history text files into the hand_histories table. A folder is walked file by file;
 * each file is checked as UTF-8, given LF line ends, cut into hands, and each hand is stored under
 * the id found in its text. Failures are logged and added to an error count instead of ending the
 * run, and every stored hand is committed by itself.
 */
#include "database/hand_history_saver.h"

#include <fstream>
#include <sstream>

#include <re2/re2.h>
#include <QByteArray>
#include <QStringDecoder>

#include "HUD/hud_layout_schema.h"
#include "config/logging_config.h"
#include "database/connection_pool.h"

namespace velmarn {

namespace fs = std::filesystem;

namespace {

auto& log() {
  static auto logger = get_logger("hand_history_saver");
  return logger;
}

// pos may equal the text's length, which gives an empty slice and false; a larger pos would make
// substr throw. The callers stay within that limit.
bool starts_with_at(std::string_view text, std::size_t pos, std::string_view prefix) {
  return text.substr(pos, prefix.size()) == prefix;
}

}  // namespace

std::vector<std::string> split_hand_texts(std::string_view text) {
  std::vector<std::string> pieces;
  std::size_t piece_start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\n') continue;
    // A blank line before a PokerStars or Sisal header: the blank line goes.
    if (i + 1 < text.size() && text[i + 1] == '\n' &&
        (starts_with_at(text, i + 2, "PokerStars Hand") ||
         starts_with_at(text, i + 2, "Sisal Hand"))) {
      // In "A\n\nPokerStars Hand" i is 1, so the piece is "A" and the next one starts at 3, on the
      // header; i then steps over the second newline.
      pieces.emplace_back(text.substr(piece_start, i - piece_start));
      piece_start = i + 2;
      i += 1;
      continue;
    }
    // CoinPoker hands are cut at their own header lines, blank line or not, so a
    // CoinPoker file is never stored as one text.
    if (starts_with_at(text, i + 1, "CoinPoker Hand #") && i + 1 > piece_start) {
      // The piece keeps its closing newline, and any blank lines before the header stay with it;
      // the file import trims them later.
      pieces.emplace_back(text.substr(piece_start, i + 1 - piece_start));
      piece_start = i + 1;
    }
  }
  // The rest is added even when nothing was cut, so the result has at least one piece, possibly an
  // empty one.
  pieces.emplace_back(text.substr(piece_start));
  return pieces;
}

std::optional<std::string> extract_hand_id_from_history(std::string_view text) {
  // The colon must follow the digits directly: "Hand #123:" gives "123", while "Hand #123 -" gives
  // no id.
  static const RE2 pattern(R"(Hand #(\d+):)");
  std::string id;
  if (RE2::PartialMatch(re2::StringPiece(text.data(), text.size()), pattern, &id)) return id;
  return std::nullopt;
}

bool save_hand_history_to_db(const std::string& hand_id, const std::string& text) {
  try {
    auto conn = get_postgres_connection();
    // The upsert relies on hand_id being unique in the table, and makes importing the same file
    // twice harmless.
    conn->exec(
        "INSERT INTO hand_histories (hand_id, hand_history) VALUES ($1, $2) "
        "ON CONFLICT (hand_id) DO UPDATE SET hand_history = EXCLUDED.hand_history",
        hand_id, text);
    conn->commit();
    VLOG_INFO(log(), "Hand history salvata per hand_id: {}", hand_id);
    return true;
  } catch (const pg::DatabaseError& e) {
    VLOG_ERROR(log(), "Errore nel salvare hand history per {}: {}", hand_id, e.what());
    return false;
  }
}

std::pair<int, int> process_hand_history_file(const fs::path& path) {
  try {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("impossibile aprire il file");
    std::stringstream buffer;
    buffer << in.rdbuf();
    // An empty file passes this test, since the failed copy marks the buffer and not the input; it
    // ends as zero saved and zero errors.
    if (in.bad()) throw std::runtime_error("errore di lettura");
    std::string raw = buffer.str();
    // Not UTF-8: this file counts as one error and the folder goes on.
    QStringDecoder decoder(QStringDecoder::Utf8);
    (void)QString(decoder(QByteArray::fromRawData(raw.data(), static_cast<qsizetype>(raw.size()))));
    // Decoding serves just as a check: what is stored comes from the raw bytes, not from the
    // decoded string.
    if (decoder.hasError()) throw std::runtime_error("il file non e' un testo UTF-8 valido");
    if (raw.starts_with("\xEF\xBB\xBF")) raw.erase(0, 3);
    // Line ends as text mode reads them: CRLF and CR become LF.
    std::string text;
    text.reserve(raw.size());
    // The splitter looks for "\n\n", so a blank line written as CR LF CR LF has to be reduced to
    // that first.
    for (std::size_t i = 0; i < raw.size(); ++i) {
      if (raw[i] == '\r') {
        text += '\n';
        if (i + 1 < raw.size() && raw[i + 1] == '\n') ++i;
      } else {
        text += raw[i];
      }
    }

    int saved = 0;
    int errors = 0;
    for (const auto& piece : split_hand_texts(text)) {
      const std::string hand_text = trim_text(piece);
      if (hand_text.empty()) continue;
      const auto hand_id = extract_hand_id_from_history(hand_text);
      if (!hand_id) {
        VLOG_WARNING(log(), "Impossibile estrarre hand ID da: {}...",
                     QString::fromStdString(hand_text).left(100).toStdString());
        ++errors;
        continue;
      }
      if (save_hand_history_to_db(*hand_id, hand_text)) {
        ++saved;
      } else {
        ++errors;
      }
    }
    VLOG_INFO(log(), "Processato file {}: {} mani salvate, {} errori", path.string(), saved,
              errors);
    return {saved, errors};
  } catch (const std::exception& e) {
    VLOG_ERROR(log(), "Errore nel processare file {}: {}", path.string(), e.what());
    // A file that cannot be read counts as one error, which lets the folder loop carry on.
    return {0, 1};
  }
}

std::pair<int, int> process_directory(const fs::path& folder) {
  int total_saved = 0;
  int total_errors = 0;
  for (const auto& entry : fs::directory_iterator(folder)) {
    std::error_code ec;
    const std::string name = entry.path().filename().string();
    // An entry whose type cannot be determined is skipped, because the error-code overload then
    // answers false.
    if (!entry.is_regular_file(ec) || !name.ends_with(".txt")) continue;
    const auto [saved, errors] = process_hand_history_file(entry.path());
    total_saved += saved;
    total_errors += errors;
  }
  VLOG_INFO(log(), "Totale directory {}: {} mani salvate, {} errori", folder.string(), total_saved,
            total_errors);
  return {total_saved, total_errors};
}

}  // namespace velmarn

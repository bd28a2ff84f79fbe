#include "database/hand_splitter.h"

#include <re2/re2.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <system_error>

#include "config/logging_config.h"
#include "shared/errors.h"

namespace velmarn {

namespace {

constexpr std::string_view BOM = "\xEF\xBB\xBF";

const std::shared_ptr<spdlog::logger>& log() {
  static const auto logger = get_logger("hand_splitter");
  return logger;
}

const re2::RE2& hand_start_regex() {
  static const re2::RE2 re(R"((?:PokerStars|Sisal|CoinPoker) Hand #(\d+):)");
  return re;
}

// Length of the well-formed UTF-8 sequence at text[i], or 0.
std::size_t utf8_sequence_length(std::string_view text, std::size_t i) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char b0 = byte(i);
  const std::size_t left = text.size() - i;
  const auto cont = [&](std::size_t k) { return (byte(k) & 0xC0) == 0x80; };
  if (b0 < 0x80) return 1;
  if (b0 >= 0xC2 && b0 <= 0xDF) return left >= 2 && cont(i + 1) ? 2 : 0;
  if (b0 >= 0xE0 && b0 <= 0xEF) {
    if (left < 3) return 0;
    const unsigned char b1 = byte(i + 1);
    if (b0 == 0xE0 && (b1 < 0xA0 || b1 > 0xBF)) return 0;
    if (b0 == 0xED && (b1 < 0x80 || b1 > 0x9F)) return 0;  // no surrogates
    if (!cont(i + 1) || !cont(i + 2)) return 0;
    return 3;
  }
  if (b0 >= 0xF0 && b0 <= 0xF4) {
    if (left < 4) return 0;
    const unsigned char b1 = byte(i + 1);
    if (b0 == 0xF0 && (b1 < 0x90 || b1 > 0xBF)) return 0;
    if (b0 == 0xF4 && (b1 < 0x80 || b1 > 0x8F)) return 0;
    if (!cont(i + 1) || !cont(i + 2) || !cont(i + 3)) return 0;
    return 4;
  }
  return 0;
}

}  // namespace

namespace {

// Appends the well-formed UTF-8 sequences of bytes to out, dropping every
// other byte.
void append_valid_utf8(std::string& out, std::string_view bytes) {
  std::size_t i = 0;
  std::size_t run = 0;  // start of the valid run being gathered
  while (i < bytes.size()) {
    if (static_cast<unsigned char>(bytes[i]) < 0x80) {
      ++i;
      continue;
    }
    const std::size_t n = utf8_sequence_length(bytes, i);
    if (n > 0) {
      i += n;
      continue;
    }
    out.append(bytes.substr(run, i - run));
    run = ++i;
  }
  out.append(bytes.substr(run));
}

// Bytes at the end of a block that open a UTF-8 sequence the block does not
// finish (0 when the block ends on a whole sequence or on a bad byte).
std::size_t unfinished_utf8_tail(std::string_view bytes) {
  const std::size_t n = bytes.size();
  for (std::size_t back = 1; back <= 3 && back <= n; ++back) {
    const auto b = static_cast<unsigned char>(bytes[n - back]);
    if ((b & 0xC0) == 0x80) continue;  // continuation byte: look further back
    const std::size_t want = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
    return want > back ? back : 0;
  }
  return 0;
}

void append_code_point(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// A line longer than this is no hand-history line: the rest of it is
// dropped, so a binary file without line feeds stays cheap to read.
constexpr std::size_t MAX_LINE_BYTES = std::size_t{64} << 10;

std::size_t leading_nuls(std::string_view line) {
  std::size_t n = 0;
  while (n < line.size() && line[n] == '\0') ++n;
  return n;
}

// Removes the NUL bytes of the text's tail of blanks and NULs: padding that
// a crashed client left, not part of the hand.
void drop_trailing_nuls(std::string& text) {
  std::size_t tail = text.size();
  bool nul = false;
  while (tail > 0) {
    const char c = text[tail - 1];
    if (c == '\0') {
      nul = true;
    } else if (c != ' ' && c != '\t' && c != '\r' && c != '\n') {
      break;
    }
    --tail;
  }
  if (!nul) return;
  std::size_t out = tail;
  for (std::size_t i = tail; i < text.size(); ++i) {
    if (text[i] != '\0') text[out++] = text[i];
  }
  text.resize(out);
}

}  // namespace

// Cuts decoded text into hands as it arrives: text is appended at the end,
// hands are taken from the front.
class HandCutter {
 public:
  explicit HandCutter(const std::filesystem::path* file = nullptr) : m_file(file) {}

  std::string& text() { return m_text; }

  // The next whole hand; nullopt when more text is needed or, at_end, when
  // every hand has been given.
  std::optional<RawHand> next(bool at_end) {
    for (;;) {
      std::size_t nl = m_text.find('\n', m_scan);
      if (m_long_line && nl != std::string::npos) {
        // The rest of an over-long line is dropped, its line feed kept.
        const std::size_t from = m_scan + MAX_LINE_BYTES;
        if (nl > from) {
          m_text.erase(from, nl - from);
          nl = from;
        }
        m_long_line = false;
      }
      std::size_t end;
      if (nl == std::string::npos) {
        if (!at_end) {
          guard_partial_line();
          return std::nullopt;
        }
        if (m_scan >= m_text.size()) {
          if (m_hand == std::string::npos) return std::nullopt;
          return close(m_text.size());
        }
        end = m_text.size();
      } else {
        end = nl + 1;
      }
      end = collapse_nul_runs(m_scan, end);
      const std::string_view line(m_text.data() + m_scan, end - m_scan);
      if (auto header = header_in_line(line)) {
        std::optional<RawHand> done;
        if (m_hand != std::string::npos) done = close(m_scan + header->at);
        m_hand = m_scan + header->text;
        m_hand_id = std::move(header->id);
        m_damaged = header->nul;
        m_cut = false;
        m_scan = end;
        if (done) return done;
        continue;
      }
      m_scan = end;
      if (m_hand != std::string::npos && !m_cut && m_scan - m_hand > MAX_HAND_TEXT_BYTES) {
        m_cut = true;
        m_cut_at = m_scan;
        VLOG_WARNING(log(), "Mano {}{}: testo oltre {} byte, troncato", m_hand_id, where(),
                     MAX_HAND_TEXT_BYTES);
      }
    }
  }

  // Frees the text already given out (and the dropped part of a cut hand).
  void compact() {
    if (m_cut && m_scan > m_cut_at) {
      m_text.erase(m_cut_at, m_scan - m_cut_at);
      m_scan = m_cut_at;
    }
    const std::size_t keep = m_hand != std::string::npos ? m_hand : m_scan;
    if (keep == 0) return;
    m_text.erase(0, keep);
    m_scan -= keep;
    if (m_hand != std::string::npos) m_hand -= keep;
    if (m_cut) m_cut_at -= keep;
  }

 private:
  std::string where() const { return m_file ? " in " + m_file->string() : std::string(); }

  std::optional<RawHand> close(std::size_t end) {
    const std::size_t stop = m_cut ? std::min(end, m_cut_at) : end;
    RawHand hand{std::move(m_hand_id), m_text.substr(m_hand, stop - m_hand), m_file};
    hand.nul_in_header = m_damaged;
    drop_trailing_nuls(hand.text);
    m_hand = std::string::npos;
    m_hand_id.clear();
    m_damaged = false;
    m_cut = false;
    return hand;
  }

  // The last line has no line feed yet: keep it within bounds.
  void guard_partial_line() {
    collapse_nul_runs(m_scan, m_text.size());
    if (m_text.size() - m_scan > MAX_LINE_BYTES) {
      m_text.resize(m_scan + MAX_LINE_BYTES);
      m_long_line = true;
    }
  }

  // Every run of NUL bytes in [from, end) of the text becomes one NUL: a
  // crashed client's padding only matters as "there is some", and must not
  // grow a line. Returns the new end.
  std::size_t collapse_nul_runs(std::size_t from, std::size_t end) {
    for (;;) {
      const void* found = std::memchr(m_text.data() + from, '\0', end - from);
      if (!found) return end;
      const std::size_t at = static_cast<const char*>(found) - m_text.data();
      const std::size_t run = leading_nuls(std::string_view(m_text).substr(at, end - at));
      if (run > 1) {
        m_text.erase(at + 1, run - 1);
        end -= run - 1;
      }
      from = at + 1;
    }
  }

  struct HeaderAt {
    std::size_t at;    // where the hand starts in the line
    std::size_t text;  // where its text starts: after a byte-order mark
    std::string id;
    bool nul;  // a NUL byte inside the header line
  };

  // Where a hand starts in the line, with its id: at the line's start, or
  // right behind NUL padding (a client that crashed mid-line and went on
  // writing after the padding). A header line with a NUL byte inside it
  // still starts a hand, marked damaged, so that it is not glued onto the
  // hand before it.
  static std::optional<HeaderAt> header_in_line(std::string_view line) {
    std::size_t at = 0;
    for (;;) {
      const std::string_view rest = line.substr(at);
      const std::size_t nul = rest.find('\0');
      const std::size_t text = at + (rest.starts_with(BOM) ? BOM.size() : 0);
      if (auto id = hand_start_id(rest)) {
        return HeaderAt{at, text, std::string(*id), nul != std::string_view::npos};
      }
      if (nul == std::string_view::npos) return std::nullopt;
      if (auto id = id_without_nuls(rest)) return HeaderAt{at, text, std::move(*id), true};
      at += nul + 1;
    }
  }

  // The hand id when the text, without its NUL bytes, starts a hand. Only
  // the first bytes can make a header's start, so only they are looked at.
  static std::optional<std::string> id_without_nuls(std::string_view text) {
    constexpr std::size_t HEADER_START_BYTES = 64;
    if (text.empty() || text[0] == '\0') return std::nullopt;  // the next start is tried
    std::string bare;
    for (std::size_t i = 0; i < text.size() && bare.size() < HEADER_START_BYTES; ++i) {
      if (text[i] != '\0') bare += text[i];
    }
    if (auto id = hand_start_id(bare)) return std::string(*id);
    return std::nullopt;
  }

  const std::filesystem::path* m_file;
  std::string m_text;
  std::size_t m_scan = 0;                  // first line not yet looked at
  std::size_t m_hand = std::string::npos;  // start of the open hand
  std::string m_hand_id;
  bool m_damaged = false;  // the open hand's header line holds a NUL byte
  bool m_cut = false;  // the open hand reached MAX_HAND_TEXT_BYTES at m_cut_at
  std::size_t m_cut_at = 0;
  bool m_long_line = false;  // the last line was cut at MAX_LINE_BYTES
};

std::string drop_invalid_utf8(std::string text) {
  if (is_valid_utf8(text)) return text;
  std::string out;
  out.reserve(text.size());
  append_valid_utf8(out, text);
  return out;
}

bool is_valid_utf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    if (static_cast<unsigned char>(text[i]) < 0x80) {
      ++i;
      continue;
    }
    const std::size_t n = utf8_sequence_length(text, i);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

std::optional<std::string_view> hand_start_id(std::string_view line) {
  if (line.starts_with(BOM)) line.remove_prefix(BOM.size());
  if (line.empty() || (line[0] != 'P' && line[0] != 'S' && line[0] != 'C')) return std::nullopt;
  re2::StringPiece input(line.data(), line.size());
  re2::StringPiece id;
  if (!re2::RE2::Consume(&input, hand_start_regex(), &id)) return std::nullopt;
  return std::string_view(id.data(), id.size());
}

std::vector<RawHand> split_hands_from_text(std::string_view text) {
  HandCutter cutter;
  cutter.text().assign(text);
  std::vector<RawHand> hands;
  while (auto hand = cutter.next(true)) hands.push_back(std::move(*hand));
  return hands;
}

HandFileReader::HandFileReader(const std::filesystem::path& path, std::size_t block_bytes)
    : m_path(path),
      m_in(path, std::ios::binary),
      m_block_bytes(std::max<std::size_t>(block_bytes, 4)),
      m_cutter(std::make_unique<HandCutter>(&m_path)) {
  if (!m_in) {
    throw std::runtime_error("Impossibile aprire il file " + path.string() + ": " +
                             std::strerror(errno));
  }
}

HandFileReader::~HandFileReader() = default;

std::optional<RawHand> HandFileReader::next() {
  for (;;) {
    if (auto hand = m_cutter->next(m_eof)) return hand;
    if (m_eof) return std::nullopt;
    m_cutter->compact();
    if (!fill()) m_eof = true;
  }
}

bool HandFileReader::fill() {
  std::string block(m_block_bytes, '\0');
  m_in.read(block.data(), static_cast<std::streamsize>(block.size()));
  if (m_in.bad()) {
    throw std::runtime_error("Errore di lettura del file " + m_path.string() + ": " +
                             std::strerror(errno));
  }
  block.resize(static_cast<std::size_t>(m_in.gcount()));
  const bool last = m_in.eof();
  decode(block, last);
  return !last;
}

void HandFileReader::decode(std::string_view bytes, bool last) {
  std::string joined;
  if (!m_undecoded.empty()) {
    joined = std::move(m_undecoded);
    joined.append(bytes);
    m_undecoded.clear();
    bytes = joined;
  }
  std::string& out = m_cutter->text();
  if (m_encoding == Encoding::UNKNOWN) {
    if (bytes.size() < 2 && !last) {
      m_undecoded.assign(bytes);
      return;
    }
    if (bytes.starts_with("\xFF\xFE")) {
      m_encoding = Encoding::UTF16LE;
    } else if (bytes.starts_with("\xFE\xFF")) {
      m_encoding = Encoding::UTF16BE;
    } else {
      m_encoding = Encoding::UTF8;
    }
    if (m_encoding != Encoding::UTF8) {
      // The mark becomes its UTF-8 form, as in a UTF-8 file (the cutter
      // leaves it out of the hand's text).
      out.append(BOM);
      bytes.remove_prefix(2);
    }
  }
  if (m_encoding == Encoding::UTF8) {
    const std::size_t tail = last ? 0 : unfinished_utf8_tail(bytes);
    append_valid_utf8(out, bytes.substr(0, bytes.size() - tail));
    m_undecoded.assign(bytes.substr(bytes.size() - tail));
    return;
  }
  const bool little = m_encoding == Encoding::UTF16LE;
  const std::size_t whole = bytes.size() & ~std::size_t{1};
  out.reserve(out.size() + whole / 2);
  for (std::size_t i = 0; i < whole; i += 2) {
    const auto lo = static_cast<unsigned char>(bytes[little ? i : i + 1]);
    const auto hi = static_cast<unsigned char>(bytes[little ? i + 1 : i]);
    const std::uint32_t unit = (static_cast<std::uint32_t>(hi) << 8) | lo;
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      m_high = unit;  // an earlier unpaired high surrogate is dropped
      continue;
    }
    if (unit >= 0xDC00 && unit <= 0xDFFF) {
      if (m_high) append_code_point(out, 0x10000 + ((m_high - 0xD800) << 10) + (unit - 0xDC00));
      m_high = 0;
      continue;
    }
    m_high = 0;
    append_code_point(out, unit);
  }
  if (!last) m_undecoded.assign(bytes.substr(whole));
}

std::vector<RawHand> split_hands_from_file(const std::filesystem::path& path) {
  HandFileReader reader(path);
  std::vector<RawHand> hands;
  while (auto hand = reader.next()) {
    hand->file = nullptr;  // the reader's own copy of the path ends with it
    hands.push_back(std::move(*hand));
  }
  return hands;
}

HandHistoryFileList list_hand_history_files(const std::filesystem::path& root) {
  namespace fs = std::filesystem;
  std::error_code ec;
  if (!fs::is_directory(root, ec)) {
    throw ValueError("Directory non trovata: " + root.string());
  }
  HandHistoryFileList out;
  std::vector<fs::path> pending{root};
  while (!pending.empty()) {
    const fs::path folder = std::move(pending.back());
    pending.pop_back();
    fs::directory_iterator it(folder, ec);
    if (ec) {
      out.unreadable_folders.push_back(folder.string() + ": " + ec.message());
      VLOG_WARNING(log(), "Cartella non leggibile {}: {}", folder.string(), ec.message());
      continue;
    }
    for (; it != fs::directory_iterator(); it.increment(ec)) {
      if (ec) {
        out.unreadable_folders.push_back(folder.string() + ": " + ec.message());
        VLOG_WARNING(log(), "Cartella non leggibile {}: {}", folder.string(), ec.message());
        break;
      }
      const fs::directory_entry& entry = *it;
      std::error_code type_ec;
      if (entry.is_symlink(type_ec)) {
        // A linked file is read; a linked folder is not followed.
        if (entry.is_regular_file(type_ec) && entry.path().filename().string().ends_with(".txt")) {
          out.files.push_back(entry.path());
        }
        continue;
      }
      if (entry.is_directory(type_ec)) {
        pending.push_back(entry.path());
      } else if (entry.is_regular_file(type_ec) &&
                 entry.path().filename().string().ends_with(".txt")) {
        out.files.push_back(entry.path());
      }
    }
  }
  std::sort(out.files.begin(), out.files.end());
  return out;
}

std::vector<std::filesystem::path> iter_hand_history_files(const std::filesystem::path& root) {
  return list_hand_history_files(root).files;
}

}  // namespace velmarn

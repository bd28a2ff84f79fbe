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

std::string drop_invalid_utf8(std::string text) {
  std::size_t i = 0;
  const std::string_view view = text;
  // Fast path: find the first bad byte, if any.
  while (i < view.size()) {
    if (static_cast<unsigned char>(view[i]) < 0x80) {
      ++i;
      continue;
    }
    const std::size_t n = utf8_sequence_length(view, i);
    if (n == 0) break;
    i += n;
  }
  if (i == view.size()) return text;
  std::string out;
  out.reserve(text.size());
  out.append(view.substr(0, i));
  while (i < view.size()) {
    const std::size_t n = utf8_sequence_length(view, i);
    if (n == 0) {
      ++i;
      continue;
    }
    out.append(view.substr(i, n));
    i += n;
  }
  return out;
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
  std::vector<RawHand> hands;
  std::size_t hand_start = std::string_view::npos;
  std::string_view hand_id;
  std::size_t pos = 0;
  auto close_hand = [&](std::size_t end) {
    if (hand_start != std::string_view::npos) {
      hands.push_back(
          RawHand{std::string(hand_id), std::string(text.substr(hand_start, end - hand_start))});
    }
  };
  while (pos < text.size()) {
    const std::size_t nl = text.find('\n', pos);
    const std::size_t end = nl == std::string_view::npos ? text.size() : nl + 1;
    if (auto id = hand_start_id(text.substr(pos, end - pos))) {
      close_hand(pos);
      hand_start = pos;
      hand_id = *id;
    }
    pos = end;
  }
  close_hand(text.size());
  return hands;
}

std::vector<RawHand> split_hands_from_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    throw std::runtime_error("Impossibile aprire il file " + path.string() + ": " +
                             std::strerror(errno));
  }
  std::string data;
  in.seekg(0, std::ios::end);
  const auto size = in.tellg();
  if (size > 0) {
    data.resize(static_cast<std::size_t>(size));
    in.seekg(0, std::ios::beg);
    in.read(data.data(), size);
    data.resize(static_cast<std::size_t>(in.gcount()));
  }
  if (in.bad()) {
    throw std::runtime_error("Errore di lettura del file " + path.string() + ": " +
                             std::strerror(errno));
  }
  return split_hands_from_text(drop_invalid_utf8(std::move(data)));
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

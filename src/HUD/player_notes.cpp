#include "HUD/player_notes.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <system_error>

#include <fmt/format.h>
#include <QString>

#include "config/logging_config.h"
#include "config/paths.h"

namespace velmarn {

using nlohmann::ordered_json;
namespace fs = std::filesystem;

namespace {

auto& log() {
  static auto logger = get_logger("HUD.notes");
  return logger;
}

std::string errno_text(int err) {
  return std::strerror(err);
}

// Writes all of `data` to a new file and flushes it to disk, so the rename
// that follows never exposes a half-written or empty notes file.
void write_durably(const fs::path& path, const std::string& data) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) throw std::runtime_error(fmt::format("{}: {}", path.string(), errno_text(errno)));
  std::size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      ::close(fd);
      throw std::runtime_error(fmt::format("{}: {}", path.string(), errno_text(err)));
    }
    done += static_cast<std::size_t>(n);
  }
  if (::fsync(fd) != 0 || ::close(fd) != 0) {
    throw std::runtime_error(fmt::format("{}: {}", path.string(), errno_text(errno)));
  }
}

void write_notes(const fs::path& path, const ordered_json& notes) {
  fs::path temp = path;
  temp += ".tmp";
  try {
    write_durably(temp, notes.dump(2, ' ', false, ordered_json::error_handler_t::replace));
    fs::rename(temp, path);
  } catch (...) {
    // Our own leftover only: whatever else stands under that name stays.
    std::error_code ignored;
    if (fs::is_regular_file(fs::symlink_status(temp, ignored))) fs::remove(temp, ignored);
    throw;
  }
}

}  // namespace

fs::path player_notes_path() {
  return program_path(PLAYER_NOTES_FILE);
}

PlayerNotesRead read_player_notes() {
  PlayerNotesRead result;
  const fs::path path = player_notes_path();
  std::error_code ec;
  const fs::file_status status = fs::status(path, ec);
  if (status.type() == fs::file_type::not_found) return result;
  try {
    if (ec) throw std::runtime_error(ec.message());
    if (!fs::is_regular_file(status)) throw std::runtime_error("non è un file");
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error(errno_text(errno));
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) throw std::runtime_error(errno_text(errno));
    // The parser also refuses text that is not UTF-8.
    ordered_json parsed = ordered_json::parse(text);
    if (!parsed.is_object()) {
      result.unreadable = "il file non contiene un oggetto JSON";
      return result;
    }
    result.notes = std::move(parsed);
  } catch (const std::exception& e) {
    VLOG_DEBUG(log(), "Impossibile leggere player_notes.json: {}", e.what());
    result.unreadable = e.what();
  }
  return result;
}

std::string load_player_note(std::string_view player_name) {
  const PlayerNotesRead read = read_player_notes();
  const auto it = read.notes.find(std::string(player_name));
  if (it == read.notes.end()) return {};
  return it->is_string() ? it->get<std::string>() : it->dump();
}

fs::path free_backup_path(const fs::path& file) {
  fs::path candidate = file;
  candidate += ".bak";
  std::error_code ec;
  for (int n = 1; fs::symlink_status(candidate, ec).type() != fs::file_type::not_found; ++n) {
    candidate = file;
    candidate += fmt::format(".bak.{}", n);
  }
  return candidate;
}

PlayerNotesSave save_player_note(std::string_view player_name, std::string_view text) {
  PlayerNotesSave result;
  const fs::path path = player_notes_path();
  try {
    PlayerNotesRead read = read_player_notes();
    if (read.unreadable) {
      const fs::path aside = free_backup_path(path);
      fs::rename(path, aside);
      result.kept_aside = aside;
      VLOG_WARNING(log(), "player_notes.json non leggibile ({}): conservato come {}",
                   *read.unreadable, aside.string());
    }
    const std::string key(player_name);
    const std::string note =
        QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).trimmed().toStdString();
    if (note.empty()) {
      read.notes.erase(key);
    } else {
      read.notes[key] = note;  // an existing key keeps its place
    }
    write_notes(path, read.notes);
    result.ok = true;
  } catch (const std::exception& e) {
    VLOG_ERROR(log(), "Errore salvataggio player_notes.json: {}", e.what());
    result.error = e.what();
  }
  return result;
}

}  // namespace velmarn

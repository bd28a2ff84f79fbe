/*
 * Keeps the players' free-text notes as one JSON object on disk. Loading a note and saving one
 * both start from read_player_notes, which reports a bad file through its unreadable field instead
 * of throwing. A save then moves a bad file aside, changes one key and writes the whole object, in
 * that order, since the write takes the file's place. An exception in these steps is logged and
 * returned in the save's result.
 */
#include "HUD/player_notes.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <system_error>

#include <fmt/format.h>
#include <QString>

#include "config/logging_config.h"
#include "config/paths.h"
#include "config/private_files.h"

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

void write_notes(const fs::path& path, const ordered_json& notes) {
  // The replace handler turns invalid UTF-8 in a name or note into the replacement character; the
  // default strict handler would throw and the save would fail.
  replace_file_privately(path, notes.dump(2, ' ', false, ordered_json::error_handler_t::replace));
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
  // Tested before ec, because a missing path can set ec as well; in the other order, having no
  // notes yet would be reported as an unreadable file.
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

PlayerNotesSave save_player_note(std::string_view player_name, std::string_view text) {
  PlayerNotesSave result;
  const fs::path path = player_notes_path();
  try {
    PlayerNotesRead read = read_player_notes();
    if (read.unreadable) {
      const fs::path aside = free_backup_path(path);
      // If this rename throws, the write below is not reached and the file stays where it is. Once
      // it succeeds, read.notes is still the empty object, so the new file holds at most this one
      // note.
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

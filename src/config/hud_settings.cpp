/*
 * Loads, saves and shares the HUD's part of config/settings.json, a file that other parts of the
 * program also use. Reads go through read_file, which tells an absent file from an unreadable one,
 * and parse_object, which insists on an object at the top level. Loading starts from the defaults
 * and overrides them key by key through strict converters. Saving reads the file again and changes
 * just its own keys, so what others wrote since the last load survives. The shared instance sits
 * behind a mutex and is swapped whole on reload.
 */
#include "config/hud_settings.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <mutex>
#include <stdexcept>
#include <system_error>

#include "config/logging_config.h"
#include "config/paths.h"
#include "config/private_files.h"
#include "shared/errors.h"

namespace velmarn {
namespace {

using ordered_json = nlohmann::ordered_json;

auto& log() {
  static auto logger = get_logger("config.hud_settings");
  return logger;
}

std::filesystem::path settings_path() {
  return program_path("config/settings.json");
}

// The result is a view into the caller's text, so that text must outlive it. A text of blanks
// alone gives an empty view.
std::string_view trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n\f\v");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r\n\f\v");
  return text.substr(first, last - first + 1);
}

std::string lower(std::string_view text) {
  std::string out(text);
  // The cast to unsigned char matters: std::tolower is undefined for negative values, which bytes
  // above 127 become where char is signed.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// The stored value read as a number the way float() reads it.
double to_double(const ordered_json& value, std::string_view key) {
  if (value.is_number()) return value.get<double>();
  if (value.is_boolean()) return value.get<bool>() ? 1.0 : 0.0;
  if (value.is_string()) {
    const std::string& raw = value.get_ref<const std::string&>();
    const std::string text(trimmed(raw));
    // One leading sign is taken off for recognition only: "-Infinity" gives the word "infinity"
    // and a sign of -1. The text itself keeps its sign for strtod below.
    const std::string word =
        lower(text.size() && (text[0] == '+' || text[0] == '-') ? std::string_view(text).substr(1)
                                                                : std::string_view(text));
    const double sign = !text.empty() && text[0] == '-' ? -1.0 : 1.0;
    if (word == "inf" || word == "infinity") return sign * std::numeric_limits<double>::infinity();
    if (word == "nan") return std::numeric_limits<double>::quiet_NaN();
    // strtod alone would also take forms such as "0x1F", so the characters are checked first.
    const bool digits_only =
        !word.empty() && word.find_first_not_of("0123456789.eE+-") == std::string::npos;
    if (digits_only) {
      char* end = nullptr;
      const double parsed = std::strtod(text.c_str(), &end);
      // The whole text must have been consumed: for "1.5.2" strtod stops after "1.5", and control
      // falls through to the throw.
      if (end == text.c_str() + text.size()) return parsed;
    }
    throw ValueError("could not convert string to float: '" + raw + "' (" + std::string(key) + ")");
  }
  throw ValueError("float() argument must be a string or a number, not '" +
                   std::string(value.type_name()) + "' (" + std::string(key) + ")");
}

// The stored value read as a whole number the way int() reads it.
int to_int(const ordered_json& value, std::string_view key) {
  long long result = 0;
  if (value.is_number_integer()) {
    // An unsigned value too big for long long is clamped instead of wrapping to a negative number;
    // the range check at the end then rejects it.
    result = value.is_number_unsigned() &&
                     value.get<unsigned long long>() >
                         static_cast<unsigned long long>(std::numeric_limits<long long>::max())
                 ? std::numeric_limits<long long>::max()
                 : value.get<long long>();
  } else if (value.is_number_float()) {
    const double d = value.get<double>();
    if (!std::isfinite(d))
      throw ValueError("cannot convert float to integer (" + std::string(key) + ")");
    // Casting a double that long long cannot hold is undefined, so huge values skip the cast. The
    // clamp drops the sign, which is harmless because either extreme fails the int range check.
    // Ordinary values lose their fraction: 11.9 gives 11 and -3.7 gives -3.
    if (std::abs(d) > 4e18)
      result = std::numeric_limits<long long>::max();
    else
      result = static_cast<long long>(std::trunc(d));
  } else if (value.is_boolean()) {
    result = value.get<bool>() ? 1 : 0;
  } else if (value.is_string()) {
    const std::string& raw = value.get_ref<const std::string&>();
    std::string_view text = trimmed(raw);
    bool negative = false;
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
      negative = text[0] == '-';
      text.remove_prefix(1);
    }
    // Only digits may follow the sign, so the string "12.0" is refused although the number 12.0 is
    // accepted. With at most 18 digits the value stays below the long long limit of about 9.22e18,
    // so stoll cannot overflow.
    if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos ||
        text.size() > 18) {
      throw ValueError("invalid literal for int() with base 10: '" + raw + "' (" +
                       std::string(key) + ")");
    }
    result = std::stoll(std::string(text)) * (negative ? -1 : 1);
  } else {
    throw ValueError("int() argument must be a string or a number, not '" +
                     std::string(value.type_name()) + "' (" + std::string(key) + ")");
  }
  // Every branch ends here, the clamped ones included: 3000000000 throws instead of wrapping.
  if (result > std::numeric_limits<int>::max() || result < std::numeric_limits<int>::min()) {
    throw ValueError("integer out of range (" + std::string(key) + ")");
  }
  return static_cast<int>(result);
}

// Truth of a stored value as bool() sees it: empty and zero values are false.
bool to_bool(const ordered_json& value) {
  if (value.is_boolean()) return value.get<bool>();
  if (value.is_null()) return false;
  if (value.is_number()) return value.get<double>() != 0.0;
  // Only the length counts, so the string "false" is true.
  if (value.is_string()) return !value.get_ref<const std::string&>().empty();
  return !value.empty();
}

// A stored null reads as an empty text; numbers, booleans, arrays and objects throw instead of
// being converted.
std::string to_text(const ordered_json& value, std::string_view key) {
  if (value.is_string()) return value.get<std::string>();
  if (value.is_null()) return {};
  throw ValueError("expected a text for " + std::string(key) + ", not '" +
                   std::string(value.type_name()) + "'");
}

// MISSING and UNREADABLE must stay distinct: save() creates a new file for the first and refuses
// to write for the second.
enum class ReadStatus { OK, MISSING, UNREADABLE };

ReadStatus read_file(const std::filesystem::path& path, std::string& text, std::string& error) {
  std::error_code ec;
  const auto status = std::filesystem::status(path, ec);
  // Tested before `ec`, because a path that does not exist may set the error code as well and
  // would then be reported as unreadable.
  if (status.type() == std::filesystem::file_type::not_found) return ReadStatus::MISSING;
  if (ec) {
    error = ec.message();
    return ReadStatus::UNREADABLE;
  }
  // Checked before opening, since on some platforms a folder opens as a stream and fails only once
  // it is read.
  if (!std::filesystem::is_regular_file(status)) {
    error = std::filesystem::is_directory(status) ? "è una cartella" : "non è un file";
    return ReadStatus::UNREADABLE;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = std::error_code(errno, std::generic_category()).message();
    return ReadStatus::UNREADABLE;
  }
  text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  if (in.bad()) {
    error = "read error";
    return ReadStatus::UNREADABLE;
  }
  return ReadStatus::OK;
}

// The file's text into `text`; false when there is no file, std::runtime_error
// with the reason when it cannot be read.
bool read_existing_settings(std::string& text) {
  std::string error;
  switch (read_file(settings_path(), text, error)) {
    case ReadStatus::MISSING:
      return false;
    case ReadStatus::UNREADABLE:
      throw std::runtime_error(error);
    case ReadStatus::OK:
      break;
  }
  return true;
}

// A file of blanks holds nothing of the user's: it may simply be replaced.
bool is_blank(const std::string& text) { return trimmed(text).empty(); }

// The file's object; a document that is valid JSON but no object cannot hold
// the settings and counts as malformed.
ordered_json parse_object(const std::string& text) {
  // Two kinds of failure leave here: the JSON library's own exception for broken syntax, and
  // ValueError for valid JSON of another kind, such as [1, 2].
  ordered_json doc = ordered_json::parse(text);
  if (!doc.is_object()) throw ValueError("the document is not a JSON object");
  return doc;
}

// Guards the pointer g_instance, not the fields of the object it points to.
std::mutex g_instance_mutex;
std::shared_ptr<HUDSettings> g_instance;

}  // namespace

// Parsed anew on each call, so each HUDSettings owns a separate table that can be changed without
// touching another's.
ordered_json default_hud_color_thresholds() {
  return ordered_json::parse(R"({
    "vpip": {"red": 60, "green": 40},
    "pfr": {"red": 30, "green": 18},
    "open_raise": {"green": 30, "yellow": 20},
    "three_bet": {"red": 12, "green": 6},
    "iso": {"red": 15, "green": 5},
    "call_vs_or": {"red": 40, "yellow": 25},
    "call_vs_open_jam": {"red": 40, "yellow": 25},
    "limp": {"red": 30, "yellow": 15},
    "limp_fold": {"green": 60, "yellow": 40},
    "limp_call": {"red": 60, "yellow": 40},
    "limp_jam": {"red": 10, "yellow": 4},
    "limp_raise": {"red": 15, "green": 5},
    "cbet": {"green": 70, "yellow": 50},
    "fold": {"red": 70, "yellow": 50},
    "donk": {"red": 20, "yellow": 10},
    "wtsd": {"red": 35, "yellow": 25},
    "wsd": {"green": 55, "yellow": 45}
  })");
}

HUDSettings HUDSettings::load() {
  HUDSettings settings;
  std::string text;
  std::string error;
  switch (read_file(settings_path(), text, error)) {
    case ReadStatus::MISSING:
      VLOG_WARNING(log(), "settings.json not found, using defaults.");
      return settings;
    case ReadStatus::UNREADABLE:
      VLOG_ERROR(log(), "Cannot read settings.json: {}", error);
      return settings;
    case ReadStatus::OK:
      break;
  }
  // Declared outside the try block so that the conversions below run outside it too: their
  // ValueError reaches the caller instead of being logged as an unreadable file.
  ordered_json doc;
  try {
    doc = parse_object(text);
  } catch (const std::exception& e) {
    VLOG_ERROR(log(), "Cannot read settings.json: {}", e.what());
    return settings;
  }
  // A key absent from the document keeps its default: a file with only hud_font_size 14 changes
  // the font size and nothing else.
  if (auto it = doc.find("hud_opacity"); it != doc.end()) {
    settings.hud_opacity = to_double(*it, "hud_opacity");
  }
  if (auto it = doc.find("hud_font_size"); it != doc.end()) {
    settings.hud_font_size = to_int(*it, "hud_font_size");
  }
  if (auto it = doc.find("hud_min_sample"); it != doc.end()) {
    settings.hud_min_sample = to_int(*it, "hud_min_sample");
  }
  if (auto it = doc.find("hud_autostart_on_import"); it != doc.end()) {
    settings.hud_autostart_on_import = to_bool(*it);
  }
  if (auto it = doc.find("hud_color_thresholds"); it != doc.end()) {
    // The stored table replaces the default one whole, without merging: if it lists just "vpip",
    // the other statistics have no thresholds. Its shape is not checked here; color_threshold()
    // does that at each lookup.
    settings.hud_color_thresholds = *it;
  }
  if (auto it = doc.find("hh_directory"); it != doc.end()) {
    settings.hh_directory = to_text(*it, "hh_directory");
  }
  if (auto it = doc.find("hh_scan_interval"); it != doc.end()) {
    settings.hh_scan_interval = to_double(*it, "hh_scan_interval");
  }
  // A stored 0 or negative interval is raised to 0.1 seconds.
  if (settings.hh_scan_interval < MIN_HH_SCAN_INTERVAL) {
    settings.hh_scan_interval = MIN_HH_SCAN_INTERVAL;
  }
  return settings;
}

bool HUDSettings::save(std::string* error_out, std::filesystem::path* kept_aside) const {
  const auto path = settings_path();
  std::string text;
  std::string error;
  // Stays an empty object when the file is missing or blank, so the new file then holds just the
  // keys set below.
  ordered_json doc = ordered_json::object();
  switch (read_file(path, text, error)) {
    case ReadStatus::MISSING:
      break;
    case ReadStatus::UNREADABLE:
      VLOG_ERROR(log(), "Cannot read settings.json for merge: {}", error);
      if (error_out) *error_out = path.string() + ": " + error;
      // Stopping here protects content that could not be read: going on would replace it with the
      // HUD's keys alone.
      return false;
    case ReadStatus::OK:
      // Handled before parsing, which would fail on a blank text and move a file with nothing in
      // it aside.
      if (is_blank(text)) {
        VLOG_WARNING(log(), "settings.json is corrupt, overwriting: the file is empty");
        break;
      }
      try {
        doc = parse_object(text);
      } catch (const std::exception& e) {
        // The other parts' keys (the database password among them) are in
        // there: the file is kept aside whole before a new one replaces it.
        const auto aside = free_backup_path(path);
        std::error_code ec;
        // The move must succeed before anything new is written; if it fails, the original stays
        // where it is and the save is given up.
        std::filesystem::rename(path, aside, ec);
        if (ec) {
          VLOG_ERROR(log(), "Cannot keep the unreadable settings.json aside as {}: {}",
                     aside.string(), ec.message());
          if (error_out) *error_out = aside.string() + ": " + ec.message();
          return false;
        }
        VLOG_WARNING(log(), "settings.json is corrupt ({}): kept aside as {}", e.what(),
                     aside.string());
        // Filled in as soon as the move is done, so it can be set even when the write below fails
        // and the result is false.
        if (kept_aside) *kept_aside = aside;
        doc = ordered_json::object();
      }
      break;
  }
  // Assigning to an existing key keeps its position in the document; a key that was not there is
  // appended at the end.
  doc["hud_opacity"] = hud_opacity;
  doc["hud_font_size"] = hud_font_size;
  doc["hud_min_sample"] = hud_min_sample;
  doc["hud_autostart_on_import"] = hud_autostart_on_import;
  doc["hud_color_thresholds"] = hud_color_thresholds;
  doc["hh_directory"] = hh_directory;
  doc["hh_scan_interval"] = hh_scan_interval;

  // Invalid UTF-8, for instance in hh_directory, is written as the replacement character. The
  // strict handler would throw, and this call stands outside the try block below.
  const std::string out =
      doc.dump(2, ' ', /*ensure_ascii=*/false, ordered_json::error_handler_t::replace);
  // Written to a temporary file and renamed over the old one, so a failure
  // half-way never leaves a truncated file behind (the file holds other parts'
  // settings too, a database password among them: owner only).
  try {
    create_private_directories(path.parent_path());
    replace_file_privately(path, out);
  } catch (const std::exception& e) {
    VLOG_ERROR(log(), "Cannot write settings.json: {}", e.what());
    if (error_out) *error_out = e.what();
    return false;
  }
  VLOG_INFO(log(), "settings.json saved.");
  return true;
}

std::optional<double> HUDSettings::color_threshold(std::string_view stat,
                                                   std::string_view color) const {
  // Each level is checked because load() accepts whatever the file holds. With the defaults,
  // "vpip" and "red" give 60, while "vpip" and "yellow" give nullopt.
  if (!hud_color_thresholds.is_object()) return std::nullopt;
  const auto stat_it = hud_color_thresholds.find(stat);
  if (stat_it == hud_color_thresholds.end() || !stat_it->is_object()) return std::nullopt;
  const auto color_it = stat_it->find(color);
  if (color_it == stat_it->end() || !color_it->is_number()) return std::nullopt;
  return color_it->get<double>();
}

std::optional<SettingsFileProblem> settings_file_problem() {
  std::string text;
  try {
    if (!read_existing_settings(text) || is_blank(text)) return std::nullopt;
  } catch (const std::runtime_error& e) {
    // False because save() also stops at a file it cannot read.
    return SettingsFileProblem{e.what(), false};
  }
  try {
    // The parsed document is dropped; only the way it fails matters, as the exception's type
    // selects the reason shown.
    parse_object(text);
  } catch (const ValueError&) {
    return SettingsFileProblem{"non contiene un oggetto JSON", true};
  } catch (const std::exception&) {
    return SettingsFileProblem{"non è un JSON valido", true};
  }
  return std::nullopt;
}

std::optional<ordered_json> read_settings_document() {
  std::string text;
  // Only an absent file gives nullopt. A blank one goes on to the parser, fails there and ends as
  // std::runtime_error, unlike in settings_file_problem().
  if (!read_existing_settings(text)) return std::nullopt;
  try {
    return parse_object(text);
  } catch (const nlohmann::json::exception& e) {
    throw std::runtime_error(e.what());
  }
}

std::shared_ptr<HUDSettings> get_hud_settings() {
  // Held during the load as well, so simultaneous first callers share one instance. If load()
  // throws, the pointer stays null and the next call tries again.
  std::lock_guard lock(g_instance_mutex);
  if (!g_instance) g_instance = std::make_shared<HUDSettings>(HUDSettings::load());
  return g_instance;
}

std::shared_ptr<HUDSettings> reload_hud_settings() {
  // Loaded before the lock is taken: other threads can fetch the current instance meanwhile, and a
  // ValueError leaves it in place.
  auto fresh = std::make_shared<HUDSettings>(HUDSettings::load());
  std::lock_guard lock(g_instance_mutex);
  g_instance = fresh;
  return fresh;
}

}  // namespace velmarn

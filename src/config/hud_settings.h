#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace velmarn {

// The keys of "config/settings.json" that HUDSettings owns; every other key of
// the file belongs to another part of the program and survives a save.
inline constexpr std::string_view HUD_SETTINGS_KEYS[] = {
    "hud_opacity",          "hud_font_size", "hud_min_sample",  "hud_autostart_on_import",
    "hud_color_thresholds", "hh_directory",  "hh_scan_interval"};

inline constexpr double MIN_HH_SCAN_INTERVAL = 0.1;

// statistic -> colour name ("red", "green", "yellow") -> percent, in file order.
nlohmann::ordered_json default_hud_color_thresholds();

// The user's HUD settings, kept in "config/settings.json" under the program root.
struct HUDSettings {
  double hud_opacity = 0.92;  // window opacity of the overlay, 0 to 1
  int hud_font_size = 11;     // panel label font size, pixels
  int hud_min_sample = 20;    // hands
  bool hud_autostart_on_import = false;
  nlohmann::ordered_json hud_color_thresholds = default_hud_color_thresholds();
  std::string hh_directory;
  double hh_scan_interval = 1.0;  // seconds, never below MIN_HH_SCAN_INTERVAL after loading

  // A new instance from the file. A missing, unreadable or malformed file gives
  // the defaults (logged); a value of the wrong kind (a text as opacity) throws
  // ValueError.
  static HUDSettings load();

  // Merges the seven keys into the file, keeping every other key in its place.
  // A file that holds text but no JSON object is first moved aside whole
  // ("settings.json.bak", ".bak.1", ...; `kept_aside` receives where) and a
  // new file is written; one that cannot be read (a folder in its place) is
  // left alone and nothing is written. Failures are logged, never raised:
  // the result says whether the file was written, and `error` (when given)
  // receives the reason of a failure. The file is readable by its owner only.
  bool save(std::string* error = nullptr, std::filesystem::path* kept_aside = nullptr) const;

  // The threshold of a statistic for a colour, when the file holds a number there.
  std::optional<double> color_threshold(std::string_view stat, std::string_view color) const;
};

// The process-wide settings, loaded on first use (ValueError as load()).
std::shared_ptr<HUDSettings> get_hud_settings();

// Why "config/settings.json" cannot be read as settings, when it cannot:
// `reason` in a few words for the user; `kept_aside_on_save` when the next
// save moves it aside (text that is no JSON object), false when a save cannot
// replace it (unreadable, a folder). A missing or blank file is no problem.
struct SettingsFileProblem {
  std::string reason;
  bool kept_aside_on_save = false;
};
std::optional<SettingsFileProblem> settings_file_problem();

// The whole document of "config/settings.json", for the parts of the program
// that keep their own keys in it: nullopt when the file does not exist; throws
// std::runtime_error with the reason when it cannot be read or is not a JSON
// object.
std::optional<nlohmann::ordered_json> read_settings_document();

// Loads the file again and makes the result the process-wide instance;
// instances handed out earlier keep their values.
std::shared_ptr<HUDSettings> reload_hud_settings();

}  // namespace velmarn

/*
 * Stores named filter criteria as JSON in the saved_filters table and imports older ones from a
 * folder of JSON files. Names are trimmed on saving, reading and deleting alike, so " x " and "x"
 * mean the same row, and writers commit before they return. The import goes through save_filter in
 * the mode that leaves existing rows alone.
 */
#include "database/filter_storage.h"

#include <algorithm>
#include <fstream>
#include <sstream>

#include "HUD/hud_layout_schema.h"
#include "config/logging_config.h"
#include "database/connection_pool.h"
#include "database/json_column.h"
#include "shared/errors.h"

namespace velmarn {

namespace fs = std::filesystem;
using ordered_json = nlohmann::ordered_json;

namespace {

auto& log() {
  static auto logger = get_logger("filter_storage");
  return logger;
}

}  // namespace

std::int64_t save_filter(std::string_view name, const ordered_json& criteria, bool merge_legacy) {
  const std::string filter_name = trim_text(name);
  if (filter_name.empty()) throw ValueError("Nome filtro obbligatorio.");
  if (!criteria.is_object())
    throw ValueError("I criteri del filtro devono essere un oggetto (dict).");
  if (criteria.empty()) throw ValueError("I criteri del filtro sono vuoti.");

  auto conn = get_postgres_connection();
  std::int64_t id = 0;
  if (merge_legacy) {
    auto inserted = conn->exec(
        "INSERT INTO saved_filters (filter_name, criteria, updated_at) VALUES ($1, $2::jsonb, "
        "NOW()) "
        "ON CONFLICT (filter_name) DO NOTHING RETURNING id",
        filter_name, to_json_text(criteria));
    // DO NOTHING returns no row on a conflict, so an empty result means the name is already
    // stored. Its id is then looked up and its criteria stay unchanged.
    id = inserted.empty()
             ? conn->exec("SELECT id FROM saved_filters WHERE filter_name = $1", filter_name)
                   .scalar<std::int64_t>()
             : inserted.scalar<std::int64_t>();
  } else {
    id = conn->exec(
                 "INSERT INTO saved_filters (filter_name, criteria, updated_at) VALUES ($1, "
                 "$2::jsonb, NOW()) "
                 "ON CONFLICT (filter_name) DO UPDATE SET criteria = EXCLUDED.criteria, updated_at "
                 "= NOW() "
                 "RETURNING id",
                 filter_name, to_json_text(criteria))
             .scalar<std::int64_t>();
  }
  conn->commit();
  return id;
}

std::optional<ordered_json> get_filter_by_name(std::string_view name) {
  const std::string filter_name = trim_text(name);
  if (filter_name.empty()) return std::nullopt;
  auto conn = get_postgres_connection();
  auto r =
      conn->exec("SELECT criteria::text FROM saved_filters WHERE filter_name = $1", filter_name);
  // A missing row, a NULL, unparsable text and JSON that isn't an object all give none, so a
  // caller that gets a value can rely on an object.
  if (r.empty() || r[0][0].is_null()) return std::nullopt;
  auto doc = parse_json_document(r[0][0].view());
  if (!doc || !doc->is_object()) return std::nullopt;
  return doc;
}

std::vector<SavedFilterItem> list_filters() {
  auto conn = get_postgres_connection();
  std::vector<SavedFilterItem> out;
  for (const auto& row :
       conn->exec("SELECT id, filter_name FROM saved_filters ORDER BY filter_name")) {
    out.push_back({row.get<std::int64_t>(0), row.get<std::string>(1)});
  }
  return out;
}

bool delete_filter(std::string_view name) {
  const std::string filter_name = trim_text(name);
  if (filter_name.empty()) return false;
  auto conn = get_postgres_connection();
  const auto deleted =
      conn->exec("DELETE FROM saved_filters WHERE filter_name = $1", filter_name).affected_rows();
  conn->commit();
  return deleted > 0;
}

int migrate_from_directory(const fs::path& folder) {
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) return 0;
  std::vector<fs::path> files;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    // A separate error code keeps an entry that can't be examined from ending the loop, which
    // stops on ec. The files found up to such a stop are still imported.
    std::error_code fec;
    const std::string file_name = it->path().filename().string();
    // The size test leaves out a file called just ".json", which has no name before the extension.
    if (it->is_regular_file(fec) && file_name.size() > 5 && file_name.ends_with(".json"))
      files.push_back(it->path());
  }
  // Directory order is unspecified. When two files carry the same filter name the first one saved
  // wins, so sorting makes the outcome repeatable.
  std::sort(files.begin(), files.end());

  int imported = 0;
  for (const auto& path : files) {
    try {
      std::ifstream in(path, std::ios::binary);
      if (!in) throw std::runtime_error("cannot open the file");
      std::stringstream buffer;
      buffer << in.rdbuf();
      const ordered_json doc = ordered_json::parse(buffer.str());
      // Not an error: such a file is passed over without a warning or a count, while a parse
      // failure throws and is logged below.
      if (!doc.is_object() || doc.empty()) continue;
      std::string filter_name;
      if (auto it = doc.find("filter_name"); it != doc.end())
        filter_name = trim_text(json_to_text(*it));
      // Falls back to the file name without its extension, so "x.json" becomes "x".
      if (filter_name.empty()) filter_name = trim_text(path.stem().string());
      if (filter_name.empty()) continue;
      // The whole document is stored as the criteria. With true, a repeated import can't overwrite
      // a filter saved since.
      save_filter(filter_name, doc, true);
      // Counts a file whose name was already stored as well, since save_filter returns normally
      // for it.
      ++imported;
    } catch (const std::exception& e) {
      VLOG_WARNING(log(), "Migrazione filtro JSON {} saltata: {}", path.string(), e.what());
    }
  }
  return imported;
}

}  // namespace velmarn

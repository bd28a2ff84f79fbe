#pragma once

// The hand-history export: the stored raw text of every hand that meets a
// stake and period filter, oldest first, in one UTF-8 text file without a
// byte-order mark and with CR LF line ends. Hands are streamed from the
// server to the file as they are read, and the file appears under its name
// only when it is complete (written to a temporary file, then renamed).

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "database/hand_history_filter.h"

namespace velmarn {

// "hand_history_download_" + yyyyMMdd + ".txt".
std::string export_file_name(std::string_view yyyymmdd);

// Appends one hand as the file holds it: its text with every line break as
// CR LF and one final line break unless it already ends with one; a hand
// without stored text becomes an empty line, "--- Hand #{id} (no raw history
// available) ---" and an empty line.
void append_exported_hand(std::string& out, std::string_view hand_id,
                          std::optional<std::string_view> raw_text);

struct HandExportCallbacks {
  // Called once with the number of hands that meet the filter, before any is written.
  std::function<void(std::int64_t total)> counted;
  std::function<void(std::int64_t written, std::int64_t total)> progress;
  std::function<bool()> stop;
};

// Writes the export file to `path` (replacing a file of that name only on
// success) and returns the number of hands written; 0 hands writes no file.
// Raises on a database or file error, and with "Esportazione annullata" when
// stop() answered true; in both cases the file under `path` is untouched.
std::int64_t export_hand_histories(const HandHistoryFilter& filter, const std::string& path,
                                   const HandExportCallbacks& callbacks = {});

}  // namespace velmarn

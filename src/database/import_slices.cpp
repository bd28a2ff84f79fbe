/*
 * Counts a folder's hands in parallel, then hands them out in slices through a reader that stays
 * open between calls. Only files counted with at least one hand reach SliceReader. Paths travel as
 * pointers into the caller's listing, which must therefore outlive both the counts and the slices.
 */
#include "database/import_slices.h"

#include <mutex>
#include <string>

#include "config/logging_config.h"
#include "database/parallel_work.h"

namespace velmarn {

namespace {

const std::shared_ptr<spdlog::logger>& log() {
  static const auto logger = get_logger("import_controller");
  return logger;
}

void log_unreadable(const std::filesystem::path& file, const std::exception& e) {
  VLOG_ERROR(log(), "File non leggibile, saltato: {}: {}", file.string(), e.what());
}

}  // namespace

FolderHands count_folder_hands(const std::vector<std::filesystem::path>& files) {
  // -1: unreadable.
  std::vector<std::int64_t> hands(files.size(), 0);
  // Each task writes only its own slot of hands, so the slots need no lock; the totals are added
  // up afterwards, in listing order.
  run_parallel(files.size(), [&](std::size_t i) {
    try {
      HandFileReader reader(files[i]);
      std::int64_t n = 0;
      while (reader.next()) ++n;
      hands[i] = n;
    } catch (const std::exception& e) {
      log_unreadable(files[i], e);
      hands[i] = -1;
    }
  });
  FolderHands folder;
  for (std::size_t i = 0; i < files.size(); ++i) {
    VLOG_DEBUG(log(), "Trovate {} mani nel file {}", std::max<std::int64_t>(hands[i], 0),
               files[i].string());
    if (hands[i] < 0) {
      ++folder.unreadable_files;
    } else if (hands[i] == 0) {
      ++folder.empty_files;
      VLOG_WARNING(log(), "Nessuna mano nel file, saltato: {}", files[i].string());
    } else {
      folder.files.push_back({&files[i], hands[i]});
      folder.hands += hands[i];
    }
  }
  return folder;
}

// A size of 0 becomes 1; otherwise next() would return empty slices without ever reaching done().
SliceReader::SliceReader(const FolderHands& folder, std::size_t slice_hands)
    : m_folder(folder), m_slice_hands(std::max<std::size_t>(slice_hands, 1)) {}

SliceReader::~SliceReader() = default;

std::vector<RawHand> SliceReader::next() {
  std::vector<RawHand> slice;
  slice.reserve(m_slice_hands);
  // With slices of 4 and files of 3 and 5 hands, the calls give 3+1, then 4, then an empty slice:
  // the open reader learns of its end only when asked for one more hand.
  while (slice.size() < m_slice_hands && !done()) {
    if (!m_reader) {
      // The index moves on before the open, so a file that fails to open is not tried again.
      m_path = m_folder.files[m_next_file++].path;
      VLOG_DEBUG(log(), "Processando file {}: {}", m_next_file, m_path->string());
      try {
        m_reader = std::make_unique<HandFileReader>(*m_path);
      } catch (const std::exception& e) {
        log_unreadable(*m_path, e);
        ++m_unreadable;
        continue;
      }
    }
    try {
      while (slice.size() < m_slice_hands) {
        auto hand = m_reader->next();
        if (!hand) {
          m_reader.reset();
          break;
        }
        hand->file = m_path;
        slice.push_back(std::move(*hand));
      }
    } catch (const std::exception& e) {
      // The hands read before the failure are kept.
      log_unreadable(*m_path, e);
      ++m_unreadable;
      m_reader.reset();
    }
  }
  return slice;
}

}  // namespace velmarn

#pragma once

// Reading a folder's hands in bounded slices, so that the import holds a
// slice at a time whatever the folder's size:
//
//   FolderHands folder = count_folder_hands(listing.files);  // one pass, hands per file
//   SliceReader reader(folder, IMPORT_SLICE_HANDS);
//   while (!reader.done()) { std::vector<RawHand> slice = reader.next(); ... }
//
// A slice is the next hands in folder order (files sorted by path, hands in
// file order); it may end inside a file, which the next slice goes on reading.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

#include "database/hand_splitter.h"

namespace velmarn {

struct FolderHands {
  struct File {
    const std::filesystem::path* path = nullptr;  // into the caller's listing
    std::int64_t hands = 0;
  };
  std::vector<File> files;  // the files that hold hands, in listing order
  std::int64_t hands = 0;   // hands found in them
  std::int64_t unreadable_files = 0;
  std::int64_t empty_files = 0;  // read, but no hand in them
};

// Reads every file once and counts its hands (files side by side on idle
// threads). A file that cannot be read is logged and counted, as is a file
// that gives no hand; neither is read again.
FolderHands count_folder_hands(const std::vector<std::filesystem::path>& files);

class SliceReader {
 public:
  // `folder` must outlive the reader.
  SliceReader(const FolderHands& folder, std::size_t slice_hands);
  ~SliceReader();
  SliceReader(const SliceReader&) = delete;
  SliceReader& operator=(const SliceReader&) = delete;

  // The next hands, at most slice_hands of them; each RawHand's file points
  // into the listing. A file that can no longer be read is logged and
  // counted, and the reading goes on with the next file.
  std::vector<RawHand> next();
  // No hand is left to read.
  bool done() const { return m_next_file >= m_folder.files.size() && !m_reader; }
  // Files that failed while read here (after the counting pass read them).
  std::int64_t unreadable_files() const { return m_unreadable; }

 private:
  const FolderHands& m_folder;
  std::size_t m_slice_hands;
  std::size_t m_next_file = 0;
  const std::filesystem::path* m_path = nullptr;  // of the open reader
  std::unique_ptr<HandFileReader> m_reader;
  std::int64_t m_unreadable = 0;
};

}  // namespace velmarn

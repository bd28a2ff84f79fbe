#pragma once

// Shared pieces of the import-window tests: recorded message boxes, a chosen
// folder in place of the picker, a private program root, generated hands and
// a database server that cannot be reached.

#include <gtest/gtest.h>


#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <QApplication>
#include <QElapsedTimer>
#include <QStringList>

#include "GUI/folder_picker.h"
#include "GUI/message_boxes.h"
#include "config/environment_config.h"
#include "config/paths.h"
#include "database/connection_pool.h"
#include "hand_generator.h"
#include "import/import_test_support.h"
#include "support/scratch_cluster.h"

namespace velmarn::testing {

// Runs the event loop until done() or the timeout.
inline bool pump_until(const std::function<bool()>& done, int timeout_ms = 30000) {
  QElapsedTimer timer;
  timer.start();
  while (!done() && timer.elapsed() < timeout_ms) {
    QApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  return done();
}

// Message boxes recorded as "title: text"; questions answered with `answer`.
class RecordedBoxes {
 public:
  explicit RecordedBoxes(bool answer = true) {
    m_previous = set_message_handler(
        [this, answer](QWidget*, MessageKind, const QString& title, const QString& text) {
          messages << title + ": " + text;
          if (on_message) on_message(title);
          return answer;
        });
  }
  ~RecordedBoxes() { set_message_handler(m_previous); }
  RecordedBoxes(const RecordedBoxes&) = delete;
  RecordedBoxes& operator=(const RecordedBoxes&) = delete;

  int count_starting(const QString& prefix) const {
    int n = 0;
    for (const QString& m : messages) n += m.startsWith(prefix) ? 1 : 0;
    return n;
  }

  QStringList messages;
  std::function<void(const QString& title)> on_message;

 private:
  MessageHandler m_previous;
};

// The folder picker answers with `folder` and records the titles it was opened with.
class ChosenFolder {
 public:
  explicit ChosenFolder(QString folder) : m_folder(std::move(folder)) {
    m_previous = set_folder_picker([this](QWidget*, const QString& title, const QString& start) {
      titles << title;
      starts << start;
      return m_folder;
    });
  }
  ~ChosenFolder() { set_folder_picker(m_previous); }
  void set(QString folder) { m_folder = std::move(folder); }

  QStringList titles;
  QStringList starts;

 private:
  QString m_folder;
  FolderPicker m_previous;
};

// A program root of its own: links everything of the real root (the engine,
// the card images) but "logs" and "config", which are fresh folders.
class PrivateProgramRoot {
 public:
  PrivateProgramRoot() : m_dir("import_window_root"), m_previous(program_root()) {
    for (const auto& entry : fs::directory_iterator(m_previous)) {
      const auto name = entry.path().filename();
      if (name == "logs" || name == "config") continue;
      fs::create_symlink(entry.path(), m_dir.path() / name);
    }
    fs::create_directories(m_dir.path() / "config");
    set_program_root(m_dir.path());
  }
  ~PrivateProgramRoot() { set_program_root(m_previous); }
  const fs::path& path() const { return m_dir.path(); }

 private:
  TempDir m_dir;
  fs::path m_previous;
};

// Generated PokerStars sessions (the hero sits in every hand).
inline std::vector<hhgen::GeneratedFile> generated_sessions(std::uint64_t seed, long hands,
                                                            int session_hands = 12) {
  hhgen::Options options;
  options.seed = seed;
  options.pool_size = 12;
  options.min_session_hands = session_hands;
  options.max_session_hands = session_hands;
  hhgen::HandGenerator generator(options);
  std::vector<hhgen::GeneratedFile> files;
  for (long left = hands; left > 0;) {
    files.push_back(generator.next_file(left));
    left -= static_cast<long>(files.back().hands.size());
  }
  return files;
}

// The file's text up to (not including) its hand number `hand` (0-based).
inline std::string first_hands(const hhgen::GeneratedFile& file, std::size_t hand) {
  std::size_t at = 0;
  for (std::size_t i = 0; i <= hand; ++i) {
    at = file.content.find("PokerStars Hand #", i == 0 ? 0 : at + 1);
    if (at == std::string::npos) return file.content;
  }
  return file.content.substr(0, at);
}

inline void write_file(const fs::path& path, const std::string& text, bool append = false) {
  std::ofstream out(path, std::ios::binary | (append ? std::ios::app : std::ios::trunc));
  out << text;
}

inline std::int64_t stored_hands() {
  return get_postgres_connection()->exec("SELECT COUNT(*) FROM hands").scalar<std::int64_t>();
}

}  // namespace velmarn::testing

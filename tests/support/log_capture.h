/*
 * Attaches an in-memory ring buffer sink to a logger for the lifetime of one object and sets that
 * logger's level so the wanted messages reach it. The queries read the buffer back as text, and
 * the destructor undoes both changes. The logger itself is altered, so other code that logs
 * through it sees the new level meanwhile.
 */
#pragma once

// Collects the messages of one named logger during a test:
//   velmarn::testing::LogCapture logs("database.bulk_operations");
//   ... EXPECT_TRUE(logs.contains("COPY FROM completed"));

#include <spdlog/sinks/ringbuffer_sink.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "config/logging_config.h"

namespace velmarn::testing {

class LogCapture {
 public:
  explicit LogCapture(const std::string& logger_name,
                      spdlog::level::level_enum level = spdlog::level::debug)
      : m_logger(get_logger(logger_name)),
        m_sink(std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(10000)),
        m_level(m_logger->level()) {
    // Message text without time or level, so a search cannot match those. spdlog still adds a line
    // end, which matching() strips.
    m_sink->set_pattern("%v");
    m_logger->sinks().push_back(m_sink);
    m_logger->set_level(level);
  }
  ~LogCapture() {
    auto& sinks = m_logger->sinks();
    // Compares pointers, so the logger's other sinks stay.
    sinks.erase(std::remove(sinks.begin(), sinks.end(), m_sink), sinks.end());
    m_logger->set_level(m_level);
  }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  // The buffer holds the latest 10000 messages; older ones are gone.
  std::vector<std::string> messages() const { return m_sink->last_formatted(); }
  bool contains(const std::string& text) const {
    for (const auto& m : messages()) {
      if (m.find(text) != std::string::npos) return true;
    }
    return false;
  }
  // Messages that contain `text`.
  std::vector<std::string> matching(const std::string& text) const {
    std::vector<std::string> out;
    for (auto m : messages()) {
      while (!m.empty() && (m.back() == '\n' || m.back() == '\r')) m.pop_back();
      if (m.find(text) != std::string::npos) out.push_back(m);
    }
    return out;
  }

 private:
  // Declared before m_level, which is initialised from it.
  std::shared_ptr<spdlog::logger> m_logger;
  std::shared_ptr<spdlog::sinks::ringbuffer_sink_mt> m_sink;
  spdlog::level::level_enum m_level;
};

}  // namespace velmarn::testing

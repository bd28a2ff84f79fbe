#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <spdlog/details/log_msg.h>

// The pieces of the logging set-up: levels as the logging documents number
// them, and the %-style line formatter.
namespace velmarn::logging_internal {

// A logging document asks for something this set-up does not do.
class LogConfigError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Levels as numbers: NOTSET 0, DEBUG 10, INFO 20, WARNING 30, ERROR 40, CRITICAL 50.
inline constexpr int NOTSET = 0;
inline constexpr int DEBUG = 10;
inline constexpr int INFO = 20;
inline constexpr int WARNING = 30;
inline constexpr int ERROR = 40;
inline constexpr int CRITICAL = 50;

int level_number(spdlog::level::level_enum level);
spdlog::level::level_enum spdlog_level(int level_number);
// "DEBUG" ... "CRITICAL"; a number without a name gives "Level N".
std::string level_name(int level_number);
// The number of a level name ("WARN" and "FATAL" included), or none.
std::optional<int> level_from_name(std::string_view name);

// A %-style line format: "%(field)[flags][width][.precision]conversion" with the
// fields asctime, msecs, levelname, levelno, name, funcName, message, filename,
// module, pathname, lineno, process, thread; flags "-" (left-align) and "0";
// conversions "s" (every field) and "d" (numeric fields); "%%" is a percent
// sign. Anything else throws LogConfigError when the formatter is made.
// Without datefmt the time reads "YYYY-MM-DD HH:MM:SS,mmm" in local time; with
// it, strftime of datefmt.
class PercentFormatter {
 public:
  explicit PercentFormatter(std::string_view format = "%(message)s",
                            std::optional<std::string> datefmt = std::nullopt);
  // Appends the formatted line, without a line end.
  void format(const spdlog::details::log_msg& msg, std::string& out) const;

 private:
  enum class Field {
    LITERAL,
    ASCTIME,
    MSECS,
    LEVELNAME,
    LEVELNO,
    NAME,
    FUNCNAME,
    MESSAGE,
    FILENAME,
    MODULE,
    PATHNAME,
    LINENO,
    PROCESS,
    THREAD
  };
  struct Segment {
    Field field = Field::LITERAL;
    std::string literal;
    bool left = false;
    bool zero = false;
    int width = 0;
    int precision = -1;
  };
  void append_time(const spdlog::details::log_msg& msg, std::string& out) const;

  std::vector<Segment> m_segments;
  std::optional<std::string> m_datefmt;
};

}  // namespace velmarn::logging_internal

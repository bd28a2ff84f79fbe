/*
 * Converts between numeric levels, their names and spdlog's levels, and renders log messages
 * through percent-style formats. The PercentFormatter constructor parses the format string once
 * into a list of literal and field segments, throwing LogConfigError for syntax it does not
 * support. The format method then walks that list for each message, so it has no syntax errors
 * left to handle. Each field is turned into text, cut to its precision and padded to its width, in
 * that order.
 */
#include "config/_log_formatter.h"

#include <unistd.h>

#include <chrono>
#include <cstring>
#include <ctime>

#include <fmt/format.h>

namespace velmarn::logging_internal {
namespace {

// The first `chars` UTF-8 characters of the text.
void truncate_chars(std::string& text, std::size_t chars) {
  std::size_t seen = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Bytes of the form 10xxxxxx continue a character and are not counted. The cut falls on the
    // lead byte of the first surplus character, so none is split: keeping 1 character of "è1"
    // (three bytes) stops at index 2.
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80 && seen++ == chars) {
      text.resize(i);
      return;
    }
  }
}

}  // namespace

int level_number(spdlog::level::level_enum level) {
  switch (level) {
    case spdlog::level::trace:
      return 5;
    case spdlog::level::debug:
      return DEBUG;
    case spdlog::level::info:
      return INFO;
    case spdlog::level::warn:
      return WARNING;
    case spdlog::level::err:
      return ERROR;
    case spdlog::level::critical:
      return CRITICAL;
    default:
      return CRITICAL + 10;
  }
}

// A number between two named levels rounds up to the stricter one, so a threshold just above INFO
// becomes warn. Anything above CRITICAL gives off, which matches the CRITICAL + 10 that
// level_number returns for it.
spdlog::level::level_enum spdlog_level(int number) {
  if (number <= 5) return spdlog::level::trace;
  if (number <= DEBUG) return spdlog::level::debug;
  if (number <= INFO) return spdlog::level::info;
  if (number <= WARNING) return spdlog::level::warn;
  if (number <= ERROR) return spdlog::level::err;
  if (number <= CRITICAL) return spdlog::level::critical;
  return spdlog::level::off;
}

std::string level_name(int number) {
  switch (number) {
    case NOTSET:
      return "NOTSET";
    case DEBUG:
      return "DEBUG";
    case INFO:
      return "INFO";
    case WARNING:
      return "WARNING";
    case ERROR:
      return "ERROR";
    case CRITICAL:
      return "CRITICAL";
    default:
      return "Level " + std::to_string(number);
  }
}

// Exact, case-sensitive match. The aliases WARN and FATAL do not survive a round trip: level_name
// gives back WARNING and CRITICAL.
std::optional<int> level_from_name(std::string_view name) {
  if (name == "NOTSET") return NOTSET;
  if (name == "DEBUG") return DEBUG;
  if (name == "INFO") return INFO;
  if (name == "WARNING" || name == "WARN") return WARNING;
  if (name == "ERROR") return ERROR;
  if (name == "CRITICAL" || name == "FATAL") return CRITICAL;
  return std::nullopt;
}

PercentFormatter::PercentFormatter(std::string_view format, std::optional<std::string> datefmt)
    : m_datefmt(std::move(datefmt)) {
  static constexpr struct {
    std::string_view name;
    Field field;
    bool numeric;
  } FIELDS[] = {
      {"asctime", Field::ASCTIME, false},     {"msecs", Field::MSECS, true},
      {"levelname", Field::LEVELNAME, false}, {"levelno", Field::LEVELNO, true},
      {"name", Field::NAME, false},           {"funcName", Field::FUNCNAME, false},
      {"message", Field::MESSAGE, false},     {"filename", Field::FILENAME, false},
      {"module", Field::MODULE, false},       {"pathname", Field::PATHNAME, false},
      {"lineno", Field::LINENO, true},        {"process", Field::PROCESS, true},
      {"thread", Field::THREAD, true},
  };
  // Collects plain text and unescaped percent signs, so that a run of them ends up in one segment.
  std::string literal;
  auto flush_literal = [&] {
    if (literal.empty()) return;
    m_segments.push_back({Field::LITERAL, literal});
    literal.clear();
  };
  std::size_t i = 0;
  while (i < format.size()) {
    const char c = format[i];
    if (c != '%') {
      literal += c;
      ++i;
      continue;
    }
    if (i + 1 < format.size() && format[i + 1] == '%') {
      literal += '%';
      i += 2;
      continue;
    }
    // A lone percent sign at the end of the format is refused here as well.
    if (i + 1 >= format.size() || format[i + 1] != '(') {
      throw LogConfigError("formato di log non supportato: '" + std::string(format) +
                           "' (solo campi %(nome)s)");
    }
    const std::size_t close = format.find(')', i + 2);
    if (close == std::string_view::npos) {
      throw LogConfigError("formato di log non valido: '" + std::string(format) + "'");
    }
    const std::string_view name = format.substr(i + 2, close - i - 2);
    Segment seg;
    bool numeric = false;
    bool known = false;
    for (const auto& f : FIELDS) {
      if (f.name == name) {
        seg.field = f.field;
        numeric = f.numeric;
        known = true;
      }
    }
    if (!known) throw LogConfigError("campo di log non supportato: '" + std::string(name) + "'");
    std::size_t j = close + 1;
    // Leading zeros are taken as flags before the width is read: "04" is zero padding with width
    // 4, while "10" is simply width 10.
    for (; j < format.size() && (format[j] == '-' || format[j] == '0'); ++j) {
      (format[j] == '-' ? seg.left : seg.zero) = true;
    }
    for (; j < format.size() && format[j] >= '0' && format[j] <= '9'; ++j) {
      seg.width = seg.width * 10 + (format[j] - '0');
      // Checking after each digit stops a long run of digits before the int can overflow.
      if (seg.width > 1000) throw LogConfigError("larghezza di campo eccessiva");
    }
    if (j < format.size() && format[j] == '.') {
      // A dot without digits means precision 0, so "%(name).s" writes an empty value.
      seg.precision = 0;
      for (++j; j < format.size() && format[j] >= '0' && format[j] <= '9'; ++j) {
        seg.precision = seg.precision * 10 + (format[j] - '0');
        if (seg.precision > 1000) throw LogConfigError("precisione di campo eccessiva");
      }
    }
    if (j >= format.size() || !(format[j] == 's' || (format[j] == 'd' && numeric))) {
      throw LogConfigError("conversione non supportata per il campo '" + std::string(name) + "'");
    }
    // Left alignment cancels zero padding, since zeros after a number would change it: 42 would
    // read as 4200.
    if (format[j] == 's' || seg.left) seg.zero = false;  // zeros pad numbers only
    // Text gathered before this field must go in first to keep the segments in format order.
    flush_literal();
    m_segments.push_back(std::move(seg));
    i = j + 1;
  }
  flush_literal();
}

// Writes local time. A custom date format is used alone; the default adds a comma and three-digit
// milliseconds, such as ",007".
void PercentFormatter::append_time(const spdlog::details::log_msg& msg, std::string& out) const {
  const auto since_epoch = msg.time.time_since_epoch();
  const auto secs = std::chrono::duration_cast<std::chrono::seconds>(since_epoch);
  const std::time_t t = static_cast<std::time_t>(secs.count());
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[256];
  if (m_datefmt) {
    // strftime returns 0 when the result does not fit the buffer, so nothing is appended then.
    const std::size_t n = std::strftime(buf, sizeof buf, m_datefmt->c_str(), &tm);
    out.append(buf, n);
    return;
  }
  const std::size_t n = std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
  out.append(buf, n);
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch - secs).count();
  fmt::format_to(std::back_inserter(out), ",{:03d}", static_cast<int>(ms));
}

// Appends to the output without clearing it or adding a line end; both are left to the caller.
void PercentFormatter::format(const spdlog::details::log_msg& msg, std::string& out) const {
  std::string value;
  for (const auto& seg : m_segments) {
    if (seg.field == Field::LITERAL) {
      out += seg.literal;
      continue;
    }
    value.clear();
    // The source location may be null, and a string_view must not be built from a null pointer.
    const std::string_view path = msg.source.filename ? msg.source.filename : "";
    // Without a slash, find_last_of returns npos and adding 1 wraps to 0, which keeps the whole
    // path.
    const std::string_view base = path.substr(path.find_last_of('/') + 1);
    switch (seg.field) {
      case Field::ASCTIME:
        append_time(msg, value);
        break;
      case Field::MSECS: {
        const auto since_epoch = msg.time.time_since_epoch();
        // Not padded by itself: 7 ms gives "7", and "%(msecs)03d" is needed for "007".
        value = std::to_string(
            std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count() % 1000);
        break;
      }
      case Field::LEVELNAME:
        value = level_name(level_number(msg.level));
        break;
      case Field::LEVELNO:
        value = std::to_string(level_number(msg.level));
        break;
      case Field::NAME:
        value.assign(msg.logger_name.data(), msg.logger_name.size());
        break;
      case Field::FUNCNAME:
        if (msg.source.funcname) value = msg.source.funcname;
        break;
      case Field::MESSAGE:
        value.assign(msg.payload.data(), msg.payload.size());
        break;
      case Field::FILENAME:
        value = base;
        break;
      case Field::MODULE:
        // Stops at the first dot, so "a.test.cpp" gives "a"; a name without a dot is kept whole.
        value = base.substr(0, base.find('.'));
        break;
      case Field::PATHNAME:
        value = path;
        break;
      case Field::LINENO:
        value = std::to_string(msg.source.line);
        break;
      case Field::PROCESS:
        value = std::to_string(::getpid());
        break;
      case Field::THREAD:
        value = std::to_string(msg.thread_id);
        break;
      case Field::LITERAL:
        break;
    }
    // Cut before measuring, so the padding below fits the shortened value.
    if (seg.precision >= 0) truncate_chars(value, static_cast<std::size_t>(seg.precision));
    // Widths count characters, not bytes, so non-ASCII names line up too.
    std::size_t chars = 0;
    for (unsigned char ch : value) chars += (ch & 0xC0) != 0x80;
    // The comparison guards an unsigned subtraction that would wrap for values wider than the
    // field. Width 8 with "INFO" pads 4; a longer value is written in full.
    const std::size_t pad = static_cast<std::size_t>(seg.width) > chars
                                ? static_cast<std::size_t>(seg.width) - chars
                                : 0;
    if (seg.left) {
      out += value;
      out.append(pad, ' ');
    } else {
      out.append(pad, seg.zero ? '0' : ' ');
      out += value;
    }
  }
}

}  // namespace velmarn::logging_internal

/*
 * Builds a fresh LoggingSetup from a JSON logging document, stopping with LogConfigError at the
 * first entry its checks refuse. Work runs in dependency order: formatters, then the handlers that
 * refer to them by name, then the loggers and root that refer to handlers by name. Two maps from
 * name to object carry results between these stages, and shared pointers let several users hold
 * the same formatter or handler. The set-up passed in is only read, so a refused document does not
 * replace its root or loggers. Small checkers take a text saying which entry is being read, which
 * opens the error message.
 */
#include "config/_log_document.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <string_view>
#include <unordered_map>

namespace velmarn::logging_internal {
namespace {

using nlohmann::json;

// Being noreturn, this lets level() end on a call to fail without a return value.
[[noreturn]] void fail(const std::string& what) {
  throw LogConfigError(what);
}

// Hands back the same reference it was given, so a caller can check a value and iterate over it in
// one expression; the value must outlive that use.
const json& require_object(const json& value, const std::string& what) {
  if (!value.is_object()) fail(what + " deve essere un oggetto");
  return value;
}

// Refuses unknown keys instead of ignoring them, so a misspelt option is reported. The factory key
// "()" is tested first to give it its own message.
void check_keys(const json& object, std::initializer_list<std::string_view> allowed,
                const std::string& what) {
  for (const auto& item : object.items()) {
    if (item.key() == "()") fail(what + ": le fabbriche \"()\" non sono supportate");
    if (std::find(allowed.begin(), allowed.end(), item.key()) == allowed.end()) {
      fail(what + ": chiave non supportata \"" + item.key() + "\"");
    }
  }
}

std::string text(const json& value, const std::string& what) {
  if (!value.is_string()) fail(what + " deve essere un testo");
  return value.get<std::string>();
}

bool flag(const json& value, const std::string& what) {
  if (!value.is_boolean()) fail(what + " deve essere true o false");
  return value.get<bool>();
}

// Counts and sizes: fractions, booleans and negatives are refused. An unsigned number too large
// for long long turns negative in the conversion and is refused by the same test.
long long whole(const json& value, const std::string& what) {
  if (!value.is_number_integer() || value.get<long long>() < 0) {
    fail(what + " deve essere un intero non negativo");
  }
  return value.get<long long>();
}

// Accepts a name known to level_from_name or a whole number from 0 to 100, both ends included.
// Names must match in case, so "INFO" passes and "info" fails.
int level(const json& value, const std::string& what) {
  if (value.is_string()) {
    if (auto n = level_from_name(value.get<std::string>())) return *n;
    fail(what + ": livello sconosciuto \"" + value.get<std::string>() + "\"");
  }
  if (value.is_number_integer() && value.get<long long>() >= 0 && value.get<long long>() <= 100) {
    return static_cast<int>(value.get<long long>());
  }
  fail(what + ": livello non valido");
}

// An absent entry, [] and {} all pass; null or anything with content fails, because a filter that
// was silently dropped would let unwanted records through.
void no_filters(const json& object, const std::string& what) {
  const auto it = object.find("filters");
  if (it == object.end()) return;
  if (!(it->is_array() || it->is_object()) || !it->empty()) {
    fail(what + ": i filtri non sono supportati");
  }
}

// Compares without case, hyphens or underscores: "UTF-8", "utf_8" and "Utf8" all reduce to "utf8".
bool is_utf8_name(std::string name) {
  std::string squeezed;
  for (char c : name) {
    if (c != '-' && c != '_')
      squeezed += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return squeezed == "utf8";
}

using Formatters = std::unordered_map<std::string, std::shared_ptr<const PercentFormatter>>;
using Handlers = std::unordered_map<std::string, std::shared_ptr<Handler>>;

// The result is keyed by the names that handlers use in their "formatter" entry. A format string
// that PercentFormatter cannot parse throws from here too, before any handler is built.
Formatters build_formatters(const json& doc) {
  Formatters out;
  const auto it = doc.find("formatters");
  if (it == doc.end()) return out;
  for (const auto& [name, spec] : require_object(*it, "\"formatters\"").items()) {
    const std::string what = "formatter \"" + name + "\"";
    require_object(spec, what);
    check_keys(spec, {"format", "datefmt", "style", "validate", "class"}, what);
    // The contains test must come first: operator[] on a const json object requires the key to
    // exist.
    if (spec.contains("class") && text(spec["class"], what + " class") != "logging.Formatter") {
      fail(what + ": classe non supportata \"" + spec["class"].get<std::string>() + "\"");
    }
    if (spec.contains("style") && text(spec["style"], what + " style") != "%") {
      fail(what + ": solo lo stile \"%\" e' supportato");
    }
    // Only the type matters here; the format is parsed strictly whichever value is given.
    if (spec.contains("validate")) flag(spec["validate"], what + " validate");
    // A null "format" or "datefmt" counts as absent, so the bare message is the default layout.
    std::string format = "%(message)s";
    if (spec.contains("format") && !spec["format"].is_null()) format = text(spec["format"], what);
    std::optional<std::string> datefmt;
    if (spec.contains("datefmt") && !spec["datefmt"].is_null()) {
      datefmt = text(spec["datefmt"], what + " datefmt");
    }
    out.emplace(name, std::make_shared<PercentFormatter>(format, datefmt));
  }
  return out;
}

// Reads the entries common to the handler classes first, then branches on the class text. Each
// branch checks its own key list, so "filename" on a stream handler or "maxBytes" on a plain file
// handler is an error.
std::shared_ptr<Handler> build_handler(const std::string& name, const json& spec,
                                       const Formatters& formatters,
                                       const std::filesystem::path& relative_base) {
  const std::string what = "handler \"" + name + "\"";
  require_object(spec, what);
  // Tested ahead of "class", since a factory entry without one would otherwise be reported as a
  // missing class.
  if (spec.contains("()")) fail(what + ": le fabbriche \"()\" non sono supportate");
  if (!spec.contains("class")) fail(what + ": manca \"class\"");
  const std::string cls = text(spec["class"], what + " class");

  int handler_level = NOTSET;
  if (spec.contains("level")) handler_level = level(spec["level"], what);
  std::shared_ptr<const PercentFormatter> formatter = std::make_shared<PercentFormatter>();
  if (spec.contains("formatter")) {
    const std::string f = text(spec["formatter"], what + " formatter");
    const auto found = formatters.find(f);
    // Formatters are resolved by name at once, so a handler never keeps a dangling name.
    if (found == formatters.end()) fail(what + ": formatter \"" + f + "\" non definito");
    formatter = found->second;
  }
  no_filters(spec, what);

  if (cls == "logging.StreamHandler") {
    check_keys(spec, {"class", "level", "formatter", "filters", "stream"}, what);
    std::FILE* stream = stderr;
    if (spec.contains("stream")) {
      const std::string s = text(spec["stream"], what + " stream");
      if (s == "ext://sys.stdout") {
        stream = stdout;
      } else if (s != "ext://sys.stderr") {
        fail(what + ": stream non supportato \"" + s + "\"");
      }
    }
    return std::make_shared<StreamHandler>(handler_level, formatter, stream);
  }
  if (cls == "logging.NullHandler") {
    // Level and formatter are still validated above although this handler is built without them.
    check_keys(spec, {"class", "level", "formatter", "filters"}, what);
    return std::make_shared<NullHandler>();
  }
  const bool rotating = cls == "logging.handlers.RotatingFileHandler";
  if (!rotating && cls != "logging.FileHandler")
    fail(what + ": classe non supportata \"" + cls + "\"");
  if (rotating) {
    check_keys(spec,
               {"class", "level", "formatter", "filters", "filename", "mode", "encoding", "delay",
                "maxBytes", "backupCount"},
               what);
  } else {
    check_keys(spec,
               {"class", "level", "formatter", "filters", "filename", "mode", "encoding", "delay"},
               what);
  }
  if (!spec.contains("filename")) fail(what + ": manca \"filename\"");
  std::filesystem::path path = text(spec["filename"], what + " filename");
  // With base /srv, "logs/app.log" becomes /srv/logs/app.log; an absolute path is kept as written.
  if (path.is_relative()) path = relative_base / path;
  bool truncate = false;
  if (spec.contains("mode")) {
    const std::string mode = text(spec["mode"], what + " mode");
    if (mode == "w") {
      truncate = true;
    } else if (mode != "a") {
      fail(what + ": modo non supportato \"" + mode + "\"");
    }
  }
  // Null means no explicit encoding and passes like an absent entry.
  if (spec.contains("encoding") && !spec["encoding"].is_null() &&
      !is_utf8_name(text(spec["encoding"], what + " encoding"))) {
    fail(what + ": solo la codifica UTF-8 e' supportata");
  }
  const bool delay = spec.contains("delay") && flag(spec["delay"], what + " delay");
  if (!rotating)
    return std::make_shared<FileHandler>(handler_level, formatter, path, truncate, delay);
  const long long max_bytes =
      spec.contains("maxBytes") ? whole(spec["maxBytes"], what + " maxBytes") : 0;
  const long long backups =
      spec.contains("backupCount") ? whole(spec["backupCount"], what + " backupCount") : 0;
  // The bound also makes the cast to int below lossless.
  if (backups > 1000) fail(what + ": backupCount eccessivo");
  return std::make_shared<RotatingFileHandler>(handler_level, formatter, path, truncate, delay,
                                               max_bytes, static_cast<int>(backups));
}

// Turns handler names into shared handlers, in list order. No "handlers" entry gives an empty
// list, and a name listed twice yields the same handler twice.
std::vector<std::shared_ptr<Handler>> handler_list(const json& spec, const Handlers& handlers,
                                                   const std::string& what) {
  std::vector<std::shared_ptr<Handler>> out;
  const auto it = spec.find("handlers");
  if (it == spec.end()) return out;
  if (!it->is_array()) fail(what + ": \"handlers\" deve essere una lista");
  for (const auto& entry : *it) {
    const std::string name = text(entry, what + " handlers");
    const auto found = handlers.find(name);
    if (found == handlers.end()) fail(what + ": handler \"" + name + "\" non definito");
    out.push_back(found->second);
  }
  return out;
}

}  // namespace

// The order of the steps matters: document-wide checks come before any object is built, and names
// can only be resolved against maps that are already filled.
std::shared_ptr<LoggingSetup> setup_from_document(const json& doc, const LoggingSetup& current,
                                                  const std::filesystem::path& relative_base) {
  require_object(doc, "il documento di logging");
  check_keys(doc,
             {"version", "formatters", "filters", "handlers", "loggers", "root", "incremental",
              "disable_existing_loggers"},
             "il documento di logging");
  if (!doc.contains("version")) fail("il documento di logging non indica \"version\"");
  // The comparison is by JSON value, so the text "1" does not match the number 1.
  if (doc["version"] != 1) fail("versione del documento di logging non supportata");
  if (doc.contains("incremental") && flag(doc["incremental"], "\"incremental\"")) {
    fail("la configurazione incrementale non e' supportata");
  }
  if (doc.contains("disable_existing_loggers")) {
    flag(doc["disable_existing_loggers"], "\"disable_existing_loggers\"");
  }
  no_filters(doc, "il documento di logging");

  const Formatters formatters = build_formatters(doc);
  Handlers handlers;
  if (const auto it = doc.find("handlers"); it != doc.end()) {
    for (const auto& [name, spec] : require_object(*it, "\"handlers\"").items()) {
      handlers.emplace(name, build_handler(name, spec, formatters, relative_base));
    }
  }

  auto setup = std::make_shared<LoggingSetup>();
  // Start from the current root so that its level and handlers survive unless the document
  // replaces them. Other loggers are not carried over: the new set-up holds only those the
  // document names.
  setup->root = current.root;
  if (const auto it = doc.find("loggers"); it != doc.end()) {
    for (const auto& [name, spec] : require_object(*it, "\"loggers\"").items()) {
      const std::string what = "logger \"" + name + "\"";
      require_object(spec, what);
      check_keys(spec, {"level", "handlers", "propagate", "filters"}, what);
      no_filters(spec, what);
      LoggerNode node;
      if (spec.contains("level")) node.level = level(spec["level"], what);
      node.handlers = handler_list(spec, handlers, what);
      if (spec.contains("propagate")) node.propagate = flag(spec["propagate"], what + " propagate");
      // An empty name or "root" under "loggers" means the root itself. Its level changes only if
      // given, but its handlers are replaced even when the entry lists none.
      if (name.empty() || name == "root") {
        setup->root.level = spec.contains("level") ? node.level : setup->root.level;
        setup->root.handlers = node.handlers;
      } else {
        setup->loggers[name] = std::move(node);
      }
    }
  }
  // Read after the loggers, so a "root" section wins over a root entry found among them. If it
  // gives no level, the one set so far stays; its handler list replaces the earlier one, and a
  // missing list leaves root without handlers.
  if (const auto it = doc.find("root"); it != doc.end()) {
    require_object(*it, "\"root\"");
    check_keys(*it, {"level", "handlers", "filters"}, "\"root\"");
    no_filters(*it, "\"root\"");
    if (it->contains("level")) setup->root.level = level((*it)["level"], "\"root\"");
    setup->root.handlers = handler_list(*it, handlers, "\"root\"");
  }
  return setup;
}

}  // namespace velmarn::logging_internal

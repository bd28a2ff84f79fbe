/*
 * Keeps the event loop running when a handler throws, and gives start-up its translations, icon,
 * resource paths and display check. notify() passes an escaped exception to the logging helper,
 * which takes its type name from current_exception_kind(). The display check reads environment
 * variables alone, so it needs no application object.
 */
#include "GUI/application.h"

#include <cxxabi.h>

#include <cstdlib>
#include <exception>
#include <memory>
#include <typeinfo>

#include <QFileInfo>
#include <QImageReader>
#include <QLibraryInfo>
#include <QTranslator>

#include "config/logging_config.h"
#include "config/paths.h"

namespace velmarn {

VelmarnApplication::VelmarnApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool VelmarnApplication::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (...) {
    // The call must stay inside the catch block: the helper rethrows the current exception to read
    // it, and a bare throw with none active terminates the program.
    _log_uncaught_exception();
  }
  return false;
}

QTranslator* install_qt_translations(QCoreApplication& application) {
  const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
  auto* translator = new QTranslator(&application);
  // "qt_it" gathers the modules' catalogues; "qtbase_it" holds what we use.
  for (const char* name : {"qt_it", "qtbase_it"}) {
    // The first catalogue that loads ends the search, so "qtbase_it" is tried only after "qt_it"
    // fails.
    if (translator->load(QString::fromLatin1(name), folder)) {
      QCoreApplication::installTranslator(translator);
      return translator;
    }
  }
  VLOG_INFO(get_logger(MAIN_LOGGER), "Traduzioni italiane di Qt non trovate in {}",
            folder.toStdString());
  delete translator;
  return nullptr;
}

std::string current_exception_kind() {
  const std::type_info* type = abi::__cxa_current_exception_type();
  if (!type) return "unknown";
  int status = 0;
  // __cxa_demangle returns memory from malloc, hence std::free as the deleter. "St13runtime_error"
  // comes back as "std::runtime_error"; if demangling fails, the raw name is used.
  std::unique_ptr<char, decltype(&std::free)> name(
      abi::__cxa_demangle(type->name(), nullptr, nullptr, &status), &std::free);
  return status == 0 && name ? std::string(name.get()) : std::string(type->name());
}

void _log_uncaught_exception() {
  auto log = get_logger(MAIN_LOGGER);
  const std::string kind = current_exception_kind();
  try {
    throw;
  } catch (const std::exception& e) {
    VLOG_CRITICAL(log, "Eccezione non gestita: {}: {}", kind, e.what());
  } catch (...) {
    VLOG_CRITICAL(log, "Eccezione non gestita: {}", kind);
  }
  log->flush();
}

std::filesystem::path _resource_path(std::string_view relative) { return program_path(relative); }

QIcon _application_icon() {
  for (const char* name : {"assets/icons/dbapp_small.ico", "assets/icons/dbapp_small.png"}) {
    const QString path = QString::fromStdString(_resource_path(name).string());
    // An existing file that Qt cannot decode is skipped too, so a missing ICO plugin leads to the
    // PNG.
    if (!QFileInfo(path).isFile() || !QImageReader(path).canRead()) continue;
    QIcon icon(path);
    if (!icon.isNull()) return icon;
  }
  return {};
}

QString display_unavailable_reason() {
  // Only the part before the first colon names the platform: "xcb:option" gives "xcb".
  const QString platform = qEnvironmentVariable("QT_QPA_PLATFORM").section(':', 0, 0);
  const bool x11 = !qEnvironmentVariableIsEmpty("DISPLAY");
  const bool wayland = !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
  const QString hint = QStringLiteral(
      "Velmarn è un'applicazione grafica: avviala in una sessione con un display "
      "(X11 o Wayland), ad esempio sotto Xvfb.");
  // With no platform chosen, either variable is enough. A forced "xcb" needs DISPLAY even when
  // WAYLAND_DISPLAY is set, while "offscreen" passes both checks.
  if ((platform.isEmpty() && !x11 && !wayland) || (platform == "xcb" && !x11)) {
    return QStringLiteral("Nessun display disponibile (DISPLAY non impostato). ") + hint;
  }
  if (platform == "wayland" && !wayland) {
    return QStringLiteral("Nessun display disponibile (WAYLAND_DISPLAY non impostato). ") + hint;
  }
  return {};
}

}  // namespace velmarn

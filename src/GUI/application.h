#pragma once

// The program's Qt application and its start-up helpers.

#include <QApplication>
#include <QIcon>
#include <QString>

#include <filesystem>
#include <string>
#include <string_view>

class QTranslator;

namespace velmarn {

inline constexpr const char* MAIN_LOGGER = "VelmarnMain";

// The application object. An exception that a slot, a timer or an event
// handler lets out stops at notify(): it is logged at CRITICAL as
// "Eccezione non gestita" with its kind and message on "VelmarnMain", and
// the event loop goes on.
class VelmarnApplication : public QApplication {
  Q_OBJECT

 public:
  VelmarnApplication(int& argc, char** argv);
  bool notify(QObject* receiver, QEvent* event) override;
};

// The readable type name of the exception being handled ("std::runtime_error").
std::string current_exception_kind();

// Logs the exception being handled at CRITICAL as "Eccezione non gestita".
void _log_uncaught_exception();

// Qt's own texts (standard buttons, file and input dialogs) in Italian, as
// every text of the program is: Qt's Italian translations, when installed,
// are loaded into the application. The translator, or none without them.
QTranslator* install_qt_translations(QCoreApplication& application);

// A path below the program's resource base folder (the program root).
std::filesystem::path _resource_path(std::string_view relative);

// The program icon: the first of "assets/icons/dbapp_small.ico" and
// "assets/icons/dbapp_small.png" that exists and loads; an empty icon when
// neither does.
QIcon _application_icon();

// Why no window can be shown in this environment (no display to connect
// to), or an empty text when the platform can open one.
QString display_unavailable_reason();

}  // namespace velmarn

// ui_preview WINDOW [--maximized] [--size WxH] [--street S] [--breakdown STAT] [--player NAME]
//   WINDOW: alias [--settings], report, population, editor [NAME], rebuild [--auto], dbsettings,
//           dbcreate, delete, export, range (the preflop range analyser), report_ev,
//           report_hu, layout [--tab popup|multi], saved, session DAY, search, results,
//           filter [--search] [--strength] (the custom filter with a few cards;
//           --search: "OK"; --strength: the Hand Strength tab in front),
//           sequence (the sequence analysis, analysed at once),
//           settings [--page N] (the general settings on their N-th page)
//   --player NAME (range, report_ev, report_hu): loads that player at once
//   (range: after the first one); (saved, session, search, results): the
//   main window's player selection, an "[Alias] " entry included
//   results: the detailed search's default filters for that player
// Opens the window over the database of the DB_* settings and runs the
// event loop until it is closed.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QListWidget>
#include <QTabWidget>
#include <QTimer>
#include <QWidget>

#include "GUI/dialogs/_database_create_dialog.h"
#include "GUI/dialogs/_database_settings_dialog.h"
#include "GUI/dialogs/custom_filter_dialog.h"
#include "GUI/dialogs/delete_hand_history.h"
#include "GUI/dialogs/download_hand_history.h"
#include "GUI/dialogs/hand_search_detailed.h"
#include "GUI/dialogs/hand_search_results.h"
#include "GUI/dialogs/hud_layout_dialog.h"
#include "GUI/dialogs/player_alias.h"
#include "GUI/dialogs/rebuild_stats_dialog.h"
#include "GUI/dialogs/report_ev_dialog.h"
#include "GUI/dialogs/report_hu_dialog.h"
#include "GUI/dialogs/saved_hands.h"
#include "GUI/dialogs/sequence_analysis_dialog.h"
#include "GUI/dialogs/session_hands_window.h"
#include "GUI/dialogs/settings_dialog.h"
#include "database/database_manager.h"
#include "config/logging_config.h"
#include "preflop_analyzer/ui/range_analyzer_window.h"
#include "report/population_editor_dialog.h"
#include "report/population_window.h"
#include "report/report_window.h"
#include "shared/alias_resolver.h"

namespace {

// The hero context of a main window whose player selector shows `player`.
velmarn::HeroContext preview_hero(const QString& player) {
  velmarn::HeroContext context;
  if (player.isEmpty()) return context;
  context.selection_text = [player] { return player; };
  context.dynamic_hero = [player](const std::optional<QString>&) -> std::optional<QString> {
    return player;
  };
  context.players_for_alias = [](const QString& selection) {
    QStringList names;
    for (const auto& name : velmarn::resolve_player_selection(selection.toStdString()).player_names) {
      names << QString::fromStdString(name);
    }
    return names;
  };
  return context;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  const char* level = std::getenv("POKER_LOG_LEVEL");
  velmarn::setup_application_logging(level && *level ? level : "INFO",
                                     velmarn::performance_log_from_environment());
  if (argc < 2) {
    std::fprintf(stderr,
                 "usage: ui_preview alias|report|population|editor [NAME]|rebuild|dbsettings|"
                 "dbcreate|delete|export|range|report_ev|report_hu|layout [--tab popup|multi]|"
                 "saved|session DAY|search|results|settings [--page N] [--maximized]"
                 " [--size WxH] [--street S] [--breakdown STAT] [--player NAME]\n");
    return 2;
  }
  const std::string which = argv[1];
  bool maximized = false;
  int width = 0, height = 0;
  std::string street;
  std::string breakdown;
  QString player;
  for (int i = 2; i < argc; ++i) {
    if (std::strcmp(argv[i], "--maximized") == 0) maximized = true;
    if (std::strcmp(argv[i], "--street") == 0 && i + 1 < argc) street = argv[++i];
    if (std::strcmp(argv[i], "--breakdown") == 0 && i + 1 < argc) breakdown = argv[++i];
    if (std::strcmp(argv[i], "--player") == 0 && i + 1 < argc) player = argv[++i];
    if (std::strcmp(argv[i], "--size") == 0 && i + 1 < argc) {
      std::sscanf(argv[++i], "%dx%d", &width, &height);
    }
  }
  std::unique_ptr<QWidget> window;
  if (which == "alias") {
    // "alias --settings": as the settings dialog opens it, under its style sheet.
    const bool from_settings = argc > 2 && std::strcmp(argv[2], "--settings") == 0;
    // The settings dialog stays for the process (the alias dialog is its child).
    auto* settings = from_settings ? new velmarn::SettingsDialog() : nullptr;
    window = std::make_unique<velmarn::PlayerAliasDialog>(settings);
  } else if (which == "report") {
    window = std::make_unique<velmarn::ReportWindow>();
  } else if (which == "population") {
    window = std::make_unique<velmarn::PopulationWindow>();
  } else if (which == "editor") {
    std::optional<std::string> name;
    if (argc > 2 && argv[2][0] != '-') name = argv[2];
    window = std::make_unique<velmarn::PopulationEditorDialog>(name);
  } else if (which == "rebuild") {
    // "rebuild --auto": the rebuild starts by itself, as after a deletion.
    const bool automatic = argc > 2 && std::strcmp(argv[2], "--auto") == 0;
    window = std::make_unique<velmarn::RebuildStatsDialog>(nullptr, automatic);
  } else if (which == "dbsettings") {
    window = std::make_unique<velmarn::DatabaseSettingsDialog>(
        nullptr, std::make_shared<velmarn::DatabaseManager>());
  } else if (which == "dbcreate") {
    window = std::make_unique<velmarn::CreateDatabaseDialog>(
        nullptr, std::make_shared<velmarn::DatabaseManager>());
  } else if (which == "delete") {
    window = std::make_unique<velmarn::DeleteHandHistoryDialog>();
  } else if (which == "export") {
    window = std::make_unique<velmarn::DownloadHandHistoryDialog>();
  } else if (which == "range") {
    auto* analyzer = new velmarn::RangeAnalyzerWindow();
    analyzer->setAttribute(Qt::WA_DeleteOnClose, false);
    window.reset(analyzer);
    if (!player.isEmpty()) {
      // Once the first player's load is over.
      auto once = std::make_shared<QMetaObject::Connection>();
      *once = QObject::connect(analyzer, &velmarn::RangeAnalyzerWindow::load_handled, analyzer,
                               [analyzer, player, once] {
                                 QObject::disconnect(*once);
                                 analyzer->player_combo()->setEditText(player);
                               });
    }
  } else if (which == "report_ev" || which == "report_hu") {
    velmarn::EVReportFrame* report = nullptr;
    if (which == "report_ev") {
      report = new velmarn::ReportEVDialog();
    } else {
      report = new velmarn::ReportHUDialog();
    }
    window.reset(report);
    if (!player.isEmpty()) {
      report->player_combo()->setEditText(player);
      report->load();
    }
  } else if (which == "layout") {
    // "layout --tab popup|multi": the tile or multi template editor in front.
    auto dialog = std::make_unique<velmarn::HUDLayoutDialog>();
    for (int i = 2; i + 1 < argc; ++i) {
      if (std::strcmp(argv[i], "--tab") != 0) continue;
      const std::string tab = argv[i + 1];
      if (tab == "popup" || tab == "multi") {
        dialog->tabs()->setCurrentIndex(1);
        if (auto* inner = qobject_cast<QTabWidget*>(dialog->tabs()->widget(1))) {
          inner->setCurrentIndex(tab == "multi" ? 1 : 0);
        }
      }
    }
    window = std::move(dialog);
  } else if (which == "saved") {
    window = std::make_unique<velmarn::SavedHandsDialog>(nullptr, preview_hero(player));
  } else if (which == "session" && argc > 2) {
    window = std::make_unique<velmarn::SessionHandsWindow>(QString::fromUtf8(argv[2]), nullptr,
                                                           preview_hero(player));
  } else if (which == "search") {
    window = std::make_unique<velmarn::HandSearchDetailedDialog>(nullptr, preview_hero(player));
  } else if (which == "results") {
    velmarn::HandSearchDetailedDialog search(nullptr, preview_hero(player));
    window = std::make_unique<velmarn::HandSearchResultsDialog>(
        velmarn::search_hands(search.filters()), nullptr, search.hero_names());
  } else if (which == "filter") {
    auto dialog = std::make_unique<velmarn::CustomFilterDialog>(nullptr);
    velmarn::CustomFilterState state;
    state.filter_name = "Anteprima";
    for (const auto& [street, caption] :
         {std::pair{"preflop", "Hero Raises"}, {"preflop", "Villain Calls"},
          {"flop", "Hero Bets"}, {"flop", "Villain Raises"}, {"turn", "Hero Calls"}}) {
      state.actions[*velmarn::street_index(street)].push_back(
          velmarn::FilterActionCard::create(street, caption));
    }
    dialog->_deserialize(state);
    bool search = false;
    for (int i = 2; i < argc; ++i) {
      search = search || std::strcmp(argv[i], "--search") == 0;
      if (std::strcmp(argv[i], "--strength") == 0) dialog->tabs()->setCurrentIndex(1);
    }
    if (search) {
      velmarn::CustomFilterDialog* raw = dialog.get();
      QTimer::singleShot(500, raw, [raw] { raw->_on_ok(); });
    }
    window = std::move(dialog);
  } else if (which == "settings") {
    // settings [--page N] [--checked]: the general settings on their N-th
    // page, their check boxes ticked.
    auto dialog = std::make_unique<velmarn::SettingsDialog>();
    for (int i = 2; i < argc; ++i) {
      if (std::strcmp(argv[i], "--page") == 0 && i + 1 < argc) {
        dialog->page_list()->setCurrentRow(std::atoi(argv[i + 1]));
      }
      if (std::strcmp(argv[i], "--checked") == 0) {
        for (auto* box : dialog->findChildren<QCheckBox*>()) box->setChecked(true);
      }
    }
    window = std::move(dialog);
  } else if (which == "sequence") {
    auto dialog = std::make_unique<velmarn::SequenceAnalysisDialog>(
        player.isEmpty() ? std::nullopt : std::optional<QString>(player));
    velmarn::SequenceAnalysisDialog* raw = dialog.get();
    QTimer::singleShot(500, raw, [raw] { raw->analyze(); });
    window = std::move(dialog);
  } else {
    std::fprintf(stderr, "unknown window: %s\n", which.c_str());
    return 2;
  }
  if (width > 0 && height > 0) window->resize(width, height);
  if (auto* report = dynamic_cast<velmarn::StreetReportBase*>(window.get());
      report && !street.empty()) {
    report->_switch_street(street, false);
  }
  if (auto* report = dynamic_cast<velmarn::StreetReportBase*>(window.get());
      report && !breakdown.empty()) {
    // Once the street has loaded: the row's breakdown popup.
    QTimer::singleShot(3000, report, [report, breakdown] {
      report->_open_stat_breakdown(QString::fromStdString(breakdown));
    });
  }
  if (maximized) {
    window->showMaximized();
  } else {
    window->show();
  }
  // The rebuild window frees itself once closed and its rebuild has ended.
  if (which == "rebuild") window.release();
  return app.exec();
}

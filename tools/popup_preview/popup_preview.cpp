// popup_preview PLAYER [STAT] [--list]: shows the single popup (breakdown read
// through the resolver) and a multi popup of PFR's group for PLAYER in the
// database of the DB_* settings; with --list the sample hands window of STAT
// from the BTN instead, its first row selected; with --viewer the Hand Viewer
// dialog of the hand id given as STAT.
#include <iostream>

#include <QApplication>
#include <QTableWidget>

#include "GUI/dialogs/visual_history.h"
#include "HUD/hand_history_popup.h"
#include "HUD/multi_stat_popup.h"
#include "HUD/stat_popup.h"
#include "cache_data/stats_resolver.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (argc < 2) {
    std::cerr << "usage: popup_preview PLAYER [STAT]\n";
    return 2;
  }
  const std::string player = argv[1];
  const std::string stat = argc > 2 ? argv[2] : "cbet_flop";
  const bool list_mode = argc > 3 && std::string(argv[3]) == "--list";
  using namespace velmarn;

  if (argc > 3 && std::string(argv[3]) == "--viewer") {
    VisualHistoryDialog viewer(QString::fromStdString(stat), nullptr, QString::fromStdString(player));
    viewer.show();
    return app.exec();
  }
  if (list_mode) {
    auto ids = get_stat_hand_ids(player, stat, "BTN");
    if (ids.size() > 200) ids.resize(200);
    auto* list = new HandHistoryListDialog(QString::fromStdString(player),
                                           QString::fromStdString(stat), "BTN", ids);
    list->show();
    list->table()->selectRow(0);
    return app.exec();
  }

  // Popups close on any outside press: shown as plain tool windows here.
  auto* single = new StatPopup(QString::fromStdString(player), QString::fromStdString(stat));
  single->setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);
  single->move(20, 20);
  single->set_default_player_count(6);
  single->show();
  single->populate_data(get_stats_breakdown_for_player(player, stat));

  const QStringList subs = {"pfr", "open_raise", "open_jam", "three_bet"};
  auto* multi = new MultiStatPopup(QString::fromStdString(player), "PFR", subs);
  multi->setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);
  multi->move(380, 20);
  multi->show();
  for (const QString& id : subs)
    multi->add_stat_data(id, get_stats_breakdown_for_player(player, id.toStdString()));
  return app.exec();
}

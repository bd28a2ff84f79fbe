/*
 * Builds one statistic's breakdown for a group of players and shows it in a popup. load_breakdown
 * asks the resolver for one player after another, drops empty answers and passes the others to
 * sum_breakdowns, which accumulates a Sum per cell with add_map and turns the totals back into
 * entries with finish. open_breakdown_popup runs this on a pool thread and shows the popup at
 * once. A future watcher owned by the popup brings the result or the exception back to the GUI
 * thread, where the popup is filled and moved into view again.
 */
#include "report/_breakdown_drilldown.h"

#include <QCursor>
#include <QFutureWatcher>
#include <QScreen>
#include <QtConcurrent>

#include "HUD/stat_popup.h"
#include "cache_data/stats_resolver.h"
#include "config/logging_config.h"

namespace velmarn {
namespace {

auto& log() {
  static auto logger = get_logger("report.report_window");
  return logger;
}

// Running total of one cell; value times sample is kept undivided until finish, so the order of
// the parts does not change the weighting.
struct Sum {
  double weighted = 0.0;
  std::int64_t sample = 0;
  // The first value met for the cell, used when the samples add up to zero and no average can be
  // formed.
  std::optional<double> first;
};

template <class K, class H>
void add_map(OrderedMap<K, Sum, H>& sums, const OrderedMap<K, BreakdownEntry, H>& map) {
  // Example: 50.0 over 10 and 20.0 over 30 give weighted 500 + 600 = 1100 and sample 40, which
  // finish turns into 27.5.
  for (const auto& [key, entry] : map) {
    Sum& s = sums[key];
    if (!s.first) s.first = entry.value;
    if (entry.value) s.weighted += *entry.value * static_cast<double>(entry.sample);
    s.sample += entry.sample;
  }
}

template <class K, class H>
OrderedMap<K, BreakdownEntry, H> finish(const OrderedMap<K, Sum, H>& sums) {
  OrderedMap<K, BreakdownEntry, H> out;
  for (const auto& [key, s] : sums) {
    BreakdownEntry e;
    e.sample = s.sample;
    // Without a sample the division would be by zero, so the cell keeps its first known value, or
    // none if no part had one.
    e.value = s.sample > 0 ? std::optional(s.weighted / static_cast<double>(s.sample)) : s.first;
    out.insert_or_assign(key, e);
  }
  return out;
}

// Moves the popup back inside the screen it is on, once its size is known.
void keep_on_screen(QWidget* popup) {
  // The size must follow the current content before the frame is compared with the screen.
  popup->adjustSize();
  const QScreen* screen = popup->screen();
  if (!screen) return;
  const QRect area = screen->availableGeometry();
  QRect frame = popup->frameGeometry();
  if (frame.right() > area.right()) frame.moveRight(area.right());
  if (frame.bottom() > area.bottom()) frame.moveBottom(area.bottom());
  // Left and top are corrected last, so a popup larger than the screen keeps its top left corner
  // visible and overflows at the right and bottom.
  if (frame.left() < area.left()) frame.moveLeft(area.left());
  if (frame.top() < area.top()) frame.moveTop(area.top());
  popup->move(frame.topLeft());
}

}  // namespace

StatBreakdown sum_breakdowns(const std::vector<StatBreakdown>& parts, const std::string& stat_id) {
  // A single part is returned unchanged, with its own stat_id and without recomputing its values.
  // An empty list falls through and gives empty maps under stat_id.
  if (parts.size() == 1) return parts.front();
  OrderedMap<std::string, Sum> position;
  OrderedMap<PosPc, Sum, BreakdownKeyHash> pos_pc;
  OrderedMap<PosStack, Sum, BreakdownKeyHash> pos_stack;
  OrderedMap<PosPcStack, Sum, BreakdownKeyHash> all;
  for (const auto& p : parts) {
    add_map(position, p.by_position);
    add_map(pos_pc, p.by_pos_pc);
    add_map(pos_stack, p.by_pos_stack);
    add_map(all, p.by_pos_pc_stack);
  }
  StatBreakdown out;
  out.stat_id = stat_id;
  out.by_position = finish(position);
  out.by_pos_pc = finish(pos_pc);
  out.by_pos_stack = finish(pos_stack);
  out.by_pos_pc_stack = finish(all);
  return out;
}

StatBreakdown load_breakdown(const std::vector<std::string>& players, const std::string& stat_id) {
  std::vector<StatBreakdown> parts;
  parts.reserve(players.size());
  for (const auto& player : players) {
    StatBreakdown b = get_stats_breakdown_for_player(player, stat_id);
    // Leaving out empty breakdowns lets a group with one contributing player take the unchanged
    // path of sum_breakdowns.
    if (!b.all_empty()) parts.push_back(std::move(b));
  }
  if (parts.empty()) {
    StatBreakdown empty;
    empty.stat_id = stat_id;
    return empty;
  }
  return sum_breakdowns(parts, stat_id);
}

StatPopup* open_breakdown_popup(QWidget* parent, const QString& selection_name,
                                const std::string& stat_id,
                                std::function<std::vector<std::string>()> members,
                                std::optional<int> player_count) {
  auto* popup = new StatPopup(selection_name, QString::fromStdString(stat_id), parent);
  popup->setAttribute(Qt::WA_DeleteOnClose);
  popup->set_default_player_count(player_count);
  // The watcher dies with the popup; a read still running then ends unseen.
  auto* watcher = new QFutureWatcher<StatBreakdown>(popup);
  QObject::connect(watcher, &QFutureWatcher<StatBreakdown>::finished, popup, [popup, watcher] {
    try {
      // result() rethrows what the pool task threw, so failures of members() and of the resolver
      // end in the catch below.
      const StatBreakdown data = watcher->result();
      if (data.all_empty()) {
        popup->show_empty_state();
      } else {
        popup->populate_data(data);
      }
      // Filling the popup changes its size, so its place is checked a second time.
      keep_on_screen(popup);
    } catch (const std::exception& e) {
      VLOG_WARNING(log(), "[report] breakdown failed: {}", e.what());
      popup->show_empty_state();
    }
  });
  // Set after the connect, so that a quickly finished read is still noticed. The task owns its
  // members function and stat_id, since it runs on after this function has returned.
  watcher->setFuture(QtConcurrent::run(
      [members = std::move(members), stat_id] { return load_breakdown(members(), stat_id); }));
  // Moving to the cursor first selects the screen that keep_on_screen then measures against.
  popup->move(QCursor::pos());
  popup->show();
  keep_on_screen(popup);
  return popup;
}

}  // namespace velmarn

#pragma once

// The multi statistic popup: several related statistics of one player under
// one title, one section per statistic with its own filters and position
// table. Breakdowns arrive one statistic at a time as the opener loads them.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include <QString>
#include <QStringList>

#include "HUD/_stat_popup_common.h"
#include "HUD/hud_stats_engine.h"
#include "shared/ordered_map.h"

class QComboBox;
class QLabel;
class QScrollArea;
class QTableWidget;

namespace velmarn {

class MultiStatPopup : public HudPopupBase {
  Q_OBJECT

 public:
  static constexpr int WIDTH = 330;
  static constexpr int TABLE_HEIGHT = 6 * 24 + 28;
  // 100 + 260 per section, at most 750 (the sections then scroll).
  static int height_for(std::size_t sections);

  MultiStatPopup(const QString& player_name, const QString& main_label,
                 const QStringList& sub_stat_ids, QWidget* parent = nullptr);

  // Stores the breakdown (replacing one of the same id) and redraws every
  // section from all breakdowns received so far.
  void add_stat_data(const QString& stat_id, const StatBreakdown& data);
  void populate_data(const std::map<QString, StatBreakdown>& data);
  // Selects 2 to 6 in every section's "N° player:"; any other value changes nothing.
  void set_default_player_count(std::optional<int> count);
  void show_empty_state();

  // Whether a breakdown loaded for (player, statistic) belongs to this popup.
  bool accepts(const QString& player_name, const QString& stat_id) const;

  const QString& main_label() const { return m_main_label; }
  const QStringList& sub_stat_ids() const { return m_sub_stat_ids; }
  QScrollArea* scroll_area() const { return m_scroll; }
  QTableWidget* table(const QString& stat_id) const { return m_tables.value(stat_id); }
  QComboBox* player_count_combo(const QString& stat_id) const { return m_pc_combos.value(stat_id); }
  QComboBox* stack_combo(const QString& stat_id) const { return m_sr_combos.value(stat_id); }
  const std::map<QString, StatBreakdown>& accumulated_data() const { return m_accumulated_data; }

 private:
  void redraw(const QString& stat_id);

  QString m_main_label;
  QStringList m_sub_stat_ids;
  std::map<QString, StatBreakdown> m_accumulated_data;
  std::map<QString, StatBreakdown> m_data_by_stat;
  QHash<QString, QTableWidget*> m_tables;
  QHash<QString, QComboBox*> m_pc_combos;
  QHash<QString, QComboBox*> m_sr_combos;
  QScrollArea* m_scroll;
};

}  // namespace velmarn

#pragma once

// The dimensional view of one statistic of one player: every valid cached
// cell, read once when the window is built, in five tabs (by position, by
// stack size, by player count, a heat map, and a filterable table of all
// cells). It is a window of its own and takes no data from its opener.

#include <cstdint>
#include <memory>
#include <vector>

#include <QDialog>
#include <QString>

#include "HUD/dimensional_hud_provider.h"
#include "cache_data/dimensional_cache_manager.h"
#include "config/hud_config.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;
class QTableWidget;

namespace velmarn {

class DimensionalStatPopup : public QDialog {
  Q_OBJECT

 public:
  static constexpr int MIN_SAMPLE_CHOICES[] = {0, 30, 50, 100, 200};

  // stat_name: the panel's statistic id ("AF" reads its registry id).
  DimensionalStatPopup(const QString& player_name, const QString& stat_name,
                       DimensionalHUDProvider* provider = nullptr, QWidget* parent = nullptr);

  // One row of "All Dimensions", in the order of the read.
  struct DimensionRow {
    QString position;      // "All" where the cell aggregates over it
    QString stack_range;   // "All" likewise
    QString player_count;  // "HU", "3-max" .. "6-max", "All"
    double value = 0.0;
    std::int64_t numerator = 0;
    std::int64_t denominator = 0;
    ReliabilityLevel reliability = ReliabilityLevel::NONE;  // at the cell's own depth
  };

  const QString& player_name() const { return m_player_name; }
  const QString& stat_name() const { return m_stat_name; }
  const std::vector<CachedStatRow>& cells() const { return m_cells; }
  const std::vector<DimensionRow>& dimension_rows() const { return m_rows; }

  QTabWidget* tabs() const { return m_tabs; }
  QTableWidget* position_table() const { return m_position_table; }
  QTableWidget* stack_table() const { return m_stack_table; }
  QTableWidget* player_count_table() const { return m_pc_table; }
  QTableWidget* heatmap_table() const { return m_heatmap; }
  QComboBox* heatmap_view() const { return m_heatmap_view; }
  QTableWidget* all_table() const { return m_all_table; }
  QLineEdit* filter_edit() const { return m_filter_edit; }
  QComboBox* min_sample_combo() const { return m_min_sample; }
  QLabel* summary_label() const { return m_summary; }
  QLabel* header_label() const { return m_header; }
  QPushButton* close_button() const { return m_close; }

 private:
  void build_form();
  void load_data();
  void fill_breakdown(QTableWidget* table, const std::vector<DimensionBreakdownEntry>& entries);
  void draw_heatmap();
  void apply_filter();

  QString m_player_name;
  QString m_stat_name;
  std::unique_ptr<DimensionalHUDProvider> m_own_provider;
  DimensionalHUDProvider* m_provider;
  std::vector<CachedStatRow> m_cells;
  std::vector<DimensionRow> m_rows;

  QLabel* m_header = nullptr;
  QTabWidget* m_tabs = nullptr;
  QTableWidget* m_position_table = nullptr;
  QTableWidget* m_stack_table = nullptr;
  QTableWidget* m_pc_table = nullptr;
  QComboBox* m_heatmap_view = nullptr;
  QTableWidget* m_heatmap = nullptr;
  QLineEdit* m_filter_edit = nullptr;
  QComboBox* m_min_sample = nullptr;
  QTableWidget* m_all_table = nullptr;
  QLabel* m_summary = nullptr;
  QPushButton* m_close = nullptr;
};

}  // namespace velmarn

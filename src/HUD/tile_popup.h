#pragma once

// The tile popup: the statistics of a saved tile template as a grid of
// tiles (label, value coloured as on the player panel, sample size) for one
// player, with a player-count filter. Unlike the single and multi popups it
// reads its values itself, synchronously, through the statistics resolver.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <QFrame>
#include <QString>

#include "HUD/_stat_popup_common.h"
#include "HUD/hud_layout_schema.h"
#include "HUD/player_panel.h"
#include "cache_data/stats_resolver.h"
#include "shared/ordered_map.h"

class QComboBox;
class QGridLayout;
class QLabel;

namespace velmarn {

// The filter's choices; "All" means all hands.
inline constexpr const char* _PLAYER_COUNT_OPTIONS[] = {"All", "2", "3", "4", "5", "6"};

// The tiles' look, by object name: part of the style sheet of whatever holds
// them (the popup, the template editor's preview).
extern const char* const TILE_CELL_STYLE;

// One tile: the statistic's label, its value and its sample, stacked.
class TileCellWidget : public QFrame {
  Q_OBJECT

 public:
  explicit TileCellWidget(const QString& stat_id, QWidget* parent = nullptr);

  // None shows "–" in grey; else the value with `decimals`, grey when the
  // sample is not enough. The sample reads "n=N" (" (low)" when not enough)
  // when it is above 0, else nothing.
  void set_value(std::optional<double> value, int decimals = 0,
                 const QString& color_qss = _CLR_GREY,
                 std::optional<std::int64_t> sample = std::nullopt, bool enough = true);

  const QString& stat_id() const { return m_stat_id; }
  QLabel* label() const { return m_label; }
  QLabel* value_label() const { return m_value; }
  QLabel* sample_label() const { return m_sample; }

 private:
  QString m_stat_id;
  QLabel* m_label;
  QLabel* m_value;
  QLabel* m_sample;
};

// Statistic id -> the player panel's colour rule; ids without one are absent.
OrderedMap<std::string, StatColorFn> _build_color_fn_map();

class TilePopup : public HudPopupBase {
  Q_OBJECT

 public:
  TilePopup(const QString& player_name, const QString& template_name, QWidget* parent = nullptr);

  // 2 to 6 selects that count (and reloads the values); anything else
  // changes nothing.
  void set_default_player_count(std::optional<int> player_count);
  // Fills every tile from results keyed by the template's statistic ids.
  void populate_data(const StatResultMap& data);

  const QString& template_name() const { return m_template_name; }
  const PopupTemplate& popup_template() const { return m_template; }
  std::optional<int> player_count_filter() const { return m_player_count; }
  // The tiles of a statistic, in template order.
  std::vector<TileCellWidget*> tiles(const std::string& stat_id) const;
  QComboBox* filter_combo() const { return m_filter; }
  QLabel* notice_label() const { return m_notice; }
  QGridLayout* grid() const { return m_grid; }
  // How many times the values were read (tests).
  int value_reads() const { return m_value_reads; }

 private:
  void load_template();
  void build_form();
  void load_values();
  void on_filter_changed(int index);

  QString m_template_name;
  PopupTemplate m_template;
  OrderedMap<std::string, std::vector<TileCellWidget*>> m_tiles;
  std::optional<int> m_player_count;
  QComboBox* m_filter = nullptr;
  QLabel* m_notice = nullptr;
  QGridLayout* m_grid = nullptr;
  int m_value_reads = 0;
};

}  // namespace velmarn

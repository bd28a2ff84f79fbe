#pragma once

// The HUD's box of statistics for one player: a header (name, sample size,
// pin, notes, player-count filter) and one line of values per row of the
// active layout, shown by street. It fetches nothing: its owner hands it
// PanelStats, and clicks, drags and filter changes leave it as signals only.
// The live overlay, the hand replayer and the layout editor's preview (the
// editable mode) all use it.

#include <QFrame>
#include <QHash>
#include <QPoint>
#include <QString>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "HUD/hud_layout_schema.h"
#include "HUD/hud_stats_engine.h"
#include "HUD/street_detector.h"
#include "shared/ordered_map.h"

class QComboBox;
class QLabel;
class QVBoxLayout;

namespace velmarn {

// Colour styles (style-sheet texts) of the panel's values.
inline constexpr const char* _CLR_GREEN = "color: #55FF55;";
inline constexpr const char* _CLR_RED = "color: #FF5555;";
inline constexpr const char* _CLR_YELLOW = "color: #FFFF55;";
inline constexpr const char* _CLR_GREY = "color: #AAAAAA;";
inline constexpr const char* _CLR_PURPLE = "color: #FF55FF;";
inline constexpr const char* _CLR_NEUTRAL = "color: #AAA;";

using StatColorFn = const char* (*)(double);

const char* _color_vpip(double v);
const char* _color_pfr(double v);
const char* _color_open_raise(double v);
const char* _color_three_bet(double v);
const char* _color_fold_to_3bet(double v);
const char* _color_iso(double v);
const char* _color_call_vs_or(double v);
const char* _color_call_vs_open_jam(double v);
const char* _color_limp(double v);
const char* _color_limp_fold(double v);
const char* _color_limp_call(double v);
const char* _color_limp_jam(double v);
const char* _color_limp_raise(double v);
const char* _color_cbet(double v);
const char* _color_fold(double v);
const char* _color_donk(double v);
const char* _color_wtsd(double v);
const char* _color_wsd(double v);
const char* _color_win_rate(double v);

// Statistic id -> colour rule (34 ids); any other id is shown neutral. The
// tile popup uses the same rules.
extern const OrderedMap<std::string, StatColorFn> _STAT_COLOR_FNS;
// The colour rule of a statistic named by its registry id or its panel key
// (templates name "af_general" what the panel calls "AF"); none when it has
// no rule.
const StatColorFn* stat_color_fn(std::string_view stat_id);
// The style of a value: its statistic's rule, else neutral.
const char* stat_color(std::string_view stat_id, double value);

// Decimals by statistic id: "AF" one, every other none.
extern const OrderedMap<std::string, int> _STAT_FORMATS;
// The decimals of a statistic named by its registry id or its panel key.
int stat_decimals(std::string_view stat_id);
// The value with that many decimals, rounded on the exact double, ties to even.
QString format_decimals(double value, int decimals, bool sign = false);
// The value as the panel shows it: rounded to the id's decimals, ties to even.
QString format_stat_value(std::string_view stat_id, double value);
// A win rate: explicit sign, one decimal (+3.2, -1.5).
QString format_win_rate(double value);

// Preview values of the layout editor; an id not listed shows 25.
extern const OrderedMap<std::string, double> _SAMPLE_VALUES;
double sample_value(std::string_view stat_id);
// The same for a statistic named by its registry id or its panel key.
double stat_sample_value(std::string_view stat_id);

// The player-count filter's entries in combo order: text -> count (0 = all).
extern const OrderedMap<std::string, int> _FILTER_MAP;
// The row visibility a street shows.
std::string_view _street_visibility(Street street);

// Statistic id -> the code its live label emits on press.
extern const OrderedMap<std::string, std::string> PANEL_CLICK_CODES;

class PlayerPanel : public QFrame {
  Q_OBJECT

 public:
  // font_size_override: label pixel size (none: the HUD settings'). An
  // editable panel shows layout_override when given (also an empty list),
  // else the active layout; a live panel always reads the active layout.
  // window_flags: the live HUD builds its panels as windows of their own
  // (setting the flags afterwards would redo the whole panel's styling).
  PlayerPanel(const QString& player_name, QWidget* parent,
              std::optional<int> font_size_override = std::nullopt, bool editable = false,
              std::optional<nlohmann::ordered_json> layout_override = std::nullopt,
              Qt::WindowFlags window_flags = {});

  const QString& player_name() const { return m_player_name; }
  bool editable() const { return m_editable; }
  int font_size() const { return m_font_size; }
  const std::vector<LayoutRow>& layout_rows() const { return m_layout_rows; }
  const PanelStats& stats() const { return m_stats; }
  int current_player_count() const { return m_current_player_count; }

  bool pinned() const { return m_pinned; }
  void set_pinned(bool pinned);
  bool locked() const { return m_locked; }
  void set_locked(bool locked);

  // "popup" (the type) plus the statistic's popup_config, for a layout
  // statistic whose popup is not "single"; none otherwise.
  std::optional<nlohmann::ordered_json> get_popup_config(const std::string& stat_id) const;

  void set_street(Street street);
  void update_stats(const PanelStats& values);
  void set_sample_stats();
  // Selects the filter entry with exactly this text; other texts change nothing.
  void set_time_filter(const QString& entry);

  // For owners and tests: the label registered under a key (statistic id or
  // alias), the row widgets in layout order, the header's parts.
  QLabel* stat_label(const std::string& key) const;
  const std::vector<std::pair<QWidget*, std::string>>& row_widgets() const {
    return m_row_widgets;
  }
  QLabel* name_label() const { return m_name_label; }
  QLabel* hands_label() const { return m_hands_label; }
  QLabel* stake_label() const { return m_stake_label; }
  QLabel* win_rate_label() const { return m_win_rate_label; }
  QLabel* pin_label() const { return m_pin_label; }
  QLabel* notes_label() const { return m_notes_label; }
  QComboBox* filter_combo() const { return m_filter_combo; }
  // Whether the values shown were marked as not current by the last update.
  bool not_current() const { return m_not_current; }
  QString border_color() const { return m_border_color; }

 signals:
  // A statistic label pressed or released (the id; on press the click code of
  // PANEL_CLICK_CODES where it has one), or "NOTES" from the notes symbol.
  void stat_clicked(const QString& player_name, const QString& stat);
  // One per click, for owners that open something on a click: the press's
  // text; a release only when its label did not see the press (an owner's
  // event filter swallowed it, e.g. to close a popup). Editable: the release.
  void stat_activated(const QString& player_name, const QString& stat);
  void panel_moved(const QString& player_name, int x, int y);
  void filter_changed(const QString& player_name, int player_count);
  void pin_toggled(const QString& player_name, bool pinned);
  // Editable mode: a statistic dropped on a row (-1: append at its end).
  void stat_relocated(int source_row, int source_stat, int dest_row, int dest_index);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  struct LabelInfo {
    std::string stat_id;
    bool saw_press = false;
  };

  void load_layout(const std::optional<nlohmann::ordered_json>& layout_override);
  void build();
  void build_header(QVBoxLayout* layout);
  void build_rows(QVBoxLayout* layout);
  void register_aliases();
  void apply_frame_style();
  void update_label(const std::string& key, const PanelStats& values, StatColorFn color,
                    bool win_rate = false);
  void on_filter_index_changed(int index);
  void on_row_dropped(QObject* row, int source_row, int source_stat);
  void show_pin_state();
  // The hand count as it is, or marked as not current.
  void show_current(bool current);
  void fit();

  QString m_player_name;
  bool m_editable;
  int m_font_size;
  std::vector<LayoutRow> m_layout_rows;
  OrderedMap<std::string, QLabel*> m_stat_labels;
  QHash<QObject*, LabelInfo> m_label_info;
  std::vector<std::pair<QWidget*, std::string>> m_row_widgets;
  OrderedMap<std::string, nlohmann::ordered_json> m_row_popup_configs;
  PanelStats m_stats;
  bool m_pinned = false;
  bool m_locked = false;
  std::optional<QPoint> m_drag_offset;
  int m_current_player_count = 0;
  bool m_notes_saw_press = false;
  QString m_border_color = "#444";
  QString m_hands_text = "0h";
  bool m_not_current = false;

  QLabel* m_name_label = nullptr;
  QLabel* m_hands_label = nullptr;
  QLabel* m_stake_label = nullptr;
  QLabel* m_win_rate_label = nullptr;
  QLabel* m_pin_label = nullptr;
  QLabel* m_notes_label = nullptr;
  QComboBox* m_filter_combo = nullptr;
};

}  // namespace velmarn

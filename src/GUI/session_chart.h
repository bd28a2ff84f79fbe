#pragma once

// The "Grafico" tab: the chosen players' cumulative money results as four
// curves (total, all-in adjusted EV, showdown, non-showdown), one point per
// hand or per day, with a hover read-out and a click read-out. Query results
// are kept for 300 s (at most 30 selections).

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <QChartView>
#include <QPoint>
#include <QString>
#include <QStringList>
#include <QWidget>

#include "GUI/dialogs/_main_window_models.h"

class QChart;
class QLineSeries;
class QTimer;
class QValueAxis;

namespace velmarn {

class SessionChart;

// One point's values in euros: a hand, or the sum over a day's hands.
struct ChartPointRow {
  double pnl = 0.0;
  double ev = 0.0;
  double showdown = 0.0;
  double non_showdown = 0.0;
};

class CustomChartView : public QChartView {
  Q_OBJECT

 public:
  CustomChartView(QChart* chart, SessionChart* parent);

 protected:
  void mouseMoveEvent(QMouseEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  SessionChart* m_owner;
};

class SessionChart : public QWidget {
  Q_OBJECT

 public:
  static constexpr int CACHE_MAX_ENTRIES = 30;
  static constexpr int CACHE_TTL_SECONDS = 300;

  explicit SessionChart(QWidget* parent = nullptr);
  ~SessionChart() override;

  // Reads the points (cache or database) and redraws curves, axes, zero line
  // and title; ignored while an update runs. The selection's period (custom
  // dates included), stake and room narrow the hands as they do the header's.
  void update_chart(const QStringList& player_names, const HandFilterSelection& selection);
  // The same for a named period and a stake, every room.
  void update_chart(const QStringList& player_names, const QString& period,
                    const QString& stake);
  void set_read_failure_handler(ReadFailureHandler handler) { m_read_failure = std::move(handler); }
  // Empties both caches.
  void clear_cache();
  // Draws the points: curves, axes and zero line (no rows: curves emptied,
  // axes left as they were).
  void draw_points(const std::vector<ChartPointRow>& rows);

  void handle_mouse_move(QMouseEvent* event);
  void handle_mouse_press(QMouseEvent* event);

  // The database part of a point read, without the cache: per hand for
  // "Oggi" and for "Questo mese" with fewer than 10 days played, else per day.
  static std::vector<ChartPointRow> query_points(const std::vector<std::string>& names,
                                                 const HandFilterSelection& selection);
  static std::int64_t query_today_count(const std::vector<std::string>& names,
                                        const HandFilterSelection& selection);

  QChart* chart() const { return m_chart; }
  CustomChartView* view() const { return m_view; }
  const std::vector<ChartPointRow>& rows() const { return m_rows; }
  // The four curves in the order total, EV, showdown, non-showdown (none
  // before the first update), and the zero line (none before data).
  QLineSeries* curve(int index) const;
  QLineSeries* zero_line() const { return m_zero_line; }
  QValueAxis* axis_x() const { return m_axis_x; }
  QValueAxis* axis_y() const { return m_axis_y; }
  int cached_selections() const { return static_cast<int>(m_data_cache.size()); }
  // The six read-out lines at point x (1 to n), first line capitalised for the box.
  QString readout_text(int x, bool box) const;
  // The whole-number point index under a position of the view.
  int point_index_at(const QPoint& view_position) const;

 protected:
  // The click read-out box; tests replace it.
  virtual void show_point_box(const QString& title, const QString& text);

 private:
  using Clock = std::chrono::steady_clock;
  template <class V>
  struct CacheEntry {
    std::string key;
    V value;
    Clock::time_point stored;
  };
  template <class V>
  static std::optional<V> cache_get(std::vector<CacheEntry<V>>& cache, const std::string& key);
  template <class V>
  static void cache_make_room(std::vector<CacheEntry<V>>& cache);

  std::vector<ChartPointRow> _get_session_data(const QStringList& names,
                                               const HandFilterSelection& selection);
  std::int64_t _get_today_hand_count(const QStringList& names, const HandFilterSelection& selection);
  void _create_series();
  void _on_hover_timer();

  QChart* m_chart = nullptr;
  CustomChartView* m_view = nullptr;
  QValueAxis* m_axis_x = nullptr;
  QValueAxis* m_axis_y = nullptr;
  std::vector<QLineSeries*> m_curves;
  QLineSeries* m_zero_line = nullptr;
  std::vector<ChartPointRow> m_rows;
  bool m_updating = false;
  std::vector<CacheEntry<std::vector<ChartPointRow>>> m_data_cache;
  std::vector<CacheEntry<std::int64_t>> m_count_cache;
  ReadFailureHandler m_read_failure;
  QTimer* m_hover_timer = nullptr;
  std::optional<QPoint> m_pending_pos;
  std::optional<QPoint> m_pending_global_pos;
  std::optional<int> m_last_tooltip_index;
};

}  // namespace velmarn

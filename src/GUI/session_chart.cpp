/*
 * Draws cumulative results as four curves and answers the mouse with read-outs of the same points.
 * An update takes its rows from a timed cache or from PostgreSQL, and draw_points turns them into
 * running sums, axis ranges and a zero line. The drawn rows stay in m_rows, which the hover and
 * click read-outs sum again, so texts and curves share one source. The view passes its mouse
 * events to the chart widget, where moves wait for a short timer and presses act at once. Axes
 * exist from construction; the curves are made on the first draw and reused after it.
 */
#include "GUI/session_chart.h"

#include "GUI/message_boxes.h"

#include <algorithm>
#include <limits>

#include <QChart>
#include <QCryptographicHash>
#include <QLegend>
#include <QLegendMarker>
#include <QLineSeries>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPen>
#include <QTimer>
#include <QToolTip>
#include <QVBoxLayout>
#include <QValueAxis>

#include <fmt/format.h>

#include "GUI/dialogs/_main_window_stats.h"
#include "GUI/performance_profiler.h"
#include "config/logging_config.h"
#include "database/connection_pool.h"

namespace velmarn {
namespace {

auto& log() {
  static auto logger = get_logger("GUI.session_chart");
  return logger;
}

constexpr const char* BASE_TITLE = "Andamento delle Sessioni";
constexpr int HOVER_DELAY_MS = 50;
// Dated days in "Questo mese" from which the chart stays with one point per day: 9 days are drawn
// per hand, 10 per day.
constexpr int PER_HAND_DAY_LIMIT = 10;

struct CurveStyle {
  const char* name;
  const char* color;
};
// The order is a contract: draw_points fills curve c from the c-th entry of its field list, and
// curve(index) hands the series out by the same position.
constexpr CurveStyle CURVES[] = {
    {"Totale", "#009900"}, {"EV", "#e0cf12"}, {"Showdown", "#0066CC"}, {"Non-Showdown", "#CC0000"}};

// The names are sorted first, so the same players chosen in another order give the same key. The
// order of rest does count. A separate character (0x1e) divides the two lists, so a name cannot
// pass for a filter value.
QString md5_key(const QStringList& names, const QStringList& rest) {
  QStringList sorted = names;
  sorted.sort();
  // Unit separators keep "a|b" and ["a", "b"] apart.
  const QString text = sorted.join(QChar(0x1f)) + QChar(0x1e) + rest.join(QChar(0x1f));
  return QString::fromLatin1(
      QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Md5).toHex());
}

// The session axis labels whole numbers ("%d"): its ticks must fall on whole
// numbers too, or 0..7 in five ticks reads "0 1 3 5 7". A 1-2-5 step keeps
// at most ten labels.
double session_tick_interval(qsizetype sessions) {
  // The division drops the remainder, and the tick at 0 adds one label. For 47 sessions the steps
  // 1 and 2 give 47 and 23, and 5 gives 9, so the labels run 0, 5 … 45, ten in all. For 100 the
  // result is 20; for 0 it is 1.
  constexpr qsizetype MAX_TICKS = 10;
  for (qsizetype base = 1;; base *= 10) {
    for (qsizetype step : {base, 2 * base, 5 * base}) {
      if (sessions / step < MAX_TICKS) return static_cast<double>(step);
    }
  }
}

// Thousands separated by full stops (1234 as 1.234).
QString dotted_count(std::int64_t n) {
  QString digits = QString::number(n);
  // Works from the right so that the positions still to come are not shifted by the insertions:
  // 1234567 becomes 1234.567 at i = 4, then 1.234.567 at i = 1.
  for (int i = digits.size() - 3; i > 0; i -= 3) digits.insert(i, '.');
  return digits;
}

// The rows of a chart read: the header's hands (period with the custom
// dates, stake, room, and "Ultime 50k mani"), so the last point of the total
// curve is the header's profit.
std::string chart_from(SqlParams& params, const NamesParam& names,
                       const HandFilterSelection& selection) {
  // Each helper may add to params while it writes its condition, so the returned text is valid
  // only with this same params object. The source is built once the conditions are complete,
  // because it receives them too.
  std::vector<std::string> conditions;
  conditions.push_back(names.match("h.player"));
  hand_filters::period(conditions, params, selection);
  hand_filters::stake(conditions, params, selection.stake);
  hand_filters::room(conditions, params, selection.room);
  const std::string source = results_source(params, selection, names, conditions);
  return " FROM " + source + " WHERE " + join_conditions(conditions);
}

// What tells two chart reads apart besides the names: the dates only count
// for "Custom Date".
QStringList selection_key(const HandFilterSelection& selection) {
  QStringList key = {selection.period, selection.stake, selection.room};
  // Dates left over in the selection under another period would otherwise split one result over
  // several cache entries.
  if (selection.period == CUSTOM_DATE_PERIOD) {
    key << selection.date_from.toString(Qt::ISODate) << selection.date_to.toString(Qt::ISODate);
  }
  return key;
}

}  // namespace

// ---------------------------------------------------------------------------

CustomChartView::CustomChartView(QChart* chart, SessionChart* parent)
    : QChartView(chart, parent), m_owner(parent) {
  // Moves without a button reach the view through its viewport.
  setMouseTracking(true);
  viewport()->setMouseTracking(true);
}

// The owner sees the event first, and the base class still gets it, so the normal handling of
// QChartView goes on. The owner is also the Qt parent, which deletes this view.
void CustomChartView::mouseMoveEvent(QMouseEvent* event) {
  m_owner->handle_mouse_move(event);
  QChartView::mouseMoveEvent(event);
}

void CustomChartView::mousePressEvent(QMouseEvent* event) {
  m_owner->handle_mouse_press(event);
  QChartView::mousePressEvent(event);
}

// ---------------------------------------------------------------------------

SessionChart::SessionChart(QWidget* parent) : QWidget(parent) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  // Made without a parent: the chart view takes ownership of the chart, and the chart in turn owns
  // the axes and series added to it. The member pointers here only refer to them.
  m_chart = new QChart();
  m_chart->setTitle(BASE_TITLE);
  m_chart->setBackgroundBrush(QColor(QStringLiteral("darkgray")));
  m_chart->setAnimationOptions(QChart::NoAnimation);
  m_view = new CustomChartView(m_chart, this);
  m_view->setRenderHint(QPainter::Antialiasing, false);
  m_view->setOptimizationFlag(QGraphicsView::DontSavePainterState, true);
  m_axis_x = new QValueAxis();
  m_axis_x->setTitleText(QStringLiteral("Sessioni"));
  m_axis_x->setLabelFormat(QStringLiteral("%d"));
  // Dynamic ticks are counted from the anchor in steps of the interval, so they fall on 0, 5, 10
  // and so on, whatever the end of the range. Fixed ticks would divide the range evenly instead.
  m_axis_x->setTickType(QValueAxis::TicksDynamic);
  m_axis_x->setTickAnchor(0);
  m_axis_x->setTickInterval(session_tick_interval(0));
  m_axis_y = new QValueAxis();
  m_axis_y->setTitleText(QStringLiteral("€"));
  m_chart->addAxis(m_axis_x, Qt::AlignBottom);
  m_chart->addAxis(m_axis_y, Qt::AlignLeft);
  m_chart->legend()->setVisible(true);
  m_chart->legend()->setAlignment(Qt::AlignTop);
  layout->addWidget(m_view);
  m_hover_timer = new QTimer(this);
  // Single shot, and started again by each move, so the read-out is worked out once the pointer
  // has rested for the delay and not for every move event.
  m_hover_timer->setSingleShot(true);
  m_hover_timer->setInterval(HOVER_DELAY_MS);
  connect(m_hover_timer, &QTimer::timeout, this, [this] { _on_hover_timer(); });
}

SessionChart::~SessionChart() = default;

// Null for an index out of range, which includes every index before the first draw has made the
// curves.
QLineSeries* SessionChart::curve(int index) const {
  if (index < 0 || index >= static_cast<int>(m_curves.size())) return nullptr;
  return m_curves[static_cast<std::size_t>(index)];
}

// Only the stored query results go; the curves on screen and m_rows stay until the next update,
// which then reads the database again.
void SessionChart::clear_cache() {
  m_data_cache.clear();
  m_count_cache.clear();
  VLOG_INFO(log(), "Cache dati grafico invalidata");
}

// Returns a copy of the value, or none when the key is missing or its entry has reached the time
// limit; an expired entry is removed on the way. A hit moves the entry to the end but keeps its
// stored time, so frequent use protects it from eviction and never extends its life.
template <class V>
std::optional<V> SessionChart::cache_get(std::vector<CacheEntry<V>>& cache,
                                         const std::string& key) {
  const auto it = std::find_if(cache.begin(), cache.end(),
                               [&](const CacheEntry<V>& e) { return e.key == key; });
  if (it == cache.end()) return std::nullopt;
  if (Clock::now() - it->stored >= std::chrono::seconds(CACHE_TTL_SECONDS)) {
    cache.erase(it);
    return std::nullopt;
  }
  // Most recently used at the end.
  CacheEntry<V> entry = std::move(*it);
  cache.erase(it);
  cache.push_back(std::move(entry));
  return cache.back().value;
}

// Called before an insertion: it drops entries from the front, the least recently used, until at
// most 29 are left, so that the one added next makes 30.
template <class V>
void SessionChart::cache_make_room(std::vector<CacheEntry<V>>& cache) {
  while (static_cast<int>(cache.size()) >= CACHE_MAX_ENTRIES) cache.erase(cache.begin());
}

// The room and the dates keep the defaults of HandFilterSelection.
void SessionChart::update_chart(const QStringList& player_names, const QString& period,
                                const QString& stake) {
  HandFilterSelection selection;
  selection.period = period;
  selection.stake = stake;
  update_chart(player_names, selection);
}

void SessionChart::update_chart(const QStringList& player_names,
                                const HandFilterSelection& selection) {
  const QString& period = selection.period;
  // A call made while an update is still on the stack, for example from the read failure handler,
  // returns here and does not draw over the outer one.
  if (m_updating) {
    VLOG_DEBUG(log(), "Aggiornamento già in corso, ignorato.");
    return;
  }
  timed_operation("update_chart", [&] {
    // After a redraw the same index can stand for other values, so the hover must not take it for
    // one already shown.
    m_last_tooltip_index.reset();
    log_memory_usage();
    m_updating = true;
    try {
      std::vector<ChartPointRow> rows;
      {
        PerformanceTimer timer("Recupero dati sessione");
        rows = _get_session_data(player_names, selection);
      }
      VLOG_INFO(log(), "Grafico: {} punti per il periodo {}", rows.size(), period.toStdString());
      // The title needs its own count because the points are rows per hand and player: two chosen
      // players in the same hand give two points but one hand history.
      if (period == "Oggi") {
        m_chart->setTitle(QStringLiteral("%1 - Oggi: %2 hand history")
                              .arg(BASE_TITLE,
                                   dotted_count(_get_today_hand_count(player_names, selection))));
      } else {
        m_chart->setTitle(BASE_TITLE);
      }
      draw_points(rows);
    } catch (const std::exception& e) {
      VLOG_ERROR(log(), "Errore durante l'aggiornamento del grafico: {}", e.what());
    }
    m_updating = false;
  });
}

// Does its work once; later updates replace the points of these same series. A series must be in
// the chart before an axis can be attached to it, hence the order in the loop.
void SessionChart::_create_series() {
  if (!m_curves.empty()) return;
  for (const CurveStyle& style : CURVES) {
    auto* series = new QLineSeries();
    series->setName(style.name);
    QPen pen{QColor(QString::fromLatin1(style.color))};
    pen.setWidth(3);
    // A cosmetic pen keeps its width in pixels, whatever transformation the view applies.
    pen.setCosmetic(true);
    series->setPen(pen);
    m_chart->addSeries(series);
    series->attachAxis(m_axis_x);
    series->attachAxis(m_axis_y);
    m_curves.push_back(series);
  }
  for (QValueAxis* axis : {m_axis_x, m_axis_y}) {
    axis->setGridLineVisible(false);
    axis->setMinorGridLineVisible(false);
  }
}

// Turns per-point results into running totals and fits the axes to them. The rows are copied into
// m_rows first, since the read-outs work from that copy and must match what is drawn.
void SessionChart::draw_points(const std::vector<ChartPointRow>& rows) {
  _create_series();
  m_rows = rows;
  if (rows.empty()) {
    m_rows.clear();
    for (QLineSeries* series : m_curves) series->clear();
    if (m_zero_line) m_zero_line->clear();
    return;
  }
  const auto n = static_cast<qsizetype>(rows.size());
  double low = std::numeric_limits<double>::infinity();
  double high = -std::numeric_limits<double>::infinity();
  {
    PerformanceTimer timer("Aggiornamento serie grafico");
    // Must list the fields in the order of CURVES, or a curve would show another one's values
    // under its name and colour.
    const double ChartPointRow::*fields[] = {&ChartPointRow::pnl, &ChartPointRow::ev,
                                             &ChartPointRow::showdown,
                                             &ChartPointRow::non_showdown};
    for (std::size_t c = 0; c < 4; ++c) {
      QList<QPointF> points;
      points.reserve(n + 1);
      // Each curve starts at the origin, so n rows give n + 1 points and row i lies at x = i + 1.
      // Results of 5 and -3 become (0,0), (1,5), (2,2).
      points.append(QPointF(0, 0));
      double sum = 0.0;
      for (qsizetype i = 0; i < n; ++i) {
        sum += rows[static_cast<std::size_t>(i)].*fields[c];
        points.append(QPointF(static_cast<double>(i + 1), sum));
        // The extremes are shared by all four curves, because they hang on one money axis. The
        // starting zero is not included; the clamping below brings it in.
        low = std::min(low, sum);
        high = std::max(high, sum);
      }
      m_curves[c]->replace(points);
    }
  }
  log_memory_usage();
  m_axis_x->setRange(0, static_cast<double>(n));
  m_axis_x->setTickInterval(session_tick_interval(n));
  // Taken from the spread of the data before zero is forced into the range: totals from 10 to 110
  // give a margin of 5 and an axis from -5 to 115. When all totals are equal there is no spread,
  // and the fixed 10 keeps the range from collapsing.
  const double margin = high > low ? (high - low) * 0.05 : 10.0;
  if (low > 0) {
    low = 0;
  } else if (high < 0) {
    high = 0;
  }
  m_axis_y->setRange(low - margin, high + margin);
  // Made after the four curves and kept outside m_curves, so that curve(index) and the loop over
  // the fields never meet it.
  if (!m_zero_line) {
    m_zero_line = new QLineSeries();
    QPen pen(Qt::black);
    pen.setWidth(1);
    pen.setStyle(Qt::DashLine);
    pen.setCosmetic(true);
    m_zero_line->setPen(pen);
    m_chart->addSeries(m_zero_line);
    m_zero_line->attachAxis(m_axis_x);
    m_zero_line->attachAxis(m_axis_y);
    // The zero line has no name and no legend entry.
    const auto markers = m_chart->legend()->markers(m_zero_line);
    for (auto* marker : markers) marker->setVisible(false);
  }
  m_zero_line->replace(QList<QPointF>{QPointF(0, 0), QPointF(static_cast<double>(n), 0)});
  m_chart->zoomReset();
}

// The cache is tried first, and the database is read only on a miss. Room is made before the new
// entry is added, so the limit holds after the insertion.
std::vector<ChartPointRow> SessionChart::_get_session_data(const QStringList& names,
                                                           const HandFilterSelection& selection) {
  return timed_operation("_get_session_data", [&]() -> std::vector<ChartPointRow> {
    std::string key;
    {
      PerformanceTimer timer("Generazione chiave cache");
      key = md5_key(names, selection_key(selection)).toStdString();
    }
    if (auto cached = cache_get(m_data_cache, key)) return *cached;
    cache_make_room(m_data_cache);
    std::vector<ChartPointRow> rows;
    try {
      rows = query_points(to_std_names(names), selection);
    } catch (const std::exception& e) {
      VLOG_WARNING(log(), "Errore durante il recupero dei dati delle sessioni: {}", e.what());
      // The handler is optional. A failed read yields no points and stores nothing, so the next
      // update tries the database again.
      if (m_read_failure) m_read_failure(e);
      return {};
    }
    // An empty result is not kept either, so a selection without hands is queried anew at each
    // update.
    if (!rows.empty()) m_data_cache.push_back({key, rows, Clock::now()});
    return rows;
  });
}

std::vector<ChartPointRow> SessionChart::query_points(const std::vector<std::string>& names,
                                                      const HandFilterSelection& selection) {
  // Without names there is nothing to match, so no connection is asked for.
  if (names.empty()) return {};
  const QString& period = selection.period;
  auto conn = get_postgres_connection();
  begin_panel_read(*conn);
  SqlParams params;
  // The names are bound before the filters, and both queries below share this one FROM text and
  // parameter list; only what is selected, grouped and ordered differs.
  const NamesParam names_param(params, names);
  const std::string from = chart_from(params, names_param, selection);
  // Reads the four sums of each row; counts the rows whose fifth column
  // (when there is one) is false, the dated day groups.
  std::int64_t dated_groups = 0;
  auto read = [&](const std::string& sql) {
    pg::Result result;
    {
      PerformanceTimer timer("Esecuzione query SQL");
      result = conn->exec_params(sql, params.params());
    }
    PerformanceTimer timer("Elaborazione dati");
    std::vector<ChartPointRow> rows;
    rows.reserve(static_cast<std::size_t>(result.rows()));
    for (const auto& r : result) {
      rows.push_back({r[0].value_or<double>(0.0), r[1].value_or<double>(0.0),
                      r[2].value_or<double>(0.0), r[3].value_or<double>(0.0)});
      // Only the per-day query has a fifth column, so a per-hand read leaves the counter alone.
      // Nine days plus one undated group count as 9.
      if (result.columns() > 4 && !r[4].as<bool>()) ++dated_groups;
    }
    return rows;
  };
  // Each hand's result goes whole to one side, so showdown and non-showdown add up to the total. A
  // null showdown flag falls into the ELSE branch and counts as non-showdown. Hand id and player
  // after the date keep the order stable for hands with equal times.
  const std::string per_hand_sql =
      "SELECT h.pnl, COALESCE(h.ev, 0), CASE WHEN h.showdown THEN h.pnl ELSE 0 END,"
      " CASE WHEN h.showdown THEN 0 ELSE h.pnl END" + from +
      " ORDER BY h.date, h.hand_id, h.player";
  if (period == "Oggi") return read(per_hand_sql);
  // Hands without a date form one group, after the days.
  const std::string per_day_sql =
      "SELECT SUM(h.pnl), SUM(COALESCE(h.ev, 0)), SUM(CASE WHEN h.showdown THEN h.pnl ELSE 0 END),"
      " SUM(CASE WHEN h.showdown THEN 0 ELSE h.pnl END), date_trunc('day', h.date) IS NULL" +
      from + " GROUP BY date_trunc('day', h.date) ORDER BY date_trunc('day', h.date)";
  // The day read must come first, since it also fills dated_groups, on which the choice for
  // "Questo mese" rests. Other periods return it as it is.
  auto days = read(per_day_sql);
  if (period != "Questo mese") return days;
  // Per hand while the month has fewer than 10 days played.
  const bool per_hand = dated_groups < PER_HAND_DAY_LIMIT;
  VLOG_INFO(log(), "Questo mese: {} sessioni trovate, {}", dated_groups,
            per_hand ? "uso query per-mano" : "uso query aggregata");
  return per_hand ? read(per_hand_sql) : days;
}

std::int64_t SessionChart::query_today_count(const std::vector<std::string>& names,
                                             const HandFilterSelection& selection) {
  if (names.empty()) return 0;
  auto conn = get_postgres_connection();
  begin_panel_read(*conn);
  SqlParams params;
  std::vector<std::string> conditions;
  conditions.push_back(NamesParam(params, names).match("h.player"));
  // The period is fixed here, and the one in the selection is not looked at; stake and room still
  // apply.
  hand_filters::named_period(conditions, QStringLiteral("Oggi"));
  hand_filters::stake(conditions, params, selection.stake);
  hand_filters::room(conditions, params, selection.room);
  // DISTINCT counts a hand once even when several of the chosen players have a row for it.
  return conn
      ->exec_params("SELECT COUNT(DISTINCT h.hand_id) FROM " + std::string(PLAYER_RESULTS) +
                        " h WHERE " + join_conditions(conditions),
                    params.params())
      .scalar<std::int64_t>();
}

std::int64_t SessionChart::_get_today_hand_count(const QStringList& names,
                                                 const HandFilterSelection& selection) {
  // The last part names the kind of count. The period is left out because the query behind it
  // always covers today.
  const std::string key =
      md5_key(names, {selection.stake, selection.room, QStringLiteral("today_count")}).toStdString();
  if (auto cached = cache_get(m_count_cache, key)) {
    VLOG_DEBUG(log(), "Today count cache hit: {}", *cached);
    return *cached;
  }
  std::int64_t count = 0;
  try {
    count = query_today_count(to_std_names(names), selection);
  } catch (const std::exception& e) {
    VLOG_ERROR(log(), "Errore nel conteggio hand history Today: {}", e.what());
    count = 0;
  }
  cache_make_room(m_count_cache);
  m_count_cache.push_back({key, count, Clock::now()});
  return count;
}

// ---------------------------------------------------------------------------
// Read-outs

QString SessionChart::readout_text(int x, bool box) const {
  ChartPointRow sum;
  // Clamped to the rows there are, so an x past the end gives the totals of the last point.
  // Position x covers rows 0 to x - 1, matching the origin that draw_points puts at 0.
  const int n = std::min<int>(x, static_cast<int>(m_rows.size()));
  for (int i = 0; i < n; ++i) {
    const ChartPointRow& r = m_rows[static_cast<std::size_t>(i)];
    sum.pnl += r.pnl;
    sum.ev += r.ev;
    sum.showdown += r.showdown;
    sum.non_showdown += r.non_showdown;
  }
  const double diff = sum.pnl - sum.ev;
  QStringList lines;
  lines << (box ? QStringLiteral("SESSIONE #%1").arg(x) : QStringLiteral("Sessione %1").arg(x));
  lines << QStringLiteral("Totale: ") + money_text(sum.pnl);
  lines << QStringLiteral("EV: ") + money_text(sum.ev);
  lines << QStringLiteral("Showdown: ") + money_text(sum.showdown);
  lines << QStringLiteral("Non-Showdown: ") + money_text(sum.non_showdown);
  // Only the plus sign is added here: with a total of 12 and an EV of 15 the difference is -3 and
  // gets no prefix.
  lines << QStringLiteral("Differenza EV: ") + (diff >= 0 ? QStringLiteral("+") : QString()) +
               money_text(diff);
  return lines.join('\n');
}

// Goes from view to scene to chart item to axis values, then rounds to the nearest whole point:
// 2.4 gives 2 and 2.6 gives 3. The result is not limited to existing points, so callers check it
// against 1 to n.
int SessionChart::point_index_at(const QPoint& view_position) const {
  const QPointF scene = m_view->mapToScene(view_position);
  const QPointF value = m_chart->mapToValue(m_chart->mapFromScene(scene));
  return static_cast<int>(std::lround(value.x()));
}

void SessionChart::handle_mouse_move(QMouseEvent* event) {
  // Both positions are copied because the event is gone when the timer fires: the view position
  // finds the point, the global one places the tooltip.
  m_pending_pos = event->position().toPoint();
  m_pending_global_pos = event->globalPosition().toPoint();
  m_hover_timer->start();
}

void SessionChart::_on_hover_timer() {
  try {
    if (!m_pending_pos || !m_pending_global_pos) return;
    const QPoint pos = *m_pending_pos;
    const QPoint global = *m_pending_global_pos;
    m_pending_pos.reset();
    m_pending_global_pos.reset();
    if (m_rows.empty()) return;
    const int x = point_index_at(pos);
    // Resting again on the same point does not rebuild the tooltip. The index is remembered even
    // when it lies outside the data, so going from point 5 to 0 and back shows point 5 again.
    if (m_last_tooltip_index && *m_last_tooltip_index != 0 && *m_last_tooltip_index == x) return;
    m_last_tooltip_index = x;
    if (x >= 1 && x <= static_cast<int>(m_rows.size())) {
      QToolTip::setFont(font());
      QToolTip::showText(global, readout_text(x, false), m_view);
    }
  } catch (const std::exception& e) {
    VLOG_ERROR(log(), "Errore nell'aggiornamento tooltip: {}", e.what());
  }
}

// Only the horizontal position decides, so a click need not hit a curve. With 5 rows, a click that
// rounds to 0 or 6 opens nothing.
void SessionChart::handle_mouse_press(QMouseEvent* event) {
  try {
    if (m_rows.empty()) return;
    const int x = point_index_at(event->position().toPoint());
    if (x >= 1 && x <= static_cast<int>(m_rows.size())) {
      show_point_box(QStringLiteral("Sessione #%1").arg(x), readout_text(x, true));
    }
  } catch (const std::exception& e) {
    VLOG_ERROR(log(), "Errore nel mouse press event: {}", e.what());
  }
}

// Goes through the replaceable message handler, with this widget as the parent of the box.
void SessionChart::show_point_box(const QString& title, const QString& text) {
  show_information(this, title, text);
}

}  // namespace velmarn

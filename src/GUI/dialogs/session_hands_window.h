#pragma once

// The hands the hero played on one calendar day (a session's start day in
// the main window's sessions list), oldest first, under a chart of the
// cumulative result and EV. A row opens the replayer (its side list pages
// through the day's hands), the Hand Viewer, or is bookmarked.

#include <optional>
#include <vector>

#include <QDateTime>
#include <QDialog>
#include <QPointer>
#include <QPointF>
#include <QString>
#include <QStringList>

#include "GUI/hand_replay.h"
#include "GUI/hero_context.h"

class QChart;
class QChartView;
class QLineSeries;
class QTableWidget;
class QValueAxis;

namespace velmarn {


// One hand of the day with the hero's data.
struct SessionDayHandRow {
  QString hand_id;
  QDateTime date;  // invalid without a date
  QString position;
  QString cards;
  QString board;
  double result = 0.0;
  double ev = 0.0;
};

// The hands of any of the names dated on the day (YYYY-MM-DD), oldest first,
// each hand once: a hand where two of the names sat shows the one whose cards
// are known (else the first in the names' order). Database errors, and a
// date text the server cannot read, are raised.
std::vector<SessionDayHandRow> query_session_hands(const QString& session_date,
                                                const QStringList& hero_names);

class SessionHandsWindow : public QDialog {
  Q_OBJECT

 public:
  enum Column { HAND_ID, TIME, POSITION, CARDS, BOARD, RESULT, EV };

  explicit SessionHandsWindow(const QString& session_date, QWidget* parent = nullptr,
                              HeroContext heroes = {});

  // The hero for one of the rows' hands, none when it cannot be found.
  std::optional<QString> get_dynamic_hero(const QString& hand_id);
  void open_hand_replay(const QString& hand_id);
  void open_hand_viewer(const QString& hand_id);
  void save_hand(const QString& hand_id);

  const QString& session_date() const { return m_session_date; }
  const QStringList& hero_names() const { return m_hero_names; }
  const std::vector<SessionDayHandRow>& rows() const { return m_rows; }
  // The day's hand ids in query order: the replayer's side list.
  const QStringList& hand_ids() const { return m_hand_ids; }
  QTableWidget* table() const { return m_table; }
  QChart* chart() const { return m_chart; }
  QLineSeries* total_series() const { return m_total; }
  QLineSeries* ev_series() const { return m_ev; }
  QValueAxis* x_axis() const { return m_axis_x; }
  QValueAxis* y_axis() const { return m_axis_y; }
  HandReplayWindow* last_replay_window() const { return m_replay_window; }

 private:
  void build_chart();
  void load_hands();
  void fill(std::vector<SessionDayHandRow> rows);
  void show_context_menu(const QPoint& position);
  QString hand_id_of_row(int row) const;

  QString m_session_date;
  HeroContext m_heroes;
  QStringList m_hero_names;
  std::vector<SessionDayHandRow> m_rows;
  QStringList m_hand_ids;
  QTableWidget* m_table = nullptr;
  QChart* m_chart = nullptr;
  QChartView* m_chart_view = nullptr;
  QLineSeries* m_total = nullptr;
  QLineSeries* m_ev = nullptr;
  QValueAxis* m_axis_x = nullptr;
  QValueAxis* m_axis_y = nullptr;
  QPointer<HandReplayWindow> m_replay_window;
};

}  // namespace velmarn

#pragma once

// "Analisi Avanzate": for a player, an alias or every player and one postflop
// trigger statistic, the statistic's frequency, how the other players answered
// the hero's trigger bet and how the hero answered them, and the hero's EV
// per 100 hands for each size of the trigger. A click on a row lists its
// hands in the "Sample Hands" window. Queries run on the GUI thread.

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <QDialog>
#include <QPointer>
#include <QString>

#include "GUI/background_task.h"
#include "GUI/dialogs/_sequence_analysis_service.h"

class QLabel;
class QTableWidget;

namespace velmarn {

class HandHistoryListDialog;
class SequenceAnalysisFilters;

class SequenceAnalysisDialog : public QDialog {
  Q_OBJECT

 public:
  // Marker of the EV table's total row (first cell's raw value).
  static inline const QString TOTAL_ROW_MARKER = QStringLiteral("__total__");

  explicit SequenceAnalysisDialog(const std::optional<QString>& player_name = std::nullopt,
                                  QWidget* parent = nullptr);
  ~SequenceAnalysisDialog() override;

  // "Analizza": the summary, then the responses, then the EV table, read on
  // a worker thread; the tables say "Caricamento..." until they arrive. A
  // new analysis replaces one still running, whose answer is then ignored.
  void analyze();
  bool analysis_running() const { return m_analysis != nullptr; }
  bool drill_down_running() const { return m_drill_down != nullptr; }
  // Drill-downs of a table row (what a click does): the hands are read on a
  // worker thread, then their list window opens; a newer click replaces a
  // drill-down still running.
  void open_response_row(int row);
  void open_ev_row(int row);

  SequenceAnalysisFilters* filters() const { return m_filters; }
  QLabel* title_label() const { return m_title; }
  QLabel* frequency_label() const { return m_frequency; }
  QLabel* absolute_label() const { return m_absolute; }
  QLabel* responses_status() const { return m_responses_status; }
  QLabel* responses_sum() const { return m_responses_sum; }
  QTableWidget* responses_table() const { return m_responses; }
  QLabel* ev_status() const { return m_ev_status; }
  QLabel* ev_sum() const { return m_ev_sum; }
  QTableWidget* ev_table() const { return m_ev; }
  // The list windows opened so far that are still open.
  std::vector<HandHistoryListDialog*> list_windows() const;

 protected:
  // Once shown, the window with its frame is kept inside the screen's work
  // area: the frame's size is known only then.
  void showEvent(QShowEvent* event) override;

 private:
  void build();
  void update_title();
  // The record of the filters as they stand now; none when the typed player
  // matches no entry.
  std::optional<FilterParams> current_params() const;
  void show_summary(const std::optional<TriggerStatSummary>& summary);
  void show_responses(const std::vector<ResponseRow>& rows, const std::optional<QString>& error);
  void show_ev(const std::vector<EVRow>& rows, const std::optional<QString>& error);
  void open_list(const FilterParams& params, const HandIdFilters& row, const QString& label);
  void show_list(const std::vector<std::pair<std::string, std::string>>& pairs,
                 const QString& label);
  // Ignores the second click of a double click on the same row.
  bool repeated_click(const QTableWidget* table, int row);

  SequenceAnalysisFilters* m_filters = nullptr;
  QLabel* m_title = nullptr;
  QLabel* m_frequency = nullptr;
  QLabel* m_absolute = nullptr;
  QLabel* m_responses_status = nullptr;
  QTableWidget* m_responses = nullptr;
  QLabel* m_responses_sum = nullptr;
  QLabel* m_ev_status = nullptr;
  QTableWidget* m_ev = nullptr;
  QLabel* m_ev_sum = nullptr;
  std::vector<QPointer<HandHistoryListDialog>> m_lists;
  QPointer<BackgroundTask> m_analysis;
  QPointer<BackgroundTask> m_drill_down;
  const QTableWidget* m_last_click_table = nullptr;
  int m_last_click_row = -1;
  qint64 m_last_click_ms = 0;
};

}  // namespace velmarn

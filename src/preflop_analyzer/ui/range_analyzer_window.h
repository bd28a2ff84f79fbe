#pragma once

// "Preflop Range Analyzer": the observed preflop actions of a player or alias
// on the 9x9 starting-hand grid, one tab per position, loaded on a worker
// thread; a click on a hand lists the hands behind one of its actions (read
// on a worker thread too), and "Esporta Range" puts one action's weighted
// range on the clipboard.

#include <QDialog>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "GUI/background_task.h"
#include "HUD/hand_history_popup.h"
#include "preflop_analyzer/models/range_matrix.h"
#include "preflop_analyzer/ui/observed_hands_dialog.h"

class QComboBox;
class QLabel;
class QPushButton;
class QStatusBar;
class QTabWidget;
class QTimer;
class QThread;

namespace velmarn {

class FilterPanelWidget;
class HandMatrixWidget;
class StatementStop;

using RangeMatrixList = std::vector<RangeMatrix>;

// Loads the charts of one request on its own thread. Its inputs are copies;
// it shares only the stop request with the window.
class RangeLoadWorker : public QObject {
  Q_OBJECT

 public:
  RangeLoadWorker(QString selection, std::optional<QString> player_count, QStringList positions,
                  std::optional<QString> stack_range, std::shared_ptr<StatementStop> stop);

  void run();

 signals:
  void finished(const velmarn::RangeMatrixList& charts);
  void error(const QString& message);

 private:
  QString m_selection;
  std::optional<QString> m_player_count;
  QStringList m_positions;
  std::optional<QString> m_stack_range;
  std::shared_ptr<StatementStop> m_stop;
};

// "Seleziona azione": one of the given actions (labels shown, ids kept).
class PreflopActionSelectDialog : public QDialog {
  Q_OBJECT

 public:
  PreflopActionSelectDialog(const QString& combo,
                            const std::vector<std::pair<std::string, int>>& actions,
                            QWidget* parent = nullptr);
  QString selected_action() const;
  QComboBox* action_combo() const { return m_combo; }

 private:
  QComboBox* m_combo;
};

class RangeAnalyzerWindow : public QWidget {
  Q_OBJECT

 public:
  explicit RangeAnalyzerWindow(QWidget* parent = nullptr);
  ~RangeAnalyzerWindow() override;

  QComboBox* player_combo() const { return m_player_combo; }
  FilterPanelWidget* filter_panel() const { return m_filters; }
  QTabWidget* tabs() const { return m_tabs; }
  QPushButton* export_button() const { return m_export_button; }
  QString status_text() const;
  const RangeMatrixList& charts() const { return m_charts; }
  bool loading() const { return m_thread != nullptr; }
  // Typed text waits for this long without a further change before it loads.
  static constexpr int TYPING_SETTLE_MS = 350;
  bool load_pending() const;
  // A cell's hands are being read.
  bool loading_hands() const { return m_hands_task != nullptr; }
  HandHistoryListDialog* hands_window() const { return m_hands_window; }
  // The grid of a tab.
  HandMatrixWidget* grid(int tab) const;

  // A load of the current player and filters; one still running is stopped
  // and whatever it delivers is dropped, so the newest request wins.
  void request_load();
  // "Esporta Range".
  void export_range();
  // A click on a starting hand of the visible tab's grid.
  void on_combo_clicked(const QString& combo);

 signals:
  // A load has been handled, successful or not.
  void load_handled();
  // A cell's hands have been handled: their window opened, or the failure shown.
  void hands_handled();

 protected:
  enum class MessageKind { Information, Critical };
  // Message boxes and the action chooser; tests replace them.
  virtual void show_message(MessageKind kind, const QString& title, const QString& text);
  // The chosen action id, or none when cancelled.
  virtual std::optional<QString> choose_action(
      const QString& combo, const std::vector<std::pair<std::string, int>>& actions);
  void closeEvent(QCloseEvent* event) override;

 private:
  void fill_players();
  void set_status(const QString& text);
  void on_loaded(quint64 generation, const RangeMatrixList& charts);
  void on_failed(quint64 generation, const QString& message);
  void on_thread_ended(quint64 generation);
  // Stops a running load and detaches from it.
  void stop_loader();
  // Reads the hands of a cell and action on a worker thread; their window
  // opens when they arrive.
  void open_hands(const RangeMatrix& chart, const QString& combo, const QString& action_id);
  // Stops a running read of a cell's hands; what it still sends is dropped.
  void stop_hands_loader();
  // The hands of a read (none when it failed with `error`): their window, or
  // the failure's box.
  void on_hands_loaded(const std::optional<ObservedHandsList>& list, const QString& error,
                       const QString& selection, const QString& combo, const QString& action_id,
                       const RangeFilters& filters);
  void end_hands_read();

  QComboBox* m_player_combo;
  QTimer* m_typing_timer;
  QPushButton* m_export_button;
  FilterPanelWidget* m_filters;
  QTabWidget* m_tabs;
  QStatusBar* m_status;

  // The charts of the last successful load, in tab order (the first is the
  // current chart); empty before it and after a failed load.
  RangeMatrixList m_charts;
  // The running load; its late signals carry an older generation.
  QPointer<QThread> m_thread;
  std::shared_ptr<StatementStop> m_stop;
  quint64 m_generation = 0;
  QPointer<HandHistoryListDialog> m_hands_window;
  // The running read of a cell's hands, and the status it replaced.
  QPointer<BackgroundTask> m_hands_task;
  std::shared_ptr<StatementStop> m_hands_stop;
  quint64 m_hands_generation = 0;
  QString m_hands_status;
  QString m_status_before_hands;
};

}  // namespace velmarn

Q_DECLARE_METATYPE(velmarn::RangeMatrixList)

#pragma once

// The frame shared by the EV and heads-up report dialogs: player, stake and
// period filters, "Carica Dati", a rich-text result line and two tables
// under bold captions. A load runs its statements on a pool thread (a heavy
// player's hands take seconds) and fills the line and tables when done; a
// dialog closed meanwhile drops the result.

#include <QDialog>
#include <QFutureWatcher>
#include <QString>
#include <QStringList>
#include <QtConcurrent/QtConcurrent>
#include <functional>
#include <optional>
#include <string>

#include "report/ev_report_logic.h"

class QComboBox;
class QDateEdit;
class QLabel;
class QPushButton;
class QTableWidget;
class QTableWidgetItem;

namespace velmarn {

// The table label of a table size ("HU", "3way" ... "6way").
QString table_size_label(int size);

class EVReportFrame : public QDialog {
  Q_OBJECT

 public:
  QComboBox* player_combo() const { return m_player; }
  QComboBox* stake_combo() const { return m_stake; }
  QComboBox* period_combo() const { return m_period; }
  QDateEdit* start_edit() const { return m_start; }
  QDateEdit* end_edit() const { return m_end; }
  QPushButton* load_button() const { return m_load; }
  QLabel* result_label() const { return m_result; }
  QTableWidget* left_table() const { return m_left; }
  QTableWidget* right_table() const { return m_right; }
  bool loading() const { return m_loading; }

  // The stake and period of the filters as the logic takes them.
  EVReportFilters current_filters() const;
  // "Carica Dati": nothing for an empty player text.
  void load();

  // Cell texts: a rate with two decimals (sign for negatives only), money
  // with an explicit sign; both right-aligned in the profit colour.
  static QTableWidgetItem* rate_item(double value);
  static QTableWidgetItem* money_item(double value);
  static QTableWidgetItem* text_item(const QString& text);
  // The EV figure of a result line, bold, in the named colour green or red.
  static QString colored_rate(double value);

 signals:
  // A load has ended and its result (or error) is shown.
  void load_finished();

 protected:
  EVReportFrame(const QString& title, int width, int height, const QString& left_caption,
                const QStringList& left_columns, const QString& right_caption,
                const QStringList& right_columns, QWidget* parent);

  // Starts the load of one player: the figures of the subclass, read on a
  // pool thread with copies of the filters.
  virtual void start_load(const std::string& player, const EVReportFilters& filters) = 0;

  template <class Data>
  void run_load(std::function<Data()> job, std::function<void(const Data&)> show);

  // The error box of a failed load; tests replace it.
  virtual void show_error(const QString& text);

  EVReportLogic m_logic;

 private:
  struct Outcome {
    std::shared_ptr<void> data;
    QString error;
  };
  void on_period_changed();
  void fill_selectors();
  void finish(const Outcome& outcome, const std::function<void(const void*)>& show);

  QComboBox* m_player;
  QComboBox* m_stake;
  QComboBox* m_period;
  QDateEdit* m_start;
  QDateEdit* m_end;
  QLabel* m_to;
  QPushButton* m_load;
  QLabel* m_result;
  QTableWidget* m_left;
  QTableWidget* m_right;
  bool m_loading = false;
};

template <class Data>
void EVReportFrame::run_load(std::function<Data()> job, std::function<void(const Data&)> show) {
  m_loading = true;
  auto* watcher = new QFutureWatcher<Outcome>(this);
  connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, show] {
    const Outcome outcome = watcher->result();
    watcher->deleteLater();
    finish(outcome, [&show](const void* data) { show(*static_cast<const Data*>(data)); });
  });
  // The job holds copies only, so it may outlive the dialog.
  watcher->setFuture(QtConcurrent::run([job = std::move(job)]() -> Outcome {
    try {
      return {std::make_shared<Data>(job()), {}};
    } catch (const std::exception& e) {
      return {nullptr, QString::fromUtf8(e.what())};
    } catch (...) {
      return {nullptr, QStringLiteral("errore sconosciuto")};
    }
  }));
}

}  // namespace velmarn

#pragma once

// The automatic-notes window: a player's stored notes, a single generation
// for the chosen player and a regeneration of every player on a worker.

#include <QMainWindow>
#include <QPointer>
#include <QString>

#include "cache_data/bulk_autonote_generator.h"
#include "controllers/autonote_controller.h"

class QComboBox;
class QProgressBar;
class QPushButton;
class QTableWidget;

namespace velmarn {

class AutoNoteWindow : public QMainWindow {
  Q_OBJECT

 public:
  // provider: breakdowns for the window's controller and its bulk worker
  // (none: the HUD statistics engine).
  explicit AutoNoteWindow(QWidget* parent = nullptr, BreakdownProvider provider = {});

  QComboBox* player_combo() const { return m_player_combo; }
  QTableWidget* notes_table() const { return m_table; }
  QPushButton* refresh_button() const { return m_refresh_button; }
  QPushButton* generate_button() const { return m_generate_button; }
  QPushButton* regenerate_all_button() const { return m_regenerate_button; }
  QProgressBar* progress_bar() const { return m_progress; }
  QString status_text() const;
  bool bulk_running() const { return !m_worker.isNull(); }

  void refresh_players();
  void generate_single();
  void regenerate_all();

 signals:
  void notes_loaded(const QString& player_name, int count);

 protected:
  enum class MessageKind { Information, Warning };
  // Shows a message box; tests replace it.
  virtual void show_message(MessageKind kind, const QString& title, const QString& text);
  void closeEvent(QCloseEvent* event) override;

 private:
  void on_player_changed();
  // Fills the table from the stored notes; returns how many there are.
  int load_notes(const QString& player);
  void set_status(const QString& text);
  void set_generation_enabled(bool enabled);
  void on_bulk_finished(const BulkAutoNoteResult& result);
  void on_bulk_failed(const QString& message);

  BreakdownProvider m_provider;
  AutoNoteController* m_controller;
  QComboBox* m_player_combo;
  QPushButton* m_refresh_button;
  QPushButton* m_generate_button;
  QPushButton* m_regenerate_button;
  QTableWidget* m_table;
  QProgressBar* m_progress;
  QPointer<BulkAutoNoteWorker> m_worker;
};

}  // namespace velmarn

/*
 * Shows the stored notes of one player in a table and creates new ones, either for the chosen
 * player or for all players. The single generation goes through the controller and blocks the GUI
 * thread; the bulk one runs on a worker whose signals drive the progress bar and the status line.
 * Both paths end by reading the stored notes back through load_notes, so the table shows what the
 * cache holds and not what a generation returned. The worker pointer doubles as the guard against
 * a second bulk run, and closing the window aborts and disconnects the worker.
 */
#include "GUI/dialogs/autonote_window.h"

#include "GUI/message_boxes.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStatusBar>
#include <QTableWidget>
#include <QVBoxLayout>

#include "config/logging_config.h"
#include "database/connection_pool.h"

namespace velmarn {
namespace {

auto& log() {
  static auto logger = get_logger("GUI.autonote_window");
  return logger;
}

constexpr const char* STYLE = R"(
QMainWindow, QWidget { background-color: #222; color: #DDD; }
QComboBox, QPushButton, QHeaderView::section, QProgressBar {
  background-color: #333; border: 1px solid #555; color: #DDD; }
QPushButton:hover { background-color: #444; }
QPushButton:disabled { color: #777; }
QTableWidget { background-color: #222; color: #DDD; gridline-color: #444;
  selection-background-color: #4a6a8a; }
QProgressBar::chunk { background-color: #4a8a4a; }
QStatusBar { background-color: #2a2a2a; color: #AAA; }
)";

// The order must match the values array in load_notes, and the count sets the number of table
// columns.
const QStringList COLUMNS = {"Stat", "Posizione", "Tavolo", "Stack", "%", "Sample", "Nota"};
// Stands in for a missing value. The literal goes through fromUtf8 wherever it is shown.
constexpr const char* DASH = "\u2014";

// A failed query is logged and gives an empty list, which the window then shows in the same way as
// a database without players.
QStringList player_names() {
  QStringList names;
  try {
    auto conn = get_postgres_connection();
    const auto r = conn->exec("SELECT DISTINCT name FROM players ORDER BY name");
    // Ends the transaction before the loop; the result already holds the rows.
    conn->rollback();
    for (const auto& row : r) names << QString::fromStdString(row[0].as<std::string>());
  } catch (const std::exception& e) {
    VLOG_WARNING(log(), "Lettura giocatori fallita: {}", e.what());
  }
  return names;
}

// The item has no owner until setItem hands it to the table.
QTableWidgetItem* cell(const QString& text) {
  auto* item = new QTableWidgetItem(text);
  item->setTextAlignment(Qt::AlignCenter);
  return item;
}

}  // namespace

AutoNoteWindow::AutoNoteWindow(QWidget* parent, BreakdownProvider provider)
    : QMainWindow(parent), m_provider(std::move(provider)) {
  setWindowTitle(QString::fromUtf8("AutoNote \u2014 Note preflop automatiche"));
  resize(820, 520);
  setStyleSheet(STYLE);

  auto* central = new QWidget(this);
  auto* layout = new QVBoxLayout(central);
  auto* controls = new QHBoxLayout();
  controls->addWidget(new QLabel(QStringLiteral("Giocatore:"), central));
  m_player_combo = new QComboBox(central);
  m_player_combo->setMinimumWidth(220);
  controls->addWidget(m_player_combo);
  m_refresh_button = new QPushButton(QStringLiteral("Aggiorna lista"), central);
  m_generate_button = new QPushButton(QStringLiteral("Genera (singolo)"), central);
  m_regenerate_button = new QPushButton(QStringLiteral("Rigenera tutti"), central);
  m_regenerate_button->setStyleSheet(QStringLiteral("background-color: #4a6a2a;"));
  controls->addWidget(m_refresh_button);
  controls->addWidget(m_generate_button);
  controls->addStretch();
  controls->addWidget(m_regenerate_button);
  layout->addLayout(controls);

  m_table = new QTableWidget(0, static_cast<int>(COLUMNS.size()), central);
  m_table->setHorizontalHeaderLabels(COLUMNS);
  m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
  m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
  m_table->verticalHeader()->setVisible(false);
  m_table->horizontalHeader()->setStretchLastSection(true);
  layout->addWidget(m_table);

  m_progress = new QProgressBar(central);
  m_progress->setVisible(false);
  layout->addWidget(m_progress);
  setCentralWidget(central);
  setStatusBar(new QStatusBar(this));

  // The provider is passed on as a copy because regenerate_all gives the same one to its worker.
  // Without a provider the controller's other constructor is used.
  m_controller =
      m_provider ? new AutoNoteController(m_provider, this) : new AutoNoteController(this);

  connect(m_refresh_button, &QPushButton::clicked, this, &AutoNoteWindow::refresh_players);
  connect(m_generate_button, &QPushButton::clicked, this, &AutoNoteWindow::generate_single);
  connect(m_regenerate_button, &QPushButton::clicked, this, &AutoNoteWindow::regenerate_all);
  connect(m_player_combo, &QComboBox::currentIndexChanged, this,
          &AutoNoteWindow::on_player_changed);
  // Runs last, as it needs the combo box, the table and the status bar. The notes_loaded it may
  // emit comes too early for outside listeners, who can connect only once the constructor has
  // returned.
  refresh_players();
}

QString AutoNoteWindow::status_text() const {
  return statusBar()->currentMessage();
}

void AutoNoteWindow::set_status(const QString& text) {
  statusBar()->showMessage(text);
}

void AutoNoteWindow::show_message(MessageKind kind, const QString& title, const QString& text) {
  // The shared boxes show the text as written (player names included).
  if (kind == MessageKind::Information) {
    show_information(this, title, text);
  } else {
    show_warning(this, title, text);
  }
}

void AutoNoteWindow::refresh_players() {
  const QStringList names = player_names();
  {
    // clear() and addItems() change the current index and would each trigger a load of notes. With
    // signals blocked, the single on_player_changed() call below does that once.
    const QSignalBlocker block(m_player_combo);
    m_player_combo->clear();
    m_player_combo->addItems(names);
    // The selection goes to the first name; the player chosen before the refresh is not restored.
    if (!names.isEmpty()) m_player_combo->setCurrentIndex(0);
  }
  if (names.isEmpty()) {
    // Without players nothing else would clear the table, since on_player_changed returns early on
    // an empty name.
    m_table->setRowCount(0);
    set_status(QStringLiteral("Nessun giocatore nel database"));
    return;
  }
  on_player_changed();
}

int AutoNoteWindow::load_notes(const QString& player) {
  const auto notes = get_cached_notes_for_player(player.toStdString());
  // Dropping all rows first deletes the old items, so no cell of the previous player can remain.
  m_table->setRowCount(0);
  m_table->setRowCount(static_cast<int>(notes.size()));
  for (int row = 0; row < static_cast<int>(notes.size()); ++row) {
    const StoredNote& n = notes[static_cast<std::size_t>(row)];
    // One entry per column, in the order of COLUMNS. A missing position reads "ALL", a missing
    // player count, stack or value a dash, and a missing rule or sample size stays blank. The
    // value is rounded to a whole number: 66.7 shows as 67.
    const QString values[] = {
        QString::fromStdString(n.rule_name.value_or("")),
        QString::fromStdString(n.position.value_or("ALL")),
        n.player_count ? QString::number(*n.player_count) : QString::fromUtf8(DASH),
        n.stack_range ? QString::fromStdString(*n.stack_range) : QString::fromUtf8(DASH),
        n.value ? QString::number(*n.value, 'f', 0) : QString::fromUtf8(DASH),
        n.sample_size ? QString::number(*n.sample_size) : QString(),
        QString::fromStdString(n.note_text),
    };
    for (int col = 0; col < static_cast<int>(std::size(values)); ++col) {
      m_table->setItem(row, col, cell(values[col]));
    }
  }
  return static_cast<int>(notes.size());
}

// The text is empty when the combo box has no entry; the table and status are then left alone.
// Otherwise the status and the signal carry the same row count.
void AutoNoteWindow::on_player_changed() {
  const QString player = m_player_combo->currentText();
  if (player.isEmpty()) return;
  const int count = load_notes(player);
  set_status(QString("%1: %2 note in cache").arg(player).arg(count));
  emit notes_loaded(player, count);
}

void AutoNoteWindow::generate_single() {
  const QString player = m_player_combo->currentText();
  if (player.isEmpty()) {
    show_message(MessageKind::Information, QStringLiteral("AutoNote"),
                 QStringLiteral("Seleziona un giocatore."));
    return;
  }
  // The controller call below returns its hits directly, so the GUI thread is held until the
  // generation ends.
  m_generate_button->setEnabled(false);
  set_status(QString("Generazione note per %1...").arg(player));
  try {
    const NoteHits hits = m_controller->generate(player.toStdString());
    const int stored = load_notes(player);
    // Two separate counts: the hits of this run and the notes now stored for the player. They need
    // not be equal.
    set_status(QString("%1: %2 note generate (%3 in cache)")
                   .arg(player)
                   .arg(static_cast<int>(hits.size()))
                   .arg(stored));
  } catch (const std::exception& e) {
    VLOG_ERROR(log(), "Generazione AutoNote fallita per {}: {}", player.toStdString(), e.what());
    show_message(MessageKind::Warning, QStringLiteral("AutoNote"),
                 QString("Errore: %1").arg(QString::fromStdString(e.what())));
    set_status(QStringLiteral("Generazione fallita"));
  }
  // Reached on success and on failure, because the handler above does not rethrow.
  m_generate_button->setEnabled(true);
}

void AutoNoteWindow::set_generation_enabled(bool enabled) {
  m_generate_button->setEnabled(enabled);
  m_regenerate_button->setEnabled(enabled);
}

void AutoNoteWindow::regenerate_all() {
  // The guarded pointer becomes null only when the worker object is gone, so a worker that has
  // reported but is not yet deleted still blocks a new run.
  if (m_worker) {
    show_message(MessageKind::Information, QStringLiteral("AutoNote"),
                 QStringLiteral("Generazione gia' in corso."));
    return;
  }
  set_generation_enabled(false);
  // A range of 0 to 0 makes Qt draw a busy bar; the first step signal replaces it with the real
  // total.
  m_progress->setRange(0, 0);
  m_progress->setVisible(true);
  set_status(QStringLiteral("Rigenerazione di tutti i giocatori..."));
  // The worker gets no parent, so destroying the window does not delete a thread that may still be
  // running.
  auto* worker = new BulkAutoNoteWorker(std::nullopt, nullptr, m_provider);
  m_worker = worker;
  // The connections are made before start(), so that no early report is missed.
  connect(worker, &BulkAutoNoteWorker::progress, this, &AutoNoteWindow::set_status);
  connect(worker, &BulkAutoNoteWorker::step, this, [this](int processed, int total) {
    m_progress->setRange(0, total);
    m_progress->setValue(processed);
  });
  connect(worker, &BulkAutoNoteWorker::finished_ok, this, &AutoNoteWindow::on_bulk_finished);
  connect(worker, &BulkAutoNoteWorker::failed, this, &AutoNoteWindow::on_bulk_failed);
  worker->start();
}

void AutoNoteWindow::on_bulk_finished(const BulkAutoNoteResult& result) {
  set_generation_enabled(true);
  m_progress->setVisible(false);
  const QString player = m_player_combo->currentText();
  // The run may have replaced the notes on show, so the table is read again for the current
  // player. load_notes leaves the status line alone, and the totals are written after it.
  if (!player.isEmpty()) {
    const int count = load_notes(player);
    emit notes_loaded(player, count);
  }
  set_status(QString("Completato: %1 player, %2 note generate")
                 .arg(result.players_processed)
                 .arg(result.notes_generated));
}

// The controls are restored before the message is shown. The table is not reloaded and keeps its
// rows.
void AutoNoteWindow::on_bulk_failed(const QString& message) {
  set_generation_enabled(true);
  m_progress->setVisible(false);
  show_message(MessageKind::Warning, QStringLiteral("AutoNote"),
               QString("Generazione fallita: %1").arg(message));
  set_status(QStringLiteral("Generazione fallita"));
}

void AutoNoteWindow::closeEvent(QCloseEvent* event) {
  if (m_worker) {
    BulkAutoNoteWorker* worker = m_worker.data();
    worker->abort();
    // Holds the GUI thread for at most three seconds. The result is not checked: a worker that
    // needs longer runs on by itself.
    worker->wait(3000);
    // Whatever it still reports is no longer for this window; until it is gone
    // (it deletes itself) no second run starts.
    disconnect(worker, nullptr, this, nullptr);
    // Once the worker is disconnected neither bulk handler will restore the controls, so it is
    // done here in case the window is shown again.
    set_generation_enabled(true);
    m_progress->setVisible(false);
  }
  QMainWindow::closeEvent(event);
}

}  // namespace velmarn

/*
 * Analyses how players act after a chosen trigger stat and opens the hands behind a result row.
 * The filters start analyze, which empties the display, runs three reads in one background task
 * and passes their results to show_summary, show_responses and show_ev. Cells keep raw values next
 * to their labels, and open_response_row and open_ev_row turn these into filters for a second task
 * that fetches the matching hands, ending in show_list. m_analysis and m_drill_down name the
 * current tasks, and a result from a task that is no longer current is dropped.
 */
#include "GUI/dialogs/sequence_analysis_dialog.h"

#include <cmath>
#include <memory>
#include <set>
#include <tuple>

#include <QApplication>
#include <QDateTime>
#include <QFrame>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QScreen>
#include <QScrollArea>
#include <QStyle>
#include <QTimer>
#include <QTableWidget>
#include <QVBoxLayout>

#include "GUI/dialogs/_sequence_analysis_filters.h"
#include "GUI/message_boxes.h"
#include "HUD/hand_history_popup.h"
#include "config/logging_config.h"

namespace velmarn {

namespace {

auto& log() {
  static auto logger = get_logger("GUI.sequence_analysis");
  return logger;
}

QString qs(const std::string& text) { return QString::fromStdString(text); }

std::optional<std::string> to_std(const std::optional<QString>& text) {
  if (!text) return std::nullopt;
  return text->toStdString();
}

// Set on the dialog, these rules reach its child widgets too. The last rule picks the scrolled
// page by its object name, so it must match the name given in build.
const char* DARK_THEME = R"QSS(
QDialog { background: #2C2C2C; }
QLabel { color: #DDD; }
QComboBox { background: #333; color: #DDD; border: 1px solid #555; border-radius: 2px;
            padding: 2px 6px; min-width: 120px; }
QComboBox:disabled { color: #777; }
QComboBox QAbstractItemView { background: #333; color: #DDD; selection-background-color: #555; }
QPushButton { background: #444; color: #DDD; border: 1px solid #666; border-radius: 3px;
              padding: 4px 12px; }
QPushButton:hover { background: #555; }
QPushButton:disabled { color: #777; background: #333; }
QTableWidget { background: #222; color: #DDD; border: none; gridline-color: #444; }
QHeaderView::section { background: #333; color: white; border: 1px solid #444; padding: 2px 4px; }
QGroupBox { color: #DDD; border: 1px solid #555; border-radius: 3px; margin-top: 8px;
            padding-top: 12px; }
QGroupBox::title { subcontrol-origin: margin; left: 10px; padding: 0 4px; }
QScrollArea, QWidget#sequenceAnalysisContent { background: #2C2C2C; border: none; }
)QSS";

// The table is created without a parent and gets one when build adds it to a layout. The last
// section stretches, so the last width given does not hold once the window is laid out.
QTableWidget* make_table(const QStringList& headers, const std::vector<int>& widths) {
  auto* table = new QTableWidget(0, static_cast<int>(headers.size()));
  table->setHorizontalHeaderLabels(headers);
  table->verticalHeader()->setVisible(false);
  table->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table->setSelectionBehavior(QAbstractItemView::SelectRows);
  table->setSelectionMode(QAbstractItemView::SingleSelection);
  table->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
  table->horizontalHeader()->setStretchLastSection(true);
  for (std::size_t i = 0; i < widths.size(); ++i) table->setColumnWidth(static_cast<int>(i), widths[i]);
  table->setMinimumHeight(150);
  table->setToolTip(QStringLiteral("Clicca o doppio-click su una riga per vedere le mani"));
  return table;
}

// The label goes into the text and the raw value, if given, into UserRole. Drill-downs read the
// raw value, so rewording a label does not change what they search for.
QTableWidgetItem* cell(const QString& text, const std::optional<QString>& raw = std::nullopt) {
  auto* item = new QTableWidgetItem(text);
  if (raw) item->setData(Qt::UserRole, *raw);
  return item;
}

QFrame* separator() {
  auto* line = new QFrame;
  line->setFrameShape(QFrame::HLine);
  line->setStyleSheet(QStringLiteral("color: #555; background: #555;"));
  line->setFixedHeight(1);
  return line;
}

QLabel* sum_label() {
  auto* label = new QLabel;
  label->setStyleSheet(QStringLiteral("color: #AAA; font-size: 11px;"));
  return label;
}

// The sizing cell: the bucket's label for a bet or raise with a size.
QString sizing_text(const std::string& action, const std::string& sizing) {
  // Both conditions are needed: an action that takes no size shows "--" even with a bucket stored,
  // and so does a sized action whose bucket counts as no sizing.
  if (should_show_sizing(action) && !is_no_sizing(sizing)) return qs(format_sizing_label(sizing));
  return QStringLiteral("--");
}

// The raw value of a cell, its text when none is stored.
QString raw_of(const QTableWidget* table, int row, int column) {
  const QTableWidgetItem* item = table->item(row, column);
  if (!item) return {};
  const QVariant raw = item->data(Qt::UserRole);
  // A stored empty string is still a valid QVariant and is returned as empty. A response stored as
  // "" but displayed as "-" therefore yields "" and not the dash.
  return raw.isValid() ? raw.toString() : item->text();
}

QColor ev_colour(double value) {
  if (value > 0) return QColor(QStringLiteral("#00ff00"));
  if (value < 0) return QColor(QStringLiteral("#ff0000"));
  return QColor(QStringLiteral("#DDD"));
}

}  // namespace

// build must come first, since it creates the title label and the filters used here. Without a
// player name the filters keep their own starting choice and the title says "Tutti i player".
SequenceAnalysisDialog::SequenceAnalysisDialog(const std::optional<QString>& player_name,
                                               QWidget* parent)
    : QDialog(parent) {
  build();
  const QString display = player_name.value_or(QStringLiteral("Tutti i player"));
  const QString title = QStringLiteral("Analisi Avanzate — %1").arg(display);
  setWindowTitle(title);
  m_title->setText(title);
  if (player_name) {
    // The opener's player is analysed even when the list does not reach
    // that name.
    m_filters->add_player_entry(*player_name);
    // Follows the call that adds the entry, so that the text has a list entry to match;
    // current_params gives no parameters for an unmatched name.
    m_filters->set_player_text(*player_name);
  }
}

void SequenceAnalysisDialog::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // The zero timer defers the fit until the event loop runs again, because the frame with its
  // title bar may not be known yet while the window is being shown.
  QTimer::singleShot(0, this, [this] {
    const QScreen* display = screen();
    if (!display) return;
    const QRect area = display->availableGeometry();
    const QRect frame = frameGeometry();
    const int decoration = frame.height() - height();
    if (frame.height() > area.height()) {
      // With a work area 760 high, a frame of 790 and a client height of 760, decoration is 30 and
      // the new height 730. The floor of 300 keeps the window usable on a very low screen.
      const int fitting = std::max(300, area.height() - decoration);
      // The minimum has to drop before the resize, or Qt would hold the window at the old minimum
      // set in build.
      setMinimumHeight(std::min(minimumHeight(), fitting));
      resize(width(), fitting);
    }
    if (frameGeometry().bottom() > area.bottom()) {
      // QRect::bottom is top + height - 1, hence the + 1. For an area from 0 to 759 and a frame
      // 760 high, y becomes 759 + 1 - 760 = 0. The max keeps the title bar from going above the
      // work area.
      move(x(), std::max(area.top(), area.bottom() + 1 - frameGeometry().height()));
    }
  });
}

SequenceAnalysisDialog::~SequenceAnalysisDialog() {
  // Both tasks are released first, while the dialog they report to still exists. A list window
  // that was closed has deleted itself, and deleting the null pointer it leaves does nothing.
  release_background_task(m_analysis, this);
  release_background_task(m_drill_down, this);
  // The list windows have no parent; they live as long as this window.
  for (auto& list : m_lists) delete list.data();
}

void SequenceAnalysisDialog::build() {
  setStyleSheet(QString::fromLatin1(DARK_THEME));
  // 900 x 960, but never more than the screen's work area (less a title
  // bar): on an 800-pixel screen the EV table at the bottom would be out of
  // reach.
  QSize size(900, 960);
  if (const QScreen* display = screen()) {
    const int frame = style()->pixelMetric(QStyle::PM_TitleBarHeight);
    size = size.boundedTo(display->availableGeometry().size() - QSize(0, frame));
  }
  // The starting size is also the minimum. The title bar height used above comes from the style
  // and may differ from the real frame, which showEvent corrects by lowering this minimum.
  setMinimumSize(size);
  resize(size);
  // The page scrolls when the window is lower than the page needs, so the
  // tables keep their height and nothing is drawn over them.
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* scroll = new QScrollArea(this);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  outer->addWidget(scroll);
  auto* content = new QWidget;
  content->setObjectName(QStringLiteral("sequenceAnalysisContent"));
  // The scroll area takes ownership of the page, and the layouts below give the widgets their
  // parents, so none of them needs deleting by hand.
  scroll->setWidget(content);
  auto* layout = new QVBoxLayout(content);
  layout->setSpacing(8);

  m_title = new QLabel;
  m_title->setTextFormat(Qt::PlainText);  // it names the player
  m_title->setStyleSheet(QStringLiteral("font-weight: bold; color: white; font-size: 13px;"));
  layout->addWidget(m_title);

  m_filters = new SequenceAnalysisFilters;
  layout->addWidget(m_filters);

  auto* stats = new QGroupBox(QStringLiteral("Stats"));
  auto* stats_layout = new QVBoxLayout(stats);
  m_frequency = new QLabel(QStringLiteral("Frequenza: --"));
  m_absolute = new QLabel(QStringLiteral("Valore assoluto: --"));
  stats_layout->addWidget(m_frequency);
  stats_layout->addWidget(m_absolute);
  layout->addWidget(stats);
  layout->addWidget(separator());

  auto* responses = new QGroupBox(QStringLiteral("Risposte"));
  auto* r = new QVBoxLayout(responses);
  m_responses_status = new QLabel;
  m_responses = make_table({QStringLiteral("Villain Action"), QStringLiteral("Risposta"),
                            QStringLiteral("Sizing"), QStringLiteral("%")},
                           {210, 210, 240, 90});
  m_responses_sum = sum_label();
  r->addWidget(m_responses_status);
  // The stretch factor of 1 here and on the group box sends extra height to the table; the EV
  // group has the same factors, so the two share it.
  r->addWidget(m_responses, 1);
  r->addWidget(m_responses_sum);
  layout->addWidget(responses, 1);
  layout->addWidget(separator());

  auto* ev = new QGroupBox(QStringLiteral("EV Sizing"));
  auto* e = new QVBoxLayout(ev);
  m_ev_status = new QLabel;
  m_ev = make_table({QStringLiteral("Azione"), QStringLiteral("Sizing"), QStringLiteral("N"),
                     QStringLiteral("%"), QStringLiteral("EV/bb100")},
                    {230, 250, 90, 90, 120});
  m_ev_sum = sum_label();
  e->addWidget(m_ev_status);
  e->addWidget(m_ev, 1);
  e->addWidget(m_ev_sum);
  layout->addWidget(ev, 1);

  // Changing the player just renames the window; figures change when the filters ask for an
  // analysis.
  connect(m_filters, &SequenceAnalysisFilters::analysis_requested, this, [this] { analyze(); });
  connect(m_filters, &SequenceAnalysisFilters::player_changed, this, [this] { update_title(); });
  // Wires both tables alike. Clicks and double clicks lead to the same method, because a row
  // should open on either, and repeated_click keeps one double click from opening it twice.
  auto drill = [this](QTableWidget* table, void (SequenceAnalysisDialog::*open)(int)) {
    connect(table, &QTableWidget::cellClicked, this, [this, table, open](int row, int) {
      if (!repeated_click(table, row)) (this->*open)(row);
    });
    connect(table, &QTableWidget::cellDoubleClicked, this, [this, table, open](int row, int) {
      if (!repeated_click(table, row)) (this->*open)(row);
    });
  };
  drill(m_responses, &SequenceAnalysisDialog::open_response_row);
  drill(m_ev, &SequenceAnalysisDialog::open_ev_row);
}

// Says whether this click belongs with the previous one: same table, same row, within the system's
// double-click interval. With an interval of 400 ms, a click at 1000 opens the row and the
// double-click signal at 1200 is swallowed. The time is stored even for a swallowed click, so a
// third at 1500 is swallowed as well.
bool SequenceAnalysisDialog::repeated_click(const QTableWidget* table, int row) {
  const qint64 now = QDateTime::currentMSecsSinceEpoch();
  const bool repeated = table == m_last_click_table && row == m_last_click_row &&
                        now - m_last_click_ms <= QApplication::doubleClickInterval();
  m_last_click_table = table;
  m_last_click_row = row;
  m_last_click_ms = now;
  return repeated;
}

void SequenceAnalysisDialog::update_title() {
  const QString title = QStringLiteral("Analisi Avanzate — %1").arg(m_filters->get_player_display());
  setWindowTitle(title);
  m_title->setText(title);
}

// No value means the typed name matches no player, and callers must then stop. For a list entry
// the names behind it are resolved here, so an alias brings in its members. With the remaining
// kind of choice the player fields stay at their defaults.
std::optional<FilterParams> SequenceAnalysisDialog::current_params() const {
  const PlayerChoice choice = m_filters->player_choice();
  if (choice.kind == PlayerChoice::Unmatched) return std::nullopt;
  FilterParams p;
  if (choice.kind == PlayerChoice::Entry) {
    p.player_selection = choice.text.toStdString();
    p.player_names = resolve_player(p.player_selection);
  }
  p.stat_id = to_std(m_filters->get_stat_id());
  p.table_size_key = to_std(m_filters->get_table_size_key());
  p.position = to_std(m_filters->get_position());
  p.stack_range_key = to_std(m_filters->get_stack_range_key());
  p.board_key = to_std(m_filters->get_board_key());
  return p;
}

void SequenceAnalysisDialog::analyze() {
  // Comes before the parameter check, so that an earlier analysis cannot fill the tables after a
  // message about an unknown player.
  release_background_task(m_analysis, this);
  m_analysis = nullptr;
  const std::optional<FilterParams> params = current_params();
  if (!params) {
    // A name that is no listed player analyses nobody rather than everyone.
    m_responses->setRowCount(0);
    m_ev->setRowCount(0);
    m_responses_sum->clear();
    m_ev_sum->clear();
    m_frequency->setText(QStringLiteral("Frequenza: --"));
    m_absolute->setText(QStringLiteral("Valore assoluto: --"));
    const QString text = QStringLiteral("Nessun giocatore corrisponde a '%1'")
                             .arg(m_filters->player_choice().text);
    m_responses_status->setText(text);
    m_ev_status->setText(text);
    return;
  }
  m_frequency->setText(QStringLiteral("Frequenza: --"));
  m_absolute->setText(QStringLiteral("Valore assoluto: --"));
  // The tuples hold pointers, so copying them in the loop still changes the real widgets. Emptying
  // the tables here matters because show_responses and show_ev leave them untouched on an error or
  // an empty result.
  for (auto [table, status, sum] : {std::tuple{m_responses, m_responses_status, m_responses_sum},
                                    std::tuple{m_ev, m_ev_status, m_ev_sum}}) {
    table->setRowCount(0);
    status->setText(QStringLiteral("Caricamento..."));
    sum->clear();
  }
  // Over every player of a large database the three reads take seconds.
  // Each part keeps its own failure, so one table still loads when the
  // other fails.
  struct Outcome {
    std::optional<TriggerStatSummary> summary;
    std::vector<ResponseRow> responses;
    std::optional<QString> responses_error;
    std::vector<EVRow> ev;
    std::optional<QString> ev_error;
  };
  // Shared by the worker and the finish handler, so the results exist as long as either closure
  // does. The worker writes only here and touches no widget; the parameters are copied in for the
  // same reason.
  auto out = std::make_shared<Outcome>();
  auto* task = new BackgroundTask([out, p = *params](const BackgroundTask::Context&) {
    try {
      // A failure here is just logged, and the two figures stay at "--", because summary keeps no
      // value.
      out->summary = get_trigger_stat_summary(p);
    } catch (const std::exception& e) {
      VLOG_DEBUG(log(), "Errore caricamento Stats Analisi Avanzate: {}", e.what());
    }
    try {
      out->responses = execute_sequence_query(p);
    } catch (const std::exception& e) {
      out->responses_error = QString::fromUtf8(e.what());
    }
    try {
      out->ev = execute_ev_query(p);
    } catch (const std::exception& e) {
      out->ev_error = QString::fromUtf8(e.what());
    }
  });
  m_analysis = task;
  connect(task, &BackgroundTask::task_finished, this, [this, out, task](bool, const QString&) {
    // A newer analysis has replaced this task, or it has been released, so its results would
    // belong to old filters.
    if (m_analysis != task) return;
    m_analysis = nullptr;
    show_summary(out->summary);
    show_responses(out->responses, out->responses_error);
    show_ev(out->ev, out->ev_error);
  });
  // Started after m_analysis is set and the signal connected, so even a task that ends at once
  // finds its handler.
  task->start();
}

void SequenceAnalysisDialog::show_summary(const std::optional<TriggerStatSummary>& summary) {
  // Both figures are needed; otherwise the "--" written by analyze stays in place.
  if (!summary || !summary->frequency || !summary->numerator) return;
  m_frequency->setText(QStringLiteral("Frequenza: %1%").arg(*summary->frequency, 0, 'f', 1));
  m_absolute->setText(QStringLiteral("Valore assoluto: %1").arg(*summary->numerator));
}

// Relies on analyze having emptied the table. An error or an empty result therefore changes only
// the status line and leaves the percentage sum blank.
void SequenceAnalysisDialog::show_responses(const std::vector<ResponseRow>& rows,
                                            const std::optional<QString>& error) {
  if (error) {
    m_responses_status->setText(QStringLiteral("Errore: %1").arg(*error));
    return;
  }
  long long total = 0;
  for (const auto& row : rows) total += row.n;
  if (rows.empty()) {
    m_responses_status->setText(QStringLiteral("Nessun risultato per i filtri selezionati"));
    return;
  }
  m_responses_status->setText(QStringLiteral("Risultati: %1 transizioni trovate").arg(total));
  // Adds the unrounded percentages: three rows of 33.333 each show 33.3% but sum to 100.0%, not
  // 99.9%.
  double pct_sum = 0;
  m_responses->setRowCount(static_cast<int>(rows.size()));
  for (int i = 0; i < static_cast<int>(rows.size()); ++i) {
    const ResponseRow& row = rows[static_cast<std::size_t>(i)];
    // The raw codes stored in columns 0 to 2 are what open_response_row searches with; the
    // percentage has none because no filter uses it.
    m_responses->setItem(i, 0, cell(qs(format_action_label(row.villain_action)), qs(row.villain_action)));
    // An empty response and "-" look the same on screen, while the stored raw value keeps them
    // apart.
    const QString response = row.hero_response.empty() || row.hero_response == "-"
                                 ? QStringLiteral("-")
                                 : qs(format_action_label(row.hero_response));
    m_responses->setItem(i, 1, cell(response, qs(row.hero_response)));
    m_responses->setItem(i, 2, cell(sizing_text(row.hero_response, row.sizing), qs(row.sizing)));
    m_responses->setItem(i, 3, cell(QStringLiteral("%1%").arg(row.pct, 0, 'f', 1)));
    pct_sum += row.pct;
  }
  m_responses_sum->setText(QStringLiteral("Somma percentuali: %1%").arg(pct_sum, 0, 'f', 1));
}

// Draws one row per action and size, then a total row weighted by sample count. As with the
// responses, the table must already be empty, and an error or an empty list changes just the
// status line.
void SequenceAnalysisDialog::show_ev(const std::vector<EVRow>& rows,
                                     const std::optional<QString>& error) {
  if (error) {
    m_ev_status->setText(QStringLiteral("Errore: %1").arg(*error));
    return;
  }
  long long total = 0;
  for (const auto& row : rows) total += row.n;
  if (rows.empty()) {
    m_ev_status->setText(QStringLiteral("Nessun dato EV per i filtri selezionati"));
    return;
  }
  m_ev_status->setText(QStringLiteral("Spot EV: %1 campioni").arg(total));
  double pct_sum = 0;
  double weighted = 0;
  long long weight = 0;
  m_ev->setRowCount(static_cast<int>(rows.size()));
  for (int i = 0; i < static_cast<int>(rows.size()); ++i) {
    const EVRow& row = rows[static_cast<std::size_t>(i)];
    // Three spellings count as no action and share one label; the drill-down still gets the
    // spelling that was stored.
    const bool no_action = row.trigger_action.empty() || row.trigger_action == "-" ||
                           row.trigger_action == "--";
    const QString action = no_action ? QStringLiteral("Nessuna azione aggressiva")
                                     : qs(format_action_label(row.trigger_action));
    // The items are collected in an array first, so the low-sample hint can be put on the whole
    // row in one loop. Negative numbers bring their own sign, so only zero and above get a plus:
    // 4.2 becomes "+4.2" and -1.5 stays "-1.5". Without an EV the cell shows "--" and keeps the
    // default colour.
    QTableWidgetItem* items[5] = {
        cell(action, qs(row.trigger_action)),
        cell(sizing_text(row.trigger_action, row.sizing), qs(row.sizing)),
        cell(QString::number(row.n)),
        cell(QStringLiteral("%1%").arg(row.pct, 0, 'f', 1)),
        cell(row.evbb100 ? QStringLiteral("%1%2")
                               .arg(*row.evbb100 >= 0 ? QStringLiteral("+") : QString())
                               .arg(*row.evbb100, 0, 'f', 1)
                         : QStringLiteral("--")),
    };
    if (row.evbb100) items[4]->setForeground(ev_colour(*row.evbb100));
    for (int c = 0; c < 5; ++c) {
      // The limit is strict: 19 samples get the hint, 20 do not.
      if (row.n < 20) items[c]->setToolTip(QStringLiteral("⚠ Sample basso (<20)"));
      m_ev->setItem(i, c, items[c]);
    }
    pct_sum += row.pct;
    // Rows without an EV stay out of the average altogether, although their count and percentage
    // still enter the other totals.
    if (row.evbb100 && row.n > 0) {
      // The shown figure, one decimal, weighted by the row's hands.
      weighted += std::round(*row.evbb100 * 10.0) / 10.0 * static_cast<double>(row.n);
      weight += row.n;
    }
  }
  // Without a single weighted row there is no total row, which also prevents a division by zero.
  if (weight > 0) {
    const double total_ev = weighted / static_cast<double>(weight);
    const int at = m_ev->rowCount();
    m_ev->insertRow(at);
    // The marker in the raw value, not the visible word, is how open_ev_row recognises this row
    // and refuses to open it.
    m_ev->setItem(at, 0, cell(QStringLiteral("Totale"), TOTAL_ROW_MARKER));
    for (int c = 1; c < 4; ++c) m_ev->setItem(at, c, cell(QString()));
    auto* last = cell(QStringLiteral("%1%2")
                          .arg(total_ev >= 0 ? QStringLiteral("+") : QString())
                          .arg(total_ev, 0, 'f', 1));
    last->setForeground(ev_colour(total_ev));
    m_ev->setItem(at, 4, last);
  }
  m_ev_sum->setText(QStringLiteral("Somma percentuali: %1%").arg(pct_sum, 0, 'f', 1));
}

// Turns the clicked row's raw codes into filters and adds them to the current filter choice. A row
// outside the table or an unmatched player ends it without a message.
void SequenceAnalysisDialog::open_response_row(int row) {
  if (row < 0 || row >= m_responses->rowCount()) return;
  const std::optional<FilterParams> params = current_params();
  if (!params) return;
  HandIdFilters filters;
  const QString villain = raw_of(m_responses, row, 0);
  const QString response = raw_of(m_responses, row, 1);
  const QString sizing = raw_of(m_responses, row, 2);
  filters.villain_action = villain.toStdString();
  filters.hero_response = response.toStdString();
  // A row without a size leaves hero_sizing unset instead of searching for the placeholder.
  if (!is_no_sizing(sizing.toStdString())) filters.hero_sizing = sizing.toStdString();
  const QString label = QStringLiteral("%1 -> %2 -> %3")
                            .arg(QString::fromStdString(params->stat_id.value_or("")), villain,
                                 response);
  open_list(*params, filters, label);
}

void SequenceAnalysisDialog::open_ev_row(int row) {
  if (row < 0 || row >= m_ev->rowCount()) return;
  const QString action = raw_of(m_ev, row, 0);
  // The total row sums up several actions and so has no single set of hands to list.
  if (action == TOTAL_ROW_MARKER) return;
  const std::optional<FilterParams> params = current_params();
  if (!params) return;
  HandIdFilters filters;
  filters.trigger_action = action.toStdString();
  const QString sizing = raw_of(m_ev, row, 1);
  const bool dropped = is_no_sizing(sizing.toStdString());
  // As in open_response_row, the size filter is set only for a real bucket; the label then shows
  // the raw bucket, or "-" when there is none.
  if (!dropped) filters.trigger_sizing = sizing.toStdString();
  const QString label = QStringLiteral("%1 [sizing=%2]")
                            .arg(QString::fromStdString(params->stat_id.value_or("")),
                                 dropped ? QStringLiteral("-") : sizing);
  open_list(*params, filters, label);
}

void SequenceAnalysisDialog::open_list(const FilterParams& params, const HandIdFilters& row,
                                       const QString& label) {
  // One drill-down runs at a time: clicking another row while hands are being fetched gives up the
  // earlier request.
  release_background_task(m_drill_down, this);
  // Held by both closures, so the list outlives whichever of them goes first. The worker fills it,
  // and the handler reads it after the task has finished.
  auto pairs = std::make_shared<std::vector<std::pair<std::string, std::string>>>();
  auto* task = new BackgroundTask([pairs, params, row](const BackgroundTask::Context&) {
    *pairs = fetch_hand_heroes(params, row);
  });
  m_drill_down = task;
  connect(task, &BackgroundTask::task_finished, this,
          [this, task, pairs, label](bool ok, const QString& error) {
            // Checked before ok, so a replaced request shows neither its list nor its error.
            if (m_drill_down != task) return;
            m_drill_down = nullptr;
            // The worker catches nothing itself, so a failed fetch is reported here through ok and
            // error, unlike in analyze, where each read keeps its own error.
            if (!ok) {
              show_warning(this, QStringLiteral("Errore"),
                           QStringLiteral("Errore apertura mani: %1").arg(error));
              return;
            }
            show_list(*pairs, label);
          });
  task->start();
}

void SequenceAnalysisDialog::show_list(const std::vector<std::pair<std::string, std::string>>& pairs,
                                       const QString& label) {
  try {
    // With no matching hands no window opens and no message appears.
    if (pairs.empty()) return;
    // Each hand is listed for the player who made the trigger in it: one
    // player, every member of an alias, or every player of the rows.
    std::vector<std::string> ids;
    std::set<std::string> seen;
    PlayerHandFilter by_player;
    QStringList players;
    // The pairs (h1, A), (h1, B) and (h2, A) give the ids h1 and h2, the players A and B, and a
    // filter of A with h1 and h2, B with h1. Ids and players keep the order of first appearance,
    // and a hand shared by two players is listed once in ids.
    for (const auto& [hand_id, hero] : pairs) {
      if (seen.insert(hand_id).second) ids.push_back(hand_id);
      const QString name = qs(hero);
      // Must be tested before the next line, because operator[] creates the entry and the name
      // would then never be added to players.
      if (!by_player.contains(name)) players << name;
      by_player[name].insert(qs(hand_id));
    }
    HandHistoryListDialog* list =
        players.size() == 1
            ? new HandHistoryListDialog(players.front(), label, QStringLiteral("All"), ids, nullptr)
            : new HandHistoryListDialog(players, label, QStringLiteral("All"), ids, nullptr,
                                        by_player);
    // Closing the window deletes it, and the entry in m_lists then reads as null, which the
    // destructor and list_windows both allow for.
    list->setAttribute(Qt::WA_DeleteOnClose);
    m_lists.emplace_back(list);
    list->show();
  } catch (const std::exception& e) {
    VLOG_ERROR(log(), "Errore apertura mani: {}", e.what());
    show_warning(this, QStringLiteral("Errore"),
                 QStringLiteral("Errore apertura mani: %1").arg(QString::fromUtf8(e.what())));
  }
}

// Returns the list windows that still exist. The plain pointers do not notice a window closing, so
// they should not be kept past the next return to the event loop.
std::vector<HandHistoryListDialog*> SequenceAnalysisDialog::list_windows() const {
  std::vector<HandHistoryListDialog*> out;
  for (const auto& list : m_lists) {
    if (list) out.push_back(list.data());
  }
  return out;
}

}  // namespace velmarn

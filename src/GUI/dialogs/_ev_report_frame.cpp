/*
 * Provides the common dialog for reports with a filter row, a result line and two tables side by
 * side. The constructor builds the widgets, sets the dates for the chosen period and then fills
 * players and stakes from the database. Pressing the button runs load, which passes the player and
 * the filters to start_load. The outcome comes back through finish, which unlocks the button,
 * displays the data or the error and emits load_finished.
 */
#include "GUI/dialogs/_ev_report_frame.h"

#include "GUI/message_boxes.h"

#include <QComboBox>
#include <QDateEdit>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "GUI/dialogs/_opening_player.h"
#include "config/colors.h"
#include "config/game_config.h"
#include "config/logging_config.h"
#include "database/pg_connection.h"
#include "shared/alias_resolver.h"

namespace velmarn {
namespace {

auto& log() {
  static auto logger = get_logger("report");
  return logger;
}

const QString ALL_TIME = QStringLiteral("All Time");
const QString LAST_30 = QStringLiteral("Last 30 Days");
const QString LAST_90 = QStringLiteral("Last 90 Days");
const QString CUSTOM = QStringLiteral("Custom Range");
const QString DATE_FORMAT = QStringLiteral("yyyy-MM-dd");

QTableWidget* make_table(const QStringList& columns, QWidget* parent) {
  auto* table = new QTableWidget(0, static_cast<int>(columns.size()), parent);
  table->setHorizontalHeaderLabels(columns);
  table->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
  table->verticalHeader()->setVisible(false);
  table->setEditTriggers(QAbstractItemView::NoEditTriggers);
  // A name too long for its cell is elided on one line, never broken over two.
  table->setWordWrap(false);
  return table;
}

QWidget* captioned(const QString& caption, QTableWidget* table, QWidget* parent) {
  auto* box = new QWidget(parent);
  auto* layout = new QVBoxLayout(box);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* label = new QLabel(caption, box);
  QFont font = label->font();
  font.setBold(true);
  label->setFont(font);
  layout->addWidget(label);
  layout->addWidget(table);
  return box;
}

QWidget* labelled(const QString& label, QWidget* field, QWidget* parent) {
  auto* box = new QWidget(parent);
  auto* layout = new QVBoxLayout(box);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(new QLabel(label, box));
  layout->addWidget(field);
  // The period column grows by the date row under "Custom Range": these
  // columns keep caption and field at the top, level with it.
  layout->addStretch();
  return box;
}

// The colour is chosen from the value, not the text, so both have to describe the same number. A
// string view need not end in a null character, hence the explicit length.
QTableWidgetItem* colored(const QString& text, double value) {
  auto* item = new QTableWidgetItem(text);
  const std::string_view color = profit_color(value);
  item->setForeground(
      QColor(QString::fromLatin1(color.data(), static_cast<qsizetype>(color.size()))));
  item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
  return item;
}

}  // namespace

// Falls back to the plain number when player_count_key has no key: if 23 had none, the label would
// be "23".
QString table_size_label(int size) {
  const auto key = player_count_key(size);
  return key ? QString::fromUtf8(key->data(), static_cast<qsizetype>(key->size()))
             : QString::number(size);
}

EVReportFrame::EVReportFrame(const QString& title, int width, int height,
                             const QString& left_caption, const QStringList& left_columns,
                             const QString& right_caption, const QStringList& right_columns,
                             QWidget* parent)
    : QDialog(parent) {
  setWindowTitle(title);
  resize(width, height);
  auto* layout = new QVBoxLayout(this);

  auto* filters = new QGroupBox(QStringLiteral("Filters"), this);
  auto* row = new QHBoxLayout(filters);
  m_player = new QComboBox(filters);
  m_player->setEditable(true);
  // Pressing Enter on a typed name doesn't add it to the list; the name still counts, since load
  // reads the current text.
  m_player->setInsertPolicy(QComboBox::NoInsert);
  m_player->setMinimumWidth(200);
  row->addWidget(labelled(QStringLiteral("Player:"), m_player, filters));
  m_stake = new QComboBox(filters);
  row->addWidget(labelled(QStringLiteral("Stake:"), m_stake, filters));

  auto* period_box = new QWidget(filters);
  auto* period_layout = new QVBoxLayout(period_box);
  period_layout->setContentsMargins(0, 0, 0, 0);
  period_layout->addWidget(new QLabel(QStringLiteral("Periodo:"), period_box));
  m_period = new QComboBox(period_box);
  m_period->addItems({ALL_TIME, LAST_30, LAST_90, CUSTOM});
  period_layout->addWidget(m_period);
  auto* dates = new QHBoxLayout();
  m_start = new QDateEdit(QDate::currentDate().addMonths(-1), period_box);
  m_end = new QDateEdit(QDate::currentDate(), period_box);
  m_to = new QLabel(QStringLiteral("to"), period_box);
  // The two dates take the width, not the word between them.
  m_to->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
  for (QDateEdit* edit : {m_start, m_end}) {
    edit->setCalendarPopup(true);
    edit->setDisplayFormat(DATE_FORMAT);
  }
  dates->addWidget(m_start);
  dates->addWidget(m_to);
  dates->addWidget(m_end);
  period_layout->addLayout(dates);
  row->addWidget(period_box);

  m_load = new QPushButton(QStringLiteral("Carica Dati"), filters);
  m_load->setMinimumHeight(40);
  row->addWidget(m_load);
  layout->addWidget(filters);

  m_result = new QLabel(this);
  m_result->setWordWrap(true);
  m_result->setTextFormat(Qt::RichText);
  layout->addWidget(m_result);

  auto* tables = new QHBoxLayout();
  m_left = make_table(left_columns, this);
  m_right = make_table(right_columns, this);
  // Each table's share of the width follows its columns, so a table of six
  // columns is not squeezed beside a half-empty one of three.
  tables->addWidget(captioned(left_caption, m_left, this), int(left_columns.size()));
  tables->addWidget(captioned(right_caption, m_right, this), int(right_columns.size()));
  layout->addLayout(tables, 1);

  // Called once by hand because the signal isn't connected yet: the combo starts on All Time, and
  // without this the date fields would stay visible until the first change.
  on_period_changed();
  connect(m_period, &QComboBox::currentTextChanged, this, &EVReportFrame::on_period_changed);
  connect(m_load, &QPushButton::clicked, this, &EVReportFrame::load);
  fill_selectors();
  select_opening_player(m_player, parent);
}

void EVReportFrame::fill_selectors() {
  m_stake->addItem(QStringLiteral("All Stakes"), QVariant());
  // Players are read before stakes, so a failure on the stakes leaves the names usable, and All
  // Stakes is present in either case.
  try {
    const auto names = m_logic.get_all_players_from_db();
    for (const auto& name : names) m_player->addItem(QString::fromStdString(name));
    for (const auto& alias : add_alias_options(names))
      m_player->addItem(QString::fromStdString(alias));
    for (double stake : m_logic.get_all_stakes_from_db()) {
      // The text is for display; current_filters reads the double in the item data, so nothing has
      // to be parsed back.
      m_stake->addItem(QString::fromStdString(pg::format_double(stake)), stake);
    }
  } catch (const std::exception& e) {
    // The dialog still opens; a name can be typed and loaded once the
    // database answers.
    VLOG_ERROR(log(), "[report] Lettura di giocatori e stake fallita: {}", e.what());
    show_error(QString::fromUtf8(e.what()));
  }
}

// Shows the date row only for Custom Range and sets the dates for the presets: on 31 March, Last
// 30 Days starts at 1 March. Custom Range changes no date, so it begins with those of the previous
// choice.
void EVReportFrame::on_period_changed() {
  const QString choice = m_period->currentText();
  const QDate today = QDate::currentDate();
  const bool custom = choice == CUSTOM;
  m_start->setVisible(custom);
  m_end->setVisible(custom);
  m_to->setVisible(custom);
  if (choice == LAST_30 || choice == LAST_90) {
    m_start->setDate(today.addDays(choice == LAST_30 ? -30 : -90));
    m_end->setDate(today);
  } else if (choice == ALL_TIME) {
    m_start->setDate(QDate(2000, 1, 1));
    m_end->setDate(today);
  }
}

EVReportFilters EVReportFrame::current_filters() const {
  EVReportFilters filters;
  const QVariant stake = m_stake->currentData();
  // The All Stakes item carries an invalid variant, so the stake filter is not assigned.
  if (stake.isValid()) filters.stake = stake.toDouble();
  // All Time passes no dates, although on_period_changed put 1 January 2000 in the start field;
  // the other choices read the fields, hidden or not.
  if (m_period->currentText() != ALL_TIME) {
    filters.start_date = m_start->date().toString(DATE_FORMAT).toStdString();
    filters.end_date = m_end->date().toString(DATE_FORMAT).toStdString();
  }
  return filters;
}

void EVReportFrame::load() {
  const QString player = m_player->currentText();
  // An empty name starts nothing, and m_loading blocks a second start while one is under way. The
  // button stays disabled until finish runs, so each accepted start has to end there.
  if (player.isEmpty() || m_loading) return;
  m_load->setEnabled(false);
  m_result->setText(QStringLiteral("Caricamento in corso\u2026"));
  start_load(player.toStdString(), current_filters());
}

// The flag and the button are reset first, so a `show` that throws can't leave the dialog locked.
// The data pointer is untyped, so `show` must cast it to the type the load produced; null data
// means failure, with the reason in outcome.error.
void EVReportFrame::finish(const Outcome& outcome, const std::function<void(const void*)>& show) {
  m_loading = false;
  m_load->setEnabled(true);
  if (outcome.data) {
    try {
      show(outcome.data.get());
    } catch (const std::exception& e) {
      VLOG_ERROR(log(), "[report] Visualizzazione fallita: {}", e.what());
    }
  } else {
    VLOG_ERROR(log(), "[report] Caricamento fallito: {}", outcome.error.toStdString());
    m_result->clear();
    show_error(outcome.error);
  }
  emit load_finished();
}

void EVReportFrame::show_error(const QString& text) {
  show_critical(this, windowTitle(),
                QStringLiteral("Errore durante il caricamento dei dati: ") + text);
}

QTableWidgetItem* EVReportFrame::rate_item(double value) {
  if (value == 0) value = 0.0;  // no "-0.00"
  return colored(QString::number(value, 'f', 2), value);
}

QTableWidgetItem* EVReportFrame::money_item(double value) {
  // Negative zero passes the test below as not negative and would print as "+-0.00"; this makes it
  // "+0.00". Otherwise 12.5 becomes "+12.50" and -3 becomes "-3.00".
  if (value == 0) value = 0.0;
  return colored((value >= 0 ? QStringLiteral("+") : QString()) + QString::number(value, 'f', 2),
                 value);
}

QTableWidgetItem* EVReportFrame::text_item(const QString& text) {
  return new QTableWidgetItem(text);
}

// Produces HTML, which the result label can render because its format is rich text. Zero counts as
// green: 0 gives a green "0.00" and -1.5 a red "-1.50".
QString EVReportFrame::colored_rate(double value) {
  return QStringLiteral("<b><span style=\"color:%1\">%2</span></b>")
      .arg(value >= 0 ? QStringLiteral("green") : QStringLiteral("red"),
           QString::number(value, 'f', 2));
}

}  // namespace velmarn

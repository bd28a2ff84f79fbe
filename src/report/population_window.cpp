/*
 * Shows the statistics of one street summed over the players of the population chosen in the
 * combo. A choice first turns the saved criteria into player names in m_members, then switches the
 * street, whose loader receives that list. The order matters, because the loader, the breakdown
 * and the sample hands all read m_members and none of them resolves the population itself. Code
 * that fills the combo blocks its signals and then calls the resolve and street steps explicitly,
 * so each step runs once. An empty name or an empty m_members stands for having nothing to report
 * on.
 */
#include "report/population_window.h"

#include <cstdio>

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTimer>

#include "GUI/message_boxes.h"
#include "cache_data/population_resolver.h"
#include "config/logging_config.h"
#include "database/population_storage.h"
#include "report/_sample_hands.h"
#include "report/population_editor_dialog.h"

namespace velmarn {
namespace {

auto& log() {
  static auto logger = get_logger("report.population_window");
  return logger;
}

QString q(const std::string& text) {
  return QString::fromStdString(text);
}

const QString NO_POPULATION =
    QString::fromUtf8("Nessuna popolazione. Crea una popolazione con 'Gestisci\u2026'.");

constexpr const char* MANAGE_STYLE = R"(
QPushButton { background-color: #333333; color: #EEEEEE; font-weight: bold;
  border: 1px solid #555; border-radius: 4px; padding: 6px; }
QPushButton:hover { background-color: #2979FF; color: white; }
)";

}  // namespace

PopulationWindow::PopulationWindow(QWidget* parent) : StreetReportBase(parent) {
  setWindowTitle(QString::fromUtf8("Analisi Player \u2014 Population Report"));
  selector_layout()->addWidget(new QLabel(QStringLiteral("Popolazione:"), this));
  m_population_combo = new QComboBox(this);
  m_population_combo->setMinimumWidth(220);
  selector_layout()->addWidget(m_population_combo);
  m_manage_button = new QPushButton(QString::fromUtf8("\u2699  Gestisci\u2026"), this);
  m_manage_button->setFixedWidth(120);
  m_manage_button->setCursor(Qt::PointingHandCursor);
  m_manage_button->setStyleSheet(MANAGE_STYLE);
  selector_layout()->addWidget(m_manage_button);
  // The population selector and its button take more of the bar than a
  // player selector: narrower filters keep it within 1200 pixels.
  set_filter_combo_width(130);
  fit_minimum_width();
  connect(m_manage_button, &QPushButton::clicked, this,
          [this] { guarded([&] { _open_editor(); }); });
  connect(m_population_combo, &QComboBox::currentIndexChanged, this,
          [this] { guarded([&] { _on_population_changed(); }); });

  // Both connections already exist here, but the reload blocks the combo's signal, so the switch
  // to preflop below is the only one started from this constructor's own code.
  _reload_populations();
  if (m_population_combo->count() == 0) {
    // The zero timer waits for the event loop, so the constructor returns before the modal editor
    // opens. Called directly from here, the virtual run_editor would not reach a subclass's
    // override. With this as the timer's context, the call is dropped if the window is destroyed
    // first.
    QTimer::singleShot(0, this, [this] { guarded([&] { _open_editor(); }); });
  } else {
    guarded([&] { _switch_street("preflop", false); });
  }
}

// Empty when the combo has no entry; callers take that as no population rather than as an error.
std::string PopulationWindow::_population_name() const {
  return m_population_combo->currentText().trimmed().toStdString();
}

void PopulationWindow::_reload_populations() {
  std::vector<PopulationTypeItem> items;
  try {
    items = list_population_types();
  } catch (const std::exception& e) {
    // A failed read is logged and then handled like an empty table: the combo is emptied, the
    // members are dropped and the status invites the user to create a population.
    VLOG_WARNING(log(), "[population_window] load populations fallito: {}", e.what());
    items.clear();
  }
  {
    // Clearing the combo and adding the first item both change its current index. Unblocked, each
    // change would resolve a population and switch the street halfway through the refill.
    const QSignalBlocker block(m_population_combo);
    m_population_combo->clear();
    for (const auto& item : items) m_population_combo->addItem(q(item.name));
    if (!items.empty()) m_population_combo->setCurrentIndex(0);
  }
  if (!items.empty()) {
    _resolve_and_load_current();
  } else {
    m_members.clear();
    set_status(NO_POPULATION);
  }
}

void PopulationWindow::_resolve_and_load_current() {
  // Cleared before any early return, so a missing or unreadable population leaves no members
  // instead of those of the previous one under the new name.
  m_members.clear();
  const std::string name = _population_name();
  if (name.empty()) return;
  std::optional<nlohmann::ordered_json> criteria;
  try {
    criteria = get_population_type_by_name(name);
  } catch (const std::exception& e) {
    VLOG_WARNING(log(), "[population_window] load criteria fallito: {}", e.what());
    criteria.reset();
  }
  if (!criteria) return;
  m_members = resolve_population_members(*criteria);
}

// Resolving comes first because make_loader passes on m_members as it stands; in the other order
// the street would load the previous population's players.
void PopulationWindow::_on_population_changed() {
  _resolve_and_load_current();
  _switch_street(current_street(), true);
}

std::optional<std::string> PopulationWindow::run_editor(
    const std::optional<std::string>& existing) {
  // The dialog lives on the stack and exec() blocks until it closes, so its result is read while
  // it still exists. Being virtual, this step can be replaced by a subclass that needs no modal
  // dialog.
  PopulationEditorDialog editor(existing, this);
  editor.exec();
  return editor.get_result().first;
}

void PopulationWindow::_open_editor() {
  const std::string current = _population_name();
  const auto saved = run_editor(current.empty() ? std::nullopt : std::optional(current));
  // Reloaded whatever the outcome, since a delete returns no name just as a cancel does, yet the
  // deleted entry must leave the combo.
  _reload_populations();
  if (saved) {
    // The reload selected the first entry, so the saved one has to be found again. With A, B and C
    // in the combo and C just saved, the reload resolves A, findText gives 2, and the members are
    // then resolved once more for C. After a cancel or a delete the selection stays on the first
    // entry.
    const int index = m_population_combo->findText(q(*saved), Qt::MatchExactly);
    if (index >= 0) {
      {
        const QSignalBlocker block(m_population_combo);
        m_population_combo->setCurrentIndex(index);
      }
      _resolve_and_load_current();
    }
  }
  if (m_population_combo->count() > 0) {
    _switch_street(current_street(), true);
  } else {
    set_status(NO_POPULATION);
  }
}

void PopulationWindow::warn_no_selection() {
  show_information(
      this, QStringLiteral("Nessuna popolazione"),
      QStringLiteral("Seleziona o crea una popolazione prima di caricare le statistiche."));
}

StreetLoaderBase* PopulationWindow::make_loader(const std::string& street,
                                                const ReportFilters& filters) {
  return new PopulationStatsLoader(street, m_members, filters);
}

QString PopulationWindow::with_members(const QString& text) const {
  return QStringLiteral("%1 (%2 player)").arg(text).arg(m_members.size());
}

QString PopulationWindow::loading_status(const QString& street_label) const {
  // One arg call with both texts replaces them in a single pass, so a percent sign in the street
  // label is not taken for a place to fill.
  return QString::fromUtf8("Caricamento statistiche %1 per %2\u2026")
      .arg(street_label, with_members(q(_population_name())));
}

QString PopulationWindow::finished_status(std::size_t rows, const QString& street_label) const {
  return QString::fromUtf8("\u2713  %1 statistiche \u2014 %2 \u2014 %3")
      .arg(rows)
      .arg(street_label, with_members(q(_population_name())));
}

QString PopulationWindow::cached_status(std::size_t results, const QString& street_label) const {
  return QString::fromUtf8("\u2713  (cache) %1 statistiche \u2014 %2 \u2014 %3")
      .arg(results)
      .arg(street_label, with_members(q(_population_name())));
}

QString PopulationWindow::breakdown_title() const {
  const std::string name = _population_name();
  return name.empty() ? QStringLiteral("Population") : q(name);
}

std::optional<std::function<std::vector<std::string>()>> PopulationWindow::breakdown_members() {
  if (m_members.empty()) {
    set_status(QStringLiteral("Nessun membro nella popolazione corrente."));
    return std::nullopt;
  }
  // The function holds its own copy of the names, so it keeps answering for this population after
  // the selection changes or the window is gone.
  return [members = m_members] { return members; };
}

void PopulationWindow::_open_stat_hands(const QString& stat_id) {
  if (m_members.empty()) {
    set_status(QStringLiteral("Nessun membro nella popolazione corrente."));
    return;
  }
  set_status(QString::fromUtf8("Caricamento sample hands per %1 (%2 player)\u2026")
                 .arg(stat_id)
                 .arg(m_members.size()));
  try {
    // The filters are read from the widgets at the moment of the click, not taken from the last
    // street load.
    const ReportFilters filters{_player_count_filter(), _stack_range_filter(), _position_filter()};
    SampleHands sample = collect_sample_hands(m_members, stat_id.toStdString(), filters);
    if (sample.hand_ids.empty()) {
      set_status(
          QString::fromUtf8("Nessuna hand trovata per %1 \u2014 controlla sample_conditions.")
              .arg(stat_id));
      return;
    }
    // Counted before the sample is moved into the new window, because the status below still needs
    // the number.
    const auto count = sample.hand_ids.size();
    m_sample_window =
        open_sample_hands_window(this, m_members, stat_id.toStdString(), std::move(sample), true);
    const std::string name = _population_name();
    set_status(
        QString::fromUtf8("%1 hands \u2014 %2 \u2014 %3")
            .arg(count)
            .arg(stat_id, with_members(name.empty() ? QStringLiteral("Population") : q(name))));
  } catch (const std::exception& e) {
    // Errors from the collection or from opening the window end here as a status text, so the
    // report stays usable.
    std::fprintf(stderr, "[population_window] sample hands: %s\n", e.what());
    set_status(QStringLiteral("Errore: %1").arg(QString::fromUtf8(e.what())));
  }
}

}  // namespace velmarn

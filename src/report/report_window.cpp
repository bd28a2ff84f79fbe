/*
 * Reports the statistics of whatever player or alias text stands in an editable combo. The
 * constructor fills that combo before the first street switch, so the first load already has a
 * selection. Loading the list also sets or clears m_players_error, which later tells an unreadable
 * list from a choice that was simply left empty. The text is kept unresolved: the breakdown and
 * the sample hands turn it into real names only when they are asked for.
 */
#include "report/report_window.h"

#include <cstdio>

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>

#include "GUI/dialogs/_database_dialog_parts.h"
#include "GUI/message_boxes.h"
#include "config/logging_config.h"
#include "report/_report_players.h"
#include "report/_sample_hands.h"
#include "shared/alias_resolver.h"

namespace velmarn {
namespace {

auto& log() {
  static auto logger = get_logger("report.report_window");
  return logger;
}

QString q(const std::string& text) {
  return QString::fromStdString(text);
}

}  // namespace

ReportWindow::ReportWindow(QWidget* parent) : StreetReportBase(parent) {
  street_profile_enabled();  // latched before the first loader runs
  setWindowTitle(QString::fromUtf8("Report \u2014 Statistiche per Street"));
  selector_layout()->addWidget(new QLabel(QStringLiteral("Player:"), this));
  m_player_combo = new QComboBox(this);
  // Editable, so a name missing from the list can be typed as well; the text, not the selected
  // index, is what every reader in this class uses.
  m_player_combo->setEditable(true);
  m_player_combo->setMinimumWidth(200);
  // Pressing Enter on a typed name would otherwise add it to the list as if it were a known
  // player.
  m_player_combo->setInsertPolicy(QComboBox::NoInsert);
  selector_layout()->addWidget(m_player_combo);
  fit_minimum_width();
  set_status(QStringLiteral("SELECT un giocatore e scegli una street."));
  _load_players();
  guarded([&] { _switch_street("preflop", false); });
}

std::string ReportWindow::_player_name() const {
  return m_player_combo->currentText().trimmed().toStdString();
}

void ReportWindow::_load_players() {
  try {
    // Clearing also empties the edit line, so after a failed read no old name is left to pass for
    // a selection.
    m_player_combo->clear();
    const auto names = known_player_names();
    // The old error goes only once the names have been read; if that read throws, the catch below
    // stores the new reason instead.
    m_players_error.clear();
    for (const auto& name : names) m_player_combo->addItem(q(name));
    // Aliases are an extra after the real names. Their own try keeps a failure there from reaching
    // the outer catch, which would mark the whole player list as unreadable.
    try {
      for (const auto& alias : add_alias_options(names)) m_player_combo->addItem(q(alias));
    } catch (const std::exception&) {
      VLOG_DEBUG(log(), "[report] alias options non disponibili");
    }
    if (names.empty()) {
      VLOG_WARNING(log(), "[report] Nessun giocatore trovato (tabelle players/pnl vuote)");
      return;
    }
    if (const auto top = most_active_player()) {
      const int index = m_player_combo->findText(q(*top), Qt::MatchExactly);
      // Without an exact match the combo keeps the first entry, which it selected by itself when
      // the empty list received its first item.
      if (index >= 0) m_player_combo->setCurrentIndex(index);
    }
  } catch (const std::exception& e) {
    VLOG_WARNING(log(), "[report] Cannot load players: {}", e.what());
    m_players_error = database_error_text(e, QStringLiteral("Impossibile caricare i giocatori: "));
  }
}

bool ReportWindow::recover_selection() {
  // A list that could not be read may be readable now: the load then goes
  // on with its most active player.
  if (m_players_error.isEmpty()) return false;
  _load_players();
  // Both conditions are needed: a retry can succeed and still find no players, which leaves the
  // name empty and the load without a subject.
  return m_players_error.isEmpty() && !_player_name().empty();
}

void ReportWindow::warn_no_selection() {
  if (!m_players_error.isEmpty()) {
    // Not "choose a player": there was nobody to choose from.
    set_status(m_players_error);
    show_warning(this, QStringLiteral("Errore DB"), m_players_error);
    return;
  }
  show_warning(this, QStringLiteral("Nessun giocatore"),
               QStringLiteral("Seleziona un giocatore prima di caricare le statistiche."));
}

std::uint64_t ReportWindow::key_alias_generation() const {
  // A change of the aliases can change whom the same text stands for.
  return alias_generation();
}

// The text is handed over as it stands, including any alias prefix; nothing is resolved into
// member names here.
StreetLoaderBase* ReportWindow::make_loader(const std::string& street,
                                            const ReportFilters& filters) {
  return new StatsLoader(street, _player_name(), filters);
}

QString ReportWindow::loading_status(const QString& street_label) const {
  return QString::fromUtf8("Caricamento statistiche %1 per %2\u2026")
      .arg(street_label, q(_player_name()));
}

QString ReportWindow::finished_status(std::size_t rows, const QString& street_label) const {
  // The player the load read, whatever was typed since.
  return QString::fromUtf8("\u2713  %1 statistiche \u2014 %2 \u2014 %3")
      .arg(rows)
      .arg(street_label, q(loading_key().selection));
}

QString ReportWindow::cached_status(std::size_t results, const QString& street_label) const {
  return QString::fromUtf8("\u2713  (cache) %1 statistiche \u2014 %2 \u2014 %3")
      .arg(results)
      .arg(street_label, q(_player_name()));
}

std::optional<std::function<std::vector<std::string>()>> ReportWindow::breakdown_members() {
  const std::string player = _player_name();
  if (player.empty()) return std::nullopt;
  // Only the text is captured, and the names are looked up when the function runs. A change to an
  // alias made in between is therefore picked up, unlike in the population report, which captures
  // a finished list.
  return [player] { return resolve_report_player(player); };
}

void ReportWindow::_open_stat_hands(const QString& stat_id) {
  const std::string player = _player_name();
  if (player.empty()) return;
  set_status(QString::fromUtf8("Caricamento sample hands per %1\u2026").arg(stat_id));
  try {
    // Resolved inside the try, so a failing lookup ends as an error in the status line like a
    // failing collection.
    const auto names = resolve_report_player(player);
    const ReportFilters filters{_player_count_filter(), _stack_range_filter(), _position_filter()};
    SampleHands sample = collect_sample_hands(names, stat_id.toStdString(), filters);
    if (sample.hand_ids.empty()) {
      set_status(
          QString::fromUtf8("Nessuna hand trovata per %1 \u2014 controlla sample_conditions.")
              .arg(stat_id));
      return;
    }
    const auto count = sample.hand_ids.size();
    // The last argument is true only when the text resolved to several names, so one player and a
    // group open differently. The QPointer member turns null by itself when the opened window is
    // destroyed.
    m_sample_window = open_sample_hands_window(this, names, stat_id.toStdString(),
                                               std::move(sample), names.size() > 1);
    set_status(
        QString::fromUtf8("%1 hands \u2014 %2 \u2014 %3").arg(count).arg(stat_id, q(player)));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "[report] sample hands: %s\n", e.what());
    set_status(QStringLiteral("Errore: %1").arg(QString::fromUtf8(e.what())));
  }
}

}  // namespace velmarn

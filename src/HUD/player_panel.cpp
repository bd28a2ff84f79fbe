/*
 * Draws one player's statistics in a small frame and turns clicks, filter changes and drags on it
 * into signals. The constructor loads the layout rows, builds a header and a line of labels per
 * row, and records the labels by statistic id; update_stats later writes incoming values through
 * that record, with colours and decimals from the lookup tables. Mouse events on the labels arrive
 * through eventFilter, while the panel's own mouse handlers move it. An editable panel shows all
 * its rows, hides the pin, notes and filter controls, and reports a dropped statistic without
 * changing its layout.
 */
#include "HUD/player_panel.h"

#include <QComboBox>
#include <QFontMetrics>
#include <QTextDocument>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QVBoxLayout>
#include <cmath>
#include <cstdio>
#include <exception>

#include "HUD/_layout_preview_widgets.h"
#include "HUD/panel_values.h"
#include "config/hud_settings.h"
#include "config/logging_config.h"
#include "database/hud_layout_storage.h"
#include "shared/errors.h"

// The icons live in this static library: registered by hand, since nothing
// else would pull their initialiser into the program.
static void init_hud_icons() { Q_INIT_RESOURCE(hud_icons); }

namespace velmarn {

using ordered_json = nlohmann::ordered_json;

// Colour rules: strict comparisons, tested in order.
const char* _color_vpip(double v) { return v > 40 ? _CLR_RED : v > 25 ? _CLR_GREEN : _CLR_GREY; }
const char* _color_pfr(double v) { return v > 30 ? _CLR_RED : v > 18 ? _CLR_GREEN : _CLR_GREY; }
// The scale runs the other way from vpip and pfr: a high value is green and a low one red. At
// exactly 20 neither test holds, so the result is red.
const char* _color_open_raise(double v) {
  return v > 30 ? _CLR_GREEN : v > 20 ? _CLR_YELLOW : _CLR_RED;
}
// One colour whatever the value; the unused parameter makes the function fit StatColorFn, so it
// can stand in the table.
const char* _color_three_bet(double) { return _CLR_PURPLE; }
const char* _color_fold_to_3bet(double v) {
  return v > 70 ? _CLR_RED : v > 50 ? _CLR_YELLOW : _CLR_GREEN;
}
const char* _color_iso(double v) { return v > 15 ? _CLR_RED : v > 5 ? _CLR_GREEN : _CLR_GREY; }
const char* _color_call_vs_or(double v) {
  return v > 40 ? _CLR_RED : v > 25 ? _CLR_YELLOW : _CLR_GREEN;
}
const char* _color_call_vs_open_jam(double v) {
  return v > 40 ? _CLR_RED : v > 25 ? _CLR_YELLOW : _CLR_GREEN;
}
const char* _color_limp(double v) { return v > 30 ? _CLR_RED : v > 15 ? _CLR_YELLOW : _CLR_GREEN; }
const char* _color_limp_fold(double v) {
  return v > 60 ? _CLR_GREEN : v > 40 ? _CLR_YELLOW : _CLR_RED;
}
const char* _color_limp_call(double v) {
  return v > 60 ? _CLR_RED : v > 40 ? _CLR_YELLOW : _CLR_GREEN;
}
const char* _color_limp_jam(double v) {
  return v > 10 ? _CLR_RED : v > 4 ? _CLR_YELLOW : _CLR_GREEN;
}
const char* _color_limp_raise(double v) {
  return v > 15 ? _CLR_RED : v > 5 ? _CLR_GREEN : _CLR_GREY;
}
const char* _color_cbet(double v) { return v > 70 ? _CLR_GREEN : v > 50 ? _CLR_YELLOW : _CLR_RED; }
const char* _color_fold(double v) { return v > 70 ? _CLR_RED : v > 50 ? _CLR_YELLOW : _CLR_GREEN; }
const char* _color_donk(double v) { return v > 20 ? _CLR_RED : v > 10 ? _CLR_YELLOW : _CLR_GREEN; }
const char* _color_wtsd(double v) { return v > 35 ? _CLR_RED : v > 25 ? _CLR_YELLOW : _CLR_GREEN; }
const char* _color_wsd(double v) { return v > 55 ? _CLR_GREEN : v > 45 ? _CLR_YELLOW : _CLR_RED; }
// The range from 0 to 5, both ends included, stays neutral: 5 is not above 5 and 0 is not below 0.
const char* _color_win_rate(double v) {
  return v > 5 ? _CLR_GREEN : v < 0 ? _CLR_RED : _CLR_NEUTRAL;
}

// A statistic without an entry is drawn in the neutral colour. win_rate has none because
// update_stats passes its colour function directly.
const OrderedMap<std::string, StatColorFn> _STAT_COLOR_FNS = {
    {"vpip", _color_vpip},
    {"pfr", _color_pfr},
    {"open_raise", _color_open_raise},
    {"three_bet", _color_three_bet},
    {"fold_to_3bet", _color_fold_to_3bet},
    {"iso_nai", _color_iso},
    {"iso_ai", _color_iso},
    {"call_vs_or", _color_call_vs_or},
    {"call_vs_open_jam", _color_call_vs_open_jam},
    {"limp", _color_limp},
    {"limp_fold", _color_limp_fold},
    {"limp_call", _color_limp_call},
    {"limp_jam", _color_limp_jam},
    {"limp_raise_nai", _color_limp_raise},
    {"cbet_flop", _color_cbet},
    {"cbet_turn", _color_cbet},
    {"cbet_river", _color_cbet},
    {"fold_to_cbet_flop", _color_fold},
    {"fold_vs_donk_bet_flop", _color_fold},
    {"fold_vs_limp_bet", _color_fold},
    {"fold_to_cbet_turn", _color_fold},
    {"fold_vs_donk_bet_turn", _color_fold},
    {"fold_vs_double_barrel_limp_bet", _color_fold},
    {"fold_to_cbet_river", _color_fold},
    {"fold_vs_donk_bet_river", _color_fold},
    {"fold_vs_triple_barrel_limp_bet", _color_fold},
    {"donk_bet_flop", _color_donk},
    {"limp_bet", _color_donk},
    {"donk_bet_turn", _color_donk},
    {"double_barrel_limp_bet", _color_donk},
    {"donk_bet_river", _color_donk},
    {"triple_barrel_limp_bet", _color_donk},
    {"wtsd_general", _color_wtsd},
    {"wsd_general", _color_wsd},
};

// The tables here are keyed by panel keys ("AF", "fold_to_3bet") or by
// registry ids ("wtsd_general"), and layouts and templates name a statistic
// either way: an entry is found under any of its names.
template <class T>
const T* find_stat_entry(const OrderedMap<std::string, T>& table, std::string_view stat_id) {
  // The exact name is tried first, then the registry id behind a panel key, then the panel keys of
  // a registry id. For af_general in _STAT_FORMATS the first two lookups miss and the third finds
  // AF, which gives one decimal. The result points into the table and is not a copy.
  if (const T* found = table.get(std::string(stat_id))) return found;
  if (const T* found = table.get(registry_stat_id(stat_id))) return found;
  for (const std::string& key : panel_keys_of(stat_id)) {
    if (const T* found = table.get(key)) return found;
  }
  return nullptr;
}

const StatColorFn* stat_color_fn(std::string_view stat_id) {
  return find_stat_entry(_STAT_COLOR_FNS, stat_id);
}

const char* stat_color(std::string_view stat_id, double value) {
  const StatColorFn* fn = _STAT_COLOR_FNS.get(std::string(stat_id));
  return fn ? (*fn)(value) : _CLR_NEUTRAL;
}

const OrderedMap<std::string, int> _STAT_FORMATS = {{"AF", 1}};

int stat_decimals(std::string_view stat_id) {
  const int* decimals = find_stat_entry(_STAT_FORMATS, stat_id);
  return decimals ? *decimals : 0;
}

// printf rounds the exact binary value, ties to even (28.5 gives 28).
QString format_decimals(double value, int decimals, bool sign) {
  // With sign set, zero and positive values get a plus: 0 with one decimal gives +0.0. A result
  // longer than the buffer is cut at 63 characters.
  char buf[64];
  std::snprintf(buf, sizeof buf, sign ? "%+.*f" : "%.*f", decimals, value);
  return QString::fromLatin1(buf);
}

QString format_stat_value(std::string_view stat_id, double value) {
  return format_decimals(value, _STAT_FORMATS.value(std::string(stat_id), 0));
}

QString format_win_rate(double value) { return format_decimals(value, 1, true); }

const OrderedMap<std::string, double> _SAMPLE_VALUES = {
    {"vpip", 28},
    {"pfr", 22},
    {"open_raise", 38},
    {"three_bet", 9},
    {"fold_to_3bet", 58},
    {"AF", 2.4},
    {"iso_nai", 8},
    {"iso_ai", 1.2},
    {"call_vs_or", 12},
    {"call_vs_open_jam", 6},
    {"limp", 22},
    {"limp_fold", 38},
    {"limp_call", 40},
    {"limp_jam", 2},
    {"limp_raise_nai", 6},
    {"cbet_flop", 58},
    {"fold_to_cbet_flop", 48},
    {"donk_bet_flop", 12},
    {"fold_vs_donk_bet_flop", 45},
    {"limp_bet", 55},
    {"fold_vs_limp_bet", 40},
    {"cbet_turn", 52},
    {"fold_to_cbet_turn", 44},
    {"donk_bet_turn", 9},
    {"fold_vs_donk_bet_turn", 42},
    {"double_barrel_limp_bet", 48},
    {"fold_vs_double_barrel_limp_bet", 38},
    {"cbet_river", 50},
    {"fold_to_cbet_river", 40},
    {"donk_bet_river", 7},
    {"fold_vs_donk_bet_river", 40},
    {"triple_barrel_limp_bet", 45},
    {"fold_vs_triple_barrel_limp_bet", 35},
    {"wtsd_general", 28},
    {"wsd_general", 52},
};

// A statistic without an entry gets 25, so a sample panel has a number at each of its statistics.
double sample_value(std::string_view stat_id) {
  return _SAMPLE_VALUES.value(std::string(stat_id), 25.0);
}

double stat_sample_value(std::string_view stat_id) {
  const double* value = find_stat_entry(_SAMPLE_VALUES, stat_id);
  return value ? *value : 25.0;
}

// The order here is the order of the combo box entries, and build_header selects index 0, so
// Overall has to stay first. The number is what filter_changed carries: 3w sends 3, Overall sends
// 0.
const OrderedMap<std::string, int> _FILTER_MAP = {{"Overall", 0}, {"HU", 2}, {"3w", 3},
                                                  {"4w", 4},      {"5w", 5}, {"6w", 6}};

std::string_view _street_visibility(Street street) {
  switch (street) {
    case Street::FLOP:
      return "flop";
    case Street::TURN:
      return "turn";
    case Street::RIVER:
      return "river";
    // PREFLOP has no case of its own and comes through here, as does any other value of the enum.
    default:
      return "preflop";
  }
}

// Used by eventFilter on a press only; a statistic without an entry is announced under its own id.
const OrderedMap<std::string, std::string> PANEL_CLICK_CODES = {
    {"vpip", "VPIP"}, {"pfr", "PFR"},       {"three_bet", "3B"},  {"cbet_flop", "CB"},
    {"limp", "Limp"}, {"open_raise", "OR"}, {"fold_to_3bet", "F3B"}, {"cbet_turn", "CB-T"},
    {"cbet_river", "CB-R"}};

namespace {

auto& log() {
  static auto logger = get_logger("HUD.player_panel");
  return logger;
}

// Label aliases: values sent under the first key reach the label of the second.
constexpr std::pair<const char*, const char*> LABEL_ALIASES[] = {
    {"cbet", "cbet_flop"},
    {"fold_to_cbet", "fold_to_cbet_flop"},
    {"wtsd", "wtsd_general"},
    {"wsd", "wsd_general"}};

// Holds the same aliases as LABEL_ALIASES. They have no entry in _STAT_COLOR_FNS, and update_stats
// reaches them through this table, so a new alias has to be added to both.
constexpr std::pair<const char*, StatColorFn> ALIAS_COLORS[] = {
    {"cbet", _color_cbet}, {"fold_to_cbet", _color_fold}, {"wtsd", _color_wtsd},
    {"wsd", _color_wsd}};

const QString PIN_OFF = QString::fromUtf8("📌");
const QString PIN_ON = QString::fromUtf8("📍");
const QString NOTES_SYMBOL = QString::fromUtf8("📝");
const QString EN_DASH = QString::fromUtf8("–");

const QString HANDS_STYLE = "color: #E0E0E0; font-size: 10px;";
const QString HANDS_TIP = "Numero di mani nel campione (filtrato per table size)";
const QString NOT_CURRENT_SIGN = QString::fromUtf8("⚠");
const QString NOT_CURRENT_STYLE = "color: #FFB74D; font-size: 10px;";
const QString NOT_CURRENT_TIP = QString::fromUtf8(
    "Valori non aggiornati: gli ultimi letti (il database non risponde o le statistiche "
    "del giocatore sono in aggiornamento)");
// Longer names are cut with an ellipsis (the whole name is in the tooltip),
// so the panel keeps its count, pin, notes and filter in reach.
constexpr int NAME_MAX_WIDTH = 150;

// Called from the constructor's initialiser list: a settings error is caught here because it would
// otherwise keep the panel from being created.
int settings_font_size() {
  try {
    return get_hud_settings()->hud_font_size;
  } catch (const std::exception& e) {
    VLOG_WARNING(log(), "HUD settings unreadable, font size 11: {}", e.what());
    return 11;
  }
}

// Only a ValueError leads to the built-in rows; an exception of another type goes on to whoever is
// creating the panel.
std::vector<LayoutRow> parse_or_default(const ordered_json& rows) {
  try {
    return parse_rows(rows);
  } catch (const ValueError&) {
    return parse_rows(get_default_rows());
  }
}

}  // namespace

PlayerPanel::PlayerPanel(const QString& player_name, QWidget* parent,
                         std::optional<int> font_size_override, bool editable,
                         std::optional<ordered_json> layout_override,
                         Qt::WindowFlags window_flags)
    : QFrame(parent, window_flags),
      m_player_name(player_name),
      m_editable(editable),
      m_font_size(font_size_override ? *font_size_override : settings_font_size()) {
  // Runs once, for the first panel, and before build(), whose combo box style takes its arrow from
  // these resources. The helper stands outside the namespace because Q_INIT_RESOURCE does not work
  // inside one.
  static const bool icons = (init_hud_icons(), true);
  (void)icons;
  setObjectName("PlayerPanel");
  // The style sheet's background and border are drawn only for widgets that
  // ask for a styled background; without it the panel's text would stand on
  // whatever lies beneath.
  setAttribute(Qt::WA_StyledBackground);
  load_layout(layout_override);
  build();
}

// An override counts only in an editable panel; elsewhere it is ignored and the active layout is
// used. The built-in rows take over when there is no active layout, when fetching it throws, when
// its rows are not an array or are empty, and, through parse_or_default, when they are refused as
// invalid.
void PlayerPanel::load_layout(const std::optional<ordered_json>& layout_override) {
  if (m_editable && layout_override) {
    m_layout_rows = parse_or_default(*layout_override);
    return;
  }
  ordered_json rows = ordered_json::array();
  try {
    if (auto active = get_active_layout()) rows = active->rows;
  } catch (const std::exception& e) {
    VLOG_DEBUG(log(), "Active layout unavailable, built-in rows: {}", e.what());
  }
  if (!rows.is_array() || rows.empty()) rows = get_default_rows();
  m_layout_rows = parse_or_default(rows);
}

// Runs again when the border colour changes. The background and border are tied to the object name
// set in the constructor, because QLabel is itself a QFrame and a plain QFrame rule would match
// the labels too.
void PlayerPanel::apply_frame_style() {
  setStyleSheet(QString("QFrame#PlayerPanel { background-color: rgba(10, 10, 10, 230);"
                        " border: 1px solid %1; border-radius: 4px; }"
                        " QLabel { color: #AAAAAA; font-family: \"Segoe UI\", Arial, sans-serif;"
                        " font-size: %2px; margin: 0px; padding: 0px; border: none;"
                        " background: transparent; }")
                    .arg(m_border_color)
                    .arg(m_font_size));
}

// The order matters: register_aliases needs the win-rate label made by build_header and the
// statistic labels recorded by build_rows, and the rows must exist before they can be shown or
// hidden by street.
void PlayerPanel::build() {
  apply_frame_style();
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(5, 3, 5, 3);
  layout->setSpacing(2);
  build_header(layout);
  build_rows(layout);
  register_aliases();
  if (m_editable) {
    for (auto& [row, _] : m_row_widgets) row->show();
    fit();
  } else {
    set_street(Street::PREFLOP);
  }
}

void PlayerPanel::build_header(QVBoxLayout* layout) {
  auto* header = new QHBoxLayout;
  header->setContentsMargins(0, 0, 0, 0);
  header->setSpacing(4);

  // A name is whatever the site allows: never read as markup.
  m_name_label = new QLabel(this);
  m_name_label->setTextFormat(Qt::PlainText);
  m_name_label->setStyleSheet(
      QString("color: #E0E0E0; font-weight: bold; font-size: %1px;").arg(m_font_size));
  // The style sheet's font may not be on the label yet, so the width is measured with a copy set
  // by hand to the same weight and pixel size.
  QFont bold = m_name_label->font();
  bold.setBold(true);
  bold.setPixelSize(m_font_size);
  m_name_label->setText(
      QFontMetrics(bold).elidedText(m_player_name, Qt::ElideRight, NAME_MAX_WIDTH));
  // Only a shortened name needs the tooltip. Qt guesses whether a tooltip is rich text, so the
  // name is escaped first; set raw, a name with tags could be shown as markup.
  if (m_name_label->text() != m_player_name) {
    m_name_label->setToolTip(Qt::convertFromPlainText(m_player_name));
  }
  header->addWidget(m_name_label);
  header->addStretch();

  m_hands_label = new QLabel(m_hands_text, this);
  m_hands_label->setStyleSheet(HANDS_STYLE);
  m_hands_label->setToolTip(HANDS_TIP);
  header->addWidget(m_hands_label);

  m_stake_label = new QLabel(this);
  m_stake_label->setStyleSheet("font-size: 10px;");
  m_stake_label->setToolTip("Stake medio (NLxx)");
  // This label and the win rate stay hidden until update_stats brings a value for them.
  m_stake_label->hide();
  header->addWidget(m_stake_label);

  m_win_rate_label = new QLabel(this);
  m_win_rate_label->setStyleSheet("font-size: 10px;");
  m_win_rate_label->setToolTip("Win rate (bb/100)");
  m_win_rate_label->hide();
  header->addWidget(m_win_rate_label);

  m_pin_label = new QLabel(this);
  m_pin_label->setCursor(Qt::PointingHandCursor);
  // QLabel has no signal for a plain click, so eventFilter catches the mouse events of this label,
  // of the notes label and of the statistics.
  m_pin_label->installEventFilter(this);
  show_pin_state();
  header->addWidget(m_pin_label);

  m_notes_label = new QLabel(NOTES_SYMBOL, this);
  m_notes_label->setStyleSheet("color: #AAAAAA; font-size: 11px;");
  m_notes_label->setToolTip(QString::fromUtf8("Note del player — apre l'editor di note"));
  m_notes_label->setCursor(Qt::PointingHandCursor);
  m_notes_label->installEventFilter(this);
  header->addWidget(m_notes_label);

  m_filter_combo = new QComboBox(this);
  for (const auto& [text, _] : _FILTER_MAP) m_filter_combo->addItem(QString::fromStdString(text));
  m_filter_combo->setCurrentIndex(0);
  m_filter_combo->setMinimumWidth(75);
  m_filter_combo->setMaximumHeight(16);
  m_filter_combo->setStyleSheet(
      "QComboBox { color: white; font-size: 10px; background-color: rgba(50, 50, 50, 200);"
      " border: 1px solid #555; border-radius: 3px; padding: 0px 4px; }"
      " QComboBox::drop-down { border: none; width: 12px; }"
      " QComboBox::down-arrow { image: url(:/hud/combo_down_arrow.png); width: 8px;"
      " height: 5px; }"
      " QComboBox QAbstractItemView { color: white; background-color: rgba(40, 40, 40, 240);"
      " selection-background-color: rgba(70, 70, 70, 240); }");
  // Connected only after the entries are in and the first one is selected, so building the panel
  // emits no filter_changed.
  connect(m_filter_combo, &QComboBox::currentIndexChanged, this,
          &PlayerPanel::on_filter_index_changed);
  header->addWidget(m_filter_combo);

  // The controls are hidden, not left out, so the methods that use these pointers need no null
  // test.
  if (m_editable) {
    m_filter_combo->hide();
    m_pin_label->hide();
    m_notes_label->hide();
  }
  layout->addLayout(header);
}

void PlayerPanel::build_rows(QVBoxLayout* layout) {
  for (std::size_t ri = 0; ri < m_layout_rows.size(); ++ri) {
    const LayoutRow& row = m_layout_rows[ri];
    QWidget* row_widget = nullptr;
    if (m_editable) {
      // The handler passes the row widget itself, and on_row_dropped works out its index from the
      // pointer.
      auto* drop_row = new DropRowWidget(static_cast<int>(ri), this);
      connect(drop_row, &DropRowWidget::stat_dropped, this,
              [this, drop_row](int source_row, int source_stat) {
                on_row_dropped(drop_row, source_row, source_stat);
              });
      row_widget = drop_row;
    } else {
      row_widget = new QWidget(this);
    }
    auto* line = new QHBoxLayout(row_widget);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(1);
    for (std::size_t si = 0; si < row.stats.size(); ++si) {
      const StatEntry& stat = row.stats[si];
      if (si > 0) {
        auto* sep = new QLabel("/", row_widget);
        sep->setStyleSheet("color: #555;");
        line->addWidget(sep);
      }
      const QString text = QString::fromStdString(stat.label);
      // The colon is needed later: update_label keeps the text before it as the prefix and
      // replaces the rest.
      const QString shown = text + ":" + EN_DASH;
      QLabel* label = m_editable ? new DraggableStatLabel(shown, static_cast<int>(ri),
                                                          static_cast<int>(si), row_widget)
                                 : new QLabel(shown, row_widget);
      label->setStyleSheet(_CLR_GREY);
      label->setCursor(Qt::PointingHandCursor);
      label->setToolTip(QString("Click for %1 (%2) details")
                            .arg(text, QString::fromStdString(stat.stat_id)));
      label->setMinimumHeight(m_font_size + 2);
      label->installEventFilter(this);
      // eventFilter uses this record to tell the statistic labels from other watched objects and
      // to learn their ids.
      m_label_info.insert(label, LabelInfo{stat.stat_id});
      m_stat_labels.insert_or_assign(stat.stat_id, label);
      line->addWidget(label);
      // A statistic with a single popup gets no entry, so get_popup_config returns nothing for it.
      // The popup kind is written first, which means that a popup key inside popup_config replaces
      // it.
      if (stat.popup != "single") {
        ordered_json config = ordered_json::object();
        config["popup"] = stat.popup;
        for (const auto& [key, value] : stat.popup_config.items()) config[key] = value;
        m_row_popup_configs.insert_or_assign(stat.stat_id, std::move(config));
      }
    }
    line->addStretch();
    layout->addWidget(row_widget);
    // One entry per layout row, in the same order, so an index into m_row_widgets is also an index
    // into m_layout_rows; on_row_dropped depends on this.
    m_row_widgets.emplace_back(row_widget, row.visibility);
  }
}

void PlayerPanel::register_aliases() {
  m_stat_labels.insert_or_assign("win_rate", m_win_rate_label);
  // An alias whose statistic is not in the layout gets no label: its values
  // would otherwise land on the header's win-rate label and show there.
  for (const auto& [alias, stat_id] : LABEL_ALIASES) {
    if (QLabel* const* label = m_stat_labels.get(std::string(stat_id))) {
      // Copied out first, because label points into the same map that the next statement inserts
      // into.
      QLabel* target = *label;
      m_stat_labels.insert_or_assign(alias, target);
    }
  }
}

QLabel* PlayerPanel::stat_label(const std::string& key) const {
  QLabel* const* label = m_stat_labels.get(key);
  return label ? *label : nullptr;
}

void PlayerPanel::show_pin_state() {
  m_pin_label->setText(m_pinned ? PIN_ON : PIN_OFF);
  m_pin_label->setStyleSheet(m_pinned ? "color: #FFD700; font-size: 11px;"
                                      : "color: #888; font-size: 11px;");
  m_pin_label->setToolTip(m_pinned
                              ? QString::fromUtf8("Pinned — HUD fisso (click per sbloccare)")
                              : QString("Fissa questo HUD (per table size)"));
}

// Changes only the flag and the label. pin_toggled is emitted by the click in eventFilter, so
// setting the state from code announces nothing.
void PlayerPanel::set_pinned(bool pinned) {
  m_pinned = pinned;
  show_pin_state();
}

// A locked panel refuses to start a drag in mousePressEvent; the border shows the state, grey when
// locked and gold when not.
void PlayerPanel::set_locked(bool locked) {
  m_locked = locked;
  m_border_color = locked ? "#888" : "#FFD700";
  apply_frame_style();
}

std::optional<ordered_json> PlayerPanel::get_popup_config(const std::string& stat_id) const {
  const ordered_json* config = m_row_popup_configs.get(stat_id);
  if (!config) return std::nullopt;
  return *config;
}

void PlayerPanel::fit() {
  // Style sheets take effect at polish time, and a row's layout would take in
  // its labels' new texts only at its next layout request: sized before that,
  // the panel keeps the old widths and cuts the values.
  ensurePolished();
  for (auto& [row, _] : m_row_widgets) {
    if (QLayout* line = row->layout()) line->activate();
  }
  if (QLayout* box = layout()) {
    // The rows may have changed size just above, so the outer layout drops its cached size hint
    // before adjustSize asks for it.
    box->invalidate();
    box->activate();
  }
  adjustSize();
}

// A row marked "always" shows on all streets; any other row needs the exact street word. Hidden
// rows take no space, so the panel is fitted again afterwards.
void PlayerPanel::set_street(Street street) {
  const std::string_view target = _street_visibility(street);
  for (auto& [row, visibility] : m_row_widgets) {
    row->setVisible(visibility == "always" || visibility == target);
  }
  fit();
}

// A key absent from values leaves its label as it was; a key present without a number shows the
// dash. With the label at "VPIP:–" and the value 28.4, the prefix is "VPIP" and the new text
// "VPIP: 28". The win-rate label starts out empty, has no colon and so gets the bare number, such
// as "+3.2".
void PlayerPanel::update_label(const std::string& key, const PanelStats& values,
                               StatColorFn color, bool win_rate) {
  const std::optional<double>* value = values.get(key);
  if (!value) return;
  QLabel* label = stat_label(key);
  if (!label) return;
  const QString text = label->text();
  const qsizetype colon = text.indexOf(':');
  const QString prefix = colon < 0 ? QString() : text.left(colon);
  if (!*value) {
    // No value in the data just applied: the dash, never an older number.
    label->setText(prefix.isEmpty() ? EN_DASH : prefix + ":" + EN_DASH);
    label->setStyleSheet(_CLR_GREY);
    return;
  }
  const QString formatted = win_rate ? format_win_rate(**value) : format_stat_value(key, **value);
  label->setText(prefix.isEmpty() ? formatted : prefix + ": " + formatted);
  label->setStyleSheet(color ? color(**value) : _CLR_NEUTRAL);
}

void PlayerPanel::update_stats(const PanelStats& values) {
  const bool not_current = values.contains(std::string(PANEL_NOT_CURRENT_KEY));
  // Only the mark: nothing could be read, what the panel shows stays.
  if (not_current && values.size() == 1) {
    show_current(false);
    return;
  }
  // Values are merged over the earlier ones, so a key not sent this time keeps its last entry in
  // m_stats. The mark is left out because it describes this delivery and is no statistic.
  for (const auto& [key, value] : values) {
    if (key != PANEL_NOT_CURRENT_KEY) m_stats.insert_or_assign(key, value);
  }

  if (const auto* total = values.get(PANEL_TOTAL_HANDS)) {
    // A count sent without a value becomes "0h"; a fraction is dropped, so 12.9 gives "12h".
    const long long hands = *total ? static_cast<long long>(std::trunc(**total)) : 0;
    m_hands_text = QString::number(hands) + "h";
  }
  if (const auto* stake = values.get("avg_stake")) {
    if (*stake) {
      // The stake is turned into hundredths and rounded: 0.5 gives "NL50" and 0.25 gives "NL25".
      m_stake_label->setText("NL" + QString::number(static_cast<long long>(
                                        std::nearbyint(**stake * 100.0))));
      m_stake_label->show();
    } else {
      m_stake_label->hide();
    }
  }
  // Only the visibility is settled here; the text comes from update_label below. When the key is
  // absent, both stay as they are.
  if (const auto* rate = values.get("win_rate")) m_win_rate_label->setVisible(rate->has_value());

  for (const LayoutRow& row : m_layout_rows) {
    for (const StatEntry& stat : row.stats) {
      const StatColorFn* fn = _STAT_COLOR_FNS.get(stat.stat_id);
      update_label(stat.stat_id, values, fn ? *fn : nullptr);
    }
  }
  // Runs after the layout's own ids, so when cbet and cbet_flop are both sent, their shared label
  // ends up showing cbet.
  for (const auto& [alias, fn] : ALIAS_COLORS) update_label(alias, values, fn);
  update_label("win_rate", values, _color_win_rate, true);
  // Comes after the count has been updated, since show_current copies m_hands_text into the label.
  // fit is last because it measures the new texts.
  show_current(!not_current);
  fit();
}

void PlayerPanel::show_current(bool current) {
  m_not_current = !current;
  if (current) {
    m_hands_label->setText(m_hands_text);
    m_hands_label->setStyleSheet(HANDS_STYLE);
    m_hands_label->setToolTip(HANDS_TIP);
  } else {
    // The sign goes into the label only, never into m_hands_text, so repeated calls do not pile up
    // signs and the plain count can come back.
    m_hands_label->setText(NOT_CURRENT_SIGN + " " + m_hands_text);
    m_hands_label->setStyleSheet(NOT_CURRENT_STYLE);
    m_hands_label->setToolTip(NOT_CURRENT_TIP);
  }
}

// Goes through update_stats, so a preview gets the same formats and colours as real values; its
// header reads "1234h" and "NL50".
void PlayerPanel::set_sample_stats() {
  PanelStats sample;
  sample.insert_or_assign(PANEL_TOTAL_HANDS, 1234.0);
  sample.insert_or_assign("avg_stake", 0.5);
  for (const LayoutRow& row : m_layout_rows) {
    for (const StatEntry& stat : row.stats) {
      sample.insert_or_assign(stat.stat_id, sample_value(stat.stat_id));
    }
  }
  update_stats(sample);
}

// A null or unknown entry leaves the filter alone. Choosing a different entry runs
// on_filter_index_changed and so emits filter_changed; choosing the current one emits nothing, as
// the combo box signals only a real change of index.
void PlayerPanel::set_time_filter(const QString& entry) {
  if (entry.isNull()) return;
  const int index = m_filter_combo->findText(entry, Qt::MatchExactly | Qt::MatchCaseSensitive);
  if (index < 0) return;
  m_filter_combo->setCurrentIndex(index);
}

void PlayerPanel::on_filter_index_changed(int index) {
  // The count is found by the entry's text, so "5w" gives 5; a text that is not in the table gives
  // 0, the same as Overall.
  m_current_player_count = _FILTER_MAP.value(m_filter_combo->itemText(index).toStdString(), 0);
  emit filter_changed(m_player_name, m_current_player_count);
}

// The source indices arrive with the drop, so they are checked against the current layout before
// they are passed on. The rows stay untouched here; the method only emits stat_relocated.
void PlayerPanel::on_row_dropped(QObject* row, int source_row, int source_stat) {
  if (source_row < 0) return;
  int dest = -1;
  for (std::size_t i = 0; i < m_row_widgets.size(); ++i) {
    if (m_row_widgets[i].first == row) dest = static_cast<int>(i);
  }
  const int rows = static_cast<int>(m_layout_rows.size());
  if (dest < 0 || source_row >= rows || dest >= rows) return;
  if (source_stat < 0 ||
      source_stat >= static_cast<int>(m_layout_rows[static_cast<std::size_t>(source_row)]
                                          .stats.size())) {
    return;
  }
  emit stat_relocated(source_row, source_stat, dest, -1);
}

bool PlayerPanel::eventFilter(QObject* watched, QEvent* event) {
  const auto type = event->type();
  const bool press = type == QEvent::MouseButtonPress;
  const bool release = type == QEvent::MouseButtonRelease;
  // Qt delivers the second press of a quick pair as a double click, so it is handled like a press;
  // otherwise the second of two fast clicks on the pin would not toggle it.
  const bool double_click = type == QEvent::MouseButtonDblClick;
  if (!press && !release && !double_click) return QFrame::eventFilter(watched, event);

  if (watched == m_pin_label) {
    if (press || double_click) {
      set_pinned(!m_pinned);
      emit pin_toggled(m_player_name, m_pinned);
    }
    // Consuming the event, release included, keeps it from reaching the panel's own handlers,
    // where a left press would start a drag.
    return true;
  }
  if (watched == m_notes_label) {
    if (press || double_click) {
      m_notes_saw_press = true;
      emit stat_clicked(m_player_name, "NOTES");
      emit stat_activated(m_player_name, "NOTES");
    } else if (!m_editable && !std::exchange(m_notes_saw_press, false)) {
      // As for the statistics: a press swallowed to close a popup still
      // opens the editor on its release.
      emit stat_activated(m_player_name, "NOTES");
    }
    return true;
  }
  auto info = m_label_info.find(watched);
  if (info == m_label_info.end()) return QFrame::eventFilter(watched, event);
  const QString stat_id = QString::fromStdString(info->stat_id);

  if (m_editable) {
    // The draggable label handles press and move itself; only its release
    // selects the statistic.
    if (release) {
      emit stat_clicked(m_player_name, stat_id);
      emit stat_activated(m_player_name, stat_id);
    }
    return false;
  }
  // A full click on vpip emits stat_clicked and stat_activated with "VPIP" on the press, then
  // stat_clicked with "vpip" on the release. A listener to stat_activated thus hears one call per
  // click, while stat_clicked comes for both halves.
  if (press || double_click) {
    const std::string* code = PANEL_CLICK_CODES.get(info->stat_id);
    const QString text = code ? QString::fromStdString(*code) : stat_id;
    info->saw_press = true;
    emit stat_clicked(m_player_name, text);
    emit stat_activated(m_player_name, text);
  } else {
    // A release whose press this label never saw is a click of its own.
    const bool own_press = std::exchange(info->saw_press, false);
    emit stat_clicked(m_player_name, stat_id);
    if (!own_press) emit stat_activated(m_player_name, stat_id);
  }
  return true;
}

void PlayerPanel::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && !m_locked) {
    // The grip point relative to the panel's corner. Pressed at (500, 300) with the panel at (480,
    // 290), it is (20, 10); moving the mouse to (530, 310) then puts the panel at (510, 300).
    m_drag_offset = event->globalPosition().toPoint() - pos();
  }
  event->accept();
}

void PlayerPanel::mouseMoveEvent(QMouseEvent* event) {
  // m_drag_offset is set only by a left press on the unlocked panel, so having a value also means
  // that a drag is under way.
  if ((event->buttons() & Qt::LeftButton) && m_drag_offset) {
    move(event->globalPosition().toPoint() - *m_drag_offset);
  }
  event->accept();
}

void PlayerPanel::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && m_drag_offset) {
    // The position is reported once, at the release and not at each step, even if the panel has
    // not moved. When the panel was locked during the drag, the drag ends without a report.
    m_drag_offset.reset();
    if (!m_locked) emit panel_moved(m_player_name, x(), y());
  }
  event->accept();
}

}  // namespace velmarn

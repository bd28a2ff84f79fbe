/*
 * Builds a popup from a stored tile template and fills it with one player's statistics.
 * Construction runs in a fixed order: the template decides which cells exist, the form creates
 * them and indexes them by statistic id, and only then are values read into them. A filter change
 * repeats just the reading step, with the new player count. A template or a read that fails is
 * logged and leaves an empty popup or dashes. Ids are translated to registry ids for the query and
 * back again for display.
 */
#include "HUD/tile_popup.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>
#include <cmath>
#include <exception>
#include <stdexcept>

#include "HUD/panel_values.h"
#include "config/logging_config.h"
#include "database/popup_template_storage.h"
#include "stats_builder/stats_registry.h"

namespace velmarn {

namespace {

auto& log() {
  static auto logger = get_logger("HUD.tile_popup");
  return logger;
}

const QString NO_TILE_VALUE = QString::fromUtf8("–");

// The # selectors match the object names set in build_form(); the two must change together.
const char* const POPUP_STYLE =
    "QDialog { background-color: #2C2C2C; border: 1px solid #666; border-radius: 4px; }"
    "QLabel { color: #DDD; font-family: 'Segoe UI', Arial, sans-serif; }"
    "QLabel#tile_title { color: white; font-weight: bold; font-size: 12px; }"
    "QLabel#tile_notice { color: #FFB347; font-size: 11px; }"
    "QComboBox { background-color: #333; color: #DDD; border: 1px solid #555;"
    " border-radius: 2px; font-size: 10px; min-width: 60px; max-height: 18px; }"
    "QComboBox QAbstractItemView { background-color: #333; color: #DDD;"
    " selection-background-color: #555; }";

QString value_style(const QString& color_qss) {
  return "font-size: 18px; font-weight: bold; border: none; " + color_qss;
}

// A NaN or infinite value becomes "no value", so the tile shows the dash while its sample can
// still appear.
std::optional<double> number_of(const StatResult& entry) {
  if (!std::isfinite(entry.value)) return std::nullopt;
  return entry.value;
}

}  // namespace

// The value label has no rule here because its colour differs from tile to tile; set_value() gives
// it a style sheet of its own.
const char* const TILE_CELL_STYLE =
    "QFrame#tile_cell { background-color: #222; border: 1px solid #444; border-radius: 3px; }"
    "QLabel#tile_label { color: #AAAAAA; font-size: 10px; border: none; }"
    "QLabel#tile_sample { color: #888; font-size: 9px; border: none; }";

// --- TileCellWidget ------------------------------------------------------------

TileCellWidget::TileCellWidget(const QString& stat_id, QWidget* parent)
    : QFrame(parent), m_stat_id(stat_id) {
  // TILE_CELL_STYLE finds the frame and its labels by these object names; a name that differs
  // leaves that part unstyled.
  setObjectName("tile_cell");
  setMinimumSize(70, 48);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(4, 3, 4, 3);
  layout->setSpacing(0);
  m_label = new QLabel(QString::fromStdString(get_label(stat_id.toStdString())), this);
  m_label->setObjectName("tile_label");
  m_label->setAlignment(Qt::AlignCenter);
  m_value = new QLabel(NO_TILE_VALUE, this);
  m_value->setObjectName("tile_value");
  m_value->setAlignment(Qt::AlignCenter);
  m_value->setStyleSheet(value_style(_CLR_GREY));
  m_sample = new QLabel(this);
  m_sample->setObjectName("tile_sample");
  m_sample->setAlignment(Qt::AlignRight | Qt::AlignBottom);
  layout->addWidget(m_label);
  layout->addWidget(m_value);
  layout->addWidget(m_sample);
}

void TileCellWidget::set_value(std::optional<double> value, int decimals, const QString& color_qss,
                               std::optional<std::int64_t> sample, bool enough) {
  // Both branches set text and style, so nothing stays behind from an earlier filter choice.
  if (!value) {
    m_value->setText(NO_TILE_VALUE);
    m_value->setStyleSheet(value_style(_CLR_GREY));
  } else {
    m_value->setText(format_decimals(*value, decimals));
    m_value->setStyleSheet(value_style(enough ? color_qss : QString(_CLR_GREY)));
  }
  // Independent of the value: a sample of 12 that is not enough reads "n=12 (low)" even under a
  // dash.
  if (sample && *sample > 0) {
    m_sample->setText(QStringLiteral("n=%1%2").arg(*sample).arg(enough ? "" : " (low)"));
  } else {
    m_sample->clear();
  }
}

OrderedMap<std::string, StatColorFn> _build_color_fn_map() {
  OrderedMap<std::string, StatColorFn> out;
  for (const auto& [stat_id, fn] : _STAT_COLOR_FNS) out.insert_or_assign(stat_id, fn);
  return out;
}

// --- TilePopup -----------------------------------------------------------------

TilePopup::TilePopup(const QString& player_name, const QString& template_name, QWidget* parent)
    : HudPopupBase(player_name, parent),
      m_template_name(template_name) {
  load_template();
  build_form();
  load_values();
}

void TilePopup::load_template() {
  // An empty template under the requested name goes in first. Both the missing and the invalid
  // case keep it, and build_form() then shows the notice instead of the grid.
  m_template = PopupTemplate{m_template_name.toStdString(), 4, {}, false};
  const std::string name = m_template_name.toStdString();
  const auto stored = get_template(name);
  if (!stored) {
    VLOG_WARNING(log(), "Template popup '{}' non trovato; TilePopup vuoto.", name);
    return;
  }
  // The stored fields are put back into JSON so that parse_popup_template() checks them; if it
  // throws, the assignment never happens and the empty template stays.
  try {
    nlohmann::ordered_json tmpl = nlohmann::ordered_json::object();
    tmpl["template_name"] = stored->template_name;
    tmpl["columns"] = stored->columns;
    tmpl["tiles"] = stored->tiles;
    m_template = parse_popup_template(tmpl);
  } catch (const std::exception& e) {
    VLOG_WARNING(log(), "Template popup '{}' non valido ({}); TilePopup vuoto.", name, e.what());
  }
}

void TilePopup::build_form() {
  setStyleSheet(QString::fromUtf8(POPUP_STYLE) + QString::fromUtf8(TILE_CELL_STYLE));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(6, 6, 6, 6);
  layout->setSpacing(4);

  auto* header = new QHBoxLayout();
  m_title = new QLabel(m_template_name + QString::fromUtf8("  —  ") + m_player_name, this);
  m_title->setTextFormat(Qt::PlainText);  // a name is never markup
  m_title->setObjectName("tile_title");
  header->addWidget(m_title);
  header->addSpacing(12);  // the popup is as narrow as its contents
  header->addStretch();
  header->addWidget(new QLabel(QString::fromUtf8("N° player:"), this));
  m_filter = new QComboBox(this);
  for (const char* option : _PLAYER_COUNT_OPTIONS) m_filter->addItem(option);
  header->addWidget(m_filter);
  layout->addLayout(header);

  m_notice = new QLabel(QStringLiteral("Nessuna statistica in questo template."), this);
  m_notice->setObjectName("tile_notice");
  layout->addWidget(m_notice);

  // The grid has a host widget of its own so that one setVisible() call hides or shows all the
  // cells.
  auto* grid_host = new QWidget(this);
  m_grid = new QGridLayout(grid_host);
  m_grid->setContentsMargins(0, 0, 0, 0);
  m_grid->setSpacing(3);
  for (const TileEntry& tile : m_template.tiles) {
    auto* cell = new TileCellWidget(QString::fromStdString(tile.stat_id), grid_host);
    m_grid->addWidget(cell, static_cast<int>(tile.row), static_cast<int>(tile.col));
    // A statistic placed twice in the template gets two cells under one key, and both are filled.
    // The cells belong to grid_host; the map only points at them.
    m_tiles[tile.stat_id].push_back(cell);
  }
  layout->addWidget(grid_host);

  const bool has_tiles = !m_template.tiles.empty();
  m_notice->setVisible(!has_tiles);
  grid_host->setVisible(has_tiles);
  // Connected after filling, so building reads nothing twice.
  connect(m_filter, &QComboBox::currentIndexChanged, this, &TilePopup::on_filter_changed);
  adjustSize();
}

void TilePopup::on_filter_changed(int /*index*/) {
  // An exception must not escape from a slot into Qt's event loop, and load_values() has steps
  // outside its own try block.
  try {
    bool ok = false;
    const int count = m_filter->currentText().toInt(&ok);
    // "All" does not convert to a number, so it clears the filter; "4" sets it to 4.
    m_player_count = ok ? std::optional<int>(count) : std::nullopt;
    load_values();
  } catch (const std::exception& e) {
    VLOG_ERROR(log(), "TilePopup: filtro non applicato ({})", e.what());
  }
}

void TilePopup::set_default_player_count(std::optional<int> player_count) {
  if (!player_count || *player_count < 2 || *player_count > 6) return;
  const int index = m_filter->findText(QString::number(*player_count));
  // The reload comes through currentIndexChanged, which Qt emits only when the index really
  // changes: asking for the count already selected reads nothing.
  if (index >= 0) m_filter->setCurrentIndex(index);
}

void TilePopup::load_values() {
  if (m_template.tiles.empty()) return;
  // Counted before the query, so a failed read counts too; a template without tiles does not.
  ++m_value_reads;
  // Templates may name values by their panel keys ("AF", "fold_to_3bet"):
  // they are read under their registry ids and shown under the template's.
  std::vector<std::string> registry_ids;
  // Two template names can lead to the same registry id, which is then requested once.
  for (const auto& [stat_id, _] : m_tiles) {
    std::string id = registry_stat_id(stat_id);
    if (std::find(registry_ids.begin(), registry_ids.end(), id) == registry_ids.end()) {
      registry_ids.push_back(std::move(id));
    }
  }
  // Declared outside the try block so that populate_data() runs after a failure too: with an empty
  // map every tile goes back to the dash rather than keeping values of the previous filter.
  StatResultMap data;
  try {
    const StatResultMap results = get_stats_for_player(m_player_name.toStdString(), registry_ids,
                                                       std::nullopt, std::nullopt, m_player_count);
    // Results come back under registry ids and are copied under the template's ids, the keys
    // populate_data() looks up. One result may serve several names.
    for (const auto& [stat_id, _] : m_tiles) {
      if (const StatResult* entry = results.get(registry_stat_id(stat_id))) {
        data.insert_or_assign(stat_id, *entry);
      }
    }
  } catch (const std::runtime_error& e) {
    VLOG_WARNING(log(), "TilePopup: caricamento dati fallito ({})", e.what());
    // Drops whatever was copied before the exception, so the popup never shows a partial set.
    data = {};
  } catch (const std::invalid_argument& e) {
    VLOG_WARNING(log(), "TilePopup: caricamento dati fallito ({})", e.what());
    data = {};
  } catch (const std::exception& e) {
    VLOG_WARNING(log(), "TilePopup: errore imprevisto caricamento dati ({})", e.what());
    data = {};
  }
  populate_data(data);
}

void TilePopup::populate_data(const StatResultMap& data) {
  for (const auto& [stat_id, cells] : m_tiles) {
    const StatResult* entry = data.get(stat_id);
    for (TileCellWidget* cell : cells) {
      if (!entry) {
        // Also wipes what the cell showed before, since this runs again after each filter change.
        cell->set_value(std::nullopt);
        continue;
      }
      const std::optional<double> value = number_of(*entry);
      // Without a positive sample size the denominator stands in: sizes 0 and 37 show "n=37". If
      // both are 0, the sample label stays blank.
      const std::int64_t sample = entry->sample_size > 0 ? entry->sample_size : entry->denominator;
      // Templates name statistics by registry id, the rules by panel key.
      const StatColorFn* rule = stat_color_fn(stat_id);
      // The rule is called only with a real value. The neutral colour is for statistics without a
      // rule; set_value() still turns the text grey when the value is missing or the sample is not
      // enough.
      const QString color = rule && value ? QString((*rule)(*value)) : QString(_CLR_NEUTRAL);
      cell->set_value(value, stat_decimals(stat_id), color, sample, entry->enough_sample);
    }
  }
  // New texts can be wider or narrower than the old ones, so the popup is fitted to them again.
  adjustSize();
}

// Returns a copy of the pointer list, empty for an id the template lacks; the widgets stay owned
// by the popup.
std::vector<TileCellWidget*> TilePopup::tiles(const std::string& stat_id) const {
  const auto* cells = m_tiles.get(stat_id);
  return cells ? *cells : std::vector<TileCellWidget*>{};
}

}  // namespace velmarn

/*
 * The common window of the street reports: filters on top, streets at the side, a list of
 * statistic rows in the middle. Clicks and filter changes lead to _switch_street, which either
 * serves the list from the cache or starts a loader thread. The loader's signals add rows, fill
 * them and finally store the results under the key the load began with. A serial number marks the
 * current loader, so late signals of a replaced one are ignored. Replaced loaders that still run
 * are kept in m_zombies until they end, and the destructor waits for them.
 */
#include "report/_street_report_base.h"

#include <algorithm>
#include <tuple>

#include <QCloseEvent>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QStatusBar>
#include <QVBoxLayout>

#include "HUD/stat_popup.h"
#include "config/logging_config.h"
#include "report/_breakdown_drilldown.h"
#include "report/_stat_row.h"
#include "stats_builder/stats_registry.h"

namespace velmarn {
namespace {

auto& log() {
  static auto logger = get_logger("report.report_window");
  return logger;
}

// The length is passed explicitly because a string_view need not end in a null character.
QString q(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Light label text only inside the window's own dark area: a message box
// parented to the window takes its style sheet too, and would show white
// text on its light background.
constexpr const char* WINDOW_STYLE = R"(
QMainWindow { background-color: #1E1E1E; }
QWidget#reportCentral, QWidget#reportList, QScrollArea { background-color: #1E1E1E; border: none; }
QWidget#reportCentral QLabel { color: #EEEEEE; }
QComboBox { background-color: #333; color: #EEEEEE; border: 1px solid #555; border-radius: 3px;
  padding: 3px 8px; }
QComboBox QAbstractItemView { background-color: #333; color: #EEEEEE;
  selection-background-color: #1565C0; }
QScrollBar:vertical { background: #1E1E1E; width: 10px; margin: 0; }
QScrollBar::handle:vertical { background: #555; border-radius: 4px; min-height: 24px; }
QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }
QStatusBar { background-color: #252525; color: #AAAAAA; font-size: 11px; }
)";

constexpr const char* LOAD_BUTTON_STYLE = R"(
QPushButton { background-color: #1565C0; color: white; font-weight: bold; border: none;
  border-radius: 4px; padding: 6px; }
QPushButton:hover { background-color: #2979FF; }
QPushButton:disabled { background-color: #444; color: #888; }
)";

QString sidebar_style(bool active) {
  return QStringLiteral(
             "QPushButton { background-color: %1; color: %2; font-size: 13px; font-weight: bold;"
             " border: none; border-radius: 0px; }"
             "QPushButton:hover { background-color: #2979FF; color: white; }")
      .arg(active ? "#1565C0" : "#333333", active ? "white" : "#EEEEEE");
}

QLabel* dim_header(const QString& text, int min_width, Qt::Alignment align, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setMinimumWidth(min_width);
  label->setAlignment(align | Qt::AlignVCenter);
  label->setStyleSheet(QStringLiteral(
      "color: #AAAAAA; font-size: 11px; font-weight: bold; background: transparent;"));
  return label;
}

}  // namespace

// Compares all parts of the key, so loads that differ in any one of them get separate cache
// entries. A changed alias generation therefore misses the older entries. An unset filter sorts
// before any set one, which keeps the order strict.
bool ReportCacheKey::operator<(const ReportCacheKey& o) const {
  return std::tie(street, selection, members, alias_generation, filters.player_count,
                  filters.stack_range, filters.position) <
         std::tie(o.street, o.selection, o.members, o.alias_generation, o.filters.player_count,
                  o.filters.stack_range, o.filters.position);
}

StreetReportBase::StreetReportBase(QWidget* parent) : QMainWindow(parent) {
  setMinimumSize(1100, 700);
  setStyleSheet(WINDOW_STYLE);
  build_ui();
}

StreetReportBase::~StreetReportBase() {
  // A loader still running outlives the window: it ends on its own, its
  // signals go nowhere, and it deletes itself. Wait briefly so that one
  // never runs on while the program itself shuts down.
  _stop_active_loader(3000);
  // Waits up to three seconds for each loader in turn, so several stuck ones add up.
  for (auto& zombie : m_zombies) {
    // The pointer turns null when a loader has already deleted itself.
    if (zombie) {
      zombie->abort();
      zombie->wait(3000);
    }
  }
}

void StreetReportBase::build_ui() {
  auto* central = new QWidget(this);
  central->setObjectName(QStringLiteral("reportCentral"));
  auto* outer = new QVBoxLayout(central);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);

  // Top bar.
  auto* top = new QFrame(central);
  top->setObjectName(QStringLiteral("reportTopBar"));
  top->setFixedHeight(48);
  top->setStyleSheet(QStringLiteral(
      "QFrame#reportTopBar { background-color: #252525; border-bottom: 1px solid #3A3A3A; }"));
  auto* top_layout = new QHBoxLayout(top);
  top_layout->setContentsMargins(10, 6, 10, 6);
  top_layout->setSpacing(6);
  // An empty place ahead of the filters; build_ui itself puts no widget in it.
  m_selector_layout = new QHBoxLayout();
  m_selector_layout->setSpacing(6);
  top_layout->addLayout(m_selector_layout);

  // Takes the member pointer by reference, so the new combo box is stored in the window as well as
  // in the layout.
  auto add_combo = [&](const char* label, QComboBox*& combo) {
    top_layout->addSpacing(4);
    top_layout->addWidget(new QLabel(QString::fromUtf8(label), top));
    combo = new QComboBox(top);
    combo->setMinimumWidth(160);
    top_layout->addWidget(combo);
  };
  add_combo("Tavolo:", m_table_combo);
  // The label text is also the lookup key in _player_count_filter, so it must stay the same as in
  // PLAYER_COUNT_FILTERS.
  for (const auto& [label, count] : PLAYER_COUNT_FILTERS) m_table_combo->addItem(q(label));
  add_combo("Posizioni:", m_position_combo);
  add_combo("Stack:", m_stack_combo);
  for (const auto& label : STACK_FILTER_LABELS) m_stack_combo->addItem(q(label));
  // Must follow the filling of the table combo, whose current text decides which positions are
  // offered.
  _update_positions_combo();
  top_layout->addStretch();
  m_load_button = new QPushButton(QString::fromUtf8("\u21BA  Carica"), top);
  m_load_button->setFixedWidth(100);
  m_load_button->setCursor(Qt::PointingHandCursor);
  m_load_button->setStyleSheet(LOAD_BUTTON_STYLE);
  top_layout->addWidget(m_load_button);
  outer->addWidget(top);

  // Sidebar and content.
  auto* body = new QHBoxLayout();
  body->setContentsMargins(0, 0, 0, 0);
  body->setSpacing(0);
  auto* sidebar = new QFrame(central);
  sidebar->setObjectName(QStringLiteral("reportSidebar"));
  sidebar->setFixedWidth(130);
  sidebar->setStyleSheet(
      QStringLiteral("QFrame#reportSidebar { background-color: #252525; border: none; }"));
  auto* side_layout = new QVBoxLayout(sidebar);
  side_layout->setContentsMargins(0, 0, 0, 0);
  side_layout->setSpacing(1);
  for (const auto& street : STREETS) {
    // The result of find is dereferenced unchecked, so an entry in STREETS must have its label in
    // STREET_LABELS.
    auto* button = new QPushButton(q(*STREET_LABELS.find(street)), sidebar);
    button->setFixedHeight(50);
    button->setCursor(Qt::PointingHandCursor);
    side_layout->addWidget(button);
    m_sidebar[std::string(street)] = button;
    // The street name is captured as its own string, as the loop variable is gone when the click
    // comes. Without force, a street loaded before under the same key comes from the cache.
    connect(button, &QPushButton::clicked, this,
            [this, s = std::string(street)] { guarded([&] { _switch_street(s, false); }); });
  }
  side_layout->addStretch();
  body->addWidget(sidebar);

  auto* content = new QVBoxLayout();
  content->setContentsMargins(16, 12, 16, 8);
  content->setSpacing(6);
  m_title = new QLabel(QStringLiteral("PREFLOP"), central);
  m_title->setStyleSheet(QStringLiteral(
      "color: #EEEEEE; font-size: 16px; font-weight: bold; background: transparent;"));
  content->addWidget(m_title);

  auto* columns = new QWidget(central);
  columns->setFixedHeight(26);
  auto* col_layout = new QHBoxLayout(columns);
  // The same margins and spacing as a row, so the titles stand over their columns.
  col_layout->setContentsMargins(10, 0, 10 + 10, 0);
  col_layout->setSpacing(10);
  // The minimum widths 260, 70 and 110 are those of the name label, value label and sample button
  // in StatRow; change them together or the titles drift from the columns.
  col_layout->addWidget(dim_header(QStringLiteral("Statistica"), 260, Qt::AlignLeft, columns));
  col_layout->addStretch();
  col_layout->addWidget(dim_header(QStringLiteral("Percentuale"), 70, Qt::AlignRight, columns));
  col_layout->addWidget(dim_header(QStringLiteral("Sample"), 110, Qt::AlignRight, columns));
  content->addWidget(columns);

  auto* scroll = new QScrollArea(central);
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setFrameShape(QFrame::NoFrame);
  auto* list = new QWidget(scroll);
  list->setObjectName(QStringLiteral("reportList"));
  m_list_layout = new QVBoxLayout(list);
  m_list_layout->setContentsMargins(0, 0, 0, 0);
  m_list_layout->setSpacing(2);
  // The stretch pushes the rows to the top and must stay the last item, because insert_list_widget
  // inserts just before it.
  m_list_layout->addStretch();
  scroll->setWidget(list);
  content->addWidget(scroll, 1);
  body->addLayout(content, 1);
  outer->addLayout(body, 1);
  setCentralWidget(central);
  setStatusBar(new QStatusBar(this));

  _update_sidebar();
  // The signals are connected at the end, since adding the first items changes a combo's index and
  // would otherwise start a load while the window is still being built.
  connect(m_load_button, &QPushButton::clicked, this,
          [this] { guarded([&] { _switch_street(m_street, true); }); });
  connect(m_table_combo, &QComboBox::currentIndexChanged, this,
          [this] { guarded([&] { _on_table_changed(); }); });
  connect(m_position_combo, &QComboBox::currentIndexChanged, this,
          [this] { guarded([&] { _on_filter_changed(); }); });
  connect(m_stack_combo, &QComboBox::currentIndexChanged, this,
          [this] { guarded([&] { _on_filter_changed(); }); });
}

QString StreetReportBase::status_text() const {
  return statusBar()->currentMessage();
}

void StreetReportBase::set_status(const QString& text) {
  statusBar()->showMessage(text);
}

void StreetReportBase::set_filter_combo_width(int width) {
  for (QComboBox* combo : {m_table_combo, m_position_combo, m_stack_combo}) {
    combo->setMinimumWidth(width);
  }
}

void StreetReportBase::fit_minimum_width() {
  // Never narrower than the top bar needs: squeezed below that, its widgets
  // would overlap.
  setMinimumWidth(std::max(1100, centralWidget()->minimumSizeHint().width()));
}

void StreetReportBase::on_unexpected(const char* what) {
  VLOG_ERROR(log(), "{} {}", log_tag(), what);
  // The failure may have come after _start_loader_for_street disabled the button; without this the
  // user could not try again.
  m_load_button->setEnabled(true);
  set_status(QStringLiteral("\u2717  Errore: %1").arg(QString::fromUtf8(what)));
}

QPushButton* StreetReportBase::street_button(const std::string& street) const {
  const auto it = m_sidebar.find(street);
  return it == m_sidebar.end() ? nullptr : it->second;
}

// Headers and rows together, in the order in which they are shown.
std::vector<QWidget*> StreetReportBase::list_widgets() const {
  return m_list;
}

// The map stores pointers and get returns a pointer to the stored one, hence the dereference; an
// id not in the list gives null.
StatRow* StreetReportBase::row(const QString& stat_id) const {
  const auto* r = m_rows.get(stat_id.toStdString());
  return r ? *r : nullptr;
}

QString StreetReportBase::street_label() const {
  const auto* label = STREET_LABELS.find(m_street);
  return label ? q(*label) : q(m_street);
}

// The table's entries are themselves optional, so both an entry without a count and an unknown
// label mean no filter.
std::optional<int> StreetReportBase::_player_count_filter() const {
  const auto* count = PLAYER_COUNT_FILTERS.find(m_table_combo->currentText().toStdString());
  return count ? *count : std::nullopt;
}

std::optional<std::string> StreetReportBase::_stack_range_filter() const {
  const QString text = m_stack_combo->currentText();
  // An empty text, as in a combo box without items, counts as no filter just like the "all" label.
  if (text.isEmpty() || text == q(ALL_STACKS_LABEL)) return std::nullopt;
  return text.toStdString();
}

std::optional<std::string> StreetReportBase::_position_filter() const {
  const QString text = m_position_combo->currentText();
  if (text.isEmpty() || text == q(ALL_POSITIONS_LABEL)) return std::nullopt;
  return text.toStdString();
}

// Reads the widgets at the moment of the call, so the key is a snapshot that later filter changes
// do not alter.
ReportCacheKey StreetReportBase::_cache_key(const std::string& street) const {
  return ReportCacheKey{
      street, selection(), key_members(), key_alias_generation(),
      ReportFilters{_player_count_filter(), _stack_range_filter(), _position_filter()}};
}

// Without force, a click on the street already shown does nothing as long as it has rows, and
// another street may come from the cache. With force the data is read again in any case. If there
// is no selection and none can be recovered, the user is warned and the present list stays.
void StreetReportBase::_switch_street(const std::string& street, bool force) {
  if (!force && street == m_street && !m_rows.empty()) return;
  if (selection().empty() && !recover_selection()) {
    warn_no_selection();
    return;
  }
  // Built after recover_selection, which may have supplied the selection that goes into the key.
  const ReportCacheKey key = _cache_key(street);
  if (!force && m_cache.count(key)) {
    _serve_cached_street(street, key);
    return;
  }
  // Removed before the load, so that a reload that fails or is replaced does not leave the old
  // results to be served later.
  if (force) m_cache.erase(key);
  // Set before the next calls, because the sidebar colours and street_label() both read m_street.
  m_street = street;
  _update_sidebar();
  m_title->setText(street_label());
  _start_loader_for_street(key);
}

void StreetReportBase::_start_loader_for_street(const ReportCacheKey& key) {
  m_load_button->setEnabled(false);
  set_status(loading_status(street_label()));
  // A wait of zero keeps the GUI responsive; the old loader finishes by itself in the background.
  _stop_active_loader(0);
  _clear_rows();

  StreetLoaderBase* loader = make_loader(key.street, key.filters);
  m_loader = loader;
  // Signals of an older loader can still be queued after its abort. If load 4 was replaced by load
  // 5, a row from 4 compares 4 with 5 and is dropped. A serial is used once, whereas the address
  // of a deleted loader could return with a new one.
  m_loader_serial = ++m_next_serial;
  // Kept for _on_load_finished, which files the results under it.
  m_loading_key = key;
  const std::uint64_t serial = m_loader_serial;
  // Each slot acts only while its loader is the current one.
  connect(loader, &StreetLoaderBase::stat_meta, this,
          [this, serial](const QString& id, const QString& name) {
            if (serial == m_loader_serial) guarded([&] { _on_stat_meta(id, name); });
          });
  connect(loader, &StreetLoaderBase::row_ready, this,
          [this, serial](const QString& id, const StatResult& result) {
            if (serial == m_loader_serial) guarded([&] { _on_row_ready(id, result); });
          });
  connect(loader, &StreetLoaderBase::load_finished, this, [this, serial] {
    if (serial == m_loader_serial) guarded([&] { _on_load_finished(); });
  });
  connect(loader, &StreetLoaderBase::load_error, this, [this, serial](const QString& message) {
    if (serial == m_loader_serial) guarded([&] { _on_load_error(message); });
  });
  // The loader object belongs to the GUI thread although run() does not, so it is deleted there
  // from the event loop.
  connect(loader, &QThread::finished, loader, &QObject::deleteLater);
  // Clears the pointer before it can dangle, but leaves it alone when a newer loader has taken its
  // place.
  connect(loader, &QThread::finished, this, [this, serial] {
    if (serial == m_loader_serial) m_loader = nullptr;
  });
  // Started after all connections are made, because the first names are sent almost immediately.
  loader->start();
}

void StreetReportBase::_stop_active_loader(int wait_ms) {
  // Zero stands for no current loader. It is set even when m_loader is null, so that signals still
  // queued from a loader that has just ended are ignored too.
  m_loader_serial = 0;
  if (!m_loader) return;
  StreetLoaderBase* loader = m_loader;
  m_loader = nullptr;
  loader->abort();
  // A positive wait blocks the GUI thread for at most that time, which suits closing but not
  // switching streets.
  if (wait_ms > 0 && loader->wait(wait_ms)) return;
  if (loader->isFinished()) return;
  // Still running after the abort: remembered, so that the destructor can wait for it, and
  // forgotten when its thread ends.
  m_zombies.emplace_back(loader);
  connect(loader, &QThread::finished, this, [this] { _cleanup_zombie(); });
}

void StreetReportBase::_cleanup_zombie() {
  // Finished loaders delete themselves; forget them.
  std::erase_if(m_zombies,
                [](const QPointer<StreetLoaderBase>& z) { return z.isNull() || z->isFinished(); });
}

void StreetReportBase::_clear_rows() {
  for (QWidget* w : m_list) {
    m_list_layout->removeWidget(w);
    // Deletion waits for the event loop, so the widget is hidden now; otherwise it could stay
    // drawn over the new list.
    w->hide();
    w->deleteLater();
  }
  m_list.clear();
  m_rows.clear();
  m_current_results.clear();
  // Without this the first row of the next list would get no header if its section had the title
  // of the last one shown.
  m_last_section.reset();
}

void StreetReportBase::_update_sidebar() {
  for (const auto& [street, button] : m_sidebar)
    button->setStyleSheet(sidebar_style(street == m_street));
}

void StreetReportBase::_update_positions_combo() {
  // Refilling changes the index; unblocked, it would run _on_filter_changed and start loads with a
  // half-filled combo box.
  const QSignalBlocker block(m_position_combo);
  m_position_combo->clear();
  m_position_combo->addItem(q(ALL_POSITIONS_LABEL));
  for (const auto& p : positions_for_table_filter(m_table_combo->currentText().toStdString())) {
    m_position_combo->addItem(q(p));
  }
  // Goes back to all positions, because the previous choice may not exist for the new table size.
  m_position_combo->setCurrentIndex(0);
}

void StreetReportBase::_on_table_changed() {
  // Comes first, since the key built by _switch_street reads the position combo box.
  _update_positions_combo();
  _switch_street(m_street, true);
}

void StreetReportBase::_on_filter_changed() {
  // Forced, so a changed filter reads fresh data even if the same combination was loaded before.
  _switch_street(m_street, true);
}

void StreetReportBase::insert_list_widget(QWidget* widget) {
  // The last layout item is the stretch. With three widgets the count is 4, so the new one goes to
  // index 3, after the widgets and before the stretch.
  m_list_layout->insertWidget(m_list_layout->count() - 1, widget);
  m_list.push_back(widget);
}

// The first section that lists the id wins; null means that the street has no layout or that the
// statistic belongs to no section.
const ReportSection* StreetReportBase::_section_for_stat(const std::string& stat_id) const {
  const SectionLayout* layout = _section_layout_for_street(m_street);
  if (!layout) return nullptr;
  for (const auto& section : *layout) {
    if (std::find(section.stat_ids.begin(), section.stat_ids.end(), stat_id) !=
        section.stat_ids.end())
      return &section;
  }
  return nullptr;
}

// Puts a header before the row when its section differs from that of the last header. Sections A,
// A, B give a header before the first and the third row. The ids must therefore arrive grouped by
// section, or a title would appear twice. A statistic outside the sections gets no header and
// leaves m_last_section as it was.
StatRow* StreetReportBase::add_row(const QString& stat_id, const QString& name) {
  if (const ReportSection* section = _section_for_stat(stat_id.toStdString())) {
    const QString title = q(section->title);
    if (m_last_section != title) {
      insert_list_widget(new SectionHeader(title));
      m_last_section = title;
    }
  }
  // Created without a parent; inserting it into the list layout gives it one, and with it an
  // owner.
  auto* row = new StatRow(stat_id, name);
  connect(row, &StatRow::sample_clicked, this,
          [this](const QString& id) { guarded([&] { _open_stat_hands(id); }); });
  connect(row, &StatRow::breakdown_clicked, this,
          [this](const QString& id) { guarded([&] { _open_stat_breakdown(id); }); });
  insert_list_widget(row);
  m_rows.insert_or_assign(stat_id.toStdString(), row);
  return row;
}

void StreetReportBase::_on_stat_meta(const QString& stat_id, const QString& name) {
  add_row(stat_id, name);
}

void StreetReportBase::_on_row_ready(const QString& stat_id, const StatResult& result) {
  if (StatRow* r = row(stat_id)) r->set_result(result);
  // Kept even if there is no row for the id, because this map is what goes into the cache.
  m_current_results.insert_or_assign(stat_id.toStdString(), result);
}

// Adds the titles of the sections after the last one shown, which have no rows. With four sections
// and the second shown last, start is 2 and the third and fourth titles follow. If no header was
// shown, all titles are added. An empty section before the last shown one is not filled in.
void StreetReportBase::_render_empty_section_placeholders() {
  const SectionLayout* layout = _section_layout_for_street(m_street);
  if (!layout) return;
  std::size_t start = 0;
  if (m_last_section) {
    for (std::size_t i = 0; i < layout->size(); ++i) {
      if (q((*layout)[i].title) == *m_last_section) {
        start = i + 1;
        break;
      }
    }
  }
  for (std::size_t i = start; i < layout->size(); ++i) {
    const QString title = q((*layout)[i].title);
    insert_list_widget(new SectionHeader(title));
    m_last_section = title;
  }
}

// Reached only by a load that ran to its end, so aborted and failed loads leave no entry in the
// cache.
void StreetReportBase::_on_load_finished() {
  m_load_button->setEnabled(true);
  if (trailing_headers()) _render_empty_section_placeholders();
  // Stored under what the load was started with, whatever the widgets say now.
  m_cache[m_loading_key] = m_current_results;
  set_status(finished_status(m_rows.size(), street_label()));
}

// Rows already listed stay as they are, and the button is enabled for another attempt.
void StreetReportBase::_on_load_error(const QString& message) {
  m_load_button->setEnabled(true);
  set_status(QStringLiteral("\u2717  Errore: %1").arg(message));
  VLOG_ERROR(log(), "{} Load error: {}", log_tag(), message.toStdString());
}

// Shows a street from stored results without a thread. The caller has checked that the key exists;
// at() would throw otherwise. The rows go through add_row like those of a load, so headers and
// click handling are the same.
void StreetReportBase::_serve_cached_street(const std::string& street, const ReportCacheKey& key) {
  m_street = street;
  _update_sidebar();
  m_title->setText(street_label());
  // A load still running for another street must be cut off first, or its rows would be added to
  // this list.
  _stop_active_loader(0);
  _clear_rows();
  const StatResultMap& cached = m_cache.at(key);
  // The full list of the street, as a fresh load shows it: statistics that
  // had no result keep their dashes.
  std::vector<std::string> ids;
  for (const auto& stat : get_stats_by_street(street)) ids.push_back(stat->stat_id());
  for (const auto& id : _ordered_stat_ids_for_street(street, ids)) {
    const auto stat = get_stat(id);
    const QString name = stat && !stat->name().empty() ? q(stat->name()) : q(id);
    StatRow* r = add_row(q(id), name);
    if (const StatResult* result = cached.get(id)) r->set_result(*result);
  }
  m_current_results = cached;
  if (trailing_headers()) _render_empty_section_placeholders();
  // The load just stopped may have left the button disabled, and its own finish signal is now
  // ignored.
  m_load_button->setEnabled(true);
  set_status(cached_status(cached.size(), street_label()));
}

StatPopup* StreetReportBase::breakdown_popup() const {
  return m_breakdown_popup;
}

// No member source means there is nothing to break down, and an open popup then stays. Otherwise
// the old popup is closed before the new one opens, so one is shown at a time. Of the filters,
// only the player count is passed on, as the popup's default.
void StreetReportBase::_open_stat_breakdown(const QString& stat_id) {
  auto members = breakdown_members();
  if (!members) return;
  if (m_breakdown_popup) m_breakdown_popup->close();
  m_breakdown_popup = open_breakdown_popup(this, breakdown_title(), stat_id.toStdString(),
                                           std::move(*members), _player_count_filter());
}

void StreetReportBase::closeEvent(QCloseEvent* event) {
  // Closing need not destroy the window, so the load is stopped here as well, with up to three
  // seconds for it to end.
  _stop_active_loader(3000);
  event->accept();
}

}  // namespace velmarn

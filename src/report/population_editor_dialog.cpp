/*
 * Lets the user define a population of players by a minimum number of hands, statistic ranges and
 * two name lists, with a live count of the result. The widgets hold the edited state:
 * load_existing fills them from the stored criteria, and build_criteria turns them back into the
 * JSON that both the preview and the save use. Value changes and list edits lead to
 * refresh_preview. After a save the accepted dialog holds a result name and criteria; after a
 * deletion it is accepted too, but holds neither.
 */
#include "report/population_editor_dialog.h"

#include <algorithm>
#include <set>

#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPalette>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QVBoxLayout>

#include "GUI/message_boxes.h"
#include "cache_data/population_resolver.h"
#include "config/logging_config.h"
#include "database/population_storage.h"
#include "report/_report_players.h"
#include "shared/errors.h"

namespace velmarn {
namespace {

using ordered_json = nlohmann::ordered_json;

auto& log() {
  // The logger is fetched on the first call and then kept, so nothing is set up during static
  // initialisation.
  static auto logger = get_logger("report.population_editor");
  return logger;
}

// Reads the text as UTF-8, the encoding toStdString writes, so names pass between the widgets and
// the store unchanged.
QString q(const std::string& text) {
  return QString::fromStdString(text);
}

constexpr const char* DIALOG_STYLE = R"(
QDialog { background-color: #1E1E1E; color: #EEEEEE; }
QLabel { color: #EEEEEE; }
QGroupBox { color: #EEEEEE; font-weight: bold; border: 1px solid #3A3A3A; border-radius: 4px;
  margin-top: 10px; padding-top: 8px; }
QGroupBox::title { subcontrol-origin: margin; left: 8px; padding: 0 4px; }
QLineEdit, QListWidget { background-color: #333; color: #EEEEEE;
  border: 1px solid #555; border-radius: 3px; padding: 2px 4px; }
QListWidget::item:selected { background-color: #1565C0; color: white; }
QPushButton { background-color: #1565C0; color: white; font-weight: bold; border: none;
  border-radius: 4px; padding: 5px 12px; }
QPushButton:hover { background-color: #2979FF; }
QPushButton:disabled { background-color: #444; color: #888; }
)";

const QString PREVIEW_NONE = QString::fromUtf8("Popolazione risultante: \u2014");

// Spin boxes keep the style's own arrows (a style sheet would replace them
// with bare boxes): their dark colours come from the palette.
void dark_spin_box(QAbstractSpinBox* box) {
  QPalette p = box->palette();
  p.setColor(QPalette::Base, QColor("#333333"));
  p.setColor(QPalette::Text, QColor("#EEEEEE"));
  p.setColor(QPalette::Button, QColor("#444444"));
  p.setColor(QPalette::ButtonText, QColor("#EEEEEE"));
  p.setColor(QPalette::Window, QColor("#1E1E1E"));
  p.setColor(QPalette::WindowText, QColor("#EEEEEE"));
  box->setPalette(p);
}

QDoubleSpinBox* bound_box(QWidget* parent) {
  auto* box = new QDoubleSpinBox(parent);
  // The minimum of -1 lies outside the valid percentages and stands for no bound. Qt shows the
  // special text when the value equals the minimum, so the range and the initial value must stay
  // at the same number.
  box->setRange(-1.0, 100.0);
  box->setSingleStep(0.5);
  box->setDecimals(1);
  box->setValue(-1.0);
  box->setSpecialValueText(QString::fromUtf8("\u2014"));
  box->setMinimumWidth(90);
  dark_spin_box(box);
  return box;
}

// A missing key, a null or a value that isn't a number means no bound. Null is what build_criteria
// writes for an unset one, and a null bounds object ends at the first check.
std::optional<double> bound_of(const ordered_json& bounds, const char* key) {
  if (!bounds.is_object()) return std::nullopt;
  const auto it = bounds.find(key);
  if (it == bounds.end() || !it->is_number()) return std::nullopt;
  return it->get<double>();
}

}  // namespace

RangeRow::RangeRow(const QString& stat_id, const QString& label, QWidget* parent)
    : QWidget(parent), m_stat_id(stat_id) {
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(8);
  auto* name = new QLabel(label, this);
  name->setMinimumWidth(120);
  layout->addWidget(name);
  layout->addWidget(new QLabel(QStringLiteral("min:"), this));
  m_min = bound_box(this);
  layout->addWidget(m_min);
  layout->addWidget(new QLabel(QStringLiteral("max:"), this));
  m_max = bound_box(this);
  layout->addWidget(m_max);
  layout->addStretch();
  // Both boxes feed the one signal of the row, so a listener needs a single connection and reads
  // the pair through bounds().
  connect(m_min, &QDoubleSpinBox::valueChanged, this, &RangeRow::changed);
  connect(m_max, &QDoubleSpinBox::valueChanged, this, &RangeRow::changed);
}

std::pair<std::optional<double>, std::optional<double>> RangeRow::bounds() const {
  auto read = [](const QDoubleSpinBox* box) -> std::optional<double> {
    // Every negative value reads as no bound, not just -1, while 0 is a real bound.
    return box->value() < 0 ? std::nullopt : std::optional(box->value());
  };
  return {read(m_min), read(m_max)};
}

void RangeRow::set_bounds(std::optional<double> low, std::optional<double> high) {
  // The boxes limit what they are given: a stored 33.33 becomes 33.3, a value above 100 becomes
  // 100, and the next save writes the limited value. Setting both boxes can emit changed twice,
  // unless the caller blocks the row.
  m_min->setValue(low.value_or(-1.0));
  m_max->setValue(high.value_or(-1.0));
}

PopulationEditorDialog::PopulationEditorDialog(const std::optional<std::string>& existing_name,
                                               QWidget* parent)
    : QDialog(parent), m_existing(existing_name) {
  setWindowTitle(QStringLiteral("Editor Popolazione"));
  setMinimumSize(680, 660);
  // The style sheet has to be set before build_ui, which measures the list groups with it.
  setStyleSheet(DIALOG_STYLE);
  build_ui();
  load_player_names();
  // build_ui has created the widgets by now. Loading triggers no preview of its own, so the single
  // call that follows counts the finished state.
  if (m_existing) load_existing();
  refresh_preview();
}

void PopulationEditorDialog::build_ui() {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(16, 16, 16, 16);
  layout->setSpacing(12);

  auto* name_box = new QGroupBox(QStringLiteral("Nome e descrizione"), this);
  auto* name_form = new QFormLayout(name_box);
  m_name = new QLineEdit(name_box);
  m_name->setPlaceholderText(QStringLiteral("es. Nit reg, Fish, LAG aggressive"));
  m_description = new QLineEdit(name_box);
  m_description->setPlaceholderText(QStringLiteral("Descrizione opzionale"));
  name_form->addRow(QStringLiteral("Nome:"), m_name);
  name_form->addRow(QStringLiteral("Descrizione:"), m_description);
  layout->addWidget(name_box);

  auto* ranges_box = new QGroupBox(QStringLiteral("Range statistiche (profilo popolazione)"), this);
  auto* ranges_form = new QFormLayout(ranges_box);
  ranges_form->setLabelAlignment(Qt::AlignLeft);
  ranges_form->setFieldGrowthPolicy(QFormLayout::FieldsStayAtSizeHint);
  auto* min_label = new QLabel(QStringLiteral("Hand history minime:"), ranges_box);
  min_label->setMinimumWidth(160);
  m_min_hands = new QSpinBox(ranges_box);
  m_min_hands->setRange(0, 100000);
  m_min_hands->setSingleStep(50);
  m_min_hands->setValue(0);
  m_min_hands->setSpecialValueText(QStringLiteral("0 (nessun vincolo)"));
  m_min_hands->setMinimumWidth(180);
  dark_spin_box(m_min_hands);
  ranges_form->addRow(min_label, m_min_hands);
  // The stat_id of each target is also its key under "stat_ranges", so changing an id cuts the row
  // off from criteria already stored under the old one.
  for (const auto& target : POPULATION_EDITOR_TARGETS) {
    auto* row = new RangeRow(QString::fromUtf8(target.stat_id), QString::fromUtf8(target.label),
                             ranges_box);
    ranges_form->addRow(row);
    m_ranges.push_back(row);
    connect(row, &RangeRow::changed, this, &PopulationEditorDialog::refresh_preview);
  }
  auto* hint =
      new QLabel(QString::fromUtf8("Lascia \u2014 per nessun vincolo. Range 0-100 (valori % stat "
                                   "sull'aggregato overall)."),
                 ranges_box);
  hint->setStyleSheet(QStringLiteral("color: #AAAAAA; font-size: 11px;"));
  hint->setWordWrap(true);
  ranges_form->addRow(hint);
  layout->addWidget(ranges_box);
  // refresh_preview reads both name lists and writes to the preview label, which are created
  // further down. The initial value is set before this connection, and no value may change between
  // here and the end of build_ui.
  connect(m_min_hands, &QSpinBox::valueChanged, this, &PopulationEditorDialog::refresh_preview);

  auto* lists = new QHBoxLayout();
  lists->setSpacing(12);
  QWidget* included = build_list_group(QStringLiteral("Player inclusi"), true);
  QWidget* excluded = build_list_group(QStringLiteral("Player esclusi"), false);
  // Equal widths, although the left group has one button more; measured in
  // the dialog's style sheet, which widens the buttons.
  included->ensurePolished();
  excluded->ensurePolished();
  const int width =
      std::max(included->minimumSizeHint().width(), excluded->minimumSizeHint().width());
  included->setMinimumWidth(width);
  excluded->setMinimumWidth(width);
  // Equal stretch shares the extra width evenly, which together with the common minimum keeps the
  // two groups the same size.
  lists->addWidget(included, 1);
  lists->addWidget(excluded, 1);
  layout->addLayout(lists, 1);

  m_preview = new QLabel(PREVIEW_NONE, this);
  m_preview->setStyleSheet(QStringLiteral(
      "color: #EEEEEE; font-size: 13px; font-weight: bold; background-color: #2A2A2A;"
      " padding: 8px; border-radius: 4px;"));
  layout->addWidget(m_preview);
  layout->addStretch();

  auto* buttons = new QDialogButtonBox(this);
  auto* save = buttons->addButton(QStringLiteral("Salva"), QDialogButtonBox::AcceptRole);
  auto* cancel = buttons->addButton(QStringLiteral("Annulla"), QDialogButtonBox::RejectRole);
  // m_delete is created only when an existing population is edited; a new one has nothing to
  // delete.
  if (m_existing) {
    m_delete = buttons->addButton(QStringLiteral("Elimina"), QDialogButtonBox::DestructiveRole);
    connect(m_delete, &QPushButton::clicked, this, &PopulationEditorDialog::delete_population);
  }
  // Salva closes only after the store took the document.
  connect(save, &QPushButton::clicked, this, &PopulationEditorDialog::save);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  layout->addWidget(buttons);
  // An explicit minimum overrides the layout's: it must hold what the layout
  // needs, or the two list groups are drawn over each other.
  ensurePolished();
  setMinimumSize(minimumSize().expandedTo(layout->totalMinimumSize()));
}

// Builds either side from the same code. The widgets are stored in the members of that side, and
// the handlers capture the flag, so one set of methods serves both lists.
QWidget* PopulationEditorDialog::build_list_group(const QString& title, bool included) {
  auto* group = new QGroupBox(title, this);
  auto* v = new QVBoxLayout(group);
  auto* search = new QLineEdit(group);
  search->setPlaceholderText(QString::fromUtf8("Cerca player\u2026"));
  auto* list = new QListWidget(group);
  // Extended selection allows several items at once, which remove_selected then deletes together.
  list->setSelectionMode(QAbstractItemView::ExtendedSelection);
  auto* buttons = new QHBoxLayout();
  auto* add = new QPushButton(QStringLiteral("+ Aggiungi trovati"), group);
  auto* remove = new QPushButton(QString::fromUtf8("\u2212 Rimuovi selezionati"), group);
  buttons->addWidget(add);
  buttons->addWidget(remove);
  v->addWidget(search);
  v->addWidget(list, 1);
  v->addLayout(buttons);
  if (included) {
    auto* all = new QPushButton(QString::fromUtf8("\u2297 Tutti"), group);
    all->setToolTip(QStringLiteral("Aggiungi tutti i player del database"));
    buttons->addWidget(all);
    connect(all, &QPushButton::clicked, this, &PopulationEditorDialog::add_all_players);
    m_include_search = search;
    m_include = list;
  } else {
    m_exclude_search = search;
    m_exclude = list;
  }
  // The search text has two uses: typing filters the names already in the list, while the add
  // button looks it up among the known players.
  connect(search, &QLineEdit::textChanged, this, [this, included] { filter_list(included); });
  connect(add, &QPushButton::clicked, this, [this, included] { add_found(included); });
  connect(remove, &QPushButton::clicked, this, [this, included] { remove_selected(included); });
  return group;
}

void PopulationEditorDialog::load_player_names() {
  try {
    m_all_players = known_player_names();
  } catch (const std::exception& e) {
    VLOG_WARNING(log(), "[population_editor] load player names fallito: {}", e.what());
    // Without the known names the dialog still opens and keeps its lists editable, but the
    // searches find nobody to add.
    m_all_players.clear();
  }
}

void PopulationEditorDialog::load_existing() {
  std::optional<PopulationType> stored;
  try {
    stored = get_population_type_full(*m_existing);
  } catch (const std::exception& e) {
    VLOG_WARNING(log(), "[population_editor] load existing fallito: {}", e.what());
    // On a failed load, or when nothing is stored under the name, the form stays empty. m_existing
    // remains set, so the delete button still refers to that name.
    return;
  }
  if (!stored) return;
  // The widgets are filled quietly; the constructor's preview follows.
  m_name->setText(q(stored->name));
  m_description->setText(q(stored->description));
  const ordered_json& c = stored->criteria;
  {
    const QSignalBlocker block(m_min_hands);
    const auto it = c.find("min_hands");
    const double hands = it != c.end() && it->is_number() ? it->get<double>() : 0.0;
    // The clamp works on the double, before the cast, because converting a double outside the int
    // range is undefined. A stored 250000 becomes 100000, and -5 becomes 0.
    m_min_hands->setValue(static_cast<int>(std::clamp(hands, 0.0, 100000.0)));
  }
  const auto ranges = c.find("stat_ranges");
  for (RangeRow* row : m_ranges) {
    // Blocking the row is enough: its boxes still emit, but the changed signal that leads to the
    // preview is held back.
    const QSignalBlocker block(row);
    ordered_json bounds;
    if (ranges != c.end() && ranges->is_object()) {
      // A statistic without stored bounds leaves the JSON null, which bound_of reads as two open
      // ends.
      const auto b = ranges->find(row->stat_id().toStdString());
      if (b != ranges->end()) bounds = *b;
    }
    row->set_bounds(bound_of(bounds, "min"), bound_of(bounds, "max"));
  }
  for (bool included : {true, false}) {
    // The set drops duplicates and sorts by bytes, the same order in which build_criteria writes
    // the names. Entries that aren't strings are skipped.
    std::set<std::string> names;
    const auto it = c.find(included ? "include_names" : "exclude_names");
    if (it != c.end() && it->is_array()) {
      for (const auto& v : *it) {
        if (v.is_string()) names.insert(v.get<std::string>());
      }
    }
    append_names(list(included), {names.begin(), names.end()});
  }
}

// Returns null for an id that has no row, so the caller must check the result.
RangeRow* PopulationEditorDialog::range_row(const std::string& stat_id) const {
  for (RangeRow* row : m_ranges) {
    if (row->stat_id().toStdString() == stat_id) return row;
  }
  return nullptr;
}

std::vector<std::string> PopulationEditorDialog::names_in(const QListWidget* list) {
  std::vector<std::string> names;
  // Items hidden by the search are included, so filtering a list changes neither the preview nor
  // what is saved.
  for (int i = 0; i < list->count(); ++i) names.push_back(list->item(i)->text().toStdString());
  return names;
}

// Returns how many names were really added, which lets callers skip the preview when nothing
// changed. Adding B, C and C to a list of A and B returns 1.
int PopulationEditorDialog::append_names(QListWidget* list, const std::vector<std::string>& names) {
  const auto present = names_in(list);
  std::set<std::string> have(present.begin(), present.end());
  int added = 0;
  for (const auto& name : names) {
    // The set takes in each new name as it goes, so a repeat within the given names is skipped
    // like one already in the list.
    if (!have.insert(name).second) continue;
    // Passing the list to the constructor appends the item and gives the list its ownership. New
    // items start selected, so an unwanted addition can be removed at once.
    auto* item = new QListWidgetItem(q(name), list);
    item->setSelected(true);
    ++added;
  }
  return added;
}

ordered_json PopulationEditorDialog::build_criteria() const {
  ordered_json ranges = ordered_json::object();
  for (const RangeRow* row : m_ranges) {
    const auto [low, high] = row->bounds();
    // The nested braces become a JSON object because each inner pair starts with a string. A row
    // without bounds is still written, with null for both ends.
    ranges[row->stat_id().toStdString()] = {{"min", low ? ordered_json(*low) : ordered_json()},
                                            {"max", high ? ordered_json(*high) : ordered_json()}};
  }
  auto sorted = [](std::vector<std::string> names) {
    std::sort(names.begin(), names.end());  // code-point order of UTF-8 text
    // An empty list becomes an empty JSON array rather than null.
    return ordered_json(names);
  };
  // ordered_json keeps the keys in the order given here. load_existing looks them up by these
  // names, so both places must change together.
  return ordered_json{{"version", 1},
                      {"min_hands", m_min_hands->value()},
                      {"stat_ranges", ranges},
                      {"include_names", sorted(names_in(m_include))},
                      {"exclude_names", sorted(names_in(m_exclude))}};
}

// Counts again from the current widgets. A failure is logged and shown as a dash instead of being
// passed on, so the constructor and the signal handlers can call it without a try block of their
// own.
void PopulationEditorDialog::refresh_preview() {
  try {
    const auto [count, members] = preview_population_count(build_criteria());
    m_preview->setText(QStringLiteral("Popolazione risultante: %1 player").arg(count));
  } catch (const std::exception& e) {
    VLOG_DEBUG(log(), "[population_editor] preview fallita: {}", e.what());
    m_preview->setText(PREVIEW_NONE);
  }
}

std::vector<std::string> PopulationEditorDialog::found_names(bool included) const {
  const QString needle = search(included)->text().trimmed().toLower();
  std::vector<std::string> out;
  // An empty search matches nobody, so the add button doesn't bring in the whole database by
  // accident; on the included side a separate button does that.
  if (needle.isEmpty()) return out;
  for (const auto& name : m_all_players) {
    // Matches any part of the name, ignoring case and the spaces around the search text.
    if (q(name).toLower().contains(needle)) out.push_back(name);
  }
  return out;
}

void PopulationEditorDialog::filter_list(bool included) {
  QListWidget* l = list(included);
  const QString needle = search(included)->text().trimmed().toLower();
  for (int i = 0; i < l->count(); ++i) {
    auto* item = l->item(i);
    // Items are hidden, not removed, and an empty search shows them all again.
    item->setHidden(!needle.isEmpty() && !item->text().toLower().contains(needle));
  }
}

void PopulationEditorDialog::add_found(bool included) {
  if (append_names(list(included), found_names(included)) > 0) {
    filter_list(included);
    refresh_preview();
  }
}

void PopulationEditorDialog::remove_selected(bool included) {
  const auto selected = list(included)->selectedItems();
  if (selected.isEmpty()) return;
  // Deleting a QListWidgetItem also takes it out of its list. selectedItems returned a separate
  // list of pointers, so the loop isn't disturbed by the deletions.
  for (auto* item : selected) delete item;
  refresh_preview();
}

void PopulationEditorDialog::add_all_players() {
  if (append_names(m_include, m_all_players) > 0) {
    // New items arrive visible, so the current search has to be applied again to hide those that
    // don't match it.
    filter_list(true);
    refresh_preview();
  }
}

// The dialog closes only on success. A blank name, a ValueError or another exception shows a
// message and returns, which leaves the input on screen to be corrected.
void PopulationEditorDialog::save() {
  const QString name = m_name->text().trimmed();
  if (name.isEmpty()) {
    show_warning(this, QStringLiteral("Nome mancante"),
                 QStringLiteral("Inserisci un nome per la popolazione."));
    return;
  }
  try {
    save_population_type(name.toStdString(), build_criteria(),
                         m_description->text().trimmed().toStdString());
  } catch (const ValueError& e) {
    show_warning(this, QStringLiteral("Criteri non validi"), QString::fromUtf8(e.what()));
    return;
  } catch (const std::exception& e) {
    show_critical(this, QStringLiteral("Errore salvataggio"),
                  QStringLiteral("Impossibile salvare: %1").arg(QString::fromUtf8(e.what())));
    return;
  }
  // The results are set after the store call has returned, so a failed save leaves them as they
  // were. Nothing edits the widgets in between, so this second build gives the same criteria as
  // the saved ones.
  m_result_name = name.toStdString();
  m_result_criteria = build_criteria();
  accept();
}

// Deletes under the name the dialog was opened with, not the text now in the name field. A refusal
// or an error leaves the dialog open.
void PopulationEditorDialog::delete_population() {
  if (!m_existing) return;
  if (!ask_yes_no(this, QStringLiteral("Elimina popolazione"),
                  QStringLiteral("Eliminare la popolazione '%1'?").arg(q(*m_existing)))) {
    return;
  }
  try {
    delete_population_type(*m_existing);
  } catch (const std::exception& e) {
    show_critical(this, QStringLiteral("Errore eliminazione"),
                  QStringLiteral("Impossibile eliminare: %1").arg(QString::fromUtf8(e.what())));
    return;
  }
  // The empty results are what sets a deletion apart from a save, since both end in accept().
  m_result_name.reset();
  m_result_criteria.reset();
  accept();
}

}  // namespace velmarn

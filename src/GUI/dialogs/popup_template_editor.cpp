/*
 * Edits popup templates as statistics placed on a grid, by dragging them from a palette or from
 * one cell to another. _tiles and _columns are the content being edited; the cells and the preview
 * are drawn from them. Cells do not touch _tiles: a drop or a double-click emits a signal, and the
 * editor's handlers update the tiles, the affected cells and the preview. Loading, clearing and
 * restoring a default all pass through show_template, which sets the content before it rebuilds
 * the grid. Changes stay in memory until store_save.
 */
#include "GUI/dialogs/popup_template_editor.h"

#include <QDragEnterEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMimeData>
#include <QMouseEvent>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QVBoxLayout>
#include <algorithm>
#include <exception>

#include "GUI/message_boxes.h"
#include "HUD/player_panel.h"
#include "HUD/tile_popup.h"
#include "config/logging_config.h"
#include "database/popup_template_storage.h"

namespace velmarn {

using ordered_json = nlohmann::ordered_json;

namespace {

// One logger for this unit, created when something is first logged.
auto& log() {
  static auto logger = get_logger("GUI.popup_template_editor");
  return logger;
}

QString qs(const std::string& text) { return QString::fromStdString(text); }

// Qt style sheets write the :: of a C++ namespace as --, so this selector means
// velmarn::DropCellWidget. Naming the class keeps the border off the two labels inside the cell.
const char* const FILLED_CELL_STYLE =
    "velmarn--DropCellWidget { background-color: #2a3a2a; border: 1px solid #4a8a4a; "
    "border-radius: 3px; }";
const char* const EMPTY_CELL_STYLE =
    "velmarn--DropCellWidget { background-color: #1e1e1e; border: 1px solid #444; "
    "border-radius: 3px; }";
// The panel's and the preview's rules are scoped to the frame itself: a bare
// QFrame rule would also frame every label and cell inside.
const char* const GRID_PANEL_STYLE =
    "QFrame#tile_grid_panel { background-color: #151515; border-radius: 4px; }";
const char* const PREVIEW_FRAME_STYLE =
    "QFrame#tile_preview { background-color: #2C2C2C; border: 1px solid #666; "
    "border-radius: 4px; }";
// Every tile in the preview gets this same sample figure, because the preview has no real player
// behind it.
constexpr int PREVIEW_SAMPLE = 150;

// Tiles of a stored record; entries without a statistic or integer cell are
// not tiles.
std::vector<TileEntry> tiles_of(const ordered_json& tiles) {
  std::vector<TileEntry> out;
  // Anything but an array, null included, gives an empty template rather than an exception.
  if (!tiles.is_array()) return out;
  for (const auto& tile : tiles) {
    if (!tile.is_object() || !tile.contains("stat_id") || !tile["stat_id"].is_string()) continue;
    // A missing key falls back to null, which then fails the integer test below, so absent and
    // wrongly typed positions are handled alike. An entry with row 1 and col 2 is kept; one with
    // col 2.0 is a floating-point number and is skipped.
    const auto row = tile.value("row", ordered_json());
    const auto col = tile.value("col", ordered_json());
    if (!row.is_number_integer() || !col.is_number_integer()) continue;
    out.push_back({tile["stat_id"].get<std::string>(), row.get<std::int64_t>(),
                   col.get<std::int64_t>()});
  }
  return out;
}

// Starts from an explicit array because a default JSON value is null: a template without tiles has
// to become [] and not null.
ordered_json tiles_json(const std::vector<TileEntry>& tiles) {
  ordered_json out = ordered_json::array();
  for (const auto& tile : tiles) out.push_back(tile.to_dict());
  return out;
}

// Both limits are inclusive, so a stored count outside the range lands on the nearest allowed one.
int clamp_columns(int columns) { return std::clamp(columns, TILE_MIN_COLUMNS, TILE_MAX_COLUMNS); }

}  // namespace

// ---- PaletteStatLabel -----------------------------------------------------------

PaletteStatLabel::PaletteStatLabel(const QString& stat_id, const QString& text, QWidget* parent)
    : QLabel(parent), m_stat_id(stat_id), m_text(text) {
  // Long names wrap rather than being cut by the narrow palette; a zero-width
  // space after each underscore lets an id break too.
  setText(QString(text).replace('_', QStringLiteral("_\u200B")));
  setWordWrap(true);
  setCursor(Qt::PointingHandCursor);
  setToolTip(QStringLiteral("Trascina per aggiungere %1 (%2) alla griglia")
                 .arg(qs(stat_label_or_id(stat_id.toStdString())), stat_id));
}

// Only notes the press; whether it becomes a drag is decided in mouseMoveEvent. Accepting the
// event keeps it from passing on to the parent widget.
void PaletteStatLabel::mousePressEvent(QMouseEvent* event) {
  m_press.press(event);
  event->accept();
}

void PaletteStatLabel::mouseMoveEvent(QMouseEvent* event) {
  // Until the noted press qualifies as a drag, moves are ignored, so a plain click does nothing.
  if (!m_press.take(event)) return;
  auto* mime = new QMimeData;
  // The cells look for this format and read the id from it as UTF-8. The plain text beside it is
  // not read by them.
  mime->setData(TILE_PALETTE_MIME, m_stat_id.toUtf8());
  mime->setText(m_stat_id);
  // A copy, since the palette entry stays where it is and can be dragged again.
  run_drag(this, mime, Qt::CopyAction);
}

// Forgets the press, so that a later move cannot start a drag from a click that has already ended.
void PaletteStatLabel::mouseReleaseEvent(QMouseEvent* event) {
  m_press.clear();
  QLabel::mouseReleaseEvent(event);
}

// ---- DropCellWidget -------------------------------------------------------------

DropCellWidget::DropCellWidget(int row, int col, QWidget* parent)
    : QFrame(parent), m_row(row), m_col(col) {
  setAcceptDrops(true);
  // Only the width may grow: the height is fixed on the next line, which keeps rows even whether
  // cells are filled or empty.
  setMinimumSize(72, 52);
  setFixedHeight(52);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(3, 2, 3, 2);
  layout->setSpacing(0);
  m_label = new QLabel(this);
  m_label->setAlignment(Qt::AlignCenter);
  m_label->setStyleSheet(QStringLiteral("color: #AAA; font-size: 10px; background: transparent;"));
  m_id = new QLabel(this);
  m_id->setAlignment(Qt::AlignCenter);
  m_id->setStyleSheet(QStringLiteral("color: #666; font-size: 9px; background: transparent;"));
  layout->addWidget(m_label);
  layout->addWidget(m_id);
  // Gives the new cell its empty style and an unset id; sync_cells fills it afterwards if a tile
  // belongs here.
  set_stat(std::nullopt);
}

// Changes only what the cell shows and remembers. It emits nothing, so the editor can call it
// while syncing without setting off its own handlers.
void DropCellWidget::set_stat(const std::optional<std::string>& stat_id) {
  m_stat_id = stat_id;
  if (stat_id) {
    m_label->setText(qs(stat_label_or_id(*stat_id)));
    m_id->setText(qs(*stat_id));
    setStyleSheet(FILLED_CELL_STYLE);
  } else {
    m_label->clear();
    m_id->clear();
    setStyleSheet(EMPTY_CELL_STYLE);
  }
}

// Stores the flag and asks for a repaint; the drawing itself happens in paintEvent.
void DropCellWidget::set_highlight(bool on) {
  m_highlight = on;
  update();
}

void DropCellWidget::dragEnterEvent(QDragEnterEvent* event) {
  const QMimeData* mime = event->mimeData();
  if (!mime->hasFormat(_CELL_MOVE_MIME) && !mime->hasFormat(TILE_PALETTE_MIME)) {
    event->ignore();
    return;
  }
  // Without accepting here Qt would send this cell neither the move events nor the drop.
  event->acceptProposedAction();
  set_highlight(true);
}

// Repeats the format test of dragEnterEvent, as each move is answered separately and decides
// whether a drop is allowed at that point.
void DropCellWidget::dragMoveEvent(QDragMoveEvent* event) {
  const QMimeData* mime = event->mimeData();
  if (mime->hasFormat(_CELL_MOVE_MIME) || mime->hasFormat(TILE_PALETTE_MIME)) {
    event->acceptProposedAction();
  } else {
    event->ignore();
  }
}

void DropCellWidget::dragLeaveEvent(QDragLeaveEvent* event) {
  set_highlight(false);
  event->accept();
}

void DropCellWidget::dropEvent(QDropEvent* event) {
  // A drop is not followed by a leave event, so the highlight has to be switched off here.
  set_highlight(false);
  const QMimeData* mime = event->mimeData();
  if (mime->hasFormat(_CELL_MOVE_MIME)) {
    // The payload is the source cell's position as text, written by mouseMoveEvent. If it cannot
    // be decoded the drop is ignored and no signal goes out.
    const auto source = decode_stat_drag(mime->data(_CELL_MOVE_MIME));
    if (!source) {
      event->ignore();
      return;
    }
    // Carries only the source position; the editor knows the target from the connection it made
    // for this cell.
    emit tile_moved(source->first, source->second);
    event->acceptProposedAction();
  } else if (mime->hasFormat(TILE_PALETTE_MIME)) {
    emit stat_placed(QString::fromUtf8(mime->data(TILE_PALETTE_MIME)));
    event->acceptProposedAction();
  } else {
    event->ignore();
  }
}

// Removes the tile. The empty string in the signal is the agreed sign for "nothing here", which
// _on_stat_placed turns into a removal. An empty cell emits nothing and so does not mark the
// template as changed.
void DropCellWidget::mouseDoubleClickEvent(QMouseEvent* event) {
  event->accept();
  if (!m_stat_id) return;
  set_stat(std::nullopt);
  emit stat_placed(QString());
}

void DropCellWidget::mousePressEvent(QMouseEvent* event) {
  // An empty cell has nothing to drag, so its press is not noted, yet the event is still accepted.
  if (m_stat_id) m_press.press(event);
  event->accept();
}

void DropCellWidget::mouseMoveEvent(QMouseEvent* event) {
  if (!m_stat_id || !m_press.take(event)) return;
  auto* mime = new QMimeData;
  // Sends the position and not the statistic, so the editor can find the exact tile even if the
  // same statistic sits in several cells. Row 1, column 3 is written as "1:3".
  mime->setData(_CELL_MOVE_MIME, QByteArray::number(m_row) + ':' + QByteArray::number(m_col));
  run_drag(this, mime, Qt::MoveAction);
}

void DropCellWidget::mouseReleaseEvent(QMouseEvent* event) {
  m_press.clear();
  event->accept();
}

void DropCellWidget::paintEvent(QPaintEvent* event) {
  QFrame::paintEvent(event);
  // Drawn after the frame's own painting, which would otherwise cover it.
  if (m_highlight) paint_drop_highlight(this, 3);
}

// ---- PopupTemplateEditor -----------------------------------------------------------

PopupTemplateEditor::PopupTemplateEditor(QWidget* parent)
    : TemplateEditorBase({QStringLiteral("Template popup"), QStringLiteral("Nuovo template"),
                          QStringLiteral("Duplica template"),
                          QStringLiteral("Nessun template/tile da salvare.")},
                         parent),
      _catalog(_build_stat_catalog()) {
  // The panels must be built before the calls at the end: _rebuild_grid needs m_grid and the
  // column spin box, _refresh_preview needs the preview layout, and _load_templates can reach both
  // through show_template.
  auto* outer = new QHBoxLayout(this);
  outer->setContentsMargins(4, 4, 4, 4);
  outer->addWidget(build_template_bar([this](QVBoxLayout* bar) {
    bar->addWidget(new QLabel(QStringLiteral("Colonne griglia:"), this));
    m_columns_spin = new QSpinBox(this);
    m_columns_spin->setRange(TILE_MIN_COLUMNS, TILE_MAX_COLUMNS);
    // Set before the signal is connected, so the starting value does not run _on_columns_changed
    // while there is no grid yet.
    m_columns_spin->setValue(_columns);
    connect(m_columns_spin, &QSpinBox::valueChanged, this, &PopupTemplateEditor::_on_columns_changed);
    bar->addWidget(m_columns_spin);
  }), 0);
  outer->addWidget(build_palette(), 0);
  outer->addWidget(build_grid_panel(), 1);
  outer->addWidget(build_preview(), 1);
  _rebuild_grid();
  _refresh_preview();
  _load_templates();
}

// Builds the search field and one draggable label for each catalog entry, and keeps pointers to
// the labels in m_palette for _filter_palette. The labels belong to the scrolled widget, so those
// pointers do not own them.
QWidget* PopupTemplateEditor::build_palette() {
  auto* frame = new QFrame(this);
  frame->setMaximumWidth(180);
  auto* layout = new QVBoxLayout(frame);
  layout->addWidget(new QLabel(QStringLiteral("Statistiche"), frame));
  m_search = new QLineEdit(frame);
  m_search->setPlaceholderText(QStringLiteral("Cerca…"));
  connect(m_search, &QLineEdit::textChanged, this, &PopupTemplateEditor::_filter_palette);
  layout->addWidget(m_search);
  auto* hint = new QLabel(QStringLiteral("Trascina → griglia"), frame);
  hint->setStyleSheet(QStringLiteral("color: #888; font-size: 9px;"));
  layout->addWidget(hint);

  auto* scroll = new QScrollArea(frame);
  // Lets the inner widget follow the width of the scroll area, so long names wrap; there is no
  // horizontal scroll bar to reach text beyond the edge.
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* list = new QWidget(scroll);
  auto* items = new QVBoxLayout(list);
  items->setContentsMargins(2, 2, 2, 2);
  items->setSpacing(5);
  for (const auto& [id, label] : _catalog) {
    auto* item = new PaletteStatLabel(qs(id), catalog_item_text(id, label), list);
    m_palette.push_back(item);
    items->addWidget(item);
  }
  items->addStretch();
  scroll->setWidget(list);
  layout->addWidget(scroll, 1);
  return frame;
}

QWidget* PopupTemplateEditor::build_grid_panel() {
  auto* panel = new QFrame(this);
  // GRID_PANEL_STYLE selects the frame by this name, so the two must change together.
  panel->setObjectName(QStringLiteral("tile_grid_panel"));
  panel->setStyleSheet(GRID_PANEL_STYLE);
  auto* layout = new QVBoxLayout(panel);
  auto* caption = new QLabel(QStringLiteral("Griglia popup"), panel);
  caption->setStyleSheet(QStringLiteral("color: #DDD;"));
  layout->addWidget(caption);
  m_grid = new QGridLayout;
  m_grid->setSpacing(3);
  m_grid->setContentsMargins(4, 4, 4, 4);
  // From here on m_grid has a parent widget, which _rebuild_grid asks for when it creates the
  // cells.
  layout->addLayout(m_grid);
  auto* hint = new QLabel(
      QStringLiteral("Doppio-click su un tile per rimuoverlo • trascina per spostarlo"), panel);
  hint->setStyleSheet(QStringLiteral("color: #888; font-size: 9px;"));
  hint->setWordWrap(true);
  layout->addWidget(hint);
  layout->addStretch();
  return panel;
}

// The area and its layout last as long as the editor; _refresh_preview only exchanges what is
// inside them.
QWidget* PopupTemplateEditor::build_preview() {
  auto* column = new QWidget(this);
  auto* layout = new QVBoxLayout(column);
  layout->addWidget(new QLabel(QStringLiteral("Anteprima (valori di esempio)"), column));
  m_preview_area = new QWidget(column);
  m_preview_layout = new QVBoxLayout(m_preview_area);
  m_preview_layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(m_preview_area);
  layout->addStretch();
  return column;
}

// Returns null for any position outside the current grid, negative ones included, so callers may
// pass stored positions unchecked but must test the result.
DropCellWidget* PopupTemplateEditor::cell(int row, int col) const {
  if (row < 0 || row >= static_cast<int>(_cells.size())) return nullptr;
  const auto& line = _cells[static_cast<std::size_t>(row)];
  if (col < 0 || col >= static_cast<int>(line.size())) return nullptr;
  return line[static_cast<std::size_t>(col)];
}

// ---- the store -------------------------------------------------------------------

std::vector<TemplateEditorBase::ListedTemplate> PopupTemplateEditor::list_stored() {
  std::vector<ListedTemplate> out;
  for (const auto& item : list_templates()) out.push_back({item.template_name, item.is_builtin});
  return out;
}

std::optional<bool> PopupTemplateEditor::stored_builtin(const std::string& name) {
  if (auto stored = get_template(name)) return stored->is_builtin;
  return std::nullopt;
}

bool PopupTemplateEditor::store_rename(const std::string& old_name, const std::string& new_name) {
  return rename_template(old_name, new_name);
}

bool PopupTemplateEditor::store_delete(const std::string& name) { return delete_template(name); }

// The column count is stored with the tiles, as tile positions alone do not tell how wide the grid
// was.
void PopupTemplateEditor::store_save(const std::string& name) {
  save_template(name, _columns, tiles_json(_tiles));
}

void PopupTemplateEditor::load_content(const std::string& name) {
  if (const auto stored = get_template(name)) {
    show_template(tiles_of(stored->tiles), stored->columns);
  } else {
    // A name that is not in the store gives an empty grid of 4 columns, the same state
    // clear_content sets, instead of keeping the previous template on screen.
    show_template({}, 4);
  }
}

void PopupTemplateEditor::clear_content() { show_template({}, 4); }

// Shows the shipped version in the editor without saving it. False means no default has this name,
// and the content is then unchanged.
bool PopupTemplateEditor::restore_default(const std::string& name) {
  for (const auto& tmpl : get_default_popup_templates()) {
    if (tmpl.value("template_name", "") != name) continue;
    show_template(tiles_of(tmpl["tiles"]), tmpl.value("columns", 4));
    return true;
  }
  return false;
}

// Changes the number and the spin box but not the cells; callers that need a new grid rebuild it
// themselves. The signal is blocked because setValue would otherwise run _on_columns_changed,
// which may ask about removing tiles and reports unsaved changes.
void PopupTemplateEditor::set_columns(int columns) {
  _columns = clamp_columns(columns);
  const QSignalBlocker block(m_columns_spin);
  m_columns_spin->setValue(_columns);
}

void PopupTemplateEditor::show_template(const std::vector<TileEntry>& tiles, int columns) {
  // Tiles and columns come first: the rebuild creates as many columns as _columns says and then
  // fills the cells from _tiles.
  _tiles = tiles;
  set_columns(columns);
  _rebuild_grid();
  _refresh_preview();
}

// ---- grid -----------------------------------------------------------------------------

void PopupTemplateEditor::_rebuild_grid() {
  for (auto& line : _cells) {
    for (DropCellWidget* c : line) {
      m_grid->removeWidget(c);
      // Deletion waits for the event loop, so the old cell is hidden now to keep it from showing
      // beneath the new ones.
      c->hide();
      // A drag may still be running on it.
      c->deleteLater();
    }
  }
  // Drops the old pointers and leaves one empty line per row. The row count is fixed; only the
  // columns vary.
  _cells.assign(_GRID_ROWS, {});
  for (int r = 0; r < _GRID_ROWS; ++r) {
    for (int c = 0; c < _columns; ++c) {
      auto* widget = new DropCellWidget(r, c, m_grid->parentWidget());
      // The lambda captures the cell, so the handler learns which one was the target without the
      // signal having to say so.
      connect(widget, &DropCellWidget::stat_placed, this,
              [this, widget](const QString& id) { _on_stat_placed(widget, id); });
      connect(widget, &DropCellWidget::tile_moved, this,
              [this, widget](int row, int col) { _on_tile_moved(widget, row, col); });
      m_grid->addWidget(widget, r, c);
      // Cells are appended in column order, so _cells[r][c] is the widget at row r and column c,
      // as cell() expects.
      _cells[static_cast<std::size_t>(r)].push_back(widget);
    }
  }
  sync_cells();
}

// Makes the cells match _tiles. All are emptied first, since a cell whose tile has moved away
// would otherwise go on showing it.
void PopupTemplateEditor::sync_cells() {
  for (auto& line : _cells) {
    for (DropCellWidget* c : line) c->set_stat(std::nullopt);
  }
  for (const auto& tile : _tiles) {
    // A tile whose position has no cell gets a null pointer here and is skipped.
    if (auto* c = cell(static_cast<int>(tile.row), static_cast<int>(tile.col))) c->set_stat(tile.stat_id);
  }
}

// Called before a tile is put into a cell, so that placing leaves one tile there and not two on
// top of each other.
void PopupTemplateEditor::remove_tiles_at(int row, int col) {
  std::erase_if(_tiles, [&](const TileEntry& t) { return t.row == row && t.col == col; });
}

// Serves both a drop from the palette and a double-click. An id replaces whatever was in the cell;
// an empty string only removes it. The same statistic may be placed in several cells, as no check
// for duplicates is made.
void PopupTemplateEditor::_on_stat_placed(DropCellWidget* target, const QString& stat_id) {
  const int row = target->row();
  const int col = target->col();
  remove_tiles_at(row, col);
  if (stat_id.isEmpty()) {
    target->set_stat(std::nullopt);
  } else {
    _tiles.push_back({stat_id.toStdString(), row, col});
    target->set_stat(stat_id.toStdString());
  }
  _refresh_preview();
  set_status(QStringLiteral("Modifiche non salvate."));
}

// Moves a tile and replaces the one at the target. If A at (0,1) is dropped on B at (2,0), A ends
// up at (2,0) and B is gone. Dropping a tile on its own cell removes it and adds it again at the
// same place.
void PopupTemplateEditor::_on_tile_moved(DropCellWidget* target, int source_row, int source_col) {
  const auto source = std::find_if(_tiles.begin(), _tiles.end(), [&](const TileEntry& t) {
    return t.row == source_row && t.col == source_col;
  });
  // No tile at the source position means there is nothing to move, and the template stays as it
  // is.
  if (source == _tiles.end()) return;
  // A copy is needed because the removals below erase from the same vector and invalidate the
  // iterator.
  TileEntry moved = *source;
  moved.row = target->row();
  moved.col = target->col();
  remove_tiles_at(source_row, source_col);
  remove_tiles_at(target->row(), target->col());
  _tiles.push_back(std::move(moved));
  // Two cells change, the source and the target, so all are synced instead of setting the target
  // alone.
  sync_cells();
  _refresh_preview();
  set_status(QStringLiteral("Tile spostato. Modifiche non salvate."));
}

// Handles a change made in the spin box. Columns count from 0, so with value 3 the columns 0 to 2
// remain and a tile in column 3 is outside. Widening never finds such tiles and goes through
// without a question.
void PopupTemplateEditor::_on_columns_changed(int value) {
  const auto outside = std::count_if(_tiles.begin(), _tiles.end(),
                                     [&](const TileEntry& t) { return t.col >= value; });
  if (outside > 0 &&
      !ask_yes_no(this, QStringLiteral("Riduci colonne"),
                  QStringLiteral("Ridurre a %1 colonne rimuovera' %2 tile fuori dalla griglia. "
                                 "Continuare?")
                      .arg(value)
                      .arg(outside))) {
    // _columns still holds the old count, so this only puts the spin box back. set_columns blocks
    // the signal, which avoids running this handler again.
    set_columns(_columns);
    return;
  }
  _columns = value;
  // Erased before the rebuild, so the new grid, the preview and a later save all work from the
  // same tiles.
  std::erase_if(_tiles, [&](const TileEntry& t) { return t.col >= value; });
  _rebuild_grid();
  _refresh_preview();
  set_status(QStringLiteral("Modifiche non salvate."));
}

// Matches the typed text anywhere in an entry, ignoring case. Entries are hidden and not deleted,
// so an empty search shows the whole palette again.
void PopupTemplateEditor::_filter_palette(const QString& text) {
  const QString needle = text.trimmed().toLower();
  for (PaletteStatLabel* item : m_palette) {
    item->setVisible(needle.isEmpty() || item->item_text().toLower().contains(needle));
  }
}

// ---- preview ---------------------------------------------------------------------------

void PopupTemplateEditor::_refresh_preview() {
  // takeAt hands the layout item over to this code, and deleting it does not delete the widget it
  // held. The widget is therefore hidden and released separately.
  while (QLayoutItem* item = m_preview_layout->takeAt(0)) {
    if (QWidget* w = item->widget()) {
      w->hide();
      w->deleteLater();
    }
    delete item;
  }
  if (_tiles.empty()) {
    auto* empty = new QLabel(QStringLiteral("Aggiungi tile alla griglia per vedere l'anteprima."),
                             m_preview_area);
    empty->setStyleSheet(QStringLiteral("color: #888; padding: 10px;"));
    m_preview_layout->addWidget(empty);
    // Without tiles the hint is the whole preview and no frame is built.
    return;
  }
  // An exception while building costs only the preview: it is logged, and the tiles being edited
  // are not touched.
  try {
    auto* frame = new QFrame(m_preview_area);
    frame->setObjectName(QStringLiteral("tile_preview"));
    frame->setStyleSheet(QString::fromUtf8(PREVIEW_FRAME_STYLE) + QString::fromUtf8(TILE_CELL_STYLE));
    auto* grid = new QGridLayout(frame);
    grid->setSpacing(3);
    grid->setContentsMargins(6, 6, 6, 6);
    for (const auto& tile : _tiles) {
      auto* widget = new TileCellWidget(qs(tile.stat_id), frame);
      // Templates name statistics by registry id, the panel's tables by key.
      const double value = stat_sample_value(tile.stat_id);
      const StatColorFn* rule = stat_color_fn(tile.stat_id);
      // A statistic without a colour rule is drawn in the neutral colour; otherwise its rule picks
      // the colour for the sample value.
      widget->set_value(value, stat_decimals(tile.stat_id),
                        QString::fromUtf8(rule ? (*rule)(value) : _CLR_NEUTRAL), PREVIEW_SAMPLE,
                        true);
      // Uses the tile's own row and column, so the preview keeps the relative places of the grid
      // above.
      grid->addWidget(widget, static_cast<int>(tile.row), static_cast<int>(tile.col));
    }
    m_preview_layout->addWidget(frame, 0, Qt::AlignLeft | Qt::AlignTop);
  } catch (const std::exception& e) {
    VLOG_ERROR(log(), "Anteprima popup non disponibile: {}", e.what());
  }
}

}  // namespace velmarn

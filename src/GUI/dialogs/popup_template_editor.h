#pragma once

// Editor of the tile popup templates: a palette of statistics dragged onto a
// grid of 6 rows by 1 to 8 columns, tiles moved between cells and removed by
// double-click, and a preview drawn with the tile popup's own cells. Embedded
// in the HUD layout editor's "Popup" tab.

#include <optional>
#include <string>
#include <vector>

#include <QFrame>
#include <QLabel>

#include "GUI/dialogs/_hud_editor_common.h"
#include "HUD/_layout_preview_widgets.h"
#include "HUD/hud_layout_schema.h"

class QGridLayout;
class QLineEdit;
class QSpinBox;
class QVBoxLayout;

namespace velmarn {

inline constexpr const char* TILE_PALETTE_MIME = "application/x-popup-tile-stat";
inline constexpr const char* _CELL_MOVE_MIME = "application/x-popup-tile-cell";
inline constexpr int _GRID_ROWS = 6;

// A statistic of the palette, dragged (copy) onto the grid.
class PaletteStatLabel : public QLabel {
  Q_OBJECT

 public:
  PaletteStatLabel(const QString& stat_id, const QString& text, QWidget* parent = nullptr);

  const QString& stat_id() const { return m_stat_id; }
  // "{label} ({id})", as listed (the label shows it with break points).
  const QString& item_text() const { return m_text; }

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  QString m_stat_id;
  QString m_text;
  DragStartPoint m_press;
};

// One cell of the grid: takes a palette statistic or a tile moved from
// another cell; a filled cell can be dragged (move) or double-clicked away.
class DropCellWidget : public QFrame {
  Q_OBJECT

 public:
  DropCellWidget(int row, int col, QWidget* parent = nullptr);

  int row() const { return m_row; }
  int col() const { return m_col; }
  const std::optional<std::string>& stat_id() const { return m_stat_id; }
  bool highlighted() const { return m_highlight; }
  void set_stat(const std::optional<std::string>& stat_id);

 signals:
  // A statistic dropped from the palette; the empty text: the tile was removed.
  void stat_placed(const QString& stat_id);
  // The tile of the cell (source row, column) dropped here.
  void tile_moved(int source_row, int source_col);

 protected:
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dragLeaveEvent(QDragLeaveEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void set_highlight(bool on);

  int m_row;
  int m_col;
  std::optional<std::string> m_stat_id;
  bool m_highlight = false;
  DragStartPoint m_press;
  QLabel* m_label;
  QLabel* m_id;
};

class PopupTemplateEditor : public TemplateEditorBase {
  Q_OBJECT

 public:
  explicit PopupTemplateEditor(QWidget* parent = nullptr);

  int columns() const { return _columns; }
  const std::vector<TileEntry>& tiles() const { return _tiles; }
  // The cell at (row, col), or none outside the grid.
  DropCellWidget* cell(int row, int col) const;
  QSpinBox* columns_spin() const { return m_columns_spin; }
  QLineEdit* palette_search() const { return m_search; }
  const std::vector<PaletteStatLabel*>& palette() const { return m_palette; }
  QWidget* preview_area() const { return m_preview_area; }

  void _on_columns_changed(int value);
  void _filter_palette(const QString& text);
  void _on_stat_placed(DropCellWidget* cell, const QString& stat_id);
  void _on_tile_moved(DropCellWidget* cell, int source_row, int source_col);

 protected:
  std::vector<ListedTemplate> list_stored() override;
  std::optional<bool> stored_builtin(const std::string& name) override;
  bool store_rename(const std::string& old_name, const std::string& new_name) override;
  bool store_delete(const std::string& name) override;
  void store_save(const std::string& name) override;
  bool has_content() const override { return !_tiles.empty(); }
  void load_content(const std::string& name) override;
  void clear_content() override;
  bool restore_default(const std::string& name) override;

 private:
  QWidget* build_palette();
  QWidget* build_grid_panel();
  QWidget* build_preview();
  void set_columns(int columns);
  void show_template(const std::vector<TileEntry>& tiles, int columns);
  void _rebuild_grid();
  void sync_cells();
  void _refresh_preview();
  void remove_tiles_at(int row, int col);

  StatCatalog _catalog;
  int _columns = 4;
  std::vector<TileEntry> _tiles;
  std::vector<std::vector<DropCellWidget*>> _cells;
  std::vector<PaletteStatLabel*> m_palette;
  QSpinBox* m_columns_spin = nullptr;
  QLineEdit* m_search = nullptr;
  QGridLayout* m_grid = nullptr;
  QWidget* m_preview_area = nullptr;
  QVBoxLayout* m_preview_layout = nullptr;
};

}  // namespace velmarn

#pragma once

// "Layout HUD": edits the HUD layout profiles (rows of a player panel, their
// street, their statistics and the popup each opens) beside a live editable
// panel, and embeds the tile and multi popup template editors. Rows are
// edited in memory and stored only by "Salva profilo"; rename, delete and
// activation act on the store at once. Panels read the active layout when
// they are built, so changes reach the HUD with its next panels.

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <QDialog>
#include <QPointer>

#include <nlohmann/json.hpp>

#include "GUI/dialogs/_hud_editor_common.h"

class QComboBox;
class QDialogButtonBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QTabWidget;
class QVBoxLayout;

namespace velmarn {

class MultiTemplateEditor;
class PlayerPanel;
class PopupTemplateEditor;
class SearchableStatCombo;

// Value -> label, in combo order.
extern const std::vector<std::pair<std::string, QString>> _VISIBILITY_LABELS;
extern const std::vector<std::pair<std::string, QString>> _POPUP_LABELS;

class HUDLayoutDialog : public QDialog {
  Q_OBJECT

 public:
  explicit HUDLayoutDialog(QWidget* parent = nullptr);

  // The edited state and the widgets, for tests and the menu's callers.
  const nlohmann::ordered_json& rows() const { return _rows; }
  const std::optional<std::string>& current_profile() const { return _current_profile; }
  bool current_profile_is_builtin() const { return _current_profile_is_builtin; }
  PlayerPanel* preview_panel() const;
  PopupTemplateEditor* popup_editor() const { return _popup_editor; }
  MultiTemplateEditor* multi_editor() const { return _multi_editor; }
  QComboBox* profile_combo() const { return m_profile_combo; }
  QTabWidget* tabs() const { return m_tabs; }
  QListWidget* rows_list() const { return m_rows_list; }
  QLineEdit* row_label_edit() const { return m_row_label; }
  QComboBox* visibility_combo() const { return m_visibility; }
  QListWidget* stats_list() const { return m_stats_list; }
  QLineEdit* stat_label_edit() const { return m_stat_label; }
  SearchableStatCombo* stat_choice() const { return m_stat_choice; }
  QComboBox* popup_combo() const { return m_popup; }
  QLineEdit* sub_stats_edit() const { return m_sub_stats; }
  QComboBox* tile_template_combo() const { return m_tile_template; }
  QComboBox* multi_template_combo() const { return m_multi_template; }
  QDialogButtonBox* button_box() const { return m_buttons; }

  void _load_profiles();
  void _on_profile_selected();
  void _new_profile();
  void _duplicate_profile();
  void _rename_profile();
  void _delete_profile();
  void _activate_profile();
  void _on_row_selected(int index);
  void _add_row();
  void _delete_row();
  void _move_row(int delta);
  void _on_stat_selected(int index);
  void _on_popup_type_changed();
  void _add_stat();
  void _delete_stat();
  void _move_stat(int delta);
  void _restore_defaults();
  void _save_and_accept();
  void _on_stat_clicked_in_preview(const QString& player_name, const QString& stat);
  void _on_stat_relocated_in_preview(int source_row, int source_stat, int dest_row, int dest_index);

 private:
  void build_widgets();
  QWidget* build_panel_tab();
  QWidget* build_rows_group();
  QWidget* build_stats_group();
  QWidget* build_popup_tab();

  // Views of _rows.
  void rebuild_rows_list();
  void rebuild_stats_list();
  void _refresh_preview();
  void select_row(int index);

  // Forms back into _rows.
  void _commit_row_edit(int row);
  void _commit_stat_edit(int row, int stat);
  void _commit_and_invalidate_selection();
  void _invalidate_selection_markers();
  nlohmann::ordered_json stat_from_form() const;
  nlohmann::ordered_json _build_multi_popup_config_from_form(const std::string& stat_id) const;
  void set_stat_choice(const std::string& stat_id);
  void on_stat_choice_changed(int index);

  void append_unsaved_profile(const std::string& name);
  nlohmann::ordered_json* row_at(int index);
  nlohmann::ordered_json* stat_at(int row, int stat);

  nlohmann::ordered_json _rows = nlohmann::ordered_json::array();
  std::optional<std::string> _current_profile;
  bool _current_profile_is_builtin = false;
  int _prev_row_idx = -1;
  int _prev_stat_idx = -1;
  StatCatalog _catalog;
  QPointer<PlayerPanel> _preview_panel;
  PopupTemplateEditor* _popup_editor = nullptr;
  MultiTemplateEditor* _multi_editor = nullptr;
  // The id the statistic choice stands for: the chosen item's, or the loaded
  // statistic's when the catalogue lacks it (kept until another is chosen).
  std::string m_form_stat_id;
  bool m_rebuilding_rows = false;

  QComboBox* m_profile_combo = nullptr;
  QTabWidget* m_tabs = nullptr;
  QListWidget* m_rows_list = nullptr;
  QLineEdit* m_row_label = nullptr;
  QComboBox* m_visibility = nullptr;
  QListWidget* m_stats_list = nullptr;
  QLineEdit* m_stat_label = nullptr;
  SearchableStatCombo* m_stat_choice = nullptr;
  QComboBox* m_popup = nullptr;
  QLineEdit* m_sub_stats = nullptr;
  QComboBox* m_tile_template = nullptr;
  QComboBox* m_multi_template = nullptr;
  QVBoxLayout* m_preview_column = nullptr;
  QDialogButtonBox* m_buttons = nullptr;
};

}  // namespace velmarn

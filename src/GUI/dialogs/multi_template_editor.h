#pragma once

// Editor of the multi popup templates: named, ordered lists of statistics
// whose breakdowns a multi popup shows side by side. Embedded in the HUD
// layout editor's "Popup" tab.

#include <string>
#include <vector>

#include "GUI/dialogs/_hud_editor_common.h"

class QLabel;
class QListWidget;

namespace velmarn {

class SearchableStatCombo;

class MultiTemplateEditor : public TemplateEditorBase {
  Q_OBJECT

 public:
  explicit MultiTemplateEditor(QWidget* parent = nullptr);

  const std::vector<std::string>& stat_ids() const { return _stat_ids; }
  QListWidget* stat_list() const { return m_list; }
  SearchableStatCombo* stat_choice() const { return m_choice; }
  QLabel* preview_label() const { return m_preview; }

  void _add_stat();
  void _move_stat(int delta);
  void _remove_stat();

 protected:
  std::vector<ListedTemplate> list_stored() override;
  std::optional<bool> stored_builtin(const std::string& name) override;
  bool store_rename(const std::string& old_name, const std::string& new_name) override;
  bool store_delete(const std::string& name) override;
  void store_save(const std::string& name) override;
  bool has_content() const override { return !_stat_ids.empty(); }
  void load_content(const std::string& name) override;
  void clear_content() override;
  bool restore_default(const std::string& name) override;

 private:
  void _refresh_stat_list();
  void _refresh_preview();
  std::string _label_for(const std::string& stat_id) const;

  StatCatalog _catalog;
  std::vector<std::string> _stat_ids;
  QListWidget* m_list = nullptr;
  SearchableStatCombo* m_choice = nullptr;
  QLabel* m_preview = nullptr;
};

}  // namespace velmarn

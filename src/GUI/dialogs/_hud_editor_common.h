#pragma once

// What the three HUD editors share: the statistic catalogue, and the template
// bar with its commands, which the tile and multi template editors both put
// over a store of named templates.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <QString>
#include <QWidget>

class QComboBox;
class QLabel;
class QVBoxLayout;

namespace velmarn {

// (statistic id, label) of every registered statistic, sorted by the label
// without regard to case, ties by the id; empty when the registry cannot be
// read.
using StatCatalog = std::vector<std::pair<std::string, std::string>>;
StatCatalog _build_stat_catalog();

// "{label} ({id})": how the editors list a statistic.
QString catalog_item_text(std::string_view stat_id, std::string_view label);
// The registry's label of an id, or the id itself when the registry fails.
std::string stat_label_or_id(std::string_view stat_id);

// Runs a rename, delete or activation on a store: true when it took place;
// false when the store refused (nothing shown) or failed (a warning titled
// `title` with "Errore: {e}").
bool run_store_command(QWidget* parent, const QString& title, const std::function<bool()>& command);

// The template bar and the commands on the template list; the store and the
// edited content are the subclass's. Everything is edited in memory; only
// "Salva template" writes the template, rename and delete act at once.
class TemplateEditorBase : public QWidget {
  Q_OBJECT

 public:
  const std::optional<std::string>& current_template() const { return m_current_template; }
  QComboBox* template_combo() const { return m_combo; }
  QLabel* status_label() const { return m_status; }

  void _load_templates();
  void _on_template_selected();
  void _new_template();
  void _duplicate_template();
  void _rename_template();
  void _delete_template();
  void _save_current_template();
  void _restore_defaults();

 protected:
  struct Texts {
    QString caption;          // "Template popup"
    QString new_title;        // "Nuovo template"
    QString duplicate_title;  // "Duplica template"
    QString nothing_to_save;  // "Nessun template/tile da salvare."
  };
  struct ListedTemplate {
    std::string name;
    bool is_builtin = false;
  };

  TemplateEditorBase(Texts texts, QWidget* parent);

  // The bar, in a frame at most 240 pixels wide; `extras` adds the
  // subclass's widgets between the command buttons and the save buttons.
  QWidget* build_template_bar(const std::function<void(QVBoxLayout*)>& extras = {});
  void set_status(const QString& text);

  // Built-in first, then by name; empty when the store fails.
  virtual std::vector<ListedTemplate> list_stored() = 0;
  // The stored built-in flag; none for a template not stored (or unreadable).
  virtual std::optional<bool> stored_builtin(const std::string& name) = 0;
  virtual bool store_rename(const std::string& old_name, const std::string& new_name) = 0;
  virtual bool store_delete(const std::string& name) = 0;
  // Stores the edited content under the name; raises what the store raises.
  virtual void store_save(const std::string& name) = 0;
  virtual bool has_content() const = 0;
  // Reads the template into the editor (empty when not stored) and shows it.
  virtual void load_content(const std::string& name) = 0;
  // Empties the editor for a new template and shows it.
  virtual void clear_content() = 0;
  // Puts back the built-in default of that name and shows it; false when
  // there is none.
  virtual bool restore_default(const std::string& name) = 0;

 private:
  void append_unsaved(const std::string& name);

  Texts m_texts;
  std::optional<std::string> m_current_template;
  QComboBox* m_combo = nullptr;
  QLabel* m_status = nullptr;
};

}  // namespace velmarn

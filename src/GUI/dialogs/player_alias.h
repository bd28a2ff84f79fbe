#pragma once

// The player alias editor: groups the real player names of one person under
// an alias name. Every change lives in the dialog until "Salva" writes the
// whole set to the alias store in one transaction.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <QDialog>

#include "database/alias_manager.h"

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace velmarn {

class PlayerAliasDialog : public QDialog {
  Q_OBJECT

 public:
  explicit PlayerAliasDialog(QWidget* parent = nullptr);

  // Players read at opening: (name, hand count), most hands first.
  void load_players();
  // Aliases of the store (with the legacy import when the table is empty).
  void load_aliases();
  void update_alias_list();

  void create_alias();
  void edit_alias();
  void delete_alias();
  void on_alias_selected();
  void save_and_close();

  // The aliases as the dialog holds them now.
  const AliasMap& aliases() const { return m_aliases; }
  // False when the stored aliases could not be read: saving is then refused,
  // so that an empty list never replaces them.
  bool aliases_readable() const { return m_aliases_readable; }

  QListWidget* player_list() const { return m_player_list; }
  QListWidget* alias_list() const { return m_alias_list; }
  QLineEdit* search_edit() const { return m_search; }
  QLineEdit* name_edit() const { return m_name; }
  QLabel* details_label() const { return m_details; }
  QPushButton* save_button() const { return m_save; }
  // Says why the legacy alias file was not imported; hidden otherwise.
  QLabel* legacy_warning() const { return m_legacy_warning; }

 signals:
  void aliases_changed();

 private:
  void build_ui();
  void _rebuild_players_list();
  void _filter_players(const QString& text);
  std::vector<std::string> selected_player_names() const;
  void reset_details();

  AliasManager m_store;
  AliasMap m_aliases;
  // Names stored when the dialog read them: only these can be deleted on
  // save, and only after the user removed them here.
  std::vector<std::string> m_loaded_names;
  bool m_aliases_readable = false;
  std::vector<std::pair<std::string, std::int64_t>> m_players;

  QLineEdit* m_search = nullptr;
  QListWidget* m_player_list = nullptr;
  QLineEdit* m_name = nullptr;
  QListWidget* m_alias_list = nullptr;
  QLabel* m_details = nullptr;
  QLabel* m_legacy_warning = nullptr;
  QPushButton* m_save = nullptr;
};

}  // namespace velmarn

#pragma once

// "Custom Filter": the editor of a custom hand filter. Action cards per
// street on the "Actions" tab, board and hand-value conditions on the "Hand
// Strength" tab; filters are saved by name in the filter store, loaded back
// from it or from a JSON file of the "custom_filters" folder, deleted, and
// applied with "OK", which lists the hands found in one results window kept
// by the dialog. Non-modal; the search runs on a worker thread with its
// progress shown in the footer, everything else on the GUI thread.

#include <array>
#include <filesystem>
#include <optional>
#include <vector>

#include <QDialog>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include "GUI/dialogs/_custom_filter_document.h"
#include "GUI/dialogs/_custom_filter_logic_panel.h"
#include "GUI/dialogs/_custom_filter_query.h"
#include "GUI/background_task.h"
#include "GUI/dialogs/hand_search_results.h"

class QButtonGroup;
class QComboBox;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTabWidget;

namespace velmarn {

class ActionPaletteWidget;
class ActionPropertiesDrawer;
class BoardTexturePanel;
class HandValuePanel;
class LogicPanel;
class StreetColumnWidget;

// The folder of filter documents in the program root.
std::filesystem::path custom_filters_folder();
// Creates it (one level) the first time; raises when it cannot be made.
void ensure_custom_filters_folder();

class ActionsTab : public QWidget {
  Q_OBJECT

 public:
  explicit ActionsTab(QWidget* parent = nullptr);

  // The document's four street arrays, each card as it stands.
  std::array<std::vector<FilterActionCard>, 4> get_all_actions() const;
  // clear_all, then the document's cards in their stored order.
  void load_actions(const std::array<std::vector<FilterActionCard>, 4>& actions);
  void clear_all();
  void close_context_drawer();

  ActionPropertiesDrawer* drawer() const { return m_drawer; }
  ActionPaletteWidget* palette() const { return m_palette; }
  StreetColumnWidget* column(std::size_t street) const { return m_columns[street]; }
  std::size_t active_street() const { return m_active; }
  const std::optional<QString>& selected_card() const { return m_selected; }
  const FilterActionCard* card(const QString& id) const;

  // The palette's request: a new card at the end of the active street.
  void add_action(const QString& caption);
  // A click on a card of a street's column.
  void select_card(std::size_t street, const QString& id);

 private:
  void set_active_street(std::size_t street);
  void on_card_removed(const QString& id);
  FilterActionCard* find_card(const QString& id);

  ActionPaletteWidget* m_palette = nullptr;
  std::array<StreetColumnWidget*, 4> m_columns{};
  ActionPropertiesDrawer* m_drawer = nullptr;
  std::size_t m_active = 0;
  std::optional<QString> m_selected;
  // Every card, in the order it entered the editor.
  std::vector<FilterActionCard> m_cards;
};

class HandStrengthTab : public QWidget {
  Q_OBJECT

 public:
  explicit HandStrengthTab(QWidget* parent = nullptr);

  HandStrengthState serialize() const;
  // None changes nothing; so does an absent panel state for that panel.
  void deserialize(const std::optional<HandStrengthState>& state);

  QPushButton* hero_button() const { return m_hero; }
  QPushButton* villain_button() const { return m_villain; }
  LogicPanel* logic_panel() const { return m_logic; }
  HandValuePanel* hand_value_panel() const { return m_hand_value; }
  BoardTexturePanel* board_panel() const { return m_board; }

 private:
  void rebuild_items();

  QPushButton* m_hero = nullptr;
  QPushButton* m_villain = nullptr;
  LogicPanel* m_logic = nullptr;
  HandValuePanel* m_hand_value = nullptr;
  BoardTexturePanel* m_board = nullptr;
  bool m_loading = false;
};

class CustomFilterDialog : public QDialog {
  Q_OBJECT

 public:
  // The parent should be the main window: its player selector gives the hero.
  explicit CustomFilterDialog(QWidget* parent = nullptr);
  // A search still running is let go of: it ends on its own and its answer
  // reaches nobody.
  ~CustomFilterDialog() override;

  CustomFilterState _serialize() const;
  void _deserialize(const CustomFilterState& state);
  void _refresh_load_combo();

  // Handlers of the buttons and the quick-load list.
  void _save_filter();
  void _load_filter();
  void _on_load_combo_changed(int index);
  void _delete_filter();
  // Starts the search on a worker thread ("OK" waits, saying so); the
  // results window or the message follows when it ends.
  void _on_ok();
  bool search_running() const { return m_search != nullptr; }

  const std::optional<std::vector<std::string>>& hero_players() const { return m_hero_players; }
  const std::optional<QString>& current_filter_name() const { return m_current_name; }
  const std::optional<QString>& current_filter_path() const { return m_current_path; }
  HandSearchResultsDialog* results_window() const;

  QLineEdit* name_edit() const { return m_name; }
  QComboBox* load_combo() const { return m_load_combo; }
  QTabWidget* tabs() const { return m_tabs; }
  ActionsTab* actions_tab() const { return m_actions; }
  HandStrengthTab* hand_strength_tab() const { return m_hand_strength; }
  QPushButton* save_button() const { return m_save; }
  QPushButton* load_button() const { return m_load; }
  QPushButton* delete_button() const { return m_delete; }
  QPushButton* ok_button() const { return m_ok; }
  QPushButton* cancel_button() const { return m_cancel; }
  QProgressBar* search_progress() const { return m_progress; }

 protected:
  // The file to open with "Carica", none when the user chose nothing; tests
  // replace it.
  virtual std::optional<QString> choose_filter_file();

 private:
  void build();
  void resolve_hero(QWidget* parent);
  void show_found(const std::vector<FoundHand>& hands);
  void show_results(const std::vector<FoundHand>& hands);

  std::optional<std::vector<std::string>> m_hero_players;
  std::optional<QString> m_current_name;
  std::optional<QString> m_current_path;
  QPointer<QWidget> m_parent_window;
  QPointer<HandSearchResultsDialog> m_results;
  QPointer<BackgroundTask> m_search;

  QLineEdit* m_name = nullptr;
  QComboBox* m_load_combo = nullptr;
  QTabWidget* m_tabs = nullptr;
  ActionsTab* m_actions = nullptr;
  HandStrengthTab* m_hand_strength = nullptr;
  QPushButton* m_save = nullptr;
  QPushButton* m_load = nullptr;
  QPushButton* m_delete = nullptr;
  QPushButton* m_ok = nullptr;
  QPushButton* m_cancel = nullptr;
  QProgressBar* m_progress = nullptr;
};

}  // namespace velmarn

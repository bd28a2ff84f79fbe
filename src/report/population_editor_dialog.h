#pragma once

// The editor of one saved population: ranges on five overall statistics, a
// minimum hand count and the names always included or excluded, with a live
// count of the players the document selects.

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <QDialog>
#include <QWidget>
#include <nlohmann/json.hpp>

class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QSpinBox;

namespace velmarn {

struct PopulationStatTarget {
  const char* stat_id;
  const char* label;
};
inline constexpr PopulationStatTarget POPULATION_EDITOR_TARGETS[] = {
    {"vpip", "VPIP"},
    {"pfr", "PFR"},
    {"limp", "Limp"},
    {"cbet_flop", "Cbet Flop"},
    {"limp_bet", "Limp Bet Flop"},
};

// One statistic's bounds; a box at its minimum (-1, shown "—") is no bound.
class RangeRow : public QWidget {
  Q_OBJECT

 public:
  RangeRow(const QString& stat_id, const QString& label, QWidget* parent = nullptr);
  const QString& stat_id() const { return m_stat_id; }
  // Each bound, or none when its box is below 0.
  std::pair<std::optional<double>, std::optional<double>> bounds() const;
  void set_bounds(std::optional<double> low, std::optional<double> high);
  QDoubleSpinBox* min_box() const { return m_min; }
  QDoubleSpinBox* max_box() const { return m_max; }

 signals:
  void changed();

 private:
  QString m_stat_id;
  QDoubleSpinBox* m_min = nullptr;
  QDoubleSpinBox* m_max = nullptr;
};

class PopulationEditorDialog : public QDialog {
  Q_OBJECT

 public:
  // existing_name: the population to edit; none creates a new one.
  explicit PopulationEditorDialog(const std::optional<std::string>& existing_name,
                                  QWidget* parent = nullptr);

  // (name, criteria) after a save; (none, none) after a delete, a cancel or
  // a close.
  std::pair<std::optional<std::string>, std::optional<nlohmann::ordered_json>> get_result() const {
    return {m_result_name, m_result_criteria};
  }
  // The document of the widgets as they are; not validated.
  nlohmann::ordered_json build_criteria() const;

  void save();
  void delete_population();
  void refresh_preview();
  // "+ Aggiungi trovati" of the included (true) or excluded (false) list.
  void add_found(bool included);
  void remove_selected(bool included);
  void add_all_players();

  QLineEdit* name_edit() const { return m_name; }
  QLineEdit* description_edit() const { return m_description; }
  QSpinBox* min_hands_box() const { return m_min_hands; }
  RangeRow* range_row(const std::string& stat_id) const;
  QListWidget* list(bool included) const { return included ? m_include : m_exclude; }
  QLineEdit* search(bool included) const { return included ? m_include_search : m_exclude_search; }
  QLabel* preview_label() const { return m_preview; }
  QPushButton* delete_button() const { return m_delete; }
  const std::vector<std::string>& player_names() const { return m_all_players; }

 private:
  void build_ui();
  void load_player_names();
  void load_existing();
  QWidget* build_list_group(const QString& title, bool included);
  void filter_list(bool included);
  std::vector<std::string> found_names(bool included) const;
  static std::vector<std::string> names_in(const QListWidget* list);
  // Appends names not yet in the list, selected; returns how many.
  static int append_names(QListWidget* list, const std::vector<std::string>& names);

  std::optional<std::string> m_existing;
  std::optional<std::string> m_result_name;
  std::optional<nlohmann::ordered_json> m_result_criteria;
  std::vector<std::string> m_all_players;

  QLineEdit* m_name = nullptr;
  QLineEdit* m_description = nullptr;
  QSpinBox* m_min_hands = nullptr;
  std::vector<RangeRow*> m_ranges;
  QLineEdit* m_include_search = nullptr;
  QLineEdit* m_exclude_search = nullptr;
  QListWidget* m_include = nullptr;
  QListWidget* m_exclude = nullptr;
  QLabel* m_preview = nullptr;
  QPushButton* m_delete = nullptr;
};

}  // namespace velmarn

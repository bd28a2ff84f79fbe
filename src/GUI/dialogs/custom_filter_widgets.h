#pragma once

// The widgets of the custom filter's Actions tab: the palette of Hero and
// Villain action buttons, one column per street holding its action cards,
// the cards themselves, and the drawer that edits the properties of the card
// shown in it or, with no card, the filter's default ranges. The widgets keep
// no filter data beyond what they show; the Actions tab owns the cards'
// records and listens to their signals.

#include <optional>
#include <vector>

#include <QFrame>
#include <QString>
#include <QStringList>
#include <QWidget>

#include "GUI/dialogs/_custom_filter_document.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QScrollArea;
class QSpinBox;
class QVBoxLayout;

namespace velmarn {

// An integer spin box with that range, value and suffix.
QSpinBox* _spin(int lowest, int highest, int value, const QString& suffix = {});

class ActionPaletteWidget : public QWidget {
  Q_OBJECT

 public:
  explicit ActionPaletteWidget(QWidget* parent = nullptr);
  // The button of a caption ("Villain Bets"), or none.
  QPushButton* button(const QString& caption) const;

 signals:
  void action_requested(const QString& caption);

 private:
  std::vector<QPushButton*> m_buttons;
};

class ActionCardWidget : public QFrame {
  Q_OBJECT

 public:
  ActionCardWidget(const QString& card_id, const QString& label, QWidget* parent = nullptr);
  const QString& action_id() const { return m_id; }
  const QString& action_label() const { return m_label; }
  QPushButton* close_button() const { return m_close; }

 signals:
  void selected(const QString& card_id);
  void remove_requested(const QString& card_id);

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  QString m_id;
  QString m_label;
  QPushButton* m_close = nullptr;
};

class StreetColumnWidget : public QFrame {
  Q_OBJECT

 public:
  explicit StreetColumnWidget(const QString& street_name, QWidget* parent = nullptr);

  const QString& street_name() const { return m_street; }
  void set_active(bool active);
  bool is_active() const { return m_active; }
  ActionCardWidget* add_card(const QString& card_id, const QString& label);
  // An id the column does not hold changes nothing.
  void remove_card(const QString& card_id);
  void clear_cards();
  // Ids in the order the cards were added.
  QStringList card_ids() const;
  ActionCardWidget* card(const QString& card_id) const;
  QLabel* empty_slot() const { return m_empty_slot; }

 signals:
  void action_selected(const QString& card_id);
  void action_remove_requested(const QString& card_id);
  void clicked();

 protected:
  void mousePressEvent(QMouseEvent* event) override;

 private:
  void apply_style();
  void on_card_remove(const QString& card_id);

  QString m_street;
  bool m_active = false;
  QVBoxLayout* m_cards_layout = nullptr;
  QLabel* m_empty_slot = nullptr;
  std::vector<ActionCardWidget*> m_cards;
};

// The drawer. In action mode its controls show one card's properties and
// every edit is written into that card's record and announced; in default
// mode only the three range sections show, holding the filter's own default
// ranges (kept apart from the cards' ranges, so opening a card never changes
// the filter's defaults).
class ActionPropertiesDrawer : public QFrame {
  Q_OBJECT

 public:
  explicit ActionPropertiesDrawer(QWidget* parent = nullptr);

  void show_default();
  void open_for_action(const QString& card_id, const QString& title,
                       const FilterCardProperties& properties);
  bool is_open() const { return isVisible(); }
  bool in_action_mode() const { return m_card_id.has_value(); }
  const std::optional<QString>& card_id() const { return m_card_id; }
  // The shown card's record: as it was given, or as the last edit wrote it
  // (valid in action mode).
  const FilterCardProperties& current_properties() const { return m_record; }

  // The filter's default ranges, and setting them (each brought within its
  // box's range).
  DefaultRanges default_ranges() const { return m_defaults; }
  void set_default_ranges(const DefaultRanges& ranges);

  QLabel* title_label() const { return m_title; }
  QGroupBox* section(const QString& key) const;
  QCheckBox* position_box(const QString& position) const;
  QCheckBox* street_action_box(const QString& caption) const;
  QComboBox* postflop_combo() const { return m_postflop; }
  QComboBox* allin_combo() const { return m_allin; }
  QComboBox* limp_combo() const { return m_limp; }
  QSpinBox* eff_stack_min() const { return m_stack_min; }
  QSpinBox* eff_stack_max() const { return m_stack_max; }
  QSpinBox* init_pot_min() const { return m_pot_min; }
  QSpinBox* init_pot_max() const { return m_pot_max; }
  QSpinBox* init_player_min() const { return m_players_min; }
  QSpinBox* init_player_max() const { return m_players_max; }

 signals:
  void properties_changed(const QString& card_id, const FilterCardProperties& properties);

 private:
  void build();
  void load_record(const FilterCardProperties& properties);
  void load_ranges(int stack_min, int stack_max, int pot_min, int pot_max, int players_min,
                   int players_max);
  void on_control_changed();
  FilterCardProperties properties_from_controls() const;

  std::optional<QString> m_card_id;
  FilterCardProperties m_record;
  DefaultRanges m_defaults;
  bool m_loading = false;

  QLabel* m_title = nullptr;
  std::vector<std::pair<QString, QGroupBox*>> m_sections;
  std::vector<QCheckBox*> m_positions;
  std::vector<QCheckBox*> m_street_actions;
  QComboBox* m_postflop = nullptr;
  QComboBox* m_allin = nullptr;
  QComboBox* m_limp = nullptr;
  QSpinBox* m_stack_min = nullptr;
  QSpinBox* m_stack_max = nullptr;
  QSpinBox* m_pot_min = nullptr;
  QSpinBox* m_pot_max = nullptr;
  QSpinBox* m_players_min = nullptr;
  QSpinBox* m_players_max = nullptr;
};

}  // namespace velmarn

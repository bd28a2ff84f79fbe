#pragma once

// The program's general settings ("Impostazioni"): the hero's seat in the
// hand replayer per table size, the general HUD settings, the replayer's
// saved HUD positions, the hand-history folders of the automatic import by
// poker network, and the opener of the player alias dialog. Everything but
// the positions reset and the alias dialog is stored only by "Salva".
//
// The class also holds the two readers of the folder map, which the
// automatic import and the HUD switch use without a dialog.

#include <array>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include <QDialog>
#include <QString>
#include <QStringList>
#include <QVector>
#include <QWidget>

#include <nlohmann/json.hpp>

class QCheckBox;
class QComboBox;
class QLabel;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QSlider;
class QSpinBox;
class QStackedWidget;
class QTabWidget;

namespace velmarn {

struct HUDSettings;

inline constexpr const char* AUTO_IMPORT_NETWORKS_KEY = "auto_import.networks";
// The networks of that map in the order the user gave them (the stored map
// itself comes back with its keys sorted by the database).
inline constexpr const char* AUTO_IMPORT_NETWORKS_ORDER_KEY = "auto_import.networks_order";
inline constexpr const char* REPLAY_HUD_POSITIONS_KEY = "hand_replay.hud_positions";

// The network labels the "Auto Import" page offers, in its order.
inline const QStringList AUTO_IMPORT_NETWORKS = {
    QStringLiteral("PokerStars Network"), QStringLiteral("iPoker Network"),
    QStringLiteral("People's Poker"),     QStringLiteral("Party Poker"),
    QStringLiteral("ACR"),                QStringLiteral("GGPoker Network"),
    QStringLiteral("Altro")};

// Network label -> folders, in the order the store gives them.
using AutoImportNetworks = std::vector<std::pair<QString, QStringList>>;

// The seat picker of one table size: n round buttons on an oval table,
// seat 1 at the bottom centre, the others clockwise.
class SeatWidget : public QWidget {
  Q_OBJECT

 public:
  SeatWidget(int n_players, int current_seat, QWidget* parent = nullptr);

  int n_players() const { return m_n; }
  int selected_seat() const { return m_selected; }
  void select_seat(int seat);
  const QVector<QPushButton*>& buttons() const { return m_buttons; }

 signals:
  void seat_selected(int seat);

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void place_buttons();
  void restyle();

  int m_n;
  int m_selected;
  QVector<QPushButton*> m_buttons;
};

class SettingsDialog : public QDialog {
  Q_OBJECT

 public:
  explicit SettingsDialog(QWidget* parent = nullptr);
  ~SettingsDialog() override;

  // The folder map as stored, networks in the order the user gave them:
  // entries whose value is not an array are dropped, a value that is not an
  // object (or none, or a store that cannot be read) gives an empty map.
  static AutoImportNetworks _load_auto_import_networks();
  // Every folder of that map, networks in that order, folders in stored
  // order, empty texts and repeats skipped (the first occurrence wins).
  static QStringList _load_auto_import_paths();
  // The same folders, but a store that cannot be read raises its error
  // instead of reading as "no folders".
  static QStringList _load_auto_import_paths_checked();
  // The same two readings of a stored value.
  static AutoImportNetworks networks_from_json(const nlohmann::ordered_json& value);
  static QStringList flat_paths(const AutoImportNetworks& networks);
  // The networks named in `order` (an array of labels) first, in its order,
  // then the others as they were.
  static AutoImportNetworks in_user_order(AutoImportNetworks networks,
                                          const nlohmann::ordered_json& order);
  // The ordered map; a store that cannot be read raises its error.
  static AutoImportNetworks read_networks_checked();

  // "Salva": seats, HUD settings, folders; closes as accepted only when all
  // of them were stored, else an error box and the dialog stays open.
  void _save_and_accept();

  // Pieces the tests and the screenshots reach.
  QListWidget* page_list() const { return m_pages; }
  QStackedWidget* page_stack() const { return m_stack; }
  QTabWidget* seat_tabs() const { return m_seat_tabs; }
  SeatWidget* seat_widget(int table_size) const;
  QSlider* opacity_slider() const { return m_opacity; }
  QLabel* opacity_label() const { return m_opacity_value; }
  QSpinBox* font_size_spin() const { return m_font_size; }
  QSpinBox* min_sample_spin() const { return m_min_sample; }
  QCheckBox* autostart_check() const { return m_autostart; }
  QPlainTextEdit* positions_text() const { return m_positions; }
  QPushButton* reset_positions_button() const { return m_reset_positions; }
  QComboBox* network_combo() const { return m_network; }
  QListWidget* folder_list() const { return m_folders; }
  QPushButton* add_folder_button() const { return m_add_folder; }
  QPushButton* remove_folder_button() const { return m_remove_folder; }
  QPushButton* alias_button() const { return m_alias_button; }
  QPushButton* save_button() const { return m_save; }
  // Shown on the HUD page when config/settings.json cannot be read; else none.
  QLabel* settings_file_warning() const { return m_settings_file_warning; }
  const AutoImportNetworks& working_networks() const { return m_networks; }

  void _add_folder();
  void _remove_folder();
  void _reset_positions();
  void _open_alias_dialog();
  void _refresh_positions_text();

 private:
  QWidget* build_seat_page();
  QWidget* build_hud_page();
  QWidget* build_positions_page();
  QWidget* build_auto_import_page();
  QWidget* build_alias_page();
  void show_network(const QString& network);
  QStringList* folders_of(const QString& network);

  QListWidget* m_pages = nullptr;
  QStackedWidget* m_stack = nullptr;
  QTabWidget* m_seat_tabs = nullptr;
  std::array<SeatWidget*, 5> m_seats{};  // table sizes 2 to 6
  QSlider* m_opacity = nullptr;
  QLabel* m_opacity_value = nullptr;
  QSpinBox* m_font_size = nullptr;
  QSpinBox* m_min_sample = nullptr;
  QCheckBox* m_autostart = nullptr;
  QPlainTextEdit* m_positions = nullptr;
  QPushButton* m_reset_positions = nullptr;
  QComboBox* m_network = nullptr;
  QListWidget* m_folders = nullptr;
  QPushButton* m_add_folder = nullptr;
  QPushButton* m_remove_folder = nullptr;
  QPushButton* m_alias_button = nullptr;
  QPushButton* m_save = nullptr;
  QLabel* m_settings_file_warning = nullptr;

  // The shared HUD settings obtained at construction, or none.
  std::shared_ptr<HUDSettings> m_hud_settings;
  AutoImportNetworks m_networks;
  // A stored value that could not be read is not overwritten at Save: the
  // page shows defaults that the user never chose.
  bool m_seats_readable = true;
  bool m_networks_readable = true;
};

}  // namespace velmarn

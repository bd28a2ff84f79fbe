/*
 * Builds a settings dialog whose side list switches between five stacked pages, each filled from
 * the stored preferences or the shared HUD settings while the constructor runs. Edits stay in the
 * widgets and in the working copy m_networks until Save writes seats, HUD values and folders back;
 * resetting positions takes effect at once. A group that could not be loaded is flagged or left
 * null during construction, and Save then skips it, so the build steps must run before any save.
 * The static readers turn the stored folder map into ordered networks or a flat path list and need
 * no dialog instance. The seat picker is a separate widget that places its buttons around a
 * painted oval and remembers the chosen seat.
 */
#include "GUI/dialogs/settings_dialog.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <numbers>
#include <set>
#include <string>

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTabWidget>
#include <QVBoxLayout>

#include <fmt/format.h>

#include "GUI/dialogs/player_alias.h"
#include "GUI/folder_picker.h"
#include "GUI/hand_replay.h"
#include "GUI/message_boxes.h"
#include "config/hud_settings.h"
#include "config/logging_config.h"
#include "database/preferences_storage.h"
#include "shared/console_output.h"

// The dialogs' icons live in this static library: registered by hand, since
// nothing else would pull their initialiser into the program.
static void init_dialog_icons() { Q_INIT_RESOURCE(dialog_icons); }

namespace velmarn {

using ordered_json = nlohmann::ordered_json;

namespace {

// The logger is fetched on the first call rather than during static initialisation, and the same
// instance is handed out by reference afterwards.
auto& log() {
  static auto logger = get_logger("GUI.settings_dialog");
  return logger;
}

// These bounds also fix the size of the m_seats array in the header: 6 - 2 + 1 gives its five
// slots. Changing either bound means changing that array too, since it is indexed by table size
// minus MIN_TABLE_SIZE.
constexpr int MIN_TABLE_SIZE = 2;
constexpr int MAX_TABLE_SIZE = 6;
// Both seat styles depend on this number: their radius of 17 is half of it, and minimum size plus
// borders adds up to it, 30 + 2 * 2 for the selected seat and 32 + 2 * 1 for the others.
constexpr int SEAT_BUTTON_SIZE = 34;

// Shown when the shared HUD settings cannot be obtained.
constexpr int FALLBACK_OPACITY = 92;
constexpr int FALLBACK_FONT_SIZE = 10;
constexpr int FALLBACK_MIN_SAMPLE = 20;

// The page list is matched by the object name settingsPageList, which the constructor must set to
// the same text. The tick image comes from the resource registered by init_dialog_icons(), so that
// has to run before a checked box is drawn. Spin boxes and combo boxes are left out of the
// normal-weight rule on purpose of light_input(), which handles them through palette and font.
const char* const DIALOG_STYLE = R"(
QDialog { background: #ffffff; color: #222222; }
QStackedWidget, QStackedWidget > QWidget { background: #ffffff; color: #222222; }
QListWidget#settingsPageList {
  background: #f0f0f0; color: #222222; border: none; border-right: 1px solid #d6d6d6;
  outline: 0; font-size: 13px;
}
QListWidget#settingsPageList::item { padding: 9px 10px; border: none; background: transparent; }
QListWidget#settingsPageList::item:hover:!selected { background: #dce8f2; }
QListWidget#settingsPageList::item:selected { background: #0078d4; color: white; font-weight: bold; }
QGroupBox {
  border: 1px solid #c4c4c4; border-radius: 6px; margin-top: 16px;
  padding: 14px 10px 10px 10px; font-weight: bold; background: #ffffff;
}
QGroupBox::title { subcontrol-origin: margin; subcontrol-position: top left; left: 10px; padding: 0 4px; }
QGroupBox QLabel, QGroupBox QCheckBox, QGroupBox QListWidget,
QGroupBox QPushButton, QGroupBox QTabWidget { font-weight: normal; }
QLabel, QCheckBox { color: #222222; background: transparent; }
QCheckBox::indicator {
  width: 14px; height: 14px; border: 1px solid #8a8a8a; border-radius: 2px; background: #ffffff;
}
QCheckBox::indicator:checked {
  background: #0078d4; border-color: #0078d4; image: url(:/dialogs/check_tick.png);
}
QListWidget {
  background: #ffffff; color: #222222; border: 1px solid #b8b8b8; border-radius: 3px;
  selection-background-color: #0078d4; selection-color: white;
}
QComboBox QAbstractItemView {
  background: #ffffff; color: #222222; selection-background-color: #0078d4; selection-color: white;
}
QListWidget::item:selected { background: #0078d4; color: white; }
QGroupBox QPushButton, QDialogButtonBox QPushButton {
  background: #f7f7f7; color: #222222; border: 1px solid #b0b0b0; border-radius: 4px;
  padding: 5px 14px; min-width: 70px;
}
QGroupBox QPushButton:hover, QDialogButtonBox QPushButton:hover { background: #e5f1fb; border-color: #0078d4; }
QGroupBox QPushButton:disabled { color: #9a9a9a; }
QTabWidget::pane { border: 1px solid #c4c4c4; border-radius: 3px; background: #ffffff; }
QTabBar::tab { background: #f0f0f0; color: #222222; padding: 5px 14px; border: 1px solid #c4c4c4; border-bottom: none; }
QTabBar::tab:selected { background: #0078d4; color: white; font-weight: bold; }
)";

// The size is restated: the dialog's button rule would widen them.
const char* const SEAT_SELECTED_STYLE =
    "QPushButton { background: #2980b9; color: white; font-weight: bold; font-size: 12px;"
    " border: 2px solid #5dade2; border-radius: 17px; padding: 0; min-width: 30px;"
    " min-height: 30px; }";
// The thinner border is balanced by a larger minimum size, so a button keeps its outer size when
// the selection moves.
const char* const SEAT_OTHER_STYLE =
    "QPushButton { background: #3a3a3a; color: #aaa; font-weight: normal; font-size: 11px;"
    " border: 1px solid #666; border-radius: 17px; padding: 0; min-width: 32px;"
    " min-height: 32px; }";

// White with dark text through the palette: a style sheet would take the
// style's own arrows away.
void light_input(QWidget* box) {
  // Starts from the widget's current palette, so the roles not set below keep their values.
  QPalette palette = box->palette();
  palette.setColor(QPalette::Base, Qt::white);
  palette.setColor(QPalette::Button, QColor(0xf7, 0xf7, 0xf7));
  palette.setColor(QPalette::Text, QColor(0x22, 0x22, 0x22));
  palette.setColor(QPalette::ButtonText, QColor(0x22, 0x22, 0x22));
  palette.setColor(QPalette::Highlight, QColor(0x00, 0x78, 0xd4));
  palette.setColor(QPalette::HighlightedText, Qt::white);
  box->setPalette(palette);
  // The group box rule makes text bold and the style sheet resets only the control types it names,
  // which include neither spin boxes nor combo boxes, so the weight is reset here.
  QFont font = box->font();
  font.setBold(false);
  box->setFont(font);
  box->setMinimumHeight(26);
}

// Two players are labelled HU and the other sizes by number, so 6 gives "6w".
QString size_label(int size) {
  return size == 2 ? QStringLiteral("HU") : QStringLiteral("%1w").arg(size);
}

// Gives the page its layout and returns the group without one: each page builder must install its
// own layout on the returned group. The page owns the group through Qt's parent link.
QGroupBox* titled_group(const QString& title, QWidget* page) {
  auto* layout = new QVBoxLayout(page);
  layout->setContentsMargins(14, 6, 14, 14);
  auto* group = new QGroupBox(title, page);
  layout->addWidget(group);
  return group;
}

// Wrapping lets the long notices break over several lines instead of forcing the dialog wider.
QLabel* wrapped_label(const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setWordWrap(true);
  return label;
}

// A table-size or seat key: its number when all digits, else 0.
long long key_number(const std::string& key) {
  // The limit of nine digits keeps std::stoll from throwing on a huge key: the largest accepted
  // value is 999999999. A key such as "12a", "-3" or an empty one gives 0 and therefore sorts
  // before the positive numbers.
  if (key.empty() || key.size() > 9 ||
      !std::all_of(key.begin(), key.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return 0;
  }
  return std::stoll(key);
}

// The object's keys by their number, keys of equal number in stored order.
std::vector<std::string> keys_by_number(const ordered_json& object) {
  std::vector<std::string> keys;
  for (const auto& [key, value] : object.items()) keys.push_back(key);
  // Sorting by number puts "10" after "9", where a text sort would put it first. The stable sort
  // keeps keys that all map to 0 in their stored order.
  std::stable_sort(keys.begin(), keys.end(), [](const std::string& a, const std::string& b) {
    return key_number(a) < key_number(b);
  });
  return keys;
}

// Renders one block per table size, for example "[HU]" followed by "  Seat 1: (10, 20)" and a
// blank line. A malformed entry throws instead of being skipped, and _refresh_positions_text()
// then shows its error text in place of the whole listing.
QString format_positions(const ordered_json& positions) {
  // A missing preference arrives here as an empty object, so it reads as "nothing saved" and not
  // as an error.
  if (!positions.is_object() || positions.empty()) {
    return QStringLiteral("Nessuna posizione salvata.");
  }
  QStringList lines;
  for (const std::string& size_key : keys_by_number(positions)) {
    const ordered_json& seats = positions.at(size_key);
    if (!seats.is_object()) throw std::runtime_error("posizioni di " + size_key + " non valide");
    const QString label =
        size_key == "2" ? QStringLiteral("HU") : QString::fromStdString(size_key) + "w";
    lines << QStringLiteral("[%1]").arg(label);
    for (const std::string& seat_key : keys_by_number(seats)) {
      const ordered_json& xy = seats.at(seat_key);
      // The two-element check must come before xy[0] and xy[1] are read below. The element types
      // are not checked, because dump() can print any JSON value.
      if (!xy.is_array() || xy.size() != 2) {
        throw std::runtime_error("posizione del seat " + seat_key + " non valida");
      }
      lines << QStringLiteral("  Seat %1: (%2, %3)")
                   .arg(QString::fromStdString(seat_key), QString::fromStdString(xy[0].dump()),
                        QString::fromStdString(xy[1].dump()));
    }
    // The empty entry becomes the blank line that separates one table size from the next.
    lines << QString();
  }
  return lines.join('\n');
}

// A stored seat: a whole number, or a text holding one.
std::optional<int> seat_value(const ordered_json& value) {
  if (value.is_number_integer()) return value.get<int>();
  // A float counts only when it has no fraction: 3.0 gives 3 and 2.5 gives nothing. The bound of
  // 1e6 keeps the cast within int, and it also turns infinity away, while NaN already fails the
  // floor comparison.
  if (value.is_number_float()) {
    const double d = value.get<double>();
    if (std::floor(d) == d && std::abs(d) < 1e6) return static_cast<int>(d);
    return std::nullopt;
  }
  // Surrounding blanks are allowed, so " 4 " gives 4, while "4a" leaves ok false and falls through
  // to no value.
  if (value.is_string()) {
    bool ok = false;
    const int seat = QString::fromStdString(value.get<std::string>()).trimmed().toInt(&ok);
    if (ok) return seat;
  }
  return std::nullopt;
}

}  // namespace

// ---------------------------------------------------------------------------
// SeatWidget

SeatWidget::SeatWidget(int n_players, int current_seat, QWidget* parent)
    : QWidget(parent), m_n(n_players), m_selected(current_seat) {
  // At this minimum the ellipse radii are about 121 and 68 pixels, which leaves room for the 34
  // pixel buttons inside the widget.
  setMinimumSize(320, 190);
  for (int seat = 1; seat <= m_n; ++seat) {
    auto* button = new QPushButton(QString::number(seat), this);
    button->setFixedSize(SEAT_BUTTON_SIZE, SEAT_BUTTON_SIZE);
    button->setCursor(Qt::PointingHandCursor);
    // The seat is captured by value, so each button keeps its own number after the loop variable
    // has moved on.
    connect(button, &QPushButton::clicked, this, [this, seat] { select_seat(seat); });
    m_buttons.push_back(button);
  }
  // Both calls need the complete button list: restyle() highlights the initial seat without
  // emitting seat_selected, and place_buttons() indexes a button for each of the m_n seats.
  restyle();
  place_buttons();
}

// Stores the seat before restyling, because restyle() reads m_selected, and emits last so that
// listeners see the new state. The signal is emitted on every call, also when the same seat is
// chosen again.
void SeatWidget::select_seat(int seat) {
  m_selected = seat;
  restyle();
  emit seat_selected(seat);
}

void SeatWidget::restyle() {
  for (int i = 0; i < m_buttons.size(); ++i) {
    // Seats count from 1 and the vector from 0, so index 0 is seat 1.
    m_buttons[i]->setStyleSheet(QString::fromLatin1(i + 1 == m_selected ? SEAT_SELECTED_STYLE
                                                                         : SEAT_OTHER_STYLE));
  }
}

// Button centres lie on an ellipse around the widget's centre, and the angle shrinks by a full
// turn divided by m_n for each seat. With four seats the angles are -90, -180, -270 and -360
// degrees, which puts them at the bottom, left, top and right.
void SeatWidget::place_buttons() {
  const double cx = width() / 2.0;
  const double cy = height() / 2.0;
  const double rx = 0.38 * width();
  const double ry = 0.36 * height();
  for (int s = 1; s <= m_n; ++s) {
    const double angle = -std::numbers::pi / 2 - 2 * std::numbers::pi * (s - 1) / m_n;
    const int x = static_cast<int>(cx + rx * std::cos(angle));
    // Screen y grows downwards, so the sine is subtracted: seat 1 at -90 degrees lands at cy + ry,
    // the bottom. In a 320 by 190 widget that is 95 + 68.4, cut to 163.
    const int y = static_cast<int>(cy - ry * std::sin(angle));
    // move() takes the top-left corner, so half the button size is subtracted to centre it on the
    // point.
    m_buttons[s - 1]->move(x - SEAT_BUTTON_SIZE / 2, y - SEAT_BUTTON_SIZE / 2);
  }
}

// Button positions are absolute and derived from the widget's size, with no layout to move them,
// so they are recomputed at each resize.
void SeatWidget::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  place_buttons();
}

void SeatWidget::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // The 0.38 and 0.36 factors match those in place_buttons(), which keeps the button centres on
  // the edge of the inner ellipse. Change them in both places together.
  const QPoint centre(width() / 2, height() / 2);
  const int rx = static_cast<int>(0.38 * width());
  const int ry = static_cast<int>(0.36 * height());
  painter.setPen(QPen(QColor(QStringLiteral("#a0762a")), 4));
  painter.setBrush(QColor(90, 55, 10));
  // The outer rim is drawn first and larger, by 10 pixels across and 6 down on each side; the
  // inner ellipse then covers its middle.
  painter.drawEllipse(centre, rx + 10, ry + 6);
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor(21, 100, 48));
  painter.drawEllipse(centre, rx, ry);
}

// ---------------------------------------------------------------------------
// Readers of the folder map

AutoImportNetworks SettingsDialog::networks_from_json(const ordered_json& value) {
  AutoImportNetworks out;
  // Null and other non-object values give an empty result rather than an error, so a bad stored
  // shape reads as "no networks".
  if (!value.is_object()) return out;
  for (const auto& [network, folders] : value.items()) {
    if (!folders.is_array()) continue;
    QStringList list;
    for (const auto& folder : folders) {
      // A non-text entry is kept as its JSON text, as a stored text would be.
      list << QString::fromStdString(folder.is_string() ? folder.get<std::string>()
                                                        : folder.dump());
    }
    out.emplace_back(QString::fromStdString(network), list);
  }
  return out;
}

QStringList SettingsDialog::flat_paths(const AutoImportNetworks& networks) {
  QStringList out;
  std::set<QString> seen;
  for (const auto& [network, folders] : networks) {
    for (const QString& folder : folders) {
      // insert() reports whether the text was new, so one condition both tests for a repeat and
      // records the folder. The comparison is by exact text: two spellings of one path both stay.
      if (folder.isEmpty() || !seen.insert(folder).second) continue;
      out << folder;
    }
  }
  return out;
}

// Works on its own copy of the networks, moving the named ones out and appending what remains.
// With networks A, B, C and the order C, X, A the result is C, A, B: X matches nothing and B,
// which is not named, is kept at the end.
AutoImportNetworks SettingsDialog::in_user_order(AutoImportNetworks networks,
                                                 const ordered_json& order) {
  if (!order.is_array()) return networks;
  AutoImportNetworks out;
  for (const auto& label : order) {
    if (!label.is_string()) continue;
    const QString name = QString::fromStdString(label.get<std::string>());
    const auto it = std::find_if(networks.begin(), networks.end(),
                                 [&](const auto& entry) { return entry.first == name; });
    if (it == networks.end()) continue;
    out.push_back(std::move(*it));
    // Removing the moved entry matters twice: a label repeated in the order finds nothing the
    // second time, and the final loop does not append an emptied entry.
    networks.erase(it);
  }
  for (auto& entry : networks) out.push_back(std::move(entry));
  return out;
}

AutoImportNetworks SettingsDialog::read_networks_checked() {
  // A missing map is replaced by an empty object and a missing order by JSON null, which
  // in_user_order() treats as "no order". Errors from either read pass to the caller, which is how
  // the dialog tells an unreadable store from an empty one.
  AutoImportNetworks networks = networks_from_json(
      get_preference_checked(AUTO_IMPORT_NETWORKS_KEY).value_or(ordered_json::object()));
  return in_user_order(std::move(networks),
                       get_preference_checked(AUTO_IMPORT_NETWORKS_ORDER_KEY).value_or(nullptr));
}

AutoImportNetworks SettingsDialog::_load_auto_import_networks() {
  try {
    return read_networks_checked();
  } catch (const std::exception& e) {
    // The error goes to the log only, so callers of this variant cannot tell a failed read from an
    // empty map; the checked variant is there for those who must.
    VLOG_WARNING(log(), "Percorsi Auto Import non leggibili: {}", e.what());
    return {};
  }
}

QStringList SettingsDialog::_load_auto_import_paths() {
  return flat_paths(_load_auto_import_networks());
}

QStringList SettingsDialog::_load_auto_import_paths_checked() {
  return flat_paths(read_networks_checked());
}

// ---------------------------------------------------------------------------
// SettingsDialog

SettingsDialog::SettingsDialog(QWidget* parent) : QDialog(parent) {
  // The checked box's tick.
  static const bool icons = (init_dialog_icons(), true);
  (void)icons;
  // The page builders called below create children of this dialog and store member pointers, all
  // of which Save later reads.
  setWindowTitle(QStringLiteral("Impostazioni"));
  setMinimumSize(640, 500);
  setStyleSheet(QString::fromLatin1(DIALOG_STYLE));

  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(0, 0, 0, 10);
  auto* body = new QHBoxLayout();
  body->setSpacing(0);
  root->addLayout(body, 1);

  m_pages = new QListWidget(this);
  m_pages->setObjectName(QStringLiteral("settingsPageList"));
  m_pages->setFixedWidth(170);
  m_stack = new QStackedWidget(this);
  body->addWidget(m_pages);
  body->addWidget(m_stack, 1);

  // Listing each name beside its page keeps list rows and stack indexes equal, which the direct
  // signal connection further down relies on. A new page needs only a new entry here.
  const std::pair<QString, QWidget*> pages[] = {
      {QStringLiteral("Posizione Preferita"), build_seat_page()},
      {QStringLiteral("HUD"), build_hud_page()},
      {QStringLiteral("Posizioni HUD"), build_positions_page()},
      {QStringLiteral("Auto Import"), build_auto_import_page()},
      {QStringLiteral("Alias Giocatori"), build_alias_page()},
  };
  for (const auto& [name, page] : pages) {
    m_pages->addItem(name);
    m_stack->addWidget(page);
  }
  connect(m_pages, &QListWidget::currentRowChanged, m_stack, &QStackedWidget::setCurrentIndex);
  m_pages->setCurrentRow(0);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Save | QDialogButtonBox::Cancel, this);
  m_save = buttons->button(QDialogButtonBox::Save);
  m_save->setText(QStringLiteral("Salva"));
  buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Annulla"));
  // Save goes through _save_and_accept() and not straight to accept(), so that a failed write can
  // keep the dialog open.
  connect(buttons, &QDialogButtonBox::accepted, this, [this] { _save_and_accept(); });
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  auto* button_row = new QHBoxLayout();
  button_row->setContentsMargins(14, 0, 14, 0);
  button_row->addWidget(buttons);
  root->addLayout(button_row);
}

SettingsDialog::~SettingsDialog() = default;

SeatWidget* SettingsDialog::seat_widget(int table_size) const {
  // Sizes outside 2 to 6 give null, so outside callers must check the result; the save loop stays
  // within the bounds. Size 2 maps to slot 0 and size 6 to slot 4.
  if (table_size < MIN_TABLE_SIZE || table_size > MAX_TABLE_SIZE) return nullptr;
  return m_seats[static_cast<std::size_t>(table_size - MIN_TABLE_SIZE)];
}

QWidget* SettingsDialog::build_seat_page() {
  auto* page = new QWidget(this);
  QGroupBox* group = titled_group(QStringLiteral("Posizione Preferita"), page);
  auto* layout = new QVBoxLayout(group);
  layout->addWidget(
      wrapped_label(QStringLiteral("Seleziona il posto in cui vuoi apparire nell'Hand Replayer."),
                    group));

  ordered_json stored = ordered_json::object();
  try {
    stored = get_preference_checked(PREFERRED_SEAT_KEY).value_or(ordered_json::object());
  } catch (const std::exception& e) {
    // Clearing this flag disables the pickers below and makes Save leave the stored seats alone,
    // so the placeholder seat 1 never replaces the user's choice.
    m_seats_readable = false;
    VLOG_WARNING(log(), "Posizione preferita non leggibile: {}", e.what());
  }
  m_seat_tabs = new QTabWidget(group);
  for (int size = MIN_TABLE_SIZE; size <= MAX_TABLE_SIZE; ++size) {
    int seat = 1;
    const std::string key = std::to_string(size);
    // A missing size, or a value that seat_value() cannot read, falls back to seat 1.
    if (stored.is_object() && stored.contains(key)) seat = seat_value(stored.at(key)).value_or(1);
    auto* widget = new SeatWidget(size, seat, m_seat_tabs);
    widget->setEnabled(m_seats_readable);
    m_seats[static_cast<std::size_t>(size - MIN_TABLE_SIZE)] = widget;
    m_seat_tabs->addTab(widget, size_label(size));
  }
  layout->addWidget(m_seat_tabs, 1);
  if (!m_seats_readable) {
    layout->addWidget(wrapped_label(
        QStringLiteral("⚠ Posizioni salvate non leggibili (database non raggiungibile): "
                       "non verranno modificate."),
        group));
  }
  return page;
}

QWidget* SettingsDialog::build_hud_page() {
  auto* page = new QWidget(this);
  QGroupBox* group = titled_group(QStringLiteral("Generale"), page);
  auto* form = new QFormLayout(group);
  form->setLabelAlignment(Qt::AlignRight | Qt::AlignVCenter);
  form->setHorizontalSpacing(14);
  form->setVerticalSpacing(12);

  try {
    m_hud_settings = get_hud_settings();
  } catch (const std::exception& e) {
    VLOG_WARNING(log(), "HUD settings non disponibili: {}", e.what());
    // A null pointer is the mark that no HUD settings were obtained: the page shows the fallback
    // values and Save skips the HUD part.
    m_hud_settings.reset();
  }

  m_opacity = new QSlider(Qt::Horizontal, group);
  // The slider holds whole hundredths, so 10 to 100 stands for an opacity of 0.10 to 1.00. Save
  // divides by 100 again.
  m_opacity->setRange(10, 100);
  m_opacity_value = new QLabel(group);
  m_opacity_value->setFixedWidth(36);
  connect(m_opacity, &QSlider::valueChanged, this, [this](int value) {
    m_opacity_value->setText(QString::number(value / 100.0, 'f', 2));
  });
  auto* opacity_row = new QHBoxLayout();
  opacity_row->addWidget(m_opacity, 1);
  opacity_row->addWidget(m_opacity_value);
  form->addRow(QStringLiteral("Opacità overlay:"), opacity_row);

  m_font_size = new QSpinBox(group);
  light_input(m_font_size);
  m_font_size->setRange(8, 18);
  m_font_size->setSuffix(QStringLiteral(" px"));
  form->addRow(QStringLiteral("Dimensione font:"), m_font_size);

  m_min_sample = new QSpinBox(group);
  light_input(m_min_sample);
  m_min_sample->setRange(0, 500);
  m_min_sample->setSuffix(QStringLiteral(" mani"));
  form->addRow(QStringLiteral("Sample minimo:"), m_min_sample);

  m_autostart = new QCheckBox(QStringLiteral("Avvia HUD automaticamente dopo l'importazione"), group);
  form->addRow(QStringLiteral("Auto-avvio:"), m_autostart);

  // The values above are then the defaults, not the user's: say so before
  // Save replaces anything.
  if (const auto problem = settings_file_problem()) {
    const QString reason = QString::fromStdString(problem->reason);
    // The pointer stays null when the file has no problem, and settings_file_warning() exposes
    // that. The wording depends on whether saving will set the unreadable file aside or be
    // refused.
    m_settings_file_warning = wrapped_label(
        problem->kept_aside_on_save
            ? QStringLiteral("⚠ config/settings.json non è leggibile (%1): sono mostrati i valori "
                             "predefiniti. Al salvataggio il file sarà conservato a parte come "
                             "copia .bak.")
                  .arg(reason)
            : QStringLiteral("⚠ config/settings.json non è leggibile (%1): sono mostrati i valori "
                             "predefiniti e le impostazioni HUD non possono essere salvate finché "
                             "il file non è sistemato.")
                  .arg(reason),
        group);
    m_settings_file_warning->setStyleSheet(QStringLiteral("color: #b00020;"));
    form->addRow(m_settings_file_warning);
  }

  if (m_hud_settings) {
    // Rounding matters because 0.29 * 100.0 comes out just under 29 and a plain cast would give
    // 28. The slider and the spin boxes clamp values outside their ranges, so what is shown, and
    // later saved, can differ from what was stored.
    m_opacity->setValue(static_cast<int>(std::lround(m_hud_settings->hud_opacity * 100.0)));
    m_font_size->setValue(m_hud_settings->hud_font_size);
    m_min_sample->setValue(m_hud_settings->hud_min_sample);
    m_autostart->setChecked(m_hud_settings->hud_autostart_on_import);
  } else {
    m_opacity->setValue(FALLBACK_OPACITY);
    m_font_size->setValue(FALLBACK_FONT_SIZE);
    m_min_sample->setValue(FALLBACK_MIN_SAMPLE);
    m_autostart->setChecked(false);
  }
  // Set by hand because valueChanged is not emitted when the value stays the same: setRange() has
  // already moved the slider to 10, so a stored 0.10 would leave the label empty.
  m_opacity_value->setText(QString::number(m_opacity->value() / 100.0, 'f', 2));
  return page;
}

QWidget* SettingsDialog::build_positions_page() {
  auto* page = new QWidget(this);
  QGroupBox* group = titled_group(QStringLiteral("Posizioni HUD"), page);
  auto* layout = new QVBoxLayout(group);
  layout->addWidget(
      wrapped_label(QStringLiteral("Posizioni HUD salvate per l'Hand Replayer."), group));
  m_positions = new QPlainTextEdit(group);
  m_positions->setReadOnly(true);
  m_positions->setStyleSheet(QStringLiteral(
      "QPlainTextEdit { background: #2a2a2a; color: #ccc; font-family: monospace;"
      " font-size: 11px; font-weight: normal; border: 1px solid #555; }"));
  layout->addWidget(m_positions, 1);
  m_reset_positions = new QPushButton(QStringLiteral("Reset Posizioni"), group);
  m_reset_positions->setToolTip(
      QStringLiteral("Cancella tutte le posizioni HUD salvate (tutti i table size)"));
  connect(m_reset_positions, &QPushButton::clicked, this, [this] { _reset_positions(); });
  auto* row = new QHBoxLayout();
  row->addStretch(1);
  row->addWidget(m_reset_positions);
  layout->addLayout(row);
  // Must come after m_positions is created, since the refresh writes into it.
  _refresh_positions_text();
  return page;
}

void SettingsDialog::_refresh_positions_text() {
  QString text;
  try {
    text = format_positions(
        get_preference_checked(REPLAY_HUD_POSITIONS_KEY).value_or(ordered_json::object()));
  } catch (const std::exception& e) {
    VLOG_WARNING(log(), "Posizioni HUD non leggibili: {}", e.what());
    // Covers both a failed read and a malformed entry reported by format_positions().
    text = QStringLiteral("Impossibile leggere le posizioni.");
  }
  m_positions->setPlainText(text);
}

void SettingsDialog::_reset_positions() {
  if (!ask_yes_no(this, QStringLiteral("Conferma Reset"),
                  QStringLiteral("Cancellare tutte le posizioni HUD salvate per tutti i table "
                                 "size?"))) {
    return;
  }
  try {
    // The deletion is immediate and Cancel does not bring the positions back, hence the question
    // above.
    delete_preference_checked(REPLAY_HUD_POSITIONS_KEY);
  } catch (const std::exception& e) {
    VLOG_ERROR(log(), "Reset posizioni HUD non riuscito: {}", e.what());
    show_critical(this, QStringLiteral("Errore"),
                  QStringLiteral("Impossibile cancellare le posizioni: %1")
                      .arg(QString::fromUtf8(e.what())));
  }
  // Runs after a failure too, so the text shows what the store holds now and not what the reset
  // was meant to leave.
  _refresh_positions_text();
}

QWidget* SettingsDialog::build_auto_import_page() {
  auto* page = new QWidget(this);
  QGroupBox* group = titled_group(QStringLiteral("Percorsi Auto Import"), page);
  auto* layout = new QVBoxLayout(group);
  layout->addWidget(wrapped_label(
      QStringLiteral("Configura i percorsi da monitorare per l'Auto Import, organizzati per "
                     "sito/network.\n"),
      group));

  try {
    m_networks = read_networks_checked();
  } catch (const std::exception& e) {
    // With the flag down m_networks stays empty; Save must skip it, or it would overwrite the
    // stored map with an empty one.
    m_networks_readable = false;
    VLOG_WARNING(log(), "Percorsi Auto Import non leggibili: {}", e.what());
  }

  auto* network_row = new QHBoxLayout();
  network_row->addWidget(new QLabel(QStringLiteral("Network:"), group));
  m_network = new QComboBox(group);
  light_input(m_network);
  // The combo box offers this fixed list only. A stored network with another label stays in
  // m_networks and is written back at Save, though it cannot be picked here.
  m_network->addItems(AUTO_IMPORT_NETWORKS);
  network_row->addWidget(m_network, 1);
  layout->addLayout(network_row);

  m_folders = new QListWidget(group);
  m_folders->setFrameShape(QFrame::Box);
  m_folders->setMinimumHeight(170);
  m_folders->setSelectionMode(QAbstractItemView::SingleSelection);
  layout->addWidget(m_folders, 1);

  m_add_folder = new QPushButton(QStringLiteral("Aggiungi Percorso…"), group);
  m_remove_folder = new QPushButton(QStringLiteral("Rimuovi"), group);
  auto* buttons = new QHBoxLayout();
  buttons->addWidget(m_add_folder);
  buttons->addWidget(m_remove_folder);
  buttons->addStretch(1);
  layout->addLayout(buttons);
  if (!m_networks_readable) {
    m_add_folder->setEnabled(false);
    m_remove_folder->setEnabled(false);
    layout->addWidget(wrapped_label(
        QStringLiteral("⚠ Percorsi salvati non leggibili (database non raggiungibile): "
                       "non verranno modificati."),
        group));
  }

  // Connected only once m_folders exists, because show_network() uses it. The selection made by
  // addItems() has passed by then, so the first network is shown by an explicit call below.
  connect(m_network, &QComboBox::currentTextChanged, this,
          [this](const QString& network) { show_network(network); });
  connect(m_add_folder, &QPushButton::clicked, this, [this] { _add_folder(); });
  connect(m_remove_folder, &QPushButton::clicked, this, [this] { _remove_folder(); });
  show_network(m_network->currentText());
  return page;
}

// Returns a pointer into m_networks, or null when the network has no entry yet. Adding an entry to
// that vector can move its elements, so the pointer must not be kept across an insertion.
QStringList* SettingsDialog::folders_of(const QString& network) {
  for (auto& [name, folders] : m_networks) {
    if (name == network) return &folders;
  }
  return nullptr;
}

void SettingsDialog::show_network(const QString& network) {
  // Rebuilds the visible list from the working copy, so edits not yet saved survive switching
  // between networks.
  m_folders->clear();
  if (const QStringList* folders = folders_of(network)) m_folders->addItems(*folders);
}

void SettingsDialog::_add_folder() {
  const QString folder = pick_folder(this, QStringLiteral("Seleziona cartella Hand History"));
  // An empty result means no folder was picked, and nothing changes.
  if (folder.isEmpty()) return;
  const QString network = m_network->currentText();
  QStringList* folders = folders_of(network);
  if (!folders) {
    // The entry is created at the first folder added, which places a new network last in the
    // user's order. The pointer is taken after the insertion, when the vector has finished moving.
    m_networks.emplace_back(network, QStringList());
    folders = &m_networks.back().second;
  }
  // Repeats are refused within one network only. The same folder under two networks is kept in
  // both, and flat_paths() merges it when the paths are read.
  if (folders->contains(folder)) return;
  folders->append(folder);
  m_folders->addItem(folder);
}

void SettingsDialog::_remove_folder() {
  const int row = m_folders->currentRow();
  // A list can have a current row with nothing selected, so both are checked before anything is
  // removed.
  if (row < 0 || m_folders->selectedItems().isEmpty()) return;
  const QString folder = m_folders->item(row)->text();
  // takeItem() hands ownership to the caller, so the item is deleted here. Its text was copied
  // first because it is still needed for the working copy.
  delete m_folders->takeItem(row);
  // An emptied network keeps its entry, and so its place in the order if a folder is added again;
  // Save leaves out networks without folders.
  if (QStringList* folders = folders_of(m_network->currentText())) folders->removeOne(folder);
}

QWidget* SettingsDialog::build_alias_page() {
  auto* page = new QWidget(this);
  QGroupBox* group = titled_group(QStringLiteral("Alias Giocatori"), page);
  auto* layout = new QVBoxLayout(group);
  layout->addWidget(wrapped_label(QStringLiteral("Gestisci gli alias dei giocatori."), group));
  m_alias_button = new QPushButton(QStringLiteral("Apri Alias"), group);
  connect(m_alias_button, &QPushButton::clicked, this, [this] { _open_alias_dialog(); });
  auto* row = new QHBoxLayout();
  row->addWidget(m_alias_button);
  row->addStretch(1);
  layout->addLayout(row);
  layout->addStretch(1);
  return page;
}

void SettingsDialog::_open_alias_dialog() {
  // The dialog is modal and lives on the stack, so it is gone when this returns. Its result is not
  // used.
  PlayerAliasDialog dialog(this);
  dialog.exec();
}

// Stores the three groups independently: a failure is collected and the next group is still tried.
// Nothing is rolled back, so after an error the groups that succeeded are already stored, and a
// retry simply writes them again.
void SettingsDialog::_save_and_accept() {
  QStringList failures;

  if (m_seats_readable) {
    ordered_json seats = ordered_json::object();
    for (int size = MIN_TABLE_SIZE; size <= MAX_TABLE_SIZE; ++size) {
      // Every size from 2 to 6 is written, also those the user never touched, as whole numbers
      // under keys such as "6".
      seats[std::to_string(size)] = seat_widget(size)->selected_seat();
    }
    try {
      set_preference_checked(PREFERRED_SEAT_KEY, seats);
    } catch (const std::exception& e) {
      VLOG_ERROR(log(), "Salvataggio posizione preferita non riuscito: {}", e.what());
      failures << QStringLiteral("Posizione Preferita: %1").arg(QString::fromUtf8(e.what()));
    }
  }

  std::filesystem::path kept_aside;
  if (m_hud_settings) {
    // Edited on a copy: a failed write leaves the shared instance as the file is.
    HUDSettings edited = *m_hud_settings;
    edited.hud_opacity = m_opacity->value() / 100.0;
    edited.hud_font_size = m_font_size->value();
    edited.hud_min_sample = m_min_sample->value();
    edited.hud_autostart_on_import = m_autostart->isChecked();
    std::string error;
    if (edited.save(&error, &kept_aside)) {
      try {
        // Replaces the held pointer with the freshly read settings, so a later save starts from
        // what is now on file. If the reload fails the values are already written, so it is logged
        // and not counted as a failed save.
        m_hud_settings = reload_hud_settings();
      } catch (const std::exception& e) {
        VLOG_WARNING(log(), "Rilettura HUD settings non riuscita: {}", e.what());
      }
    } else {
      print_console(fmt::format("[WARNING] Errore salvataggio HUD settings: {}", error));
      failures << QStringLiteral("HUD: %1").arg(QString::fromStdString(error));
    }
  }

  if (m_networks_readable) {
    ordered_json map = ordered_json::object();
    ordered_json order = ordered_json::array();
    for (const auto& [network, folders] : m_networks) {
      // A network without folders is left out of both the map and the order, so removing its last
      // folder removes it from the store.
      if (folders.isEmpty()) continue;
      ordered_json list = ordered_json::array();
      for (const QString& folder : folders) list.push_back(folder.toStdString());
      map[network.toStdString()] = std::move(list);
      order.push_back(network.toStdString());
    }
    try {
      // The order first: a map stored without it still reads, in key order.
      set_preference_checked(AUTO_IMPORT_NETWORKS_ORDER_KEY, order);
      // The two writes are separate. If this one fails, the new order sits beside the old map,
      // which still reads: labels without an entry are ignored and networks not named come last.
      set_preference_checked(AUTO_IMPORT_NETWORKS_KEY, map);
    } catch (const std::exception& e) {
      VLOG_ERROR(log(), "Salvataggio percorsi Auto Import non riuscito: {}", e.what());
      failures << QStringLiteral("Auto Import: %1").arg(QString::fromUtf8(e.what()));
    }
  }

  if (!failures.isEmpty()) {
    // The dialog stays open with the user's edits, so the save can be retried.
    show_critical(this, QStringLiteral("Errore"),
                  QStringLiteral("Impostazioni non salvate:\n\n%1").arg(failures.join('\n')));
    return;
  }
  // Reached only when no group failed. The path is filled in by the HUD save, and the user is told
  // where the old file went before the dialog closes.
  if (!kept_aside.empty()) {
    show_information(this, QStringLiteral("Impostazioni"),
                     QStringLiteral("Il file config/settings.json non era leggibile: è stato "
                                    "conservato com'era in\n%1\n\nLe impostazioni HUD sono ora in "
                                    "un nuovo settings.json; le altre chiavi del file originale "
                                    "(ad esempio \"db_default_password\") sono nella copia.")
                         .arg(QString::fromStdString(kept_aside.string())));
  }
  accept();
}

}  // namespace velmarn

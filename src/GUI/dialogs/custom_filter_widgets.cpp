/*
 * Builds the widgets with which a user composes an action filter street by street and edits each
 * action's properties. A palette button announces its caption. A street column creates and drops
 * its cards, and passes their select and remove signals on as its own, so a listener needs to
 * connect only to the column. The drawer has one set of controls for two modes, told apart by
 * whether it holds a card id: with one, an edit rebuilds that card's record and emits it; without
 * one, an edit goes into the default ranges and nothing is emitted. While the drawer fills its
 * controls from code, m_loading keeps the change signals from being taken for edits.
 */
#include "GUI/dialogs/custom_filter_widgets.h"

#include <algorithm>

#include <QCheckBox>
#include <QComboBox>
#include <QEnterEvent>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QVBoxLayout>

namespace velmarn {

namespace {

// The length is passed along because a string_view need not end in a zero byte.
QString qs(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<int>(text.size()));
}

// The pointers refer to string literals, which live as long as the program, so the struct can be
// returned and copied freely.
struct StreetColours {
  const char* background;
  const char* border;
  const char* title;
};

// The match is exact and case-sensitive. Any other name, such as "flop" in lower case, gets the
// neutral grey set at the end.
StreetColours street_colours(const QString& street) {
  if (street == QLatin1String("Preflop")) return {"#fef7e0", "#e6c85c", "#e6c85c"};
  if (street == QLatin1String("Flop")) return {"#e3f2e8", "#6baa7a", "#6baa7a"};
  if (street == QLatin1String("Turn")) return {"#e3ecf7", "#6a8fc9", "#6a8fc9"};
  if (street == QLatin1String("River")) return {"#f5e3f0", "#b57ca8", "#b57ca8"};
  return {"#fafafa", "#dddddd", "#444"};
}

// The line is made without a parent. The layout it is added to gives it one, and with it an owner.
QFrame* h_line(const char* colour) {
  auto* line = new QFrame;
  line->setFrameShape(QFrame::NoFrame);
  line->setFixedHeight(1);
  line->setStyleSheet(QStringLiteral("background: %1; border: none;").arg(colour));
  return line;
}

// Entries keep the order of the list, so index 0 is the list's first entry. load_record relies on
// that when it selects the "any" postflop position by index.
template <class C>
QComboBox* text_combo(const C& entries) {
  auto* combo = new QComboBox;
  for (auto e : entries) combo->addItem(qs(e));
  return combo;
}

// Shows the entry equal to the text; stays as it was for any other text.
void choose_text(QComboBox* combo, const std::string& text) {
  // findText compares the whole text with case and gives -1 when nothing matches.
  const int index = combo->findText(QString::fromStdString(text));
  if (index >= 0) combo->setCurrentIndex(index);
}

}  // namespace

// The range has to be set before the value: a new spin box covers 0 to 99, and setValue cuts to
// the range in force. With the two lines swapped, an initial value of 150 would end up as 99.
QSpinBox* _spin(int lowest, int highest, int value, const QString& suffix) {
  auto* spin = new QSpinBox;
  spin->setRange(lowest, highest);
  spin->setValue(value);
  if (!suffix.isEmpty()) spin->setSuffix(suffix);
  return spin;
}

// ---- Palette -----------------------------------------------------------------

ActionPaletteWidget::ActionPaletteWidget(QWidget* parent) : QWidget(parent) {
  auto* rows = new QVBoxLayout(this);
  rows->setContentsMargins(0, 0, 0, 0);
  rows->setSpacing(6);
  const QString button_style = QStringLiteral(
      "QPushButton { background: #f0f0f0; color: #333333; border: 1px solid #cccccc;"
      " border-radius: 4px; font-weight: bold; font-size: 11px; padding: 0px; }"
      "QPushButton:hover { background: #e0e0e0; border: 1px solid #999999; }"
      "QPushButton:pressed { background: #d0d0d0; }");
  // The captions parameter is generic, so the Hero and Villain lists may differ in type and
  // length. The row layout gets its owner when it is added to the outer layout.
  auto add_row = [&](const char* title, const auto& captions) {
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    auto* label = new QLabel(QString::fromLatin1(title));
    label->setStyleSheet(QStringLiteral("font-weight: bold; font-size: 11px; color: #555;"));
    label->setMinimumWidth(45);
    row->addWidget(label);
    for (auto caption : captions) {
      auto* button = new QPushButton(qs(caption));
      button->setCursor(Qt::PointingHandCursor);
      button->setFixedSize(110, 36);
      button->setStyleSheet(button_style);
      // The lambda keeps its own copy of the caption, since it runs long after this loop and its
      // variables are gone. The signal therefore carries exactly the text that button() searches
      // by.
      const QString text = qs(caption);
      connect(button, &QPushButton::clicked, this, [this, text] { emit action_requested(text); });
      row->addWidget(button);
      m_buttons.push_back(button);
    }
    // The stretch takes the spare width, which keeps the fixed-size buttons packed to the left.
    row->addStretch(1);
    rows->addLayout(row);
  };
  add_row("Hero", HERO_ACTIONS);
  add_row("Villain", VILLAIN_ACTIONS);
}

// Compares with the text shown on the buttons, in exact case. If a caption stood in both rows, the
// Hero button would be returned, because that row is added first.
QPushButton* ActionPaletteWidget::button(const QString& caption) const {
  for (auto* b : m_buttons) {
    if (b->text() == caption) return b;
  }
  return nullptr;
}

// ---- Card ----------------------------------------------------------------------

ActionCardWidget::ActionCardWidget(const QString& card_id, const QString& label, QWidget* parent)
    : QFrame(parent), m_id(card_id), m_label(label) {
  // The style rules below select by this name. QLabel derives from QFrame, so a plain QFrame rule
  // would also draw the card's background and border on the label inside it.
  setObjectName(QStringLiteral("actionCard"));
  setFixedHeight(30);
  setCursor(Qt::PointingHandCursor);
  setMouseTracking(true);
  // Makes Qt repaint the card when the pointer enters or leaves, which the :hover rule needs to
  // take effect.
  setAttribute(Qt::WA_Hover);
  setStyleSheet(QStringLiteral(
      "QFrame#actionCard { background: #2a6b7c; border: 1px solid #1d5564; border-radius: 4px;"
      " padding: 4px 6px; }"
      "QFrame#actionCard:hover { background: #317e91; }"));
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(6, 2, 6, 2);
  layout->setSpacing(4);
  auto* text = new QLabel(label);
  text->setStyleSheet(QStringLiteral(
      "color: white; font-weight: bold; font-size: 11px; background: transparent; border: none;"
      " padding: 0px;"));
  text->setMouseTracking(true);
  layout->addWidget(text, 1);
  m_close = new QPushButton(QStringLiteral("×"));
  m_close->setFixedSize(18, 18);
  m_close->setCursor(Qt::ArrowCursor);
  m_close->setStyleSheet(QStringLiteral(
      "QPushButton { background: transparent; color: #ffaaaa; border: none; font-weight: bold;"
      " font-size: 14px; padding: 0px; }"
      "QPushButton:hover { color: #ff4444; background: rgba(255, 255, 255, 38);"
      " border-radius: 9px; }"));
  m_close->setMouseTracking(true);
  // Shown only while the pointer is over the card. A hidden widget takes no room in the layout, so
  // until then the label has the full width.
  m_close->hide();
  layout->addWidget(m_close);
  // The card only asks to be removed. The column that holds it does the removing, because it also
  // keeps the list of cards and the empty slot in step.
  connect(m_close, &QPushButton::clicked, this, [this] { emit remove_requested(m_id); });
}

// A left press on the × is taken by the button and does not select the card. For a left press
// elsewhere, selected goes out before the column sees the event.
void ActionCardWidget::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) emit selected(m_id);
  // The press goes on to the column, which makes its street the active one.
  event->ignore();
}

// Moving from the card onto the × is no leave event for the card, as the button is its child, so
// the button stays in place to be clicked.
void ActionCardWidget::enterEvent(QEnterEvent* event) {
  m_close->show();
  QFrame::enterEvent(event);
}

void ActionCardWidget::leaveEvent(QEvent* event) {
  m_close->hide();
  QFrame::leaveEvent(event);
}

// ---- Street column -------------------------------------------------------------

StreetColumnWidget::StreetColumnWidget(const QString& street_name, QWidget* parent)
    : QFrame(parent), m_street(street_name) {
  setObjectName(QStringLiteral("streetColumn"));
  setCursor(Qt::PointingHandCursor);
  // Only the title colour is used here. Background and border come from apply_style, which runs
  // again whenever the active state changes.
  const StreetColours colours = street_colours(street_name);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(6, 6, 6, 6);
  layout->setSpacing(4);
  auto* title = new QLabel(street_name);
  title->setAlignment(Qt::AlignCenter);
  title->setStyleSheet(
      QStringLiteral("font-weight: bold; font-size: 13px; color: %1; background: transparent;"
                     " border: none;")
          .arg(colours.title));
  layout->addWidget(title);
  layout->addWidget(h_line("#dddddd"));

  auto* scroll = new QScrollArea;
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  scroll->setWidgetResizable(true);
  // Beyond this height the cards scroll, so a long list does not stretch the column.
  scroll->setMaximumHeight(300);
  scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; border: none; }"));
  auto* holder = new QWidget;
  holder->setObjectName(QStringLiteral("cardHolder"));
  holder->setStyleSheet(QStringLiteral("QWidget#cardHolder { background: transparent; }"));
  m_cards_layout = new QVBoxLayout(holder);
  m_cards_layout->setContentsMargins(0, 0, 0, 0);
  m_cards_layout->setSpacing(3);
  // This stretch has to stay the last item of the layout, as add_card works out its insert
  // position from it. clear_cards takes out the cards one by one and so leaves it in place.
  m_cards_layout->addStretch(1);
  scroll->setWidget(holder);
  scroll->viewport()->setAutoFillBackground(false);
  layout->addWidget(scroll);

  // Sits below the scroll area as a sibling, not among the cards, so it never counts in the card
  // layout. It shows while the column has no cards.
  m_empty_slot = new QLabel(QStringLiteral("+"));
  m_empty_slot->setObjectName(QStringLiteral("emptySlot"));
  m_empty_slot->setAlignment(Qt::AlignCenter);
  m_empty_slot->setMinimumHeight(24);
  m_empty_slot->setAttribute(Qt::WA_Hover);
  m_empty_slot->setStyleSheet(QStringLiteral(
      "QLabel#emptySlot { color: #aaaaaa; border: 2px dashed #cccccc; border-radius: 4px;"
      " font-weight: bold; font-size: 18px; padding: 8px; background: transparent; }"
      "QLabel#emptySlot:hover { border-color: #4a90d9; color: #4a90d9; background: #f0f6ff; }"));
  layout->addWidget(m_empty_slot);
  layout->addStretch(1);
  apply_style();
}

// Rebuilds the whole style sheet from the street and m_active. Being active changes only the
// border, from 2px in the street's colour to 3px blue; the background stays the street's own.
void StreetColumnWidget::apply_style() {
  const StreetColours colours = street_colours(m_street);
  const QString border = m_active ? QStringLiteral("3px solid #4a90d9")
                                  : QStringLiteral("2px solid %1").arg(colours.border);
  setStyleSheet(QStringLiteral("QFrame#streetColumn { background: %1; border: %2;"
                               " border-radius: 8px; padding: 4px; }")
                    .arg(colours.background, border));
}

void StreetColumnWidget::set_active(bool active) {
  // Setting a style sheet makes Qt style the widget and its children again, so a call that changes
  // nothing stops here.
  if (m_active == active) return;
  m_active = active;
  apply_style();
}

// The layout makes the card a child of the holder widget, so the returned pointer is owned by the
// column and must not be deleted by the caller. Ids are not compared with those already held; with
// two equal ids, card() and remove_card() find the one added first.
ActionCardWidget* StreetColumnWidget::add_card(const QString& card_id, const QString& label) {
  auto* card = new ActionCardWidget(card_id, label);
  // Before the stretch that keeps the cards at the top.
  m_cards_layout->insertWidget(m_cards_layout->count() - 1, card);
  m_cards.push_back(card);
  m_empty_slot->hide();
  connect(card, &ActionCardWidget::selected, this,
          [this](const QString& id) { emit action_selected(id); });
  connect(card, &ActionCardWidget::remove_requested, this,
          [this](const QString& id) { on_card_remove(id); });
  return card;
}

// Emits nothing, so a caller that already knows of the removal gets no echo. A removal asked for
// by the card itself goes through on_card_remove, which adds the signal.
void StreetColumnWidget::remove_card(const QString& card_id) {
  const auto it = std::find_if(m_cards.begin(), m_cards.end(),
                               [&](ActionCardWidget* c) { return c->action_id() == card_id; });
  if (it == m_cards.end()) return;
  ActionCardWidget* card = *it;
  // Leaves the list at once, although the object lives a little longer. From here on card_ids()
  // and card() no longer report it.
  m_cards.erase(it);
  m_cards_layout->removeWidget(card);
  card->hide();
  // Released after the current event: the press that asked for it may still
  // be running in the card.
  card->deleteLater();
  m_empty_slot->setVisible(m_cards.empty());
}

// The id is a reference to the m_id of the very card being removed, handed down through its
// signal. It can still be used after remove_card only because the card is deleted later; deleting
// it at once would leave the emit with a dead reference.
void StreetColumnWidget::on_card_remove(const QString& card_id) {
  remove_card(card_id);
  emit action_remove_requested(card_id);
}

// Emits no removal signals. The cards are released later for the same reason as in remove_card,
// since a handler of one of them may have led here.
void StreetColumnWidget::clear_cards() {
  for (auto* card : m_cards) {
    m_cards_layout->removeWidget(card);
    card->hide();
    card->deleteLater();
  }
  m_cards.clear();
  m_empty_slot->show();
}

QStringList StreetColumnWidget::card_ids() const {
  QStringList ids;
  for (auto* c : m_cards) ids << c->action_id();
  return ids;
}

// Returns nullptr for an id the column does not hold.
ActionCardWidget* StreetColumnWidget::card(const QString& card_id) const {
  for (auto* c : m_cards) {
    if (c->action_id() == card_id) return c;
  }
  return nullptr;
}

// Receives presses on the column's own area and those that child widgets ignore, such as a press
// on a card. Accepting the left press ends it here, so the column's parent does not get it too.
void StreetColumnWidget::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) {
    emit clicked();
    event->accept();
    return;
  }
  QFrame::mousePressEvent(event);
}

// ---- Drawer --------------------------------------------------------------------

ActionPropertiesDrawer::ActionPropertiesDrawer(QWidget* parent) : QFrame(parent) {
  // The controls have to exist first, since show_default writes into them and into the title.
  build();
  show_default();
}

// Creates every control with its starting value and connects the change signals only at the end,
// so that building the drawer does not count as an edit.
void ActionPropertiesDrawer::build() {
  setObjectName(QStringLiteral("propertiesDrawer"));
  setFixedWidth(320);
  setStyleSheet(QStringLiteral(
      "QFrame#propertiesDrawer { background: #f0f0f0; border: none;"
      " border-left: 1px solid #cccccc; }"
      "QGroupBox { font-weight: bold; color: #333; }"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(8, 8, 8, 8);
  layout->setSpacing(6);
  m_title = new QLabel;
  m_title->setWordWrap(true);
  m_title->setStyleSheet(QStringLiteral("font-weight: bold; font-size: 13px; color: #333;"));
  layout->addWidget(m_title);
  layout->addWidget(h_line("#cccccc"));

  auto* scroll = new QScrollArea;
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* body = new QWidget;
  body->setObjectName(QStringLiteral("drawerBody"));
  body->setStyleSheet(QStringLiteral("QWidget#drawerBody { background: #f0f0f0; }"));
  auto* sections = new QVBoxLayout(body);
  sections->setContentsMargins(0, 0, 0, 0);
  sections->setSpacing(6);
  scroll->setWidget(body);
  layout->addWidget(scroll, 1);

  // The key is what section() and show_default go by, while the title is only shown. A section
  // whose key is not named in show_default appears in action mode only.
  auto add_section = [&](const char* key, const QString& title) {
    auto* group = new QGroupBox(title);
    sections->addWidget(group);
    m_sections.emplace_back(QString::fromLatin1(key), group);
    return group;
  };
  auto min_max = [&](QGroupBox* group, QSpinBox* low, QSpinBox* high) {
    auto* form = new QFormLayout(group);
    form->addRow(QStringLiteral("Min:"), low);
    form->addRow(QStringLiteral("Max:"), high);
  };

  {
    auto* group = add_section("position", QStringLiteral("1. Posizione"));
    auto* v = new QVBoxLayout(group);
    auto* grid = new QGridLayout;
    grid->setSpacing(4);
    // Fills three columns row by row: the box at i = 4 lands in row 1, column 1.
    for (std::size_t i = 0; i < REAL_POSITIONS.size(); ++i) {
      // The caption is also the stored value: load_record and properties_from_controls compare and
      // save the box's text. Changing or translating it would change what the records hold.
      auto* box = new QCheckBox(qs(REAL_POSITIONS[i]));
      grid->addWidget(box, static_cast<int>(i / 3), static_cast<int>(i % 3));
      m_positions.push_back(box);
    }
    v->addLayout(grid);
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(QStringLiteral("Postflop pos:")));
    m_postflop = text_combo(POSTFLOP_POSITIONS);
    row->addWidget(m_postflop, 1);
    v->addLayout(row);
  }
  {
    auto* group = add_section("action_street", QStringLiteral("2. Azione sulla street"));
    auto* v = new QVBoxLayout(group);
    for (auto caption : ACTION_ON_STREET_OPTIONS) {
      auto* box = new QCheckBox(qs(caption));
      v->addWidget(box);
      m_street_actions.push_back(box);
    }
  }
  // The minimum starts at the bottom of the range and the maximum at the top, so an untouched pair
  // spans everything. The pot and player boxes below follow the same pattern.
  m_stack_min = _spin(0, EFF_STACK_LIMIT, 0, QStringLiteral(" BB"));
  m_stack_max = _spin(0, EFF_STACK_LIMIT, EFF_STACK_LIMIT, QStringLiteral(" BB"));
  min_max(add_section("eff_stack", QStringLiteral("Effective Stack-size (BB)")), m_stack_min,
          m_stack_max);
  {
    auto* group = add_section("allin", QStringLiteral("All-in"));
    auto* v = new QVBoxLayout(group);
    m_allin = text_combo(TRI_STATE_OPTIONS);
    v->addWidget(m_allin);
  }
  {
    auto* group = add_section("limp", QStringLiteral("Limp"));
    auto* v = new QVBoxLayout(group);
    m_limp = text_combo(TRI_STATE_OPTIONS);
    v->addWidget(m_limp);
  }
  m_pot_min = _spin(0, INIT_POT_LIMIT, 0);
  m_pot_max = _spin(0, INIT_POT_LIMIT, INIT_POT_LIMIT);
  min_max(add_section("init_pot", QStringLiteral("Pot")), m_pot_min, m_pot_max);
  m_players_min = _spin(INIT_PLAYERS_LOW, INIT_PLAYERS_HIGH, INIT_PLAYERS_LOW);
  m_players_max = _spin(INIT_PLAYERS_LOW, INIT_PLAYERS_HIGH, INIT_PLAYERS_HIGH);
  min_max(add_section("init_players", QStringLiteral("N° Player")), m_players_min, m_players_max);
  sections->addStretch(1);

  // All controls lead to the same handler, which reads the state afresh and needs no word on which
  // one changed. A new control has to be connected here, or its edits would go unnoticed.
  for (auto* box : m_positions) connect(box, &QCheckBox::toggled, this, [this] { on_control_changed(); });
  for (auto* box : m_street_actions) {
    connect(box, &QCheckBox::toggled, this, [this] { on_control_changed(); });
  }
  for (auto* combo : {m_postflop, m_allin, m_limp}) {
    connect(combo, &QComboBox::currentIndexChanged, this, [this] { on_control_changed(); });
  }
  for (auto* spin : {m_stack_min, m_stack_max, m_pot_min, m_pot_max, m_players_min, m_players_max}) {
    connect(spin, &QSpinBox::valueChanged, this, [this] { on_control_changed(); });
  }
}

// Gives nullptr for an unknown key. The sections are found by the internal key, such as "limp",
// not by the displayed title.
QGroupBox* ActionPropertiesDrawer::section(const QString& key) const {
  for (const auto& [k, group] : m_sections) {
    if (k == key) return group;
  }
  return nullptr;
}

QCheckBox* ActionPropertiesDrawer::position_box(const QString& position) const {
  for (auto* b : m_positions) {
    if (b->text() == position) return b;
  }
  return nullptr;
}

QCheckBox* ActionPropertiesDrawer::street_action_box(const QString& caption) const {
  for (auto* b : m_street_actions) {
    if (b->text() == caption) return b;
  }
  return nullptr;
}

// Callers set m_loading around this. Otherwise each setValue that changes a box would run
// on_control_changed, which would store a mix of ranges already loaded and ranges still to come.
void ActionPropertiesDrawer::load_ranges(int stack_min, int stack_max, int pot_min, int pot_max,
                                         int players_min, int players_max) {
  // setValue brings each value within its box's range (10 players show as 6).
  m_stack_min->setValue(stack_min);
  m_stack_max->setValue(stack_max);
  m_pot_min->setValue(pot_min);
  m_pot_max->setValue(pot_max);
  m_players_min->setValue(players_min);
  m_players_max->setValue(players_max);
}

// Leaves action mode by dropping the card id, then puts the stored defaults back into the range
// boxes. The other controls keep what the last card showed, but they are hidden, and in this mode
// on_control_changed reads only the ranges.
void ActionPropertiesDrawer::show_default() {
  m_card_id.reset();
  m_record = FilterCardProperties();
  m_title->setText(QStringLiteral("Proprietà"));
  m_loading = true;
  load_ranges(m_defaults.eff_stack_min, m_defaults.eff_stack_max, m_defaults.init_pot_min,
              m_defaults.init_pot_max, m_defaults.init_player_min, m_defaults.init_player_max);
  m_loading = false;
  for (const auto& [key, group] : m_sections) {
    group->setVisible(key == QLatin1String("eff_stack") || key == QLatin1String("init_pot") ||
                      key == QLatin1String("init_players"));
  }
  setVisible(true);
}

// The record is kept exactly as given, even where a box shows a value cut to its range. It takes
// over the boxes' values with the user's first edit, because an edit rebuilds the whole record.
void ActionPropertiesDrawer::open_for_action(const QString& card_id, const QString& title,
                                             const FilterCardProperties& properties) {
  m_card_id = card_id;
  m_record = properties;
  m_title->setText(title);
  load_record(properties);
  for (const auto& [key, group] : m_sections) group->setVisible(true);
  setVisible(true);
}

// With a card open the range boxes belong to that card, so only the stored defaults change and
// they appear at the next show_default. No signal is emitted in either mode.
void ActionPropertiesDrawer::set_default_ranges(const DefaultRanges& ranges) {
  m_defaults = ranges;
  if (!m_card_id) {
    m_loading = true;
    load_ranges(ranges.eff_stack_min, ranges.eff_stack_max, ranges.init_pot_min,
                ranges.init_pot_max, ranges.init_player_min, ranges.init_player_max);
    m_loading = false;
  }
  // What the boxes could hold is what the filter keeps.
  m_defaults = {std::clamp(ranges.eff_stack_min, 0, EFF_STACK_LIMIT),
                std::clamp(ranges.eff_stack_max, 0, EFF_STACK_LIMIT),
                std::clamp(ranges.init_pot_min, 0, INIT_POT_LIMIT),
                std::clamp(ranges.init_pot_max, 0, INIT_POT_LIMIT),
                std::clamp(ranges.init_player_min, INIT_PLAYERS_LOW, INIT_PLAYERS_HIGH),
                std::clamp(ranges.init_player_max, INIT_PLAYERS_LOW, INIT_PLAYERS_HIGH)};
}

// Sets every checkbox both ways, so ticks left from the previous card are cleared when the new
// record lacks them. The flag spans the whole load, so no half-filled record is announced.
void ActionPropertiesDrawer::load_record(const FilterCardProperties& p) {
  m_loading = true;
  for (auto* box : m_positions) {
    box->setChecked(std::find(p.positions.begin(), p.positions.end(), box->text().toStdString()) !=
                    p.positions.end());
  }
  // The "any" value is selected by position, without relying on its text being among the combo's
  // entries.
  if (p.postflop_position == ANY_POSTFLOP_POSITION) {
    m_postflop->setCurrentIndex(0);
  } else {
    choose_text(m_postflop, p.postflop_position);
  }
  for (auto* box : m_street_actions) {
    box->setChecked(std::find(p.action_on_street.begin(), p.action_on_street.end(),
                              box->text().toStdString()) != p.action_on_street.end());
  }
  load_ranges(p.eff_stack_min, p.eff_stack_max, p.init_pot_min, p.init_pot_max, p.init_player_min,
              p.init_player_max);
  choose_text(m_allin, p.allin);
  choose_text(m_limp, p.limp);
  m_loading = false;
}

// The lists come out in the order of the boxes on screen, whatever order the loaded record had.
// Comparing two records element by element can therefore show a difference where the ticked boxes
// are the same.
FilterCardProperties ActionPropertiesDrawer::properties_from_controls() const {
  FilterCardProperties p;
  for (auto* box : m_positions) {
    if (box->isChecked()) p.positions.push_back(box->text().toStdString());
  }
  p.postflop_position = m_postflop->currentText().toStdString();
  for (auto* box : m_street_actions) {
    if (box->isChecked()) p.action_on_street.push_back(box->text().toStdString());
  }
  p.eff_stack_min = m_stack_min->value();
  p.eff_stack_max = m_stack_max->value();
  p.allin = m_allin->currentText().toStdString();
  p.limp = m_limp->currentText().toStdString();
  p.init_pot_min = m_pot_min->value();
  p.init_pot_max = m_pot_max->value();
  p.init_player_min = m_players_min->value();
  p.init_player_max = m_players_max->value();
  return p;
}

// Runs for every change signal of the controls, whether from the user or from code. With m_loading
// set, the change comes from a load and is dropped.
void ActionPropertiesDrawer::on_control_changed() {
  if (m_loading) return;
  if (!m_card_id) {
    // Default mode takes in the six range values and tells no one; the owner reads them through
    // default_ranges().
    m_defaults = {m_stack_min->value(), m_stack_max->value(),   m_pot_min->value(),
                  m_pot_max->value(),   m_players_min->value(), m_players_max->value()};
    return;
  }
  // The whole record is read again, not just the changed field, so the listener can replace its
  // copy outright.
  m_record = properties_from_controls();
  emit properties_changed(*m_card_id, m_record);
}

}  // namespace velmarn

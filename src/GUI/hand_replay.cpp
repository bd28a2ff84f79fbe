/*
 * Builds the replayer window and joins it to its presenter in both directions. Clicks, keys and
 * scrolling reach the presenter through guarded lambdas; the presenter answers by calling the view
 * operations here, which mostly pass their arguments straight to the table or the timeline. The
 * widgets must exist before the presenter is created, because its constructor already loads the
 * hand and draws it through this object. The free functions at the top format amounts and read the
 * stored seat, and those at the end open a window or register how one is made.
 */
#include "GUI/hand_replay.h"

#include <cmath>
#include <exception>

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QSplitter>
#include <QTimer>
#include <QVBoxLayout>

#include "GUI/_action_timeline.h"
#include "GUI/_poker_table.h"
#include "GUI/front_window.h"
#include "HUD/hand_history_popup.h"
#include "config/colors.h"
#include "config/logging_config.h"
#include "config/paths.h"
#include "database/preferences_storage.h"

namespace velmarn {

namespace {

// Created on the first call, so logging does not depend on the order in which static objects are
// initialised.
auto& log() {
  static auto logger = get_logger("hand_replay");
  return logger;
}

// No exception may leave a slot into the event loop.
template <class F>
void guarded(const char* where, F&& f) {
  // f runs before guarded returns, so the lambdas passed in may capture a slot's parameters by
  // reference; they could not if the call were deferred.
  try {
    f();
  } catch (const std::exception& e) {
    VLOG_CRITICAL(log(), "Eccezione non gestita ({}): {}", where, e.what());
  } catch (...) {
    VLOG_CRITICAL(log(), "Eccezione non gestita ({})", where);
  }
}

// A magnitude with two decimals, trailing zeros and then a trailing point
// removed ("2.50" -> "2.5", "3.00" -> "3").
QString trimmed_decimals(double magnitude) {
  // Two fixed decimals guarantee a point in the text, and the loop stops there, so the zeros of
  // the whole part survive: 10 becomes "10.00", then "10." and finally "10".
  QString text = QString::number(magnitude, 'f', 2);
  while (text.endsWith(QLatin1Char('0'))) text.chop(1);
  if (text.endsWith(QLatin1Char('.'))) text.chop(1);
  return text;
}

// These strings are built in the order written, so BUTTON_STYLE has to stay above the ones that
// extend it.
const QString BUTTON_STYLE = QStringLiteral(
    "QPushButton { background-color: #4a4a4a; color: white; border: 1px solid #666;"
    " border-radius: 5px; padding: 8px 16px; font-size: 12px; }"
    " QPushButton:hover { background-color: #5a5a5a; }"
    " QPushButton:pressed { background-color: #3a3a3a; }");
// Narrow buttons keep the look with less padding, so their symbol fits.
const QString NARROW_BUTTON_STYLE =
    BUTTON_STYLE + QStringLiteral(" QPushButton { padding: 8px 2px; }");
// Names checked:pressed as well as checked, so that the colour does not fall back to the grey one
// while the button is held down.
const QString HERO_ON_STYLE =
    BUTTON_STYLE + QStringLiteral(
                       " QPushButton:checked, QPushButton:checked:pressed"
                       " { background-color: #2980b9; border: 1px solid #5dade2; }");
const QString LOCKED_STYLE =
    BUTTON_STYLE + QStringLiteral(
                       " QPushButton:checked, QPushButton:checked:pressed"
                       " { background-color: #8e44ad; border: 1px solid #bb6bd9; }");

const QString TOOLTIP_RULE = QStringLiteral(
    " QToolTip { color:#f0f0f0; background-color:#1e2430; border:1px solid #555; padding:4px;"
    " font-size:11px; }");

}  // namespace

// With a unit of 2, an amount of 5 gives "2.5bb". The sign is decided on the rounded text, not on
// the value: -0.004 units round to "0.00", so the result is "0bb" and not "-0bb".
QString _fmt_bb(double amount, double unit) {
  if (unit <= 0) return QStringLiteral("€") + QString::number(amount, 'f', 2);
  double v = amount / unit;
  if (std::fabs(v) < 0.000001) v = 0.0;
  const QString magnitude = trimmed_decimals(std::fabs(v));
  const bool negative = v < 0 && magnitude != QLatin1String("0");
  return (negative ? QStringLiteral("-") : QString()) + magnitude + QStringLiteral("bb");
}

QString _norm_action(const QString& word) {
  if (word == QLatin1String("bets")) return QStringLiteral("bet");
  if (word == QLatin1String("checks")) return QStringLiteral("check");
  if (word == QLatin1String("calls")) return QStringLiteral("call");
  if (word == QLatin1String("raises")) return QStringLiteral("raise");
  if (word == QLatin1String("folds")) return QStringLiteral("fold");
  return word;
}

QString get_asset_path(const QString& relative) {
  return QString::fromStdString(program_path(relative.toStdString()).string());
}

// Reads an object keyed by the table size as text, such as {"6": 3}. A number loses its fraction
// (3.7 gives 3), a text is trimmed and parsed, and a missing key, another type or an unreadable
// text gives 1. The seat is not checked against the table size here; the presenter wraps it round
// the table with a modulo.
int _load_preferred_seat(int table_size) {
  if (table_size <= 0) return 1;
  const auto stored = get_preference(PREFERRED_SEAT_KEY, nlohmann::ordered_json::object());
  if (!stored.is_object()) return 1;
  const auto it = stored.find(std::to_string(table_size));
  if (it == stored.end()) return 1;
  if (it->is_number()) return static_cast<int>(it->get<double>());
  if (it->is_string()) {
    bool ok = false;
    const int seat = QString::fromStdString(it->get<std::string>()).trimmed().toInt(&ok);
    if (ok) return seat;
  }
  return 1;
}

// Text and colour both follow the rounded magnitude, so a result of -0.004 reads "+0bb" in grey
// instead of counting as a loss. Zero keeps the plus sign.
std::pair<QString, QString> sidebar_label(const std::optional<double>& result_bb) {
  if (!result_bb) return {QStringLiteral("---"), QStringLiteral("#777777")};
  const QString magnitude = trimmed_decimals(std::fabs(*result_bb));
  const bool zero = magnitude == QLatin1String("0");
  const bool negative = *result_bb < 0 && !zero;
  const QString text =
      (negative ? QStringLiteral("-") : QStringLiteral("+")) + magnitude + QStringLiteral("bb");
  // The colour constants are read by length, seven characters, without relying on a terminator.
  const QString color = zero       ? QStringLiteral("#bbbbbb")
                        : negative ? QString::fromLatin1(PROFIT_NEGATIVE.data(), 7)
                                   : QString::fromLatin1(PROFIT_POSITIVE.data(), 7);
  return {text, color};
}

// ---------------------------------------------------------------------------

HandReplayWindow::HandReplayWindow(const QString& hand_id, const std::optional<QString>& hero_name,
                                   const std::optional<QStringList>& hand_ids)
    : QMainWindow(nullptr) {
  // An empty list counts as no list, as it does in the presenter, so it does not restrict the side
  // list.
  if (hand_ids && !hand_ids->isEmpty()) m_hand_ids = *hand_ids;
  setWindowTitle(QStringLiteral("Hand Replay - %1").arg(hand_id));
  setMinimumSize(1000, 700);
  setStyleSheet(QStringLiteral("QMainWindow { background-color: #2b2b2b; }"));
  // The style sheet belongs to the whole application. The added rule itself contains "QToolTip",
  // so a second replayer finds it there and adds nothing.
  if (qApp && !qApp->styleSheet().contains(QLatin1String("QToolTip"))) {
    qApp->setStyleSheet(qApp->styleSheet() + TOOLTIP_RULE);
  }
  setWindowFlag(Qt::Window, true);
  setFocusPolicy(Qt::StrongFocus);
  activateWindow();
  raise();

  m_preferred_hero_seat = 1;
  build_layout();
  // The hand is read and the view operations are called before this returns, while m_presenter is
  // still null. The view operations must therefore not use m_presenter without a check.
  m_presenter = new HandReplayPresenter(this, hand_id, hero_name, m_hand_ids, this);
  // Connected after the first load, so scrolling the list to the hand during that load runs no
  // slot.
  connect_controls();

  const int n = static_cast<int>(m_table->players().size());
  // The number of players is known only now. The presenter had no preference while loading and so
  // rotated no seats; from here on it asks for the seat itself when it shows a hand with players.
  m_preferred_hero_seat = n > 0 ? _load_preferred_seat(n) : 1;
  m_presenter->set_seat_preferences(m_preferred_hero_seat);
}

// The presenter is also a child of this window. Deleting it here takes it off the child list, so
// QObject does not delete it a second time.
HandReplayWindow::~HandReplayWindow() {
  // The presenter goes first: nothing may reach the widgets while they go.
  delete m_presenter;
  // keyPressEvent and _on_sidebar_scroll test this pointer, so it must not keep the old address
  // while the widgets are being destroyed.
  m_presenter = nullptr;
}

void HandReplayWindow::build_layout() {
  auto* splitter = new QSplitter(Qt::Horizontal, this);
  splitter->setHandleWidth(2);
  splitter->setStyleSheet(QStringLiteral("QSplitter::handle { background-color: #444; }"));

  auto* left = new QWidget(splitter);
  auto* left_layout = new QVBoxLayout(left);
  left_layout->setContentsMargins(8, 8, 8, 8);
  m_table = new PokerTableWidget(left);
  m_timeline = new ActionTimelineWidget(left);
  // The table alone has a stretch factor, so extra height goes to it and the timeline and buttons
  // keep their own.
  left_layout->addWidget(m_table, 1);
  left_layout->addWidget(m_timeline);

  auto* buttons = new QHBoxLayout;
  // Buttons appear in the order of these calls, and the stretch added between them pushes the last
  // three to the right. A width of 0 leaves the size to the layout.
  const auto make = [&](const QString& text, const QString& style, int width = 0) {
    auto* b = new QPushButton(text, left);
    b->setStyleSheet(style);
    // A button that took the focus would keep the arrow keys (moving along
    // the row) instead of stepping the hand.
    b->setFocusPolicy(Qt::NoFocus);
    if (width > 0) b->setFixedWidth(width);
    buttons->addWidget(b);
    return b;
  };
  m_prev_hand = make(QStringLiteral("◀◀ Prec"), BUTTON_STYLE);
  m_next_hand = make(QStringLiteral("Succ ▶▶"), BUTTON_STYLE);
  m_step_back = make(QStringLiteral("◀"), NARROW_BUTTON_STYLE, 48);
  m_step_forward = make(QStringLiteral("▶"), NARROW_BUTTON_STYLE, 48);
  buttons->addStretch(1);
  m_save_hud = make(QStringLiteral("⚙️"), NARROW_BUTTON_STYLE, 36);
  m_save_hud->setToolTip(QStringLiteral("Salva posizioni HUD per questo table size"));
  m_hero_hud = make(QStringLiteral("+ HUD Hero"), BUTTON_STYLE);
  // The hero and lock buttons work through toggled, which a button that is not checkable does not
  // emit.
  m_hero_hud->setCheckable(true);
  m_lock_hud = make(QStringLiteral("🔓 Blocca HUD"), BUTTON_STYLE);
  m_lock_hud->setCheckable(true);
  m_lock_hud->setToolTip(QStringLiteral("Blocca/sblocca il trascinamento dei pannelli HUD"));
  left_layout->addLayout(buttons);

  auto* side = new QWidget(splitter);
  side->setObjectName(QStringLiteral("replaySidePane"));
  // A fixed width, so widening the window gives the extra space to the table's side.
  side->setFixedWidth(105);
  side->setAttribute(Qt::WA_StyledBackground, true);
  // The selector by object name keeps this background on the pane itself; a bare declaration would
  // pass it on to the children.
  side->setStyleSheet(QStringLiteral("#replaySidePane { background-color: #1e1e1e; }"));
  auto* side_layout = new QVBoxLayout(side);
  side_layout->setContentsMargins(4, 8, 4, 4);
  side_layout->setSpacing(4);
  auto* title = new QLabel(QStringLiteral("Mani"), side);
  title->setStyleSheet(
      QStringLiteral("color: #cccccc; font-weight: bold; font-size: 13px; background: transparent;"));
  side_layout->addWidget(title);
  m_hand_list = new QListWidget(side);
  // Clicked, never focused: the arrow keys always reach the window and step.
  m_hand_list->setFocusPolicy(Qt::NoFocus);
  m_hand_list->setStyleSheet(QStringLiteral(
      "QListWidget { background-color: #1a1a1a; color: #cccccc; border: none; font-size: 11px; }"
      " QListWidget::item { padding: 4px 6px; }"
      " QListWidget::item:selected { background-color: #3a6e9e; color: white; }"
      " QListWidget::item:hover { background-color: #2a3a4a; }"));
  side_layout->addWidget(m_hand_list, 1);

  splitter->addWidget(left);
  splitter->addWidget(side);
  splitter->setSizes({800, 200});
  setCentralWidget(splitter);
}

// Must run after the presenter exists: most of these lambdas use m_presenter without a null check.
void HandReplayWindow::connect_controls() {
  connect(m_prev_hand, &QPushButton::clicked, this,
          [this] { guarded("go_to_previous_hand", [&] { m_presenter->go_to_previous_hand(); }); });
  connect(m_next_hand, &QPushButton::clicked, this,
          [this] { guarded("go_to_next_hand", [&] { m_presenter->go_to_next_hand(); }); });
  connect(m_step_back, &QPushButton::clicked, this,
          [this] { guarded("previous_action", [&] { m_presenter->previous_action(); }); });
  connect(m_step_forward, &QPushButton::clicked, this,
          [this] { guarded("next_action", [&] { m_presenter->next_action(); }); });
  // go_to_action compares this index with positions in the complete action list, leading antes and
  // blinds included.
  connect(m_timeline, &ActionTimelineWidget::action_selected, this, [this](int index) {
    guarded("go_to_action", [&] { m_presenter->go_to_action(index); });
  });
  // The row's text shows only the result, so the hand is found through the id that add_hand_rows
  // stored under Qt::UserRole.
  connect(m_hand_list, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
    guarded("go_to_hand_id", [&] {
      if (item) m_presenter->go_to_hand_id(item->data(Qt::UserRole).toString());
    });
  });
  // Scrolling done by code arrives here too, for example scrollToItem in update_sidebar_selection,
  // and may start loading another page.
  connect(m_hand_list->verticalScrollBar(), &QScrollBar::valueChanged, this,
          [this] { guarded("_on_sidebar_scroll", [&] { _on_sidebar_scroll(); }); });
  connect(m_save_hud, &QPushButton::clicked, this,
          [this] { guarded("_save_hud_positions", [&] { m_table->_save_hud_positions(); }); });
  connect(m_hero_hud, &QPushButton::toggled, this,
          [this](bool on) { guarded("hero_hud", [&] { on_hero_hud_toggled(on); }); });
  connect(m_lock_hud, &QPushButton::toggled, this,
          [this](bool locked) { guarded("hud_lock", [&] { on_lock_toggled(locked); }); });
  connect(m_table, &PokerTableWidget::table_size_filter_changed, this,
          [this](const QString& player, int size) {
            guarded("_on_table_filter_reload", [&] { _on_table_filter_reload(player, size); });
          });
}

// The base class gets the event as well, even after Escape has closed the window. That works
// because closing with WA_DeleteOnClose defers the deletion to the event loop, so this object
// still exists for the last call.
void HandReplayWindow::keyPressEvent(QKeyEvent* event) {
  guarded("key_press_event", [&] {
    if (m_presenter) m_presenter->key_press_event(event->key());
  });
  QMainWindow::keyPressEvent(event);
}

// _apply_hero_hud_visibility takes no argument, so the new state is set on the table before it is
// called.
void HandReplayWindow::on_hero_hud_toggled(bool on) {
  m_table->set_show_hero_hud(on);
  m_hero_hud->setStyleSheet(on ? HERO_ON_STYLE : BUTTON_STYLE);
  m_table->_apply_hero_hud_visibility();
}

// The words on the button name what the next click does, while the padlock shows the present
// state.
void HandReplayWindow::on_lock_toggled(bool locked) {
  m_table->_set_hud_panels_locked(locked);
  m_lock_hud->setText(locked ? QStringLiteral("🔒 Sblocca HUD") : QStringLiteral("🔓 Blocca HUD"));
  m_lock_hud->setStyleSheet(locked ? LOCKED_STYLE : BUTTON_STYLE);
}

// The statistics cache is emptied before the new loader starts, not after. A size of 0 means no
// filter: the table gets nullopt, but the presenter gets the 0 itself, so that it replaces a size
// chosen earlier.
void HandReplayWindow::_on_table_filter_reload(const QString& player, int table_size) {
  (void)player;
  clear_replayer_stats_cache();
  m_table->set_active_player_count_filter(
      table_size == 0 ? std::nullopt : std::optional<int>(table_size), true);
  m_presenter->_start_stats_loader(table_size);
}

// --- view operations --------------------------------------------------------

void HandReplayWindow::set_table_currency(bool show_bb, double bb_value) {
  m_table->set_currency(show_bb, bb_value);
}

void HandReplayWindow::setup_table(const std::vector<ReplayPlayerRow>& players,
                                   const QStringList& board_cards) {
  m_table->setup_table(players, board_cards);
}

void HandReplayWindow::set_hero_info(const std::optional<QString>& hero_name,
                                     const QStringList& real_hero_names) {
  m_table->set_hero(hero_name, real_hero_names);
}

void HandReplayWindow::update_pot_and_stack(const QString& player, double amount, bool is_ante) {
  // Forced bets come this way and not through update_player_action, so they are not played as
  // steps; is_ante separates antes from the button blind.
  m_table->apply_forced_bet(player, amount, is_ante);
}

// update() only schedules a repaint, so several changes made in a row are painted together.
void HandReplayWindow::update_pot_display() { m_table->update(); }

void HandReplayWindow::set_timeline_data(const std::vector<ReplayActionRow>& actions) {
  m_timeline->set_actions(actions);
  // The unit of the hand being loaded, set on the table a moment ago.
  m_timeline->set_bb_value(m_table->bb_value());
}

void HandReplayWindow::set_timeline_index(int action_index) {
  m_timeline->set_current_index(action_index);
}

void HandReplayWindow::set_window_title(const QString& title) { setWindowTitle(title); }

// Takes the first row with this id; without one, the selection stays as it was. Selecting here
// does not emit itemClicked, so it does not load the hand again.
void HandReplayWindow::update_sidebar_selection(const QString& hand_id) {
  for (int i = 0; i < m_hand_list->count(); ++i) {
    QListWidgetItem* item = m_hand_list->item(i);
    if (item->data(Qt::UserRole).toString() == hand_id) {
      m_hand_list->setCurrentItem(item);
      m_hand_list->scrollToItem(item);
      return;
    }
  }
}

// Shared by the first fill and by later pages, so both store the id in the same role. The list
// takes ownership of each item in addItem.
void HandReplayWindow::add_hand_rows(const SidebarHandRows& rows) {
  for (const auto& row : rows) {
    const auto [text, color] = sidebar_label(row.result_bb);
    auto* item = new QListWidgetItem(text);
    item->setData(Qt::UserRole, row.hand_id);
    item->setForeground(QColor(color));
    m_hand_list->addItem(item);
  }
}

void HandReplayWindow::populate_hand_list(const SidebarHandRows& rows) {
  // clear() deletes the items, so the selected id is copied first and the pointer is not used
  // after the refill.
  const QListWidgetItem* selected = m_hand_list->currentItem();
  const QString selected_id = selected ? selected->data(Qt::UserRole).toString() : QString();
  {
    // Emptying and refilling is no scrolling by the user.
    const QSignalBlocker block(m_hand_list->verticalScrollBar());
    m_hand_list->clear();
    add_hand_rows(rows);
  }
  // Done after the blocker has gone out of scope, so scrolling to the row counts as ordinary
  // scrolling. If the id is no longer listed, nothing is selected.
  if (!selected_id.isEmpty()) update_sidebar_selection(selected_id);
  // A first page that fits without scrolling still asks for the next one.
  QTimer::singleShot(0, this, [this] { guarded("_on_sidebar_scroll", [&] { _on_sidebar_scroll(); }); });
}

// No item is removed, so the selection and the scroll position stay as they are.
void HandReplayWindow::append_hand_list(const SidebarHandRows& rows) { add_hand_rows(rows); }

// Asks for the next page when the end of the list is near. The presenter's two flags are tested
// first, because one movement of the bar can call this many times while a page is already on its
// way.
void HandReplayWindow::_on_sidebar_scroll() {
  if (!m_presenter || m_presenter->loading_more_hands() || m_presenter->no_more_sidebar_hands()) {
    return;
  }
  const QScrollBar* bar = m_hand_list->verticalScrollBar();
  const int maximum = bar->maximum();
  bool near_end = false;
  if (maximum > 0) {
    // Near means within ten single steps or a tenth of the range, whichever is larger: with a
    // maximum of 300 and a step of 1 the margin is 30, so loading starts from position 270.
    const int margin = std::max(10 * bar->singleStep(), maximum / 10);
    near_end = bar->value() >= maximum - margin;
  }
  // With no scroll range the bar says nothing, so the last row's position decides: if its bottom
  // lies inside the viewport, there is room for more. An empty list asks for nothing.
  if (!near_end && m_hand_list->count() > 0) {
    const QRect last = m_hand_list->visualItemRect(m_hand_list->item(m_hand_list->count() - 1));
    near_end = last.isValid() && last.bottom() <= m_hand_list->viewport()->height();
  }
  if (near_end) m_presenter->load_more_sidebar_hands();
}

void HandReplayWindow::clear_player_actions() { m_table->clear_player_actions(); }

void HandReplayWindow::update_visible_board_cards(const QString& street) {
  m_table->update_visible_board_cards(street);
}

void HandReplayWindow::set_active_player(const std::optional<QString>& player) {
  m_table->set_active_player(player);
}

void HandReplayWindow::set_hud_street(const QString& street) { m_table->set_hud_street(street); }

void HandReplayWindow::update_player_action(const QString& player, const QString& action,
                                            std::optional<double> amount, bool show_bb,
                                            double bb_value, bool is_allin) {
  m_table->update_player_action(player, action, amount, show_bb, bb_value, is_allin);
}

void HandReplayWindow::show_showdown_cards(const std::vector<ShowdownReveal>& rows) {
  m_table->show_showdown_cards(rows);
}

void HandReplayWindow::reset_table() { m_table->reset_table(); }

void HandReplayWindow::return_uncalled_bet() { m_table->return_uncalled_bet(); }

void HandReplayWindow::update_player_stats(const QString& player,
                                           const PanelStats& stats) {
  m_table->update_player_stats(player, stats);
}

void HandReplayWindow::close_window() { close(); }

void HandReplayWindow::set_seat_offset(int offset) { m_table->set_seat_offset(offset); }

// With an empty table the message stays in the table itself; otherwise a hand is still on show,
// and the message appears as a tooltip over it.
void HandReplayWindow::show_load_message(const QString& message, bool table_empty) {
  VLOG_WARNING(log(), "{}", message.toStdString());
  if (table_empty) {
    m_table->set_empty_message(message);
  } else {
    m_table->show_table_tooltip(message, 3000);
  }
}

// The presenter calls this for each hand it shows with players, so the stored seat is read again
// and preferred_hero_seat() follows the current table size.
int HandReplayWindow::preferred_seat_for_table_size(int table_size) {
  m_preferred_hero_seat = _load_preferred_seat(table_size);
  return m_preferred_hero_seat;
}

// The hand is already loaded when the window is first shown. Because the window deletes itself on
// closing, the returned pointer must not be kept as a plain one beyond that.
HandReplayWindow* open_hand_replay_window(const QString& hand_id,
                                          const std::optional<QString>& hero_name,
                                          const std::optional<QStringList>& hand_ids) {
  auto* window = new HandReplayWindow(hand_id, hero_name, hand_ids);
  window->setAttribute(Qt::WA_DeleteOnClose);
  show_maximized_in_front(window);
  return window;
}

// This opener returns the window without showing it and without WA_DeleteOnClose, so both are left
// to the caller. It passes no hand ids, so the side list is not restricted to any.
void install_replay_window_opener() {
  set_replay_window_opener([](const QString& hand_id, const std::optional<QString>& hero) {
    return static_cast<QWidget*>(new HandReplayWindow(hand_id, hero));
  });
}

}  // namespace velmarn

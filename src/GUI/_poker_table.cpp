/*
 * Holds the state of one replayed hand and paints it as a table with seats, cards, bets, board and
 * pot. setup_table loads the players and the whole board; the action methods then move money
 * between stacks, pot and the street's investments, and paintEvent draws whatever state they have
 * left. Amounts are booked step by step, so actions must arrive in the order they were played,
 * with clear_player_actions between streets. Seat geometry comes from get_player_position, on
 * which the boxes, chips and dealer button all depend.
 */
#include "GUI/_poker_table.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <string>

#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>
#include <QToolTip>

#include "GUI/hand_replay.h"
#include "config/logging_config.h"
#include "shared/cards_images.h"
#include "shared/cards_text.h"

namespace velmarn {

namespace {

auto& log() {
  static auto logger = get_logger("hand_replay");
  return logger;
}

// Badge fill by verb.
QColor badge_color(const QString& verb) {
  // Built once, on the first call; a verb that is not listed gets a neutral grey.
  static const std::map<QString, QColor> COLORS = {
      {QStringLiteral("fold"), QColor("#c0392b")},  {QStringLiteral("check"), QColor("#7f8c8d")},
      {QStringLiteral("call"), QColor("#2980b9")},  {QStringLiteral("bet"), QColor("#d35400")},
      {QStringLiteral("raise"), QColor("#d35400")}, {QStringLiteral("allin"), QColor("#8e44ad")},
  };
  const auto it = COLORS.find(verb);
  return it == COLORS.end() ? QColor("#555555") : it->second;
}

QFont arial(int points, bool bold = false) {
  QFont font(QStringLiteral("Arial"), points);
  font.setBold(bold);
  return font;
}

// Text centred horizontally on x with its baseline at y.
void draw_centred(QPainter& p, const QString& text, double x, double y) {
  // Measured with the painter's current font, so setFont must come before the call.
  const double w = QFontMetrics(p.font()).horizontalAdvance(text);
  p.drawText(QPointF(x - w / 2.0, y), text);
}

QStringList to_qt(const std::vector<std::string>& cards) {
  QStringList out;
  for (const auto& c : cards) out.append(QString::fromStdString(c));
  return out;
}

std::vector<std::string> to_std(const QStringList& cards) {
  std::vector<std::string> out;
  for (const auto& c : cards) out.push_back(c.toStdString());
  return out;
}

}  // namespace

// Seat centres as fractions of width and height, by number of players. The first place is at the
// bottom centre and the rest follow clockwise on the screen.
const std::map<int, std::vector<QPointF>>& PokerTableWidget::seat_layouts() {
  static const std::map<int, std::vector<QPointF>> LAYOUTS = {
      {2, {{0.5, 0.87}, {0.5, 0.13}}},
      {3, {{0.5, 0.87}, {0.15, 0.3}, {0.85, 0.3}}},
      {4, {{0.5, 0.87}, {0.15, 0.5}, {0.5, 0.13}, {0.85, 0.5}}},
      {5, {{0.5, 0.87}, {0.15, 0.65}, {0.15, 0.22}, {0.85, 0.22}, {0.85, 0.65}}},
      {6, {{0.5, 0.87}, {0.15, 0.72}, {0.15, 0.22}, {0.5, 0.13}, {0.85, 0.22}, {0.85, 0.72}}},
  };
  return LAYOUTS;
}

PokerTableWidget::PokerTableWidget(QWidget* parent) : QWidget(parent) {
  setMinimumSize(800, 600);
  load_images();
}

// An image that cannot be loaded stays a null pixmap, which the drawing code tests for before use.
// An exception is logged and leaves the remaining images null, so the table still works without
// them.
void PokerTableWidget::load_images() {
  try {
    const auto load = [](const char* relative) {
      QPixmap pixmap;
      pixmap.load(get_asset_path(QString::fromLatin1(relative)));
      return pixmap;
    };
    m_background = load("assets/images/pokertable_background.png");
    m_back_card = load("assets/cards/back_card.png");
    m_dealer_button = load("assets/images/dealer_button.png");
    // These names are the keys chip_for_action looks up.
    for (const char* kind : {"allin", "bet", "call", "raise"}) {
      m_chips[QString::fromLatin1(kind)] =
          load(("assets/images/fiches_" + std::string(kind) + ".png").c_str());
    }
  } catch (const std::exception& e) {
    VLOG_ERROR(log(), "Errore nel caricamento delle immagini: {}", e.what());
  }
}

// The pointer goes into m_players and is valid only until setup_table fills the list again. Null
// means the name has no seat.
PokerTableWidget::SeatRecord* PokerTableWidget::find_player(const QString& name) {
  for (auto& p : m_players) {
    if (p.name == name) return &p;
  }
  return nullptr;
}

const PokerTableWidget::SeatRecord* PokerTableWidget::player(const QString& name) const {
  // The cast is only there to share the search, which changes nothing.
  return const_cast<PokerTableWidget*>(this)->find_player(name);
}

double PokerTableWidget::street_invested(const QString& name) const {
  const auto it = m_street_invested.find(name);
  return it == m_street_invested.end() ? 0.0 : it->second;
}

bool PokerTableWidget::is_hero(const QString& name) const {
  return (m_hero_name && name == *m_hero_name) || m_real_hero_names.contains(name);
}

// Starts a hand with nothing played and no board card visible. Hero, seat offset and currency are
// kept from the hand before, as they are set by their own methods.
void PokerTableWidget::setup_table(const std::vector<ReplayPlayerRow>& players,
                                   const QStringList& board_cards) {
  m_players.clear();
  m_original_stacks.clear();
  for (const auto& row : players) {
    m_players.push_back({row.name, row.position, row.stack, row.seat, row.cards});
    // reset_table goes back to these stacks when the replay is rewound.
    m_original_stacks[row.name] = row.stack;
  }
  m_all_board = board_cards;
  m_visible_board.clear();
  m_player_actions.clear();
  m_showdown_cards.clear();
  m_winners.clear();
  m_current_pot = 0.0;
  m_street_invested.clear();
  m_last_bet = 0.0;
  m_empty_message.clear();
  // The frame of the player who acted last belongs to the hand that ends.
  m_active_player.reset();
  // No hand to show: no panel of another hand stays over the empty table.
  if (m_players.empty()) remove_hud_panels();
  update();
}

// Records the player's badge and books the money of one action. How the amount counts depends on
// the verb: a raise gives the street's new total, a bet sets it, and other paying verbs add to it.
void PokerTableWidget::update_player_action(const QString& player, const QString& action_type,
                                            std::optional<double> amount, bool show_bb,
                                            double bb_value, bool is_allin) {
  m_show_bb = show_bb;
  m_bb_value = bb_value;
  const QString verb = _norm_action(action_type);
  // One record per player: a new action replaces the last badge.
  m_player_actions[player] = ActionRecord{verb, amount, is_allin};
  // These verbs leave a badge and move no money here, and neither does an action without an
  // amount. Forced money can be booked without a badge through apply_forced_bet.
  if (verb == QLatin1String("ante") || verb == QLatin1String("fold") ||
      verb == QLatin1String("check") || verb == QLatin1String("button blind") || !amount) {
    update();
    return;
  }
  const double amt = *amount;
  const double invested = street_invested(player);
  double delta = 0.0;
  if (verb == QLatin1String("raise")) {
    // A raise holds the street's raise-to total.
    delta = std::max(0.0, amt - invested);
    m_street_invested[player] = std::max(invested, amt);
    m_last_bet = delta;
  } else if (verb == QLatin1String("bet")) {
    m_street_invested[player] = amt;
    m_last_bet = amt;
    delta = amt;
  } else {
    // Calls and blinds hold only the added part. m_last_bet is left alone, so the pot odds still
    // refer to the last bet or raise.
    m_street_invested[player] = invested + amt;
    delta = amt;
  }
  m_current_pot += delta;
  if (auto* seat = find_player(player)) seat->stack -= delta;
  update();
}

// Books a forced payment without a badge; a name that has no seat changes nothing. It asks for no
// repaint, so the new amounts show at the next one.
void PokerTableWidget::apply_forced_bet(const QString& player, double amount, bool is_ante) {
  auto* seat = find_player(player);
  if (!seat) return;
  m_current_pot += amount;
  seat->stack -= amount;
  // An ante stays out of the street total, because a raise-to amount does not include it. After an
  // ante of 0.1 and a blind of 1, a raise to 3 must cost 2, not 1.9.
  if (!is_ante) m_street_invested[player] = street_invested(player) + amount;
}

// Prepares the next street. Folds stay, since draw_player_cards relies on them to keep a folded
// player's cards hidden. Pot and stacks carry over, but street totals restart at 0 so that the
// next raise is not reduced by earlier money.
void PokerTableWidget::clear_player_actions() {
  std::erase_if(m_player_actions,
                [](const auto& entry) { return entry.second.action != QLatin1String("fold"); });
  m_street_invested.clear();
  m_last_bet = 0.0;
  update();
}

void PokerTableWidget::update_visible_board_cards(const QString& street) {
  // A street with any other name shows the whole board.
  qsizetype n = m_all_board.size();
  if (street == QLatin1String("preflop")) {
    n = 0;
  } else if (street == QLatin1String("flop")) {
    n = 3;
  } else if (street == QLatin1String("turn")) {
    n = 4;
  } else if (street == QLatin1String("river")) {
    n = 5;
  }
  // Limited by the cards there are: a hand that ended on the flop still shows three when asked for
  // the river.
  m_visible_board = m_all_board.mid(0, std::min(n, m_all_board.size()));
  update();
}

// Adds to what is already revealed. A winner without cards in the row is marked all the same and
// keeps the card backs, unless it is the hero.
void PokerTableWidget::show_showdown_cards(const std::vector<ShowdownReveal>& rows) {
  for (const auto& row : rows) {
    if (!row.cards.isEmpty()) m_showdown_cards[row.player] = row.cards;
    if (row.won) m_winners.insert(row.player);
  }
  update();
}

// Gives back the part of the largest street investment that nobody matched. With 10, 4 and 4
// invested, 6 leave the pot and return to the first player's stack, whose street total becomes 4.
// A second call then finds a tie and does nothing.
void PokerTableWidget::return_uncalled_bet() {
  const QString* top = nullptr;
  double first = 0.0;
  double second = 0.0;
  // One pass keeps the two largest amounts; an equal amount goes to second, so a tie for the top
  // gives a difference of 0.
  for (const auto& [name, invested] : m_street_invested) {
    if (invested > first) {
      second = first;
      first = invested;
      top = &name;
    } else if (invested > second) {
      second = invested;
    }
  }
  // The tolerance keeps rounding noise in the sums from counting as a refund.
  if (!top || first - second < 1e-9) return;
  const QString name = *top;
  const double refund = first - second;
  m_current_pot -= refund;
  m_street_invested[name] = second;
  if (auto* seat = find_player(name)) seat->stack += refund;
  m_last_bet = 0.0;
  update();
}

// Rewinds the same hand to its start. Unlike setup_table it keeps the players, the full board and
// the active player, so the caller has to set that frame anew.
void PokerTableWidget::reset_table() {
  m_current_pot = 0.0;
  m_player_actions.clear();
  m_showdown_cards.clear();
  m_winners.clear();
  m_street_invested.clear();
  m_last_bet = 0.0;
  m_visible_board.clear();
  for (auto& p : m_players) {
    const auto it = m_original_stacks.find(p.name);
    if (it != m_original_stacks.end()) p.stack = it->second;
  }
  update();
}

void PokerTableWidget::set_active_player(const std::optional<QString>& name) {
  m_active_player = name;
  update();
}

void PokerTableWidget::set_hero(const std::optional<QString>& hero_name,
                                const QStringList& real_hero_names) {
  m_hero_name = hero_name;
  m_real_hero_names = real_hero_names;
  update();
}

void PokerTableWidget::set_currency(bool show_bb, double bb_value) {
  m_show_bb = show_bb;
  m_bb_value = bb_value;
  update();
}

void PokerTableWidget::set_seat_offset(int offset) {
  m_seat_offset = offset;
  // A new offset moves every seat, so the HUD needs the same treatment as after a resize.
  hud_after_resize();
  update();
}

// Call it after setup_table, which clears the message. It is drawn only while the table has no
// players.
void PokerTableWidget::set_empty_message(const QString& message) {
  m_empty_message = message;
  update();
}

void PokerTableWidget::show_table_tooltip(const QString& text, int msecs) {
  m_last_tooltip = text;
  const QPoint centre = mapToGlobal(QPoint(width() / 2, height() / 2));
  QToolTip::showText(centre, text, this, rect(), msecs);
}

// Maps a player to a point in the widget. Seats are ranked by number, so gaps do not matter: seats
// 2, 5 and 9 have ranks 0, 1 and 2. The rank plus the offset selects the place in the layout. An
// unknown name gets the centre of the table.
QPointF PokerTableWidget::get_player_position(const QString& name) const {
  const double w = width();
  const double h = height();
  const SeatRecord* me = player(name);
  if (!me) return {0.5 * w, 0.5 * h};
  // At least 2, so a lone player uses the heads-up layout.
  const int n = std::max(static_cast<int>(m_players.size()), 2);
  std::vector<int> seats;
  for (const auto& p : m_players) seats.push_back(p.seat);
  std::sort(seats.begin(), seats.end());
  const int rank = static_cast<int>(std::find(seats.begin(), seats.end(), me->seat) -
                                    seats.begin());
  // The remainder of a negative number is negative in C++, so n is added before the second one.
  // Rank 0 with offset -1 among 3 players gives -1, then 2, and so place 3.
  const int d = (((rank + m_seat_offset) % n) + n) % n + 1;
  const auto& layouts = seat_layouts();
  const auto layout = layouts.find(std::min(n, 6));
  if (layout != layouts.end() && d <= static_cast<int>(layout->second.size())) {
    const QPointF f = layout->second[static_cast<std::size_t>(d - 1)];
    return {w * f.x(), h * f.y()};
  }
  const double angle = -M_PI / 2.0 - 2.0 * M_PI * (d - 1) / n;
  return {w / 2.0 + 0.4 * w * std::cos(angle), h / 2.0 - 0.37 * h * std::sin(angle)};
}

// Moves from a point towards the centre by ratio (0 stays, 1 arrives), then sideways by lateral
// pixels. On an 800 x 600 table the bottom seat is at (400, 522): ratio 0.5 with lateral 30 gives
// (430, 411) for the dealer button, and 0.42 with -16 gives (384, 428) for the chip, so the two
// lie on opposite sides of the line.
QPoint PokerTableWidget::point_towards_table_center(double x, double y, double ratio,
                                                    double lateral) const {
  const double cx = width() / 2;
  const double cy = height() / 2;
  double px = x + (cx - x) * ratio;
  double py = y + (cy - y) * ratio;
  if (lateral != 0.0) {
    const double dx = cx - x;
    const double dy = cy - y;
    double length = std::hypot(dx, dy);
    // At the centre itself there is no direction; 1 avoids a division by zero.
    if (length == 0.0) length = 1.0;
    px += lateral * (-dy / length);
    py += lateral * (dx / length);
  }
  return {static_cast<int>(px), static_cast<int>(py)};
}

// An all-in overrides the verb. A final s is cut, so "calls" finds the "call" image. Verbs without
// an image, such as fold and check, give null. The pointer belongs to m_chips.
const QPixmap* PokerTableWidget::chip_for_action(const ActionRecord& record) const {
  QString kind;
  if (record.is_allin) {
    kind = QStringLiteral("allin");
  } else {
    kind = record.action.toLower();
    if (kind.endsWith(QLatin1Char('s'))) kind.chop(1);
  }
  const auto it = m_chips.find(kind);
  if (it == m_chips.end() || it->second.isNull()) return nullptr;
  return &it->second;
}

// The aspect ratio is kept, so an image that is not square fills the box in one direction only and
// sits at its top left.
void PokerTableWidget::draw_fitted(QPainter& p, const QPixmap& image, int box, QPoint top_left) {
  p.drawPixmap(top_left,
               image.scaled(box, box, Qt::KeepAspectRatio, Qt::SmoothTransformation));
}

// Later drawing covers earlier drawing: background, seat boxes, then the board or the empty
// message, and the tokens last.
void PokerTableWidget::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  if (!m_background.isNull()) {
    p.drawPixmap(0, 0,
                 m_background.scaled(size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
  } else {
    p.fillRect(rect(), QColor(15, 81, 50));
  }
  for (const auto& seat : m_players) draw_player_box(p, seat);
  if (m_players.empty() && !m_empty_message.isEmpty()) {
    draw_empty_message(p);
  } else {
    draw_board_and_pot(p);
  }
  // Dealer button and chips lie towards the centre: drawn last, so the
  // board box never hides them on a small table.
  for (const auto& seat : m_players) draw_player_tokens(p, seat);
}

// The box is 170 wide, so the centre is 85 from its left edge; draw_player_box adds the same 85
// back. Both numbers must change together.
QRect PokerTableWidget::seat_box_rect(const QString& player) const {
  const QPointF centre = get_player_position(player);
  return {static_cast<int>(centre.x()) - 85, static_cast<int>(centre.y()) - 77, 170, 155};
}

QRect PokerTableWidget::bet_chip_rect(const QString& player) const {
  const QPointF centre = get_player_position(player);
  const QPoint at = point_towards_table_center(static_cast<int>(centre.x()),
                                               static_cast<int>(centre.y()), 0.42, -16);
  return {at - QPoint(21, 21), QSize(42, 42)};
}

QRect PokerTableWidget::dealer_button_rect(const QString& player) const {
  const QPointF centre = get_player_position(player);
  const QPoint at = point_towards_table_center(static_cast<int>(centre.x()),
                                               static_cast<int>(centre.y()), 0.5, 30);
  return {at - QPoint(20, 20), QSize(40, 40)};
}

QRect PokerTableWidget::board_rect() const {
  // The size is fixed and does not follow the window; the positions inside are offsets from its
  // top edge.
  return {width() / 2 - 220, height() / 2 - 65, 440, 130};
}

// Draws frame, cards, name, position and stack, then one plate at the bottom. A winner's plate
// takes the place of the last action's badge, hence the early return.
void PokerTableWidget::draw_player_box(QPainter& p, const SeatRecord& seat) {
  const QRect box = seat_box_rect(seat.name);
  const int x = box.left() + 85;  // the seat centre
  const int top = box.top();

  const bool active = m_active_player && *m_active_player == seat.name;
  p.setPen(active ? QPen(QColor("#00e676"), 3) : QPen(QColor("#555555"), 1));
  p.setBrush(QColor(28, 33, 38, 235));
  p.drawRoundedRect(QRectF(box), 10, 10);

  draw_player_cards(p, seat, x, top + 32);

  p.setPen(Qt::white);
  p.setFont(arial(10, true));
  // Long names are cut to 16 characters to stay within the box.
  draw_centred(p, seat.name.left(16), x, top + 88);
  p.setPen(QColor("#bbbbbb"));
  p.setFont(arial(9));
  draw_centred(p, seat.position + QStringLiteral("  ") + _fmt_bb(seat.stack, m_bb_value), x,
               top + 106);

  if (m_winners.count(seat.name)) {
    // The showdown's winners, as the hand history has them.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor("#f1c40f"));
    p.drawRoundedRect(QRectF(x - 65, top + 122, 130, 22), 5, 5);
    p.setPen(QColor("#1b1b1b"));
    p.setFont(arial(8, true));
    draw_centred(p, QStringLiteral("VINCE"), x, top + 122 + 15);
    return;
  }
  const auto action = m_player_actions.find(seat.name);
  if (action == m_player_actions.end()) return;
  const ActionRecord& record = action->second;
  // An all-in shows its own label and colour, whatever verb led to it. The amount follows only
  // when it is positive.
  QString label = record.is_allin ? QStringLiteral("ALLIN") : record.action.toUpper();
  if (record.amount && *record.amount > 0) label += QLatin1Char(' ') + _fmt_bb(*record.amount, m_bb_value);
  p.setPen(Qt::NoPen);
  p.setBrush(record.is_allin ? badge_color(QStringLiteral("allin")) : badge_color(record.action));
  p.drawRoundedRect(QRectF(x - 65, top + 122, 130, 22), 5, 5);
  p.setPen(Qt::white);
  p.setFont(arial(8, true));
  draw_centred(p, label, x, top + 122 + 15);
}

void PokerTableWidget::draw_player_tokens(QPainter& p, const SeatRecord& seat) {
  if (seat.position == QLatin1String("BTN") && !m_dealer_button.isNull()) {
    draw_fitted(p, m_dealer_button, 40, dealer_button_rect(seat.name).topLeft());
  }
  const auto action = m_player_actions.find(seat.name);
  // A winner's chip is hidden like the badge, but the dealer button stays.
  if (action == m_player_actions.end() || m_winners.count(seat.name)) return;
  if (const QPixmap* chip = chip_for_action(action->second)) {
    draw_fitted(p, *chip, 42, bet_chip_rect(seat.name).topLeft());
  }
}

// Decides what may be seen of a hand: nothing after a fold, faces for the hero and for players
// revealed at showdown, backs for everyone else.
void PokerTableWidget::draw_player_cards(QPainter& p, const SeatRecord& seat, double x,
                                         double y0) {
  const auto action = m_player_actions.find(seat.name);
  if (action != m_player_actions.end() && action->second.action == QLatin1String("fold")) return;
  // At a width of 800 a card is 40 x 60 with a gap of 4, and the two centres lie 22 pixels left
  // and right of x.
  const int cw = std::clamp(width() / 20, 34, 52);
  const int ch = static_cast<int>(1.5 * cw);
  const int gap = std::max(2, cw / 10);
  const double x0 = x - (2 * cw + gap) / 2 + cw / 2;
  const double x1 = x0 + cw + gap;

  const auto shown = m_showdown_cards.find(seat.name);
  if (!is_hero(seat.name) && shown == m_showdown_cards.end()) {
    draw_back_card_sized(p, x0, y0, cw, ch);
    draw_back_card_sized(p, x1, y0, cw, ch);
    return;
  }
  QStringList cards;
  // Cards revealed at showdown take precedence over those stored with the seat.
  if (shown != m_showdown_cards.end()) {
    cards = shown->second;
  } else if (seat.cards) {
    cards = seat.cards->split(QLatin1Char(' '), Qt::SkipEmptyParts);
  }
  cards = to_qt(sort_cards_desc(to_std(cards)));
  const double xs[2] = {x0, x1};
  for (int i = 0; i < 2; ++i) {
    // An absent card is drawn as a back, so a hero whose cards are unknown shows two backs.
    if (i < cards.size()) {
      draw_card_sized(p, cards[i], xs[i], y0, cw, ch);
    } else {
      draw_back_card_sized(p, xs[i], y0, cw, ch);
    }
  }
}

// Draws a card centred on the given point. Scaled faces are cached by card and size, because
// loading and smooth scaling at every paint would be slow. A face that cannot be loaded is cached
// too, as a null pixmap, so the disk is not tried again.
void PokerTableWidget::draw_card_sized(QPainter& p, const QString& card, double px, double py,
                                       int cw, int ch) {
  const auto key = std::make_tuple(card, cw, ch);
  auto it = m_card_cache.find(key);
  if (it == m_card_cache.end()) {
    QPixmap scaled;
    // Only a plain card token ever becomes part of a file path.
    const QString path = card.size() == 2 ? card_asset_path(card) : QString();
    QPixmap face;
    if (!path.isEmpty() && face.load(path)) {
      scaled = face.scaled(cw, ch, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    it = m_card_cache.emplace(key, scaled).first;
  }
  const QPointF top_left(px - cw / 2, py - ch / 2);
  if (!it->second.isNull()) {
    p.drawPixmap(top_left, it->second);
    return;
  }
  // Without an image the card is a white rectangle with its text.
  p.setPen(Qt::NoPen);
  p.setBrush(Qt::white);
  p.drawRect(QRectF(top_left, QSizeF(cw, ch)));
  p.setPen(Qt::black);
  p.setFont(arial(std::max(7, cw / 4)));
  p.drawText(QPointF(px - cw / 4, py + 3), card);
}

void PokerTableWidget::draw_back_card_sized(QPainter& p, double px, double py, int cw, int ch) {
  const QPointF top_left(px - cw / 2, py - ch / 2);
  // Like the faces, the back is placed by its centre; a grey rectangle stands in when the image
  // did not load.
  if (!m_back_card.isNull()) {
    p.drawPixmap(top_left,
                 m_back_card.scaled(cw, ch, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    return;
  }
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(100, 100, 100));
  p.drawRect(QRectF(top_left, QSizeF(cw, ch)));
}

void PokerTableWidget::draw_board_and_pot(QPainter& p) {
  const QRect board = board_rect();
  const int cx = width() / 2;
  const int top = board.top();
  p.setPen(QPen(QColor(70, 110, 70), 2));
  p.setBrush(QColor(20, 32, 25, 215));
  p.drawRoundedRect(QRectF(board), 14, 14);

  // At a width of 800 a card is 44 wide and the gap 5, so five cards take 240 pixels, with centres
  // from cx - 98 to cx + 98 in steps of 49. At the upper limit of 55 they take 299 and still fit
  // the box of 440.
  const int cw = std::clamp(width() / 18, 36, 55);
  const int ch = static_cast<int>(1.5 * cw);
  const int gap = std::max(4, cw / 8);
  const int k = static_cast<int>(m_visible_board.size());
  if (k > 0) {
    const int total = k * cw + (k - 1) * gap;
    for (int i = 0; i < k; ++i) {
      const int x = cx - total / 2 + cw / 2 + i * (cw + gap);
      draw_card_sized(p, m_visible_board[i], x, top + ch / 2 + 8, cw, ch);
    }
  } else {
    p.setPen(QColor(100, 140, 100));
    p.setFont(arial(11));
    draw_centred(p, QStringLiteral("Board"), cx, top + 45);
  }

  const QString pot = _fmt_bb(m_current_pot, m_bb_value);
  const QFont pot_font = arial(16, true);
  const QFont odds_font = arial(9);
  // The last bet is already in the pot when the share is computed: a bet of 2 into 4 gives 2 / 6,
  // shown as 33%. After a new street or a returned bet m_last_bet is 0 and the pot stands alone.
  if (m_last_bet > 0 && m_current_pot > 0) {
    const QString odds =
        QStringLiteral("(%1% pot odds)")
            .arg(static_cast<long long>(std::llround(100.0 * m_last_bet / m_current_pot)));
    // Each text is measured in its own font, so that both, with 8 pixels between them, are centred
    // as one group.
    const int wp = QFontMetrics(pot_font).horizontalAdvance(pot);
    const int wo = QFontMetrics(odds_font).horizontalAdvance(odds);
    const int left = cx - (wp + 8 + wo) / 2;
    p.setPen(QColor("#f0f0f0"));
    p.setFont(pot_font);
    p.drawText(QPoint(left, top + 120), pot);
    p.setPen(QColor("#9ad29a"));
    p.setFont(odds_font);
    p.drawText(QPoint(left + wp + 8, top + 118), odds);
  } else {
    p.setPen(QColor("#f0f0f0"));
    p.setFont(pot_font);
    draw_centred(p, pot, cx, top + 120);
  }
}

void PokerTableWidget::draw_empty_message(QPainter& p) {
  const QRect box(width() / 2 - 260, height() / 2 - 45, 520, 90);
  p.setPen(QPen(QColor(70, 110, 70), 2));
  p.setBrush(QColor(20, 32, 25, 215));
  p.drawRoundedRect(box, 14, 14);
  p.setPen(QColor("#f0f0f0"));
  p.setFont(arial(12, true));
  // The text wraps at words inside the box, with a margin of 16 pixels at the sides and 8 above
  // and below.
  p.drawText(box.adjusted(16, 8, -16, -8), Qt::AlignCenter | Qt::TextWordWrap, m_empty_message);
}

void PokerTableWidget::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // Seats are fractions of the size, so they have moved; width() and height() already return the
  // new values here.
  hud_after_resize();
  update();
}

}  // namespace velmarn

/*
 * Reads one stored hand from PostgreSQL and draws it from top to bottom as Qt widgets: title,
 * player rows, street blocks, showdown results. Both forms call build_page() once to lay out empty
 * slots, then load_into_page(), which runs draw_hand() and turns an exception into a title text.
 * draw_hand() only adds to the page, so clear_page() must have emptied it first. Amounts stay in
 * the unit of the stake while they are summed and are divided by the big blind when handed to the
 * widgets. The legacy alias map decides which seated player is the hero and whose actions are
 * highlighted.
 */
#include "GUI/dialogs/visual_history.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "config/logging_config.h"
#include "config/paths.h"
#include "database/connection_pool.h"
#include "shared/alias_resolver.h"
#include "shared/cards_images.h"

namespace velmarn {

namespace {

auto& log() {
  // Created on the first call and then shared, so no logger is requested while static objects are
  // being initialised.
  static auto logger = get_logger("visual_history");
  return logger;
}

QString qs(const std::string& text) { return QString::fromStdString(text); }

// Python-style "{:.Nf}": the exact binary value rounded, ties to even.
QString fixed(double value, int decimals) {
  return qs(fmt::format("{:.{}f}", value, decimals));
}

QStringList split_cards(const QString& text) {
  return text.split(' ', Qt::SkipEmptyParts);
}

QLabel* make_label(const QString& text, const QString& style, QWidget* parent = nullptr) {
  auto* label = new QLabel(text, parent);
  label->setTextFormat(Qt::PlainText);  // player names among them: never markup
  if (!style.isEmpty()) label->setStyleSheet(style);
  return label;
}

// Empties a layout recursively. Spacers, being neither widget nor layout, are just deleted.
void clear_layout(QLayout* layout) {
  while (QLayoutItem* item = layout->takeAt(0)) {
    if (QWidget* w = item->widget()) {
      // deleteLater() waits for the event loop, so without hide() the old widget would stay
      // visible over the new content until then.
      w->hide();
      w->deleteLater();
    } else if (QLayout* child = item->layout()) {
      clear_layout(child);
      child->deleteLater();
    }
    delete item;
  }
}

constexpr const char* PROFIT_POSITIVE = "#4caf50";
constexpr const char* PROFIT_NEGATIVE = "#ef5350";

// Expects text already in lower case and matches substrings, so "posts small blind" counts as
// forced as well as "small blind".
bool contains_forced_word(const QString& lowered) {
  return lowered.contains("ante") || lowered.contains("button blind") ||
         lowered.contains("small blind") || lowered.contains("big blind");
}

// One stored action of the hand.
struct ViewerAction {
  QString player;
  QString action;
  // Empty when the database holds null; the pot then counts it as 0.
  std::optional<double> amount;
  QString street;
};

struct ViewerPlayer {
  QString name;
  QString position;
  // In the unit of the stake, not in big blinds; draw_hand() divides it when it adds the row.
  double stack = 0.0;
  QString cards;  // "" when not stored
};

struct Hero {
  // Empty when no hero could be determined; then no row and no action is marked.
  std::optional<QString> name;
  QString cards;
};

// The caller's hero (a player, or an alias name) among the seated players;
// without one, or without a match, the first player whose cards are known.
Hero resolve_hero(const std::vector<ViewerPlayer>& players, const std::optional<QString>& given,
                  const LegacyAliasMap& aliases) {
  Hero hero;
  // The group starts as the members of an alias called like the given name, or just the name
  // itself. If the name is also listed as a member of an alias, the members of that alias replace
  // it. With alias "A" holding "x" and "y", giving "A", "x" or "y" yields the same group.
  if (given && !given->isEmpty()) {
    QStringList group = aliases.aliases.value(*given, QStringList{*given});
    if (auto it = aliases.alias_of.find(*given); it != aliases.alias_of.end())
      group = aliases.aliases.value(*it);
    const auto in_group = [&](const QString& name) {
      return name == *given || group.contains(name);
    };
    // The players come in seat order, so with several group members at the table the lowest seat
    // becomes the hero.
    for (const auto& p : players) {
      if (!in_group(p.name)) continue;
      hero.name = p.name;
      hero.cards = p.cards;
      // The cards may be stored under another name of the group, so the first group member with
      // known cards supplies them. If none has any, the hero keeps an empty string.
      for (const auto& q : players) {
        if (!q.cards.isEmpty() && (q.name == p.name || group.contains(q.name))) {
          hero.cards = q.cards;
          break;
        }
      }
      return hero;
    }
  }
  for (const auto& p : players) {
    if (!p.cards.isEmpty()) {
      hero.name = p.name;
      hero.cards = p.cards;
      return hero;
    }
  }
  return hero;
}

// The hero's own actions, and those of any player whose alias lists the hero.
bool is_hero_action(const QString& player, const Hero& hero, const LegacyAliasMap& aliases) {
  if (!hero.name) return false;
  if (player == *hero.name) return true;
  auto it = aliases.alias_of.find(player);
  // Works through the player's alias: with "x" and "y" under one alias and "x" as hero, actions of
  // "y" are highlighted too.
  return it != aliases.alias_of.end() && aliases.aliases.value(*it).contains(*hero.name);
}

// Pot and per-player contributions of the street being played.
class PotTracker {
 public:
  void add_forced(const QString& player, double amount, bool is_ante) {
    // Antes go into the pot but not into the contribution, because a raise-to total doesn't
    // include them. Blinds count in both.
    m_pot += amount;
    if (!is_ante) m_contribution[player] += amount;
  }
  // Bets start from zero on each street, while the pot carries over.
  void new_street() { m_contribution.clear(); }
  void apply(const QString& player, const QString& action, double amount) {
    // Checks, folds and other actions without chips leave here, before the lookup below would
    // create an entry for the player.
    if (amount == 0) return;
    const QString word = action.toLower();
    double& contribution = m_contribution[player];
    if (word == "raise" || word == "raises") {
      // A raise is stored as its raise-to total.
      m_pot += std::max(0.0, amount - contribution);
      contribution = std::max(contribution, amount);
    } else if (word == "bet" || word == "bets") {
      // A bet is added in full and becomes the player's contribution. After a bet of 4, the same
      // player's later raise to 30 adds 26.
      m_pot += amount;
      contribution = amount;
    } else {
      // Calls and any other wording are taken as the chips added by this action, not as a total. A
      // big blind of 1 that calls 2 more stands at 3.
      m_pot += amount;
      contribution += amount;
    }
  }
  double pot() const { return m_pot; }

 private:
  double m_pot = 0.0;
  QHash<QString, double> m_contribution;
};

}  // namespace

// ---------------------------------------------------------------------------
// CardWidget

const QHash<QChar, CardWidget::Suit>& CardWidget::SUITS() {
  // The keys are lower case, so a lookup has to lower the suit letter first.
  static const QHash<QChar, Suit> suits = {
      {QChar('s'), {QString::fromUtf8("\u2660"), QColor(82, 83, 82)}},
      {QChar('h'), {QString::fromUtf8("\u2665"), QColor(128, 17, 1)}},
      {QChar('d'), {QString::fromUtf8("\u2666"), QColor(1, 89, 178)}},
      {QChar('c'), {QString::fromUtf8("\u2663"), QColor(1, 129, 1)}},
  };
  return suits;
}

CardWidget::CardWidget(const QString& card, QWidget* parent)
    : QWidget(parent), m_card(card.trimmed()) {
  // The default size; the hero and showdown rows shrink their cards to 30 x 42 after construction.
  setFixedSize(40, 56);
}

void CardWidget::paintEvent(QPaintEvent*) {
  // A card needs a rank and a suit character; anything shorter paints nothing but still takes up
  // its space.
  if (m_card.size() < 2) return;
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  // The image is requested for the current size, so resized cards get a matching one. It is then
  // centred, in case it doesn't fill the widget.
  const QPixmap image = card_pixmap(m_card, size());
  if (!image.isNull()) {
    painter.drawPixmap((width() - image.width()) / 2, (height() - image.height()) / 2, image);
    return;
  }
  painter.setPen(QPen(QColor(80, 80, 80), 1));
  painter.setBrush(QColor(45, 45, 45));
  // One pixel less in width and height keeps the right and bottom border lines inside the widget.
  painter.drawRoundedRect(rect().adjusted(0, 0, -1, -1), 4, 4);
  // The first character is the rank and the second the suit: "Ah" gives A and the heart. An
  // unknown suit letter leaves an empty card.
  const auto suit = SUITS().find(m_card.at(1).toLower());
  if (suit == SUITS().end()) return;
  painter.setPen(suit->color);
  QFont rank_font("Arial", 16);
  rank_font.setBold(true);
  painter.setFont(rank_font);
  painter.drawText(4, 20, m_card.left(1).toUpper());
  painter.setFont(QFont("Arial", 20));
  painter.drawText(4, 45, suit->symbol);
}

// ---------------------------------------------------------------------------
// BoardCardsWidget

BoardCardsWidget::BoardCardsWidget(QWidget* parent)
    : QWidget(parent), m_layout(new QHBoxLayout(this)) {
  m_layout->setContentsMargins(0, 0, 0, 0);
  m_layout->setSpacing(4);
}

void BoardCardsWidget::set_cards(const QStringList& cards) {
  // Calling this again replaces the row, including the stretch added at its end.
  clear_layout(m_layout);
  for (const QString& card : cards) {
    if (!card.trimmed().isEmpty()) m_layout->addWidget(new CardWidget(card, this));
  }
  m_layout->addStretch();
}

QStringList BoardCardsWidget::cards() const {
  QStringList out;
  for (int i = 0; i < m_layout->count(); ++i) {
    // The trailing stretch has no widget, so the cast gives null and it is skipped.
    if (auto* card = qobject_cast<CardWidget*>(m_layout->itemAt(i)->widget()))
      out << card->card();
  }
  return out;
}

// ---------------------------------------------------------------------------
// StreetWidget

StreetWidget::StreetWidget(const QString& street_name, const QStringList& cards, int num_players,
                           double pot_bb, QWidget* parent)
    : QFrame(parent), m_street_name(street_name) {
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);

  auto* header = new QWidget(this);
  header->setObjectName("street_header");
  header->setStyleSheet("background-color: #2d2d2d; border-radius: 4px; padding: 6px;");
  auto* row = new QHBoxLayout(header);
  row->setContentsMargins(8, 6, 8, 6);
  // Labels made without a parent are adopted by the header when its layout takes them.
  row->addWidget(make_label(street_name.toUpper(), "font-weight: bold; font-size: 12px;"));
  // Preflop there is no board, so the header shows the hero's cards, smaller than board cards. The
  // name is compared without case because draw_hand() passes it in capitals.
  if (street_name.compare("preflop", Qt::CaseInsensitive) == 0) {
    auto* hero_cards = new QWidget(header);
    hero_cards->setObjectName("hero_cards");
    auto* cards_row = new QHBoxLayout(hero_cards);
    cards_row->setContentsMargins(0, 0, 0, 0);
    cards_row->setSpacing(2);
    for (const QString& card : cards) {
      auto* w = new CardWidget(card, hero_cards);
      w->setFixedSize(30, 42);
      cards_row->addWidget(w);
    }
    row->addWidget(hero_cards);
  } else {
    auto* board = new BoardCardsWidget(header);
    board->setObjectName("board_cards");
    board->set_cards(cards);
    row->addWidget(board);
  }
  // Takes up the free width, which pushes the pot label to the right edge.
  row->addStretch();
  m_pot_label = make_label(
      QString("%1 Players, %2 bb").arg(num_players).arg(fixed(pot_bb, 2)),
      "font-size: 11px; color: #aaa;");
  row->addWidget(m_pot_label);
  outer->addWidget(header);

  m_actions_area = new QWidget(this);
  auto* actions_layout = new QVBoxLayout(m_actions_area);
  actions_layout->setContentsMargins(8, 4, 8, 4);
  m_actions_label = new QLabel(m_actions_area);
  // Needed for the coloured spans of actions_html(), which escapes the texts it puts in.
  m_actions_label->setTextFormat(Qt::RichText);
  m_actions_label->setWordWrap(true);
  actions_layout->addWidget(m_actions_label);
  outer->addWidget(m_actions_area);
  // Stays hidden until finalize_actions() finds at least one action, so a street without actions
  // shows only its header.
  m_actions_area->hide();
}

void StreetWidget::add_action(const QString& player, const QString& action,
                              std::optional<double> amount_bb, bool is_hero) {
  // Only collects the text; the label changes when finalize_actions() is called after the last
  // action.
  QString text = player + " " + action;
  if (amount_bb && *amount_bb != 0) text += " " + fixed(*amount_bb, 2) + "bb";
  m_actions.emplace_back(text, is_hero);
}

QString StreetWidget::actions_html() const {
  QStringList parts;
  for (const auto& [text, hero] : m_actions) {
    // Player names can contain characters such as "<" or "&", which this rich text label would
    // otherwise read as markup.
    const QString escaped = text.toHtmlEscaped();
    parts << (hero ? QString("<span style=\"color:#4caf50; font-weight:bold;\">%1</span>")
                         .arg(escaped)
                   : QString("<span style=\"color:#e0e0e0;\">%1</span>").arg(escaped));
  }
  return parts.join(", ");
}

void StreetWidget::finalize_actions() {
  if (m_actions.empty()) {
    m_actions_area->hide();
    return;
  }
  m_actions_label->setText(actions_html());
  m_actions_area->show();
}

QString StreetWidget::pot_text() const { return m_pot_label->text(); }

QStringList StreetWidget::header_cards() const {
  QStringList out;
  // The search is recursive, so it finds the cards in the hero box as well as those in a board
  // widget.
  for (auto* card : findChildren<CardWidget*>()) out << card->card();
  return out;
}

// ---------------------------------------------------------------------------
// PlayersTableWidget

PlayersTableWidget::PlayersTableWidget(QWidget* parent)
    : QWidget(parent), m_layout(new QVBoxLayout(this)) {
  m_layout->setSpacing(2);
  m_layout->setContentsMargins(0, 8, 0, 8);
}

void PlayersTableWidget::add_player(const QString& position, const QString& name, double stack_bb,
                                    bool is_hero) {
  auto* row = new QWidget(this);
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(8, 4, 8, 4);
  auto* pos = make_label(position, "font-weight: bold; color: #ff9800;", row);
  // 40 pixels, or the widest position in the label's bold font: "UTG+1"
  // lost its last character in 40.
  pos->ensurePolished();
  // ensurePolished() has to run before this: the bold font comes from the style sheet, and until
  // it is applied the metrics would measure the plain font.
  pos->setFixedWidth(
      std::max(40, pos->fontMetrics().horizontalAdvance(QStringLiteral("UTG+1")) + 4));
  // The tag is read as the row is added, so it has to be set before the first player; existing
  // rows don't change.
  const QString shown = is_hero ? name + m_hero_tag : name;
  auto* name_label =
      make_label(shown, is_hero ? "color: #4caf50; font-weight: bold;" : QString(), row);
  name_label->setFixedWidth(150);
  const QString stack = fixed(stack_bb, 0) + " bb";
  auto* stack_label = make_label(stack, {}, row);
  stack_label->setFixedWidth(70);
  stack_label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  layout->addWidget(pos);
  layout->addWidget(name_label);
  layout->addWidget(stack_label);
  layout->addStretch();
  m_layout->addWidget(row);
  // Keeps the texts exactly as shown, tag and unit included, for rows().
  m_rows.push_back({position, shown, stack});
}

// ---------------------------------------------------------------------------
// ShowdownWidget

ShowdownWidget::ShowdownWidget(double big_blind, QWidget* parent)
    : QWidget(parent), m_big_blind(big_blind), m_layout(new QVBoxLayout(this)) {
  m_layout->setContentsMargins(0, 0, 0, 0);
  auto* title = make_label("Showdown", "font-weight: bold; font-size: 14px; margin-bottom: 8px;");
  m_layout->addWidget(title);
}

void ShowdownWidget::add_result(const QString& player, const QString& cards, double net,
                                bool is_winner) {
  auto* row = new QWidget(this);
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  const QString color = is_winner ? PROFIT_POSITIVE : PROFIT_NEGATIVE;
  layout->addWidget(make_label(player, "font-weight: bold; color: " + color + ";", row));
  const QStringList card_list = split_cards(cards);
  if (!card_list.isEmpty()) {
    auto* box = new QWidget(row);
    auto* box_layout = new QHBoxLayout(box);
    box_layout->setContentsMargins(0, 0, 0, 0);
    box_layout->setSpacing(2);
    for (const QString& card : card_list) {
      auto* w = new CardWidget(card, box);
      w->setFixedSize(30, 42);
      box_layout->addWidget(w);
    }
    layout->addWidget(box);
  }
  layout->addStretch();
  // The net is in the unit of the stake: 6.00 with a big blind of 2 shows as "Won 3.00bb". The big
  // blind must not be zero; draw_hand() passes 1 when the stake isn't positive.
  const double bb_net = net / m_big_blind;
  const QString text = (is_winner ? "Won " : "Lost ") + fixed(bb_net, 2) + "bb";
  layout->addWidget(make_label(
      text, is_winner ? QString("color: %1; font-weight: bold;").arg(PROFIT_POSITIVE)
                      : QString("color: %1;").arg(PROFIT_NEGATIVE),
      row));
  m_layout->addWidget(row);
  m_results.push_back({player, card_list, text, is_winner});
}

// ---------------------------------------------------------------------------
// Legacy aliases

LegacyAliasMap load_legacy_alias_map() {
  LegacyAliasMap map;
  const auto path = program_path(LEGACY_ALIAS_FILE);
  std::error_code ec;
  // The error_code overload doesn't throw; a path that can't be examined counts as missing and
  // gives empty maps.
  if (!std::filesystem::exists(path, ec)) return map;
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot open " + path.string());
  std::stringstream buffer;
  buffer << in.rdbuf();
  // The ordered variant keeps the order of the file, on which the rule that the last alias wins
  // depends; the default JSON type would sort the aliases by name.
  const auto doc = nlohmann::ordered_json::parse(buffer.str());
  if (!doc.is_object()) return map;
  for (const auto& [alias, members] : doc.items()) {
    QStringList names;
    // An alias whose value isn't an array is still recorded, with no members, and entries that
    // aren't strings are skipped.
    if (members.is_array()) {
      for (const auto& m : members) {
        if (m.is_string()) names << qs(m.get<std::string>());
      }
    }
    const QString alias_name = qs(alias);
    map.aliases.insert(alias_name, names);
    for (const QString& name : names) map.alias_of.insert(name, alias_name);
  }
  return map;
}

// A broken alias file costs only the alias matching; the hand is still drawn.
LegacyAliasMap read_legacy_alias_map() {
  try {
    return load_legacy_alias_map();
  } catch (const std::exception& e) {
    std::cout << "Errore nel caricamento degli alias: " << e.what() << std::endl;
    return {};
  }
}

// ---------------------------------------------------------------------------
// Page, loading and drawing

QString format_title_stake(double stake) {
  // A whole blind reads as a whole number; any other keeps its cents, so
  // 2.5 is never shown as 2.
  if (stake == std::floor(stake)) return fixed(stake, 0);
  return fixed(stake, 2);
}

// Before build_page() there are no labels yet, so both getters give an empty string.
QString HandHistoryLoaderMixin::title_text() const { return m_title ? m_title->text() : QString(); }
QString HandHistoryLoaderMixin::subtitle_text() const {
  return m_subtitle ? m_subtitle->text() : QString();
}

QList<StreetWidget*> HandHistoryLoaderMixin::street_widgets() const {
  QList<StreetWidget*> out;
  if (!m_streets) return out;
  // Reads the layout rather than the child widgets, so blocks of the previous hand that still
  // await deletion are not returned.
  for (int i = 0; i < m_streets->count(); ++i) {
    if (auto* w = qobject_cast<StreetWidget*>(m_streets->itemAt(i)->widget())) out << w;
  }
  return out;
}

void HandHistoryLoaderMixin::build_page(QWidget* host, int title_px) {
  auto* outer = new QVBoxLayout(host);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* scroll = new QScrollArea(host);
  scroll->setFrameShape(QFrame::NoFrame);
  // Lets the content follow the width of the viewport, which the word-wrapped title and action
  // texts need.
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  auto* content = new QWidget(scroll);
  auto* page = new QVBoxLayout(content);
  page->setContentsMargins(16, 16, 16, 16);
  page->setSpacing(12);

  auto* header = new QVBoxLayout();
  m_title = make_label({}, QString("font-size: %1px; font-weight: bold;").arg(title_px));
  m_subtitle = make_label({}, "font-size: 12px; color: #aaa; margin-bottom: 8px;");
  m_title->setWordWrap(true);
  header->addWidget(m_title);
  header->addWidget(m_subtitle);
  page->addLayout(header);

  auto* rule = new QFrame(content);
  rule->setFrameShape(QFrame::HLine);
  rule->setStyleSheet("color: #444; background-color: #444;");
  rule->setFixedHeight(1);
  page->addWidget(rule);

  // Three slots in fixed order for players, streets and showdown, so each part can be emptied and
  // refilled in its place.
  m_players_host = new QVBoxLayout();
  m_players_host->setContentsMargins(0, 0, 0, 0);
  page->addLayout(m_players_host);
  m_streets = new QVBoxLayout();
  m_streets->setSpacing(8);
  page->addLayout(m_streets);
  m_showdown_container = new QVBoxLayout();
  page->addLayout(m_showdown_container);
  page->addStretch();

  scroll->setWidget(content);
  outer->addWidget(scroll);
  // Comes last because it uses the three slots created above; it also puts in the first, empty
  // players table.
  clear_page();
}

void HandHistoryLoaderMixin::clear_page() {
  clear_layout(m_streets);
  clear_layout(m_showdown_container);
  clear_layout(m_players_host);
  // The old block is already due for deletion, so the pointer must not outlive it. A pointer taken
  // earlier from showdown_widget() or players_table() goes stale here too.
  m_showdown = nullptr;
  m_players_table = new PlayersTableWidget();
  // Each table is new and starts with the default tag, so the one set on the page is copied again.
  m_players_table->set_hero_tag(m_hero_tag);
  m_players_host->addWidget(m_players_table);
}

void HandHistoryLoaderMixin::apply_dark_theme(QWidget* host, bool with_buttons) {
  QString sheet =
      "QWidget { background-color: #1e1e1e; color: #ffffff; }"
      "QScrollArea { border: none; }"
      "QScrollBar:vertical { width: 12px; background: #1e1e1e; }"
      "QScrollBar::handle:vertical { background: #3d3d3d; border-radius: 6px; min-height: 20px; }"
      "QScrollBar::handle:vertical:hover { background: #4d4d4d; }";
  if (with_buttons) {
    sheet +=
        "QPushButton { background-color: #2d2d2d; border: 1px solid #444; padding: 8px 16px;"
        " border-radius: 4px; font-weight: bold; }"
        "QPushButton:hover { background-color: #3d3d3d; }"
        "QPushButton:pressed { background-color: #1d1d1d; }";
  }
  // Set on the host, the sheet reaches all its children; the labels' own style sheets still
  // override it.
  host->setStyleSheet(sheet);
}

void HandHistoryLoaderMixin::load_into_page(const QString& hand_id,
                                            const std::optional<QString>& hero) {
  try {
    draw_hand(hand_id, hero);
  } catch (const std::exception& e) {
    VLOG_WARNING(log(), "Hand Viewer: error loading hand {}: {}", hand_id.toStdString(), e.what());
    // Whatever was drawn before the failure stays on the page under this title.
    m_title->setText("Error loading hand: " + QString::fromUtf8(e.what()));
  }
}

void HandHistoryLoaderMixin::draw_hand(const QString& hand_id, const std::optional<QString>& hero) {
  const LegacyAliasMap aliases = read_legacy_alias_map();
  const std::string id = hand_id.toStdString();
  auto conn = get_postgres_connection();

  // The left join keeps hands without a board row; their board columns come back null and turn
  // into empty strings below.
  auto hand = conn->exec(
      "SELECT h.date::text, h.stake::float8, b.flop, b.turn, b.river, h.game_type"
      " FROM hands h LEFT JOIN boards b ON b.hand_id = h.hand_id WHERE h.hand_id = $1",
      id);
  if (hand.empty()) {
    m_title->setText("Hand not found");
    return;
  }
  const auto date = hand[0][0].as<std::optional<std::string>>();
  const double stake = hand[0][1].value_or(0.0);
  const QString flop = qs(hand[0][2].value_or(std::string())).trimmed();
  const QString turn = qs(hand[0][3].value_or(std::string())).trimmed();
  const QString river = qs(hand[0][4].value_or(std::string())).trimmed();
  const auto game_type = hand[0][5].as<std::optional<std::string>>();
  // A hand without a positive stake shows its amounts unconverted rather
  // than as infinities.
  const double bb = stake > 0 ? stake : 1.0;

  const QString game = game_type && !game_type->empty() ? qs(*game_type).toUpper() : "HOLD'EM";
  m_title->setText(game + " " + format_title_stake(stake));

  const int num_players =
      conn->exec("SELECT COUNT(*) FROM players WHERE hand_id = $1", id).scalar<int>();
  QString date_text;
  // The first 19 characters of a timestamp's text reach to the seconds; fractions are cut off.
  // Without a date the subtitle just leaves it out.
  if (date) date_text = qs(date->substr(0, 19)) + ", ";
  m_subtitle->setText(QString("%1 Players, %2Poker").arg(num_players).arg(date_text));

  std::vector<ViewerPlayer> players;
  // Seat order sets the order of the rows and decides which player resolve_hero() meets first. The
  // left join keeps players without stored cards.
  for (const auto& row :
       conn->exec("SELECT p.name, p.position, p.stack::float8, hc.cards FROM players p"
                  " LEFT JOIN hole_cards hc ON hc.hand_id = p.hand_id AND hc.player = p.name"
                  " WHERE p.hand_id = $1 ORDER BY p.seat, p.name",
                  id)) {
    players.push_back({qs(row[0].as<std::string>()), qs(row[1].value_or(std::string())),
                       row[2].value_or(0.0), qs(row[3].value_or(std::string())).trimmed()});
  }
  const Hero resolved = resolve_hero(players, hero, aliases);
  for (const auto& p : players) {
    m_players_table->add_player(p.position, p.name, p.stack / bb,
                                resolved.name && p.name == *resolved.name);
  }

  PotTracker pot;
  std::vector<ViewerAction> listed;
  for (const auto& row : conn->exec("SELECT player, action, amount::float8, street FROM actions"
                                    " WHERE hand_id = $1 ORDER BY action_order",
                                    id)) {
    ViewerAction a{qs(row[0].value_or(std::string())), qs(row[1].value_or(std::string())),
                   row[2].as<std::optional<double>>(), qs(row[3].value_or(std::string()))};
    const QString word = a.action.toLower();
    if (contains_forced_word(word)) {
      // Forced bets go in before any street is drawn and are not listed as actions. The preflop
      // header therefore starts with them: blinds of 1 and 2 with a stake of 2 show as 1.50 bb.
      pot.add_forced(a.player, a.amount.value_or(0.0), word.contains("ante"));
    } else {
      listed.push_back(std::move(a));
    }
  }

  struct StreetPlan {
    const char* key;
    bool drawn;
    QStringList cards;
  };
  const QStringList flop_cards = split_cards(flop);
  // Each later street repeats the cards before it: a flop of three plus one turn card gives four,
  // and the river five. A street without its own stored card is not drawn.
  const StreetPlan plan[] = {
      {"preflop", true, split_cards(resolved.cards)},
      {"flop", !flop.isEmpty(), flop_cards},
      {"turn", !turn.isEmpty(), flop_cards + QStringList{turn}},
      {"river", !river.isEmpty(), flop_cards + QStringList{turn, river}},
  };
  for (std::size_t s = 0; s < std::size(plan); ++s) {
    // Not before the preflop, since the blinds posted above count towards preflop raises.
    if (s > 0) pot.new_street();
    StreetWidget* widget = nullptr;
    if (plan[s].drawn) {
      // The pot is read before this street's actions are applied, so the header shows it as the
      // street begins.
      widget = new StreetWidget(QString(plan[s].key).toUpper(), plan[s].cards, num_players,
                                pot.pot() / bb);
      m_streets->addWidget(widget);
    }
    for (const auto& a : listed) {
      // The stored street must equal the lower-case key exactly; an action with another value is
      // neither shown nor counted.
      if (a.street != plan[s].key) continue;
      if (widget) {
        std::optional<double> amount_bb;
        if (a.amount && *a.amount != 0) amount_bb = *a.amount / bb;
        widget->add_action(a.player, a.action, amount_bb, is_hero_action(a.player, resolved, aliases));
      }
      // Also runs when the street isn't drawn, so the pot of later streets stays complete.
      pot.apply(a.player, a.action, a.amount.value_or(0.0));
    }
    if (widget) widget->finalize_actions();
  }

  // Returns nothing unless the hand has a showdown row. Otherwise it lists players from both
  // tables, so one with known hole cards appears even without a showdown row. Hole cards are
  // preferred, with the showdown cards as fallback; a missing result counts as 0, and winners come
  // first.
  auto showdown = conn->exec(
      "WITH pairs AS ("
      "  SELECT player, cards FROM hole_cards WHERE hand_id = $1"
      "  UNION SELECT player, cards FROM showdown WHERE hand_id = $1)"
      " SELECT p.player, COALESCE(NULLIF(p.cards, ''), s.cards) AS cards,"
      "        COALESCE(n.pnl, 0)::float8 AS net"
      " FROM pairs p"
      " LEFT JOIN showdown s ON s.hand_id = $1 AND s.player = p.player"
      " LEFT JOIN pnl n ON n.hand_id = $1 AND n.player = p.player"
      " WHERE EXISTS (SELECT 1 FROM showdown WHERE hand_id = $1)"
      "   AND COALESCE(NULLIF(p.cards, ''), s.cards) IS NOT NULL"
      " ORDER BY (COALESCE(n.pnl, 0) > 0) DESC, p.player",
      id);
  if (!showdown.empty()) {
    // Created only when there are results, so showdown_widget() stays null for a hand without a
    // showdown.
    m_showdown = new ShowdownWidget(bb);
    for (const auto& row : showdown) {
      const double net = row[2].as<double>();
      m_showdown->add_result(qs(row[0].as<std::string>()), qs(row[1].value_or(std::string())), net,
                             net > 0);
    }
    m_showdown_container->addWidget(m_showdown);
  }
}

// ---------------------------------------------------------------------------
// The two forms

VisualHistoryDialog::VisualHistoryDialog(const QString& hand_id, QWidget* parent,
                                         const std::optional<QString>& hero_player)
    : QDialog(parent), m_hand_id(hand_id), m_hero(hero_player) {
  setWindowTitle("Hand Viewer - Hand " + hand_id);
  setMinimumSize(800, 700);
  // Has to come first: it creates the title and the slots that the following calls use.
  build_page(this, 16);
  m_title->setText("Loading...");
  load_into_page(hand_id, hero_player);
  apply_dark_theme(this, true);
}

VisualHistoryWidget::VisualHistoryWidget(QWidget* parent) : QWidget(parent) {
  build_page(this, 14);
  m_title->setText(QString::fromUtf8("Select a hand to preview\u2026"));
  m_subtitle->clear();
  apply_dark_theme(this, false);
}

void VisualHistoryWidget::load_hand(const QString& hand_id,
                                    const std::optional<QString>& hero_player) {
  // Stored before loading, so hand_id() names the requested hand even if it isn't found or fails
  // to load.
  m_hand_id = hand_id;
  m_hero = hero_player;
  // Without this the new hand would be added below the old one.
  clear_page();
  m_title->setText(QString::fromUtf8("Loading\u2026"));
  // If the hand isn't found, draw_hand() returns before it sets the subtitle, and the previous
  // hand's would remain.
  m_subtitle->clear();
  load_into_page(hand_id, hero_player);
  apply_dark_theme(this, false);
}

}  // namespace velmarn

#pragma once

// The Hand Viewer: one stored hand as a scrolling page (header, players,
// one block per street with board, pot and actions, showdown results). It
// comes as a modal dialog and as a pane that other windows embed; both share
// the loader and renderer of HandHistoryLoaderMixin. Read-only.

#include <optional>
#include <utility>
#include <vector>

#include <QDialog>
#include <QFrame>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QWidget>

class QHBoxLayout;
class QLabel;
class QVBoxLayout;

namespace velmarn {

// One card, painted from its image, else as a rounded rectangle with rank
// and suit symbol.
class CardWidget : public QWidget {
  Q_OBJECT

 public:
  struct Suit {
    QString symbol;
    QColor color;
  };
  // Suit letter -> symbol and colour.
  static const QHash<QChar, Suit>& SUITS();

  explicit CardWidget(const QString& card, QWidget* parent = nullptr);
  const QString& card() const { return m_card; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString m_card;
};

// A row of 40 x 56 cards.
class BoardCardsWidget : public QWidget {
  Q_OBJECT

 public:
  explicit BoardCardsWidget(QWidget* parent = nullptr);
  void set_cards(const QStringList& cards);
  QStringList cards() const;

 private:
  QHBoxLayout* m_layout;
};

// One street: header with name, cards and pot, then the actions.
class StreetWidget : public QFrame {
  Q_OBJECT

 public:
  // cards: the hero's cards on the preflop, the board on later streets.
  StreetWidget(const QString& street_name, const QStringList& cards, int num_players,
               double pot_bb, QWidget* parent = nullptr);

  // amount_bb: none (or 0) when the action moved no chips.
  void add_action(const QString& player, const QString& action, std::optional<double> amount_bb,
                  bool is_hero);
  void finalize_actions();

  const QString& street_name() const { return m_street_name; }
  const std::vector<std::pair<QString, bool>>& actions() const { return m_actions; }
  QString pot_text() const;
  QString actions_html() const;
  QStringList header_cards() const;

 private:
  QString m_street_name;
  std::vector<std::pair<QString, bool>> m_actions;  // text, is-hero
  QLabel* m_pot_label;
  QLabel* m_actions_label;
  QWidget* m_actions_area;
};

// One row per player: position, name (the hero marked), stack in bb.
class PlayersTableWidget : public QWidget {
  Q_OBJECT

 public:
  explicit PlayersTableWidget(QWidget* parent = nullptr);
  void add_player(const QString& position, const QString& name, double stack_bb, bool is_hero);
  // What follows the marked player's name: " (Hero)" unless set otherwise.
  void set_hero_tag(const QString& tag) { m_hero_tag = tag; }
  // Each row's texts: position, name, stack.
  const std::vector<QStringList>& rows() const { return m_rows; }

 private:
  QVBoxLayout* m_layout;
  std::vector<QStringList> m_rows;
  QString m_hero_tag = QStringLiteral(" (Hero)");
};

// The revealed cards and the net result of each player at showdown.
class ShowdownWidget : public QWidget {
  Q_OBJECT

 public:
  explicit ShowdownWidget(double big_blind = 1.0, QWidget* parent = nullptr);
  void add_result(const QString& player, const QString& cards, double net, bool is_winner);

  struct Result {
    QString player;
    QStringList cards;
    QString result_text;  // "Won 3.00bb" / "Lost -1.50bb"
    bool is_winner = false;
  };
  const std::vector<Result>& results() const { return m_results; }

 private:
  double m_big_blind;
  QVBoxLayout* m_layout;
  std::vector<Result> m_results;
};

// Legacy alias file ("player_aliases.json" in the program root): alias ->
// members, and each member -> its alias (the alias read last wins). A missing
// file gives empty maps; a broken one prints the error and gives empty maps.
struct LegacyAliasMap {
  QHash<QString, QStringList> aliases;
  QHash<QString, QString> alias_of;
};
LegacyAliasMap read_legacy_alias_map();
// The same, raising on a file that cannot be read or is not valid JSON.
LegacyAliasMap load_legacy_alias_map();

// The page both forms share and the loading and drawing of a hand on it.
class HandHistoryLoaderMixin {
 public:
  virtual ~HandHistoryLoaderMixin() = default;

  QString title_text() const;
  QString subtitle_text() const;
  QList<StreetWidget*> street_widgets() const;
  PlayersTableWidget* players_table() const { return m_players_table; }
  // The showdown block of the hand shown, or null.
  ShowdownWidget* showdown_widget() const { return m_showdown; }
  // What follows the hero's name in the players rows, from the next load on.
  void set_hero_tag(const QString& tag) { m_hero_tag = tag; }

 protected:
  // Builds the page into host; title_px is the title's font size.
  void build_page(QWidget* host, int title_px);
  // Removes the street blocks, player rows and showdown of the previous hand.
  void clear_page();
  // Reads and draws the hand; failures end in the title, never raise.
  void load_into_page(const QString& hand_id, const std::optional<QString>& hero);
  void apply_dark_theme(QWidget* host, bool with_buttons);

  QLabel* m_title = nullptr;
  QLabel* m_subtitle = nullptr;
  PlayersTableWidget* m_players_table = nullptr;
  QVBoxLayout* m_players_host = nullptr;
  QVBoxLayout* m_streets = nullptr;
  QVBoxLayout* m_showdown_container = nullptr;
  ShowdownWidget* m_showdown = nullptr;
  QString m_hero_tag = QStringLiteral(" (Hero)");

 private:
  void draw_hand(const QString& hand_id, const std::optional<QString>& hero);
};

// The modal Hand Viewer; loads its hand while it is constructed.
class VisualHistoryDialog : public QDialog, public HandHistoryLoaderMixin {
  Q_OBJECT

 public:
  explicit VisualHistoryDialog(const QString& hand_id, QWidget* parent = nullptr,
                               const std::optional<QString>& hero_player = std::nullopt);

  const QString& hand_id() const { return m_hand_id; }
  const std::optional<QString>& hero_player() const { return m_hero; }

 private:
  QString m_hand_id;
  std::optional<QString> m_hero;
};

// The embeddable Hand Viewer pane; shows a placeholder until load_hand.
class VisualHistoryWidget : public QWidget, public HandHistoryLoaderMixin {
  Q_OBJECT

 public:
  explicit VisualHistoryWidget(QWidget* parent = nullptr);

  // Replaces the page with the hand, synchronously.
  void load_hand(const QString& hand_id, const std::optional<QString>& hero_player = std::nullopt);

  const std::optional<QString>& hand_id() const { return m_hand_id; }
  const std::optional<QString>& hero_player() const { return m_hero; }

 private:
  std::optional<QString> m_hand_id;
  std::optional<QString> m_hero;
};

// The stake as the title shows it: a whole number without decimals, any
// other with two ("0.50", "2.50").
QString format_title_stake(double stake);

}  // namespace velmarn

#pragma once

// The "Sample Hands" window: the stored hands behind one statistic of a
// player (or of several players), one row per hand and player with the
// compact action lines of every street, a Hand Viewer preview of the
// selected row and the replayer on a double click. Everything runs on the
// GUI thread and reads the database synchronously, unless the window is
// given rows read before.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QDialog>
#include <QHash>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>

class QPushButton;
class QSplitter;
class QTableWidget;

namespace velmarn {

class VisualHistoryWidget;

// The ids of the sample hands of one statistic for one player, newest first:
// a line statistic's own hands (those showing its line), any other
// registered statistic's whole sample (its sample conditions over the
// player's flag rows), for an unregistered id every hand of the player
// (filtered by position alone). Empty when nothing matches or the read fails.
std::vector<std::string> get_stat_hand_ids(const std::string& player_name,
                                           const std::string& stat_id,
                                           const std::optional<std::string>& position = std::nullopt,
                                           std::optional<int> player_count = std::nullopt,
                                           const std::optional<std::string>& stack_range = std::nullopt);

struct HandDetailRow {
  std::string hand_id;
  std::string player;
  std::optional<std::string> position;  // from the player's flag row
  std::optional<std::string> hole_cards;
  std::optional<int> player_count;  // from the player's flag row
  std::string preflop_actions;
  std::string flop_board;
  std::string flop_actions;
  std::string turn_board;
  std::string turn_actions;
  std::string river_board;
  std::string river_actions;
  std::optional<std::string> date;
};

class StatementStop;

// One row per hand of the list and target player who acted in it, newest
// hand first, then by player name. Empty on a database error (logged) and
// when `stop` cancels the read.
std::vector<HandDetailRow> get_hand_detail_rows(const std::vector<std::string>& hand_ids,
                                                const std::vector<std::string>& player_names,
                                                StatementStop* stop = nullptr);
std::vector<HandDetailRow> get_hand_detail_rows(const std::vector<std::string>& hand_ids,
                                                const std::string& player_name);

// One action of a compact line: "C", "F", "X", "B", "R", "R.AI" or the word
// as stored, then the amount in big blinds with one decimal ("B 2.5").
std::string format_compact_action(const std::string& action, std::optional<double> amount,
                                  bool is_allin, std::optional<double> big_blind);
// A line as the table shows it: every decimal number either whole ("10") or
// with two decimals ("2.50").
QString format_action_line_numbers(const QString& line);

// Builds the replayer window for a hand (hero: the row's player) without a
// parent and returns it; the list window shows it maximised and lets it free
// itself when closed. Throws when the replayer cannot be built.
using ReplayWindowOpener =
    std::function<QWidget*(const QString& hand_id, const std::optional<QString>& hero)>;
// The replayer registers its opener here; without one, opening fails with a
// message.
void set_replay_window_opener(ReplayWindowOpener opener);

// Player map: which of each player's hands really satisfy the statistic.
using PlayerHandFilter = QHash<QString, QSet<QString>>;

class HandHistoryListDialog : public QDialog {
  Q_OBJECT

 public:
  static constexpr int COLUMN_COUNT = 12;
  static const QStringList& HEADERS();

  // One player.
  HandHistoryListDialog(const QString& player_name, const QString& stat_id,
                        const QString& position, const std::vector<std::string>& hand_ids,
                        QWidget* parent = nullptr,
                        const std::optional<PlayerHandFilter>& player_hand_filter = std::nullopt);
  // Several players (population mode).
  HandHistoryListDialog(const QStringList& player_names, const QString& stat_id,
                        const QString& position, const std::vector<std::string>& hand_ids,
                        QWidget* parent = nullptr,
                        const std::optional<PlayerHandFilter>& player_hand_filter = std::nullopt);
  // Several players, over detail rows read before (on a worker thread, so
  // the window itself reads nothing).
  HandHistoryListDialog(const QStringList& player_names, const QString& stat_id,
                        const QString& position, const std::vector<std::string>& hand_ids,
                        const std::vector<HandDetailRow>& rows, QWidget* parent,
                        const std::optional<PlayerHandFilter>& player_hand_filter);
  ~HandHistoryListDialog() override;

  // Normal-state size 1200 x 700, then maximised (so leaving the maximised
  // state does not shrink the window). Hides QWidget::show.
  void show();

  QTableWidget* table() const { return m_table; }
  VisualHistoryWidget* preview() const { return m_preview; }
  QPushButton* replay_button() const { return m_replay_button; }
  QPushButton* close_button() const { return m_close_button; }
  QSplitter* splitter() const { return m_splitter; }
  QWidget* replay_window() const { return m_replay_window; }
  const std::vector<std::string>& hand_ids() const { return m_hand_ids; }

  // The current row's hand in the replayer (nothing without a current row).
  void open_replay();

 protected:
  // Shows the error box; tests replace it.
  virtual void show_error(const QString& title, const QString& text);

 private:
  void init(const QString& stat_id, const QString& position,
            const std::optional<std::vector<HandDetailRow>>& rows = std::nullopt);
  void build_form();
  void fill_rows(const std::vector<HandDetailRow>& rows);
  void on_selection_changed();
  // The current row's hand id and hero; none without a current row.
  std::optional<std::pair<QString, QString>> current_hand() const;

  QStringList m_players;
  bool m_player_list = false;
  QString m_stat_id;
  QString m_position;
  std::vector<std::string> m_hand_ids;
  std::optional<PlayerHandFilter> m_filter;

  QTableWidget* m_table = nullptr;
  VisualHistoryWidget* m_preview = nullptr;
  QSplitter* m_splitter = nullptr;
  QPushButton* m_replay_button = nullptr;
  QPushButton* m_close_button = nullptr;
  QPointer<QWidget> m_replay_window;
};

}  // namespace velmarn

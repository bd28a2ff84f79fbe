/*
 * Checks the path from hand history text to the signals that fill opponents' panels. The first
 * tests feed text straight to the parsing helpers: seats, last hand of a file, UTF-8 cut at a
 * range end. The rest run a HUDHandFeed over a test database whose rows the fixture writes with
 * known numbers, so each expected value tells which cell or hand was counted. Hands reach the feed
 * as raw text, as byte ranges of a file, through a HandHistoryWatcher or by the initial load, and
 * a Recorder keeps the resulting signals in order.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include <filesystem>
#include <fstream>
#include <functional>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "HUD/_hud_hand_feed.h"
#include "HUD/panel_values.h"
#include "config/environment_config.h"
#include "HUD/hud_stats_engine.h"
#include "cache_data/stats_resolver.h"
#include "database/alias_manager.h"
#include "database/connection_pool.h"
#include "database/hand_history_watcher.h"
#include "shared/alias_resolver.h"
#include "support/test_database.h"

namespace velmarn {
namespace {

namespace fs = std::filesystem;

// A PokerStars hand as the client writes it; seats: {seat, name}.
std::string hand_text(const std::string& id, const std::string& table,
                      const std::vector<std::pair<int, std::string>>& seats,
                      const std::string& hero = "Hero") {
  // The string literals are split after \xAC because a hex escape takes in every hex digit that
  // follows: "\xAC1" would be read as one longer escape.
  std::string t = "PokerStars Hand #" + id +
                  ": 6+ Hold'em No Limit (Button Blind \xE2\x82\xAC" "1 - Ante \xE2\x82\xAC" "0.50 EUR)"
                  " - 2024/01/01 12:00:00 CET\n";
  // An empty table name leaves the whole line out, which gives a hand without a table.
  if (!table.empty()) t += "Table '" + table + "' 6-max Seat #1 is the button\n";
  for (const auto& [seat, name] : seats)
    t += "Seat " + std::to_string(seat) + ": " + name + " (\xE2\x82\xAC" "100 in chips)\n";
  // The hero argument changes this line only; the "Hero: folds" line below is fixed text.
  t += "*** HOLE CARDS ***\nDealt to " + hero + " [Ah Kd]\n";
  t += "Hero: folds\n*** SUMMARY ***\nTotal pot \xE2\x82\xAC" "3 | Rake \xE2\x82\xAC" "0\n";
  // The names come a second time after the hole cards, without "in chips". A reader that did not
  // stop at the hole cards would meet every seat twice.
  for (const auto& [seat, name] : seats)
    t += "Seat " + std::to_string(seat) + ": " + name + " folded before Flop\n";
  return t + "\n\n";
}

TEST(HandSeats, TableHeroAndSeatLines) {
  // Expected result of reading one text. No hero line gives nullopt, while a missing table line
  // gives an empty name.
  struct Case {
    std::string text;
    std::string table;
    std::optional<std::string> hero;
    std::vector<std::pair<int, std::string>> seats;
  };
  // In the second case a name ends at its first blank followed by a parenthesis, so "Mr (X) Y"
  // gives "Mr", and the blanks around "Ann" go from both the seat and the hero. In the last case
  // an empty table name does not count as found, so the search goes on to 'Real'.
  const Case cases[] = {
      {hand_text("1", "Antares VII", {{1, "Hero"}, {3, "Bob"}, {6, "Zaka.r"}}), "Antares VII",
       "Hero", {{1, "Hero"}, {3, "Bob"}, {6, "Zaka.r"}}},
      // Sitting out, a name with blanks and parentheses, CR LF, no table line.
      {"Seat 2: Mr (X) Y (\xE2\x82\xAC" "5 in chips) is sitting out\r\n"
       "Seat 4:  Ann  (\xE2\x82\xAC" "5 in chips)\r\n*** HOLE CARDS ***\r\nDealt to  Ann  [2c 3c]\r\n",
       "", "Ann", {{2, "Mr"}, {4, "Ann"}}},
      // Not seat lines: no chips, no number, after the hole cards.
      {"Table 'T' 2-max\nSeat 1: A (button)\nSeat x: B (1 in chips)\nSeat 3: C (1 in chips)\n"
       "*** HOLE CARDS ***\nSeat 4: D (1 in chips)\n",
       "T", std::nullopt, {{3, "C"}}},
      // Two hands: the first table, hero and seats only.
      {hand_text("1", "First", {{1, "Hero"}, {2, "Bob"}}) +
           hand_text("2", "Second", {{1, "Other"}, {5, "Eve"}}, "Other"),
       "First", "Hero", {{1, "Hero"}, {2, "Bob"}}},
      {"Table '' 6-max\nTable 'Real' 6-max\n", "Real", std::nullopt, {}},
  };
  for (const auto& c : cases) {
    const HandSeats got = read_hand_seats(c.text);
    EXPECT_EQ(got.table_name, c.table) << c.text;
    EXPECT_EQ(got.hero, c.hero) << c.text;
    EXPECT_EQ(got.seats, c.seats) << c.text;
  }
}

TEST(HandSeats, LastHandOfAFile) {
  const std::string a = hand_text("11", "A", {{1, "Hero"}});
  const std::string b = hand_text("22", "B", {{1, "Hero"}});
  // The byte order mark stands before the first hand and must neither hide a header nor end up in
  // the result, which starts at the second header.
  EXPECT_EQ(last_hand_text("\xEF\xBB\xBF" + a + b), b);
  // A header whose id is no number starts no hand, so the last hand is still the first one and
  // runs to the end of the text, broken line included.
  EXPECT_EQ(last_hand_text(a + "PokerStars Hand #x: broken\n"), a + "PokerStars Hand #x: broken\n");
  const std::string sisal = "Sisal Hand #5: 6+ Hold'em\nTable 'S' 6-max\n";
  EXPECT_EQ(last_hand_text(a + sisal), sisal);
  EXPECT_EQ(last_hand_text("no hands here\n"), std::nullopt);
}

// The result is the number of bytes to hold back until more arrive. E2 opens a three-byte
// character: alone it gives 1, with 82 it gives 2, complete it gives 0. A stray 82, or an E2
// followed by "b", is invalid rather than unfinished; no later byte could complete it, so the
// answer is 0.
TEST(Utf8Cuts, UnfinishedSequencesAtTheEnd) {
  const std::string euro = "\xE2\x82\xAC";
  struct Case {
    std::string bytes;
    std::size_t tail;
  };
  const Case cases[] = {{"abc", 0},         {"a" + euro, 0},          {"a\xE2", 1},
                        {"a\xE2\x82", 2},   {"\xF0\x9F\x98", 3},      {"\xF0\x9F\x98\x80", 0},
                        {"a\x82", 0},       {"a\xE2" "b", 0},         {"", 0}};
  for (const auto& c : cases) EXPECT_EQ(incomplete_utf8_tail(c.bytes), c.tail) << c.bytes;
}

// Signals of the feed in the order they came.
struct Recorder {
  std::vector<std::string> events;
  // Grows with update signals only, so its indexes do not match those of events once a remove or
  // hand signal has come. Clearing one list leaves the other as it is.
  std::vector<PanelStats> stats;
  // The connections name no receiver object, so the lambdas run directly in whichever thread
  // emits. They hold a pointer to this recorder, which therefore has to stay alive and in place
  // while the feed emits.
  void attach(HUDHandFeed& feed) {
    QObject::connect(&feed, &HUDHandFeed::update_ui_signal,
                     [this](int seat, const QString& p, const QString& t, const PanelStats& s) {
                       events.push_back("update " + std::to_string(seat) + " " + p.toStdString() +
                                        "@" + t.toStdString());
                       stats.push_back(s);
                     });
    QObject::connect(&feed, &HUDHandFeed::remove_player_signal,
                     [this](const QString& p, const QString& t) {
                       events.push_back("remove " + p.toStdString() + "@" + t.toStdString());
                     });
    QObject::connect(&feed, &HUDHandFeed::new_hand_signal, [this](const QString& t) {
      events.push_back("hand " + t.toStdString());
    });
  }
  // Runs the event loop for up to ten seconds until at least n events are there; more than n also
  // passes, so callers compare the whole list afterwards. A failed assertion here leaves this
  // helper only, not the calling test.
  void wait_for(std::size_t n) {
    QElapsedTimer t;
    t.start();
    while (events.size() < n && t.elapsed() < 10000)
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    ASSERT_GE(events.size(), n);
  }
};

// A local TCP port nothing listens on.
int unused_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  // The port stays 0, which asks the system to pick a free one at bind. getsockname then reads the
  // choice, and as listen is never called, a connection to it finds no server.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(fd);
  return ntohs(address.sin_port);
}

// A key that is absent and a key present without a value both come back as nullopt. Tests that
// care about the difference ask contains() first.
std::optional<double> value(const PanelStats& s, const std::string& key) {
  const auto* v = s.get(key);
  return v ? *v : std::nullopt;
}

// Gives each test a folder of its own and the same small set of statistics and hands. Expected
// values in the tests below are worked out from the rows SetUp writes.
class HudFeedTest : public testing::DatabaseTest {
 protected:
  void SetUp() override {
    DatabaseTest::SetUp();
    detail::expire_in_rebuild_set();
    invalidate_cache();
    // Process id and database name together keep test processes running side by side out of each
    // other's folder.
    m_dir = fs::temp_directory_path() / ("velmarn_feed_" + std::to_string(::getpid()) + "_" +
                                         database_name());
    fs::create_directories(m_dir);
    auto conn = get_postgres_connection();
    // Cache cells: Bob's VPIP overall and at 3 and 6 players; Eve's; F3B.
    const auto put = [&](const std::string& player, const std::string& stat,
                         std::optional<int> pc, std::int64_t num, std::int64_t den) {
      // The value is a percentage of num over den, so den must not be 0. A nullopt player count is
      // stored as NULL and marks the cell over all hands.
      conn->exec(
          "INSERT INTO player_stats_cache (player_name, stat_name, player_count, stat_value,"
          " count_value, sample_size, is_valid) VALUES ($1, $2, $3, $4, $5, $6, TRUE)",
          player, stat, pc, 100.0 * static_cast<double>(num) / static_cast<double>(den), num, den);
    };
    // Bob's three cells give 30, 50 and 10 percent, all different, so a test sees from the number
    // alone whether the overall, the three-player or the six-player cell was read.
    put("Bob", "vpip", std::nullopt, 30, 100);
    put("Bob", "vpip", 3, 5, 10);
    put("Bob", "vpip", 6, 2, 20);
    // Stored over all hands only (25 percent), so that a table-size filter finds no cell for it.
    put("Bob", "fold_to_three_bet", std::nullopt, 1, 4);
    put("Eve", "vpip", std::nullopt, 10, 100);
    put("Zed", "vpip", std::nullopt, 50, 100);
    // Bob's stored hands: two of three players, one of six.
    const auto hand = [&](const std::string& id, const std::vector<std::string>& names) {
      conn->exec("INSERT INTO hands (hand_id, stake) VALUES ($1, 1)", id);
      for (const auto& n : names) conn->exec("INSERT INTO players (hand_id, name) VALUES ($1, $2)", id, n);
    };
    // Bob has 3 hands in all, 2 with three players and 1 with six. Eve has h1 and h3, Zed h2 and
    // h3.
    hand("h1", {"Bob", "Hero", "Eve"});
    hand("h2", {"Bob", "Hero", "Zed"});
    hand("h3", {"Bob", "Hero", "Eve", "Zed", "P5", "P6"});
    // Until the commit, other connections to the database would not see these rows.
    conn->commit();
  }
  void TearDown() override {
    fs::remove_all(m_dir);
    invalidate_cache();
    DatabaseTest::TearDown();
  }
  fs::path write(const std::string& name, const std::string& text) {
    // Appending lets a test grow a file it has already written, as a client does. Binary mode
    // keeps the byte offsets equal to the string lengths.
    std::ofstream(m_dir / name, std::ios::binary | std::ios::app) << text;
    return m_dir / name;
  }

  fs::path m_dir;
};

TEST_F(HudFeedTest, UpdatesForOpponentsThenDeparturesThenTheNotice) {
  HUDHandFeed feed;
  Recorder r;
  r.attach(feed);
  feed._process_raw_hand(hand_text("1", "T1", {{1, "Hero"}, {2, "Bob"}, {3, "Eve"}}));
  // The hero gets no update of his own, and the hand notice comes last, once the panels' values
  // are out.
  EXPECT_EQ(r.events, (std::vector<std::string>{"update 2 Bob@T1", "update 3 Eve@T1", "hand T1"}));
  EXPECT_EQ(feed.hero_name(), "Hero");
  // The hero counts here: three seats, though only two opponents were reported.
  EXPECT_EQ(feed._table_player_count().at("T1"), 3);
  // Three seats: values filtered to three players; the hand count too.
  EXPECT_EQ(value(r.stats[0], "vpip"), 50.0);
  EXPECT_EQ(value(r.stats[0], PANEL_PLAYER_COUNT_FILTER), 3.0);
  // These are the stored hands h1 and h2. The hand just processed does not add to the count.
  EXPECT_EQ(value(r.stats[0], PANEL_TOTAL_HANDS), 2.0);
  // No three-player cell: said as no value, so no older number stays.
  ASSERT_TRUE(r.stats[0].contains("fold_to_3bet"));
  EXPECT_FALSE(value(r.stats[0], "fold_to_3bet"));

  // Eve left, Zed came; another table keeps its own players.
  r.events.clear();
  // Departures are worked out per table. Eve turning up at T2 removes nothing from T1; only the
  // next T1 hand, compared with the players of the one before, reports her gone, even though she
  // still sits at T2.
  feed._process_raw_hand(hand_text("2", "T2", {{1, "Hero"}, {4, "Eve"}}));
  feed._process_raw_hand(hand_text("3", "T1", {{1, "Hero"}, {2, "Bob"}, {5, "Zed"}}));
  EXPECT_EQ(r.events, (std::vector<std::string>{"update 4 Eve@T2", "hand T2", "update 2 Bob@T1",
                                                "update 5 Zed@T1", "remove Eve@T1", "hand T1"}));
  EXPECT_EQ(feed._table_players().at("T1"), (std::set<std::string>{"Bob", "Zed"}));
  EXPECT_EQ(feed._table_players().at("T2"), (std::set<std::string>{"Eve"}));
}

TEST_F(HudFeedTest, PlayerCountFilterFollowsTheTableUnlessChosen) {
  HUDHandFeed feed;
  Recorder r;
  r.attach(feed);
  feed._process_raw_hand(hand_text(
      "1", "Six", {{1, "Hero"}, {2, "Bob"}, {3, "P3"}, {4, "P4"}, {5, "P5"}, {6, "P6"}}));
  EXPECT_EQ(value(r.stats[0], "vpip"), 10.0);
  EXPECT_EQ(value(r.stats[0], PANEL_PLAYER_COUNT_FILTER), 6.0);
  // The one hand is h3, the only stored one with six players.
  EXPECT_EQ(value(r.stats[0], PANEL_TOTAL_HANDS), 1.0);

  feed.set_player_count_filter("Bob", 3);
  // The chosen 3 wins over the six seats of the table.
  EXPECT_EQ(feed._current_player_count_filter("Bob", "Six"), 3);
  feed.set_player_count_filter("Bob", 0);  // "Overall" hands the choice back to the table
  EXPECT_EQ(feed._current_player_count_filter("Bob", "Six"), 6);
  // With no choice and no table there is nothing to take a size from, hence no filter.
  EXPECT_EQ(feed._current_player_count_filter("Bob", ""), std::nullopt);

  // Seven seat lines (or one): all hands, with F3B copied for the layouts.
  r.stats.clear();
  feed._process_raw_hand(hand_text(
      "2", "Seven", {{1, "Hero"}, {2, "Bob"}, {3, "P3"}, {4, "P4"}, {5, "P5"}, {6, "P6"}, {7, "P7"}}));
  EXPECT_EQ(value(r.stats[0], "vpip"), 30.0);
  // The filter key is sent even when no filter applies, as a key without a value; the value check
  // alone would also pass if the key were missing.
  EXPECT_TRUE(r.stats[0].contains(PANEL_PLAYER_COUNT_FILTER));
  EXPECT_EQ(value(r.stats[0], PANEL_PLAYER_COUNT_FILTER), std::nullopt);
  EXPECT_EQ(value(r.stats[0], PANEL_TOTAL_HANDS), 3.0);
  // Stored as fold_to_three_bet, 1 of 4, and read here under the other key.
  EXPECT_EQ(value(r.stats[0], "fold_to_3bet"), 25.0);
}

TEST_F(HudFeedTest, HeroFromAnEarlierHandAndHandsWithoutTable) {
  HUDHandFeed feed;
  Recorder r;
  r.attach(feed);
  feed._process_raw_hand(hand_text("1", "T1", {{1, "Hero"}, {2, "Bob"}}));
  r.events.clear();
  // No "Dealt to" line: the hero stays; no table line: no departures.
  std::string text = hand_text("2", "", {{1, "Hero"}, {3, "Eve"}});
  // Erases up to the line break but not the break itself, so an empty line remains and the seat
  // lines before it are untouched.
  text.erase(text.find("Dealt to"), text.find('\n', text.find("Dealt to")) - text.find("Dealt to"));
  feed._process_raw_hand(text);
  // Were the hero forgotten, seat 1 would be reported as an opponent too. Bob is not at this hand,
  // yet without a table name he is not reported as gone.
  EXPECT_EQ(r.events, (std::vector<std::string>{"update 3 Eve@", "hand "}));
  // Text of blanks only is no hand: not even the notice is sent, so the count stays at 2.
  feed._process_raw_hand("   \n\t");
  EXPECT_EQ(r.events.size(), 2u);
}

TEST_F(HudFeedTest, AliasValuesAreSummedButHandsAreTheSeatedName) {
  {
    AliasManager store;
    ASSERT_TRUE(store.save_alias("Team", {"Eve", "Zed"}));
    invalidate_cache();
  }
  HUDHandFeed feed;
  const PanelStats s = feed.panel_stats("Eve", "");
  EXPECT_EQ(value(s, "vpip"), 30.0);  // (10 + 50) / (100 + 100)
  // Eve's hands are h1 and h3. Counting the whole alias would bring in Zed's h2 as well and give
  // 3.
  EXPECT_EQ(value(s, PANEL_TOTAL_HANDS), 2.0);  // Eve's own hands
}

// A hand count by table size is the number of the player's hands with
// exactly that many players, whether flag rows cover his hands (Bob) or not
// (Eve, whose six-player hand is of a SHORT game and has none).
TEST_F(HudFeedTest, HandCountsAreThoseOfTheHandsTables) {
  {
    auto conn = get_postgres_connection();
    // Writes flag rows for everybody in h1 and h2. For h3 only Bob gets one below, which leaves
    // Eve, Zed and P6 with a hand that no flag row covers.
    conn->exec(
        "INSERT INTO hand_action_flags (hand_id, player_name, player_count)"
        " SELECT p.hand_id, p.name, (SELECT COUNT(*) FROM players q WHERE q.hand_id = p.hand_id)"
        " FROM players p WHERE p.hand_id <> 'h3'");
    conn->exec(
        "INSERT INTO hand_action_flags (hand_id, player_name, player_count)"
        " VALUES ('h3', 'Bob', 6)");
    conn->exec("UPDATE hands SET game_type = 'SHORT DECK', is_short_deck = TRUE WHERE hand_id = 'h3'");
    conn->commit();
  }
  for (const char* player : {"Bob", "Eve", "Zed", "P6", "Hero", "nobody"}) {
    for (const std::optional<int> pc : {std::optional<int>(), std::optional<int>(2),
                                        std::optional<int>(3), std::optional<int>(6)}) {
      auto conn = get_postgres_connection();
      // The expected number is counted from the players rows alone, without the flag rows. A NULL
      // second parameter means any table size, and the cast gives it a type in that case too.
      const auto expected =
          conn->exec("SELECT COUNT(*) FROM players p JOIN hands h ON h.hand_id = p.hand_id"
                     " WHERE p.name = $1 AND ($2::int IS NULL OR"
                     "   (SELECT COUNT(*) FROM players q WHERE q.hand_id = p.hand_id) = $2)",
                     std::string(player), pc)
              .scalar<std::int64_t>();
      conn->rollback();
      EXPECT_EQ(_get_total_hands(player, pc), expected) << player << " " << pc.value_or(0);
    }
  }
  // Fixes the number itself for h3, which has no flag row for Eve; the loop above compares two
  // counts and would also pass if both were 0.
  EXPECT_EQ(_get_total_hands("Eve", 6), 1);
}

TEST_F(HudFeedTest, ByteRangesAreReadExactlyAndCutCharactersWait) {
  HUDHandFeed feed;
  Recorder r;
  r.attach(feed);
  const std::string first = hand_text("1", "Caf\xC3\xA9 \xE2\x82\xAC", {{1, "Hero"}, {2, "J\xC3\xB6rg"}});
  const std::string second = hand_text("2", "Other", {{1, "Hero"}, {2, "Eve"}});
  const fs::path file = write("hh.txt", "old text\n" + first + second);
  // The length of "old text\n", which lies before the first range and must not be read.
  const std::int64_t a = 9;
  const std::int64_t b = a + static_cast<std::int64_t>(first.size());
  // Cut inside the euro sign of the table name: nothing is lost or garbled.
  const std::int64_t cut = a + static_cast<std::int64_t>(first.find("\xE2\x82\xAC")) + 1;
  // The range ends after the first of the euro sign's three bytes. The table name lies in this
  // part and the seat lines in the next, so the single complete update below shows that the two
  // were joined.
  feed._on_new_hand_detected(file, a, cut);
  EXPECT_TRUE(r.events.empty());
  feed._on_new_hand_detected(file, cut, b);
  EXPECT_EQ(r.events, (std::vector<std::string>{"update 2 J\xC3\xB6rg@Caf\xC3\xA9 \xE2\x82\xAC",
                                                "hand Caf\xC3\xA9 \xE2\x82\xAC"}));
  r.events.clear();
  // Nothing of the earlier cut may be left in front of this range, or the hand would carry the
  // wrong table or players.
  feed._on_new_hand_detected(file, b, b + static_cast<std::int64_t>(second.size()));
  EXPECT_EQ(r.events, (std::vector<std::string>{"update 2 Eve@Other", "hand Other"}));

  // Bytes that are no UTF-8 in the middle, or a file that is gone: logged only.
  r.events.clear();
  // FF occurs nowhere in UTF-8, so waiting for more bytes would not help. Seat 1 is well formed
  // and would give an update if the text were processed anyway.
  const fs::path bad = write("bad.txt", "Table 'X' \xFF 6-max\nSeat 1: A (1 in chips)\n");
  feed._on_new_hand_detected(bad, 0, static_cast<std::int64_t>(fs::file_size(bad)));
  feed._on_new_hand_detected(m_dir / "gone.txt", 0, 10);
  EXPECT_TRUE(r.events.empty());
}

TEST_F(HudFeedTest, TailerReportsReachTheGuiThreadQueuedAndInOrder) {
  HUDHandFeed feed;
  Recorder r;
  r.attach(feed);
  // Written before the watcher starts, so it is old content: Zed must not appear among the events.
  write("live.txt", hand_text("0", "Live", {{1, "Hero"}, {2, "Zed"}}));
  HandHistoryWatcher watcher(m_dir);
  // The callback refers to the feed, so the feed has to outlive the watcher; being declared first,
  // it is destroyed last.
  watcher.on_new_content([&](const fs::path& p, std::int64_t s, std::int64_t e) {
    feed._on_new_hand_detected(p, s, e);
  });
  watcher.start();
  write("live.txt", hand_text("1", "Live", {{1, "Hero"}, {2, "Bob"}, {3, "Eve"}}));
  r.wait_for(3);
  // Stopped before the comparison, so that no further report comes in while the results are read.
  watcher.stop();
  EXPECT_EQ(r.events, (std::vector<std::string>{"update 2 Bob@Live", "update 3 Eve@Live", "hand Live"}));
  EXPECT_EQ(value(r.stats[0], "vpip"), 50.0);
}

TEST_F(HudFeedTest, InitialLoadTakesTheLastHandOfEachFile) {
  // Two hands in one file: only the second counts, so Bob is reported and Zed is not.
  write("a.txt", hand_text("1", "A", {{1, "Hero"}, {2, "Zed"}}) +
                     hand_text("2", "A", {{1, "Hero"}, {2, "Bob"}}));
  write("b.txt", "nothing to see\n");
  write("c.log", hand_text("3", "C", {{1, "Hero"}, {2, "Eve"}}));
  // A file nobody has written to for two hours is no table in play.
  const fs::path old = write("d.txt", hand_text("4", "D", {{1, "Hero"}, {2, "Eve"}}));
  fs::last_write_time(old, fs::file_time_type::clock::now() - std::chrono::hours(2));
  std::size_t older = 0;
  // The two files are a.txt and b.txt. Files are picked by extension and age, not by content, so
  // b.txt is in although it holds no hand; c.log is neither picked nor counted as older.
  EXPECT_EQ(_recent_hand_history_files(m_dir, fs::file_time_type::clock::now(),
                                       INITIAL_LOAD_RECENT, &older)
                .size(),
            2u);
  EXPECT_EQ(older, 1u);
  HUDHandFeed feed;
  Recorder r;
  r.attach(feed);
  bool done = false;
  QObject::connect(&feed, &HUDHandFeed::initial_load_finished, [&] { done = true; });
  feed._load_initial_players_async(m_dir);
  EXPECT_TRUE(r.events.empty());  // one file per event-loop turn, from the next one
  QElapsedTimer t;
  t.start();
  while (!done && t.elapsed() < 10000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  ASSERT_TRUE(done);
  // b.txt gives no event at all, not even a notice.
  EXPECT_EQ(r.events, (std::vector<std::string>{"update 2 Bob@A", "hand A"}));
}


// Under a table-size filter the three statistics kept only over all hands
// show their all-hands values; the others show the filter's cells or none.
TEST_F(HudFeedTest, ATableSizeFilterKeepsTheAllHandsOnlyStatistics) {
  {
    auto conn = get_postgres_connection();
    // Leaving out player_count makes these cells over all hands. They are written directly because
    // AF is a plain ratio, 113 / 50 = 2.26, which the fixture's helper would have stored as a
    // percentage.
    conn->exec(
        "INSERT INTO player_stats_cache (player_name, stat_name, stat_value, count_value,"
        " sample_size, is_valid) VALUES ('Bob', 'af_general', 2.26, 113, 50, TRUE),"
        " ('Bob', 'wtsd_general', 30, 3, 10, TRUE), ('Bob', 'wsd_general', 50, 2, 4, TRUE)");
    conn->commit();
  }
  HUDHandFeed feed;
  Recorder r;
  r.attach(feed);
  feed._process_raw_hand(hand_text("1", "T1", {{1, "Hero"}, {2, "Bob"}, {3, "Eve"}}));
  ASSERT_FALSE(r.stats.empty());
  const PanelStats& bob = r.stats[0];
  EXPECT_EQ(value(bob, PANEL_PLAYER_COUNT_FILTER), 3.0);
  EXPECT_EQ(value(bob, "vpip"), 50.0);
  // The stored af_general and wtsd_general are read under the panel keys AF and wtsd.
  EXPECT_EQ(value(bob, "AF"), 2.26);
  EXPECT_EQ(value(bob, "wtsd"), 30.0);
  EXPECT_EQ(value(bob, "wsd_general"), 50.0);
  // Bob's overall 25 percent exists but must not stand in for the missing three-player cell.
  EXPECT_FALSE(value(bob, "fold_to_three_bet"));
}

// A database that does not answer: the panel gets only the mark that its
// values are not current, so it keeps what it shows instead of "0h".
TEST_F(HudFeedTest, AnUnreachableDatabaseMarksTheValuesAsNotCurrent) {
  HUDHandFeed feed;
  EXPECT_TRUE(value(feed.panel_stats("Bob", ""), PANEL_TOTAL_HANDS));
  const int port = get_database_config().port;
  // Connections already open to the real port would go on answering, so the pool is closed before
  // the port changes, and again before it is set back.
  shutdown_pool();
  update_database_config(DatabaseConfigUpdate{.port = unused_port()});
  const PanelStats down = feed.panel_stats("Bob", "");
  shutdown_pool();
  // The settings belong to the whole process. They are restored before any check, so that the last
  // call and TearDown reach the database again.
  update_database_config(DatabaseConfigUpdate{.port = port});
  EXPECT_EQ(down.keys(), (std::vector<std::string>{std::string(PANEL_NOT_CURRENT_KEY)}));
  // The same feed recovers by itself: all 3 of Bob's hands are counted again.
  EXPECT_EQ(value(feed.panel_stats("Bob", ""), PANEL_TOTAL_HANDS), 3.0);
}
}  // namespace
}  // namespace velmarn

/*
 * Imports folders of hand histories into a test database and checks the summary, the stored rows,
 * the log and the progress steps. Most tests write files, call the import and then query over
 * separate connections, so they see what was committed. Others make the server fail through
 * triggers, or run single stages by hand to compare two ways of writing the same rows. Slice size,
 * bulk threshold, pool hook, refresh function and database settings hold for the whole process, so
 * a test that changes one puts it back.
 */
#include <algorithm>

#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <map>
#include <thread>

#include <QString>

#include <fmt/format.h>

#include "config/environment_config.h"
#include "database/board_storage.h"
#include "database/connection_pool.h"
#include "database/hand_inserter.h"
#include "database/import_bulk_load.h"
#include "database/import_controller.h"
#include "database/import_postprocess.h"
#include "database/transition_builder.h"
#include "import_test_support.h"
#include "support/log_capture.h"
#include "support/test_database.h"

namespace velmarn {
namespace {

using testing::LogCapture;
using testing::ScopedProgramRoot;
using testing::TempDir;
namespace fs = std::filesystem;

const fs::path NESTED = fs::path(VELMARN_TEST_DATA_DIR) / "import" / "nested";

// One progress report without its fourth argument, which the tests do not compare.
struct Step {
  std::string phase;
  std::int64_t current, total;
  bool operator==(const Step&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Step& s) {
  return os << "(" << s.phase << ", " << s.current << ", " << s.total << ")";
}

struct Recorder {
  std::vector<Step> steps;
  // The callback keeps a pointer to this recorder, so the recorder has to outlive the import and
  // stay in place. The push takes no lock and relies on reports coming one at a time.
  ProgressCallback callback() {
    return [this](std::string_view phase, std::int64_t current, std::int64_t total, double) {
      steps.push_back({std::string(phase), current, total});
    };
  }
};

class ImportTest : public testing::DatabaseTest {
 protected:
  // Takes a connection of its own from the pool, so it does not see rows that another connection
  // has not committed yet.
  std::int64_t count(const std::string& sql) {
    auto conn = get_postgres_connection();
    return conn->exec(sql).scalar<std::int64_t>();
  }
  // Commits, because the import works on other connections and would not see an open change, or
  // would wait for its locks.
  void exec(const std::string& sql) {
    auto conn = get_postgres_connection();
    conn->exec_script(sql);
    conn->commit();
  }
  // One tuple, so that a failed comparison prints the four numbers together.
  static std::tuple<std::int64_t, std::int64_t, std::int64_t, std::int64_t> counts(
      const ImportSummary& s) {
    return {s.imported, s.skipped, s.failed, s.unsupported};
  }
};

TEST_F(ImportTest, NestedFolderCountsEveryOutcomeAndASecondRunSkipsAll) {
  ScopedProgramRoot root;
  Recorder progress;
  const ImportSummary first = import_all_hands_from_directory(NESTED, progress.callback());
  // 9 hands in three files at three depths (the .TXT and .json files are not
  // read): one copy of a hand twice, one malformed, one unsupported game.
  EXPECT_EQ(counts(first), std::make_tuple(6, 1, 1, 1));
  EXPECT_GT(first.elapsed, 0.0);
  EXPECT_EQ(count("SELECT count(*) FROM hands"), 6);
  EXPECT_EQ(count("SELECT count(*) FROM hand_histories"), 6);
  EXPECT_EQ(count("SELECT count(*) FROM hands WHERE room = 'coinpoker'"), 2);
  EXPECT_GT(count("SELECT count(*) FROM board_type_extended"), 0);
  EXPECT_GT(count("SELECT count(*) FROM action_transitions"), 0);

  ASSERT_FALSE(progress.steps.empty());
  EXPECT_EQ(progress.steps.front(), (Step{"schema", 0, 1}));
  EXPECT_EQ(progress.steps[1], (Step{"parsing", 0, 9}));
  // The index below moves forward through this list until it meets the step's phase. A step of an
  // earlier phase is not found ahead, so the index runs off the end and the assertion fails.
  // Repeated steps of one phase leave the index where it is.
  const std::vector<std::string> order{"schema", "parsing", "ev", "db", "stats"};
  std::size_t phase = 0;
  for (const auto& s : progress.steps) {
    while (phase < order.size() && order[phase] != s.phase) ++phase;
    ASSERT_LT(phase, order.size()) << "phase out of order: " << s;
    EXPECT_LE(s.current, s.total) << s;
  }
  // The hand met twice is valued and written once.
  EXPECT_NE(std::find(progress.steps.begin(), progress.steps.end(), Step{"ev", 6, 6}),
            progress.steps.end());
  EXPECT_NE(std::find(progress.steps.begin(), progress.steps.end(), Step{"db", 6, 6}),
            progress.steps.end());
  EXPECT_EQ(progress.steps.back().phase, "stats");
  EXPECT_EQ(progress.steps.back().current, progress.steps.back().total);

  // The malformed hand is in both skipped-hand files; the unsupported one is not.
  const std::string log = testing::read_text(root.logs() / "skipped_hands.log");
  // The skipped-hand log is for hands that failed. An unsupported game is counted but its text is
  // not kept there.
  EXPECT_NE(log.find("Hand 241120334888 skipped: "), std::string::npos) << log;
  EXPECT_EQ(log.find("241120334999"), std::string::npos) << log;
  EXPECT_NE(testing::read_text(root.logs() / "skipped_hands.txt").find("# Hand ID: 241120334888"),
            std::string::npos);

  const ImportSummary second = import_all_hands_from_directory(NESTED);
  // The 6 stored hands and the repeated copy make 7 skipped. The malformed and the unsupported
  // hand were not stored, so they are met and counted again.
  EXPECT_EQ(counts(second), std::make_tuple(0, 7, 1, 1));
  EXPECT_EQ(count("SELECT count(*) FROM hands"), 6);
}

// A complete PokerStars hand; the cases below break it in one place.
const std::string GOOD_HAND =
    "PokerStars Hand #241120334517:  6+ Hold'em No Limit (Button Blind €1 - Ante €1  EUR) - "
    "2021/03/02 9:05:41 CET [2021/03/02 3:05:41 ET]\n"
    "Table 'Hydra IV' 6-max Seat #3 is the button\n"
    "Seat 1: Pike77 (€100 in chips)\n"
    "Seat 3: Hero (€120.50 in chips)\n"
    "Seat 5: lo Zio (€87 in chips)\n"
    "Pike77: posts the ante €1\n"
    "Hero: posts the ante €1\n"
    "lo Zio: posts the ante €1\n"
    "Hero: posts button blind €1\n"
    "*** HOLE CARDS ***\n"
    "Dealt to Hero [Ah Kd]\n"
    "lo Zio: raises €4 to €5\n"
    "Pike77: folds\n"
    "Hero: raises €9 to €14\n"
    "lo Zio: calls €9\n"
    "*** FLOP *** [Ah 7c 8d]\n"
    "lo Zio: checks\n"
    "Hero: bets €10\n"
    "lo Zio: calls €10\n"
    "*** TURN *** [Ah 7c 8d] [Kh]\n"
    "lo Zio: checks\n"
    "Hero: bets €30\n"
    "lo Zio: raises €32 to €62 and is all-in\n"
    "Hero: calls €32\n"
    "*** RIVER *** [Ah 7c 8d Kh] [6s]\n"
    "*** SHOW DOWN ***\n"
    "lo Zio: shows [9c Tc] (a straight, Six to Ten)\n"
    "Hero: shows [Ah Kd] (two pair, Aces and Kings)\n"
    "lo Zio collected €172 from pot\n"
    "*** SUMMARY ***\n"
    "Total pot €175 | Rake €3\n"
    "Board [Ah 7c 8d Kh 6s]\n"
    "Seat 1: Pike77 folded before Flop\n"
    "Seat 3: Hero (button blind) showed [Ah Kd] and lost with two pair, Aces and Kings\n"
    "Seat 5: lo Zio showed [9c Tc] and won (€172) with a straight, Six to Ten\n\n\n";

// Changes the first match and reports a failure when there is none, so a case whose edit no longer
// fits GOOD_HAND shows up instead of quietly importing the unbroken hand.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
  const auto at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  return at == std::string::npos ? text : text.replace(at, from.size(), to);
}
std::string replaced_all(std::string text, const std::string& from, const std::string& to) {
  // The search goes on behind the inserted text. "lo Zio" is replaced by a name that contains "lo
  // Zio", and starting again at the same place would not end.
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}
// The # and the colon are part of the match, so the header's number changes and nothing else in
// the text can be hit.
std::string with_id(const std::string& hand, const std::string& id) {
  return replaced(hand, "#241120334517:", "#" + id + ":");
}
std::string utf16le(const std::string& utf8) {
  std::string out = "\xFF\xFE";
  // Works on UTF-16 units, so a character outside the basic plane would come out as its two
  // surrogates.
  for (char16_t c : QString::fromStdString(utf8).toStdU16String()) {
    out += static_cast<char>(c & 0xFF);
    out += static_cast<char>(c >> 8);
  }
  return out;
}

// GOOD_HAND with the seats of Pike77 and lo Zio swapped, so that the
// winner's summary line is not the last one: cut after it, the hand's money
// still adds up.
std::string winner_first(const std::string& hand) {
  // The order of the steps matters. The old summary line of seat 1 is removed before lo Zio's line
  // takes that number, and the new line for Pike77 goes in last. "Six to Ten" followed by a line
  // end occurs once, since the line of the showdown has a closing parenthesis there.
  std::string h = replaced(hand, "Seat 1: Pike77 (€100 in chips)\n", "Seat 1: lo Zio (€87 in chips)\n");
  h = replaced(h, "Seat 5: lo Zio (€87 in chips)\n", "Seat 5: Pike77 (€100 in chips)\n");
  h = replaced(h, "Seat 1: Pike77 folded before Flop\n", "");
  h = replaced(h, "Seat 5: lo Zio showed", "Seat 1: lo Zio showed");
  return replaced(h, "Six to Ten\n", "Six to Ten\nSeat 5: Pike77 folded before Flop\n");
}

// GOOD_HAND adds up as follows: Hero puts in 1 + 14 + 10 + 30 + 32 = 87, lo Zio 1 + 14 + 10 + 62 =
// 87 and Pike77 1, which is the pot of 175. Less the rake of 3, the winner gets 172. A case breaks
// one of these sums or the text that carries them.
TEST_F(ImportTest, BadHandsFailAloneWithTheirReasonAndTheMoneyOfTheRestAddsUp) {
  TempDir generated("good");
  // These 300 hands go into each case's folder. They show that a bad hand does not take its
  // neighbours with it.
  testing::write_generated_folder(generated.path(), 300, 41);
  const std::string nuls(600, '\0');
  // "and won (" has 9 characters, so the text ends right before the amount and the winnings read
  // as 0.00 against the 172.00 that the pot allows.
  const std::string cut = GOOD_HAND.substr(0, GOOD_HAND.find("and won (€172)") + 9);
  // A bigger pot, cut at every byte of its pot line while the client wrote it.
  std::string big = replaced(GOOD_HAND, "(€120.50 in chips)", "(€1500 in chips)");
  // The bigger hand still adds up: both players put in 1130.44 and Pike77 1, which gives 2261.88,
  // and less 12 of rake 2249.88.
  big = replaced(big, "(€87 in chips)", "(€1130.44 in chips)");
  big = replaced(big, "raises €32 to €62", "raises €1075.44 to €1105.44");
  big = replaced(big, "Hero: calls €32", "Hero: calls €1075.44");
  big = replaced(big, "collected €172 from", "collected €2249.88 from");
  big = replaced(big, "won (€172)", "won (€2249.88)");
  const std::string pot_line = "Total pot €2261.88 | Rake €12";
  big = replaced(big, "Total pot €175 | Rake €3", pot_line);
  std::vector<std::pair<std::string, std::string>> cuts;
  // The end is included, so there is one more file than the line has bytes: 33 bytes give 34
  // files. Some cuts fall inside the three bytes of a €. cut_20 ends right behind "Total pot
  // €2261.88", where the rake is missing.
  for (std::size_t k = 0; k <= pot_line.size(); ++k) {
    cuts.push_back({fmt::format("cut_{:02}.txt", k), big.substr(0, big.find(pot_line) + k)});
  }
  // Cut after the money lines: stored, and completed by its whole text.
  const std::string reordered = winner_first(GOOD_HAND);
  // The text ends after the winner's line, so its sums hold and the hand is stored although its
  // last summary line is missing.
  const std::string cut_after_money = reordered.substr(0, reordered.find("Seat 5: Pike77 folded"));
  const std::string coinpoker =
      testing::read_text(fs::path(VELMARN_TEST_DATA_DIR) / "parsing" / "cp_single.txt");
  // A hand from another room with the number of GOOD_HAND. Hands are stored by number, so the two
  // cannot both be kept.
  const std::string other_room = replaced(coinpoker, "#5213378201:", "#241120334517:");
  const std::string BOM = "\xEF\xBB\xBF";
  using Files = std::vector<std::pair<std::string, std::string>>;
  // One set of files and what the import makes of it. The counts leave out the 300 good hands,
  // which are added in the checks.
  struct Case {
    std::string name;
    Files files;  // name, bytes
    std::int64_t imported, failed, empty_files;
    std::string reason;  // logged with the file's name, in the skipped-hand log when it failed
    Files later = {};  // imported afterwards, in place of `files`; counts are of both imports
    std::string bad_file = {};  // the reason's file, when not the first
    std::int64_t other_room = 0;
    std::string stored_text = {};  // of hand 241120334517
  };
  // Where the pot is changed, the winnings change with it: 1175 - 3 = 1172 and 75 - 3 = 72. The
  // payout check then passes and the check of chips put in is the one that refuses the hand.
  // Strings with NUL bytes carry an explicit length, and "\0" is kept apart from "02" because \002
  // would be read as one octal escape.
  const std::vector<Case> cases = {
      {"NUL in a name",
       {{"x.txt", replaced_all(GOOD_HAND, "Pike77", std::string("Pi\0ke77", 7))}},
       0, 1, 0, "testo con un byte NUL (players.name)"},
      // A crashed client: a hand cut by zero padding, then the next hand
      // written right behind the padding; a complete hand before it.
      {"NUL after a hand",
       {{"x.txt", with_id(GOOD_HAND, "1001") + nuls + with_id(cut, "1002") + nuls +
                      with_id(GOOD_HAND, "1003")}},
       2, 1, 0, "vincite 0.00 diverse dal piatto meno il rake 172.00"},
      // A NUL inside a header line's words: the hand before stays whole.
      {"NUL in a second hand's header",
       {{"x.txt", with_id(GOOD_HAND, "1001") +
                      replaced(with_id(GOOD_HAND, "1002"), "PokerStars Hand #1002",
                               std::string("PokerSt\0ars Hand #10\0" "02", 24))}},
       1, 1, 0, "byte NUL nella riga d'intestazione"},
      {"huge number",
       {{"x.txt", replaced(GOOD_HAND, "(€100 in chips)", "(€" + std::string(300, '9') + " in chips)")}},
       0, 1, 0, "importo non plausibile (stack di Pike77"},
      {"impossible bet",
       {{"x.txt", replaced(GOOD_HAND, "Hero: bets €10\n", "Hero: bets €1" + std::string(300, '0') + "\n")}},
       0, 1, 0, "importo non plausibile (flop bets di Hero"},
      {"amount read whole", {{"x.txt", replaced(GOOD_HAND, "Hero: bets €10\n", "Hero: bets €1e300\n")}},
       0, 1, 0, "Unable to parse amount from '1e300'"},
      {"cut in its summary, then complete",
       {{"a.txt", cut}, {"b.txt", GOOD_HAND}},
       1, 1, 0, "vincite 0.00 diverse dal piatto meno il rake 172.00"},
      {"cut in its pot line, the whole text later",
       cuts, 1, static_cast<std::int64_t>(cuts.size()), 0, "riepilogo incompleto: rake senza importo",
       {{"whole.txt", big}}, "cut_20.txt", 0, big},
      {"cut after its money, then whole", {{"a.txt", cut_after_money}, {"b.txt", reordered}},
       1, 0, 0, "", {}, {}, 0, reordered},
      {"cut after its money, the whole text later", {{"a.txt", cut_after_money}},
       1, 0, 0, "", {{"b.txt", reordered + "\n"}}, {}, 0, reordered + "\n"},
      {"pot above what was put in",
       {{"x.txt", replaced(replaced(GOOD_HAND, "Total pot €175", "Total pot €1175"), "won (€172)", "won (€1172)")}},
       0, 1, 0, "chips messe 175.00 diverse dal piatto totale 1175.00"},
      {"pot below what was put in",
       {{"x.txt", replaced(replaced(GOOD_HAND, "Total pot €175", "Total pot €75"), "won (€172)", "won (€72)")}},
       0, 1, 0, "chips messe 175.00 diverse dal piatto totale 75.00"},
      {"a name holding summary words",
       {{"x.txt", replaced_all(GOOD_HAND, "lo Zio", "lo Zio and won (€1)")}},
       0, 1, 0, "vincita di lo Zio and won che non siede al tavolo"},
      {"a ':' in a name",
       {{"x.txt", replaced_all(GOOD_HAND, "Pike77", "Pi:ke77")}},
       0, 1, 0, "nome di giocatore con ':', le sue azioni non sono leggibili: 'Pi:ke77'"},
      {"two rooms, one number", {{"a.txt", GOOD_HAND}, {"b.txt", other_room}},
       1, 0, 0, "stesso numero di una mano di un'altra sala (pokerstars, importata prima)", {},
       "b.txt", 1, GOOD_HAND},
      {"two rooms, one number, the other stored", {{"a.txt", GOOD_HAND}},
       1, 0, 0, "stesso numero di una mano di un'altra sala (pokerstars, già salvata)",
       {{"b.txt", other_room}}, "b.txt", 1, GOOD_HAND},
      {"negative amount",
       {{"x.txt", replaced(GOOD_HAND, "Hero: bets €30", "Hero: bets €-30")}},
       0, 1, 0, "importo negativo (turn bets di Hero: -30.00)"},
      {"negative stack",
       {{"x.txt", replaced(GOOD_HAND, "(€100 in chips)", "(€-100 in chips)")}},
       0, 1, 0, "Pike77 mette 1.00 senza un posto al tavolo"},
      {"call beyond the stack",
       {{"x.txt", replaced(GOOD_HAND, "Seat 5: lo Zio (€87 in chips)", "Seat 5: lo Zio (€20 in chips)")}},
       0, 1, 0, "lo Zio mette 87.00 con uno stack di 20.00"},
      {"names equal once trimmed",
       {{"x.txt", replaced(GOOD_HAND, "Seat 1: Pike77 (", "Seat 1: Hero\t (")}},
       0, 1, 0, "due posti con lo stesso nome: 'Hero'"},
      {"empty file", {{"x.txt", ""}}, 0, 0, 1, ""},
      {"binary file", {{"x.txt", std::string("\x89PNG\r\n\x1A\n\0\0\0\rIHDR\xFF\xD8", 18)}}, 0, 0, 1, ""},
      {"UTF-16 file", {{"x.txt", utf16le(GOOD_HAND)}}, 1, 0, 0, "", {}, {}, 0, GOOD_HAND},
      {"file with a byte-order mark", {{"x.txt", BOM + GOOD_HAND}}, 1, 0, 0, "", {}, {}, 0, GOOD_HAND},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Cases reuse the number of GOOD_HAND, so rows left by the one before would turn the next hand
    // into a skipped one.
    exec(
        "TRUNCATE hands, players, actions, showdown, summary, pnl, boards, hole_cards, "
        "hand_histories, hand_action_flags, board_type_extended, action_transitions");
    // A root for each case keeps its skipped-hand log free of entries from the others.
    ScopedProgramRoot root;
    LogCapture logs("import_controller");
    TempDir folder("case");
    // Copied, so the good hands are generated once for the whole table.
    fs::copy(generated.path(), folder.path() / "good");
    for (const auto& [name, bytes] : c.files) {
      std::ofstream(folder.path() / name, std::ios::binary) << bytes;
    }
    ImportSummary s = import_all_hands_from_directory(folder.path());
    if (!c.later.empty()) {
      // The first files go away, so the second import meets just the later text beside the good
      // hands. Those are skipped by then and add nothing to the sums below.
      for (const auto& [name, bytes] : c.files) fs::remove(folder.path() / name);
      for (const auto& [name, bytes] : c.later) {
        std::ofstream(folder.path() / name, std::ios::binary) << bytes;
      }
      const ImportSummary again = import_all_hands_from_directory(folder.path());
      s.imported += again.imported;
      s.failed += again.failed;
      s.other_room += again.other_room;
    }
    EXPECT_EQ(s.imported, 300 + c.imported);
    EXPECT_EQ(s.failed, c.failed);
    EXPECT_EQ(s.empty_files, c.empty_files);
    EXPECT_EQ(s.other_room, c.other_room);
    EXPECT_EQ(count("SELECT count(*) FROM hands"), 300 + c.imported);
    // What every stored hand's players won and lost is what the rake took.
    EXPECT_EQ(count("SELECT round((SELECT sum(pnl) FROM pnl) * 100)::bigint"),
              count("SELECT round(-(SELECT sum(rake) FROM hands) * 100)::bigint"));
    if (!c.reason.empty()) {
      const fs::path bad = folder.path() / (c.bad_file.empty() ? c.files.front().first : c.bad_file);
      bool named = false;
      // One matching message that names the file is enough. Other files of the case may log the
      // same reason.
      for (const auto& m : logs.matching(c.reason)) named |= m.find(bad.string()) != std::string::npos;
      EXPECT_TRUE(named) << c.reason << " with " << bad;
      // A number already used by another room is logged but does not count as failed, so it has no
      // entry in the skipped-hand file.
      if (c.failed > 0) {
        const std::string log = testing::read_text(root.logs() / "skipped_hands.log");
        EXPECT_NE(log.find(c.reason), std::string::npos) << log;
        EXPECT_NE(log.find("(file: " + bad.string() + ")"), std::string::npos) << log;
      }
    }
    if (!c.stored_text.empty()) {
      auto conn = get_postgres_connection();
      // Tells which of several texts with one number was kept: the first room's, or the longer
      // text that replaced a cut one.
      EXPECT_EQ(conn->exec("SELECT hand_history FROM hand_histories WHERE hand_id = '241120334517'")
                    .scalar<std::string>(),
                c.stored_text);
    }
  }
  // The complete text of a hand once refused as cut is imported.
  TempDir later("later");
  std::ofstream(later.path() / "x.txt", std::ios::binary) << with_id(cut, "2001");
  EXPECT_EQ(import_all_hands_from_directory(later.path()).failed, 1);
  // The same file name with new content. The hand refused before must not be remembered as done.
  std::ofstream(later.path() / "x.txt", std::ios::binary) << with_id(GOOD_HAND, "2001");
  EXPECT_EQ(import_all_hands_from_directory(later.path()).imported, 1);
}

TEST_F(ImportTest, ABatchTheServerRefusesIsWrittenWithoutTheHandThatCausedIt) {
  TempDir folder("refused");
  const auto ids = testing::write_generated_folder(folder.path(), 450, 43);
  // A hand in the middle of the import, so good hands lie on both sides of it.
  const std::string refused = ids[301];
  // A data error the checks cannot foresee, raised by the server itself.
  exec(R"sql(
CREATE FUNCTION refuse_one() RETURNS trigger LANGUAGE plpgsql AS $$
BEGIN
  IF NEW.hand_id = ')sql" + refused + R"sql(' THEN
    RAISE EXCEPTION 'injected overflow' USING ERRCODE = 'numeric_value_out_of_range';
  END IF;
  RETURN NEW;
END $$;
CREATE TRIGGER refuse_one BEFORE INSERT ON summary FOR EACH ROW EXECUTE FUNCTION refuse_one();
)sql");
  ScopedProgramRoot root;
  LogCapture logs("import_controller");
  const ImportSummary s = import_all_hands_from_directory(folder.path());
  // The 450 hands less the refused one. The server rejects the statement that carries it, so the
  // others can be stored only by writing again without it.
  EXPECT_EQ(counts(s), std::make_tuple(449, 0, 1, 0));
  EXPECT_EQ(count("SELECT count(*) FROM hands"), 449);
  EXPECT_EQ(count("SELECT count(*) FROM hands WHERE hand_id = '" + refused + "'"), 0);
  // Action flags are kept for hands that are not Short Deck. Equal counts show that the step after
  // the hand tables also ran for the hands written again.
  EXPECT_EQ(count("SELECT count(DISTINCT hand_id) FROM hand_action_flags"),
            count("SELECT count(*) FROM hands WHERE NOT is_short_deck"));
  EXPECT_TRUE(logs.contains("Batch importato: 449 mani")) << logs.messages().back();
  const std::string log = testing::read_text(root.logs() / "skipped_hands.log");
  // The server's own message is part of the reason, so the log tells this apart from a hand
  // refused by the checks.
  EXPECT_NE(log.find("Hand " + refused + " skipped: rifiutata dal database: injected overflow"),
            std::string::npos)
      << log;
}

TEST_F(ImportTest, AnUnreachableServerFailsAtOnceBeforeAnyParsing) {
  const int port = get_database_config().port;
  update_database_config({.port = 1});
  // Connections still open in the pool lead to the real server, and the import could go on over
  // them without noticing the new port.
  shutdown_pool();
  Recorder progress;
  try {
    import_all_hands_from_directory(NESTED, progress.callback());
    ADD_FAILURE() << "the import did not fail";
  } catch (const pg::DatabaseError& e) {
    EXPECT_NE(std::string(e.what()).find("Database non raggiungibile"), std::string::npos)
        << e.what();
  }
  // Not even the "schema" step is reported, so the check of the server comes before the first
  // progress report.
  EXPECT_TRUE(progress.steps.empty());
  update_database_config({.port = port});
  // The pool is emptied again after the port is back, so the next connection is made with the
  // restored settings.
  shutdown_pool();
  EXPECT_EQ(import_all_hands_from_directory(NESTED).imported, 6);
}

TEST_F(ImportTest, SlicesOfAFolderStoreWhatOneSliceStores) {
  TempDir folder("slices");
  testing::write_generated_folder(folder.path(), 700, 47);
  // Across slices: a hand cut in an early file whose complete text comes
  // later, and a repeat of a hand of the first file in the last one.
  std::ofstream(folder.path() / "0_cut.txt", std::ios::binary)
      << GOOD_HAND.substr(0, GOOD_HAND.find("and won (") + 9);
  // The digits in front of the names decide the reading order: 0_cut comes first, and 9_complete
  // and 9_repeat come after the generated files.
  std::ofstream(folder.path() / "9_complete.txt", std::ios::binary) << GOOD_HAND;
  // Index 0 is the cut file, so index 1 is the first generated one.
  const auto files = iter_hand_history_files(folder.path());
  fs::copy_file(files[1], folder.path() / "9_repeat.txt");
  // The repeated file adds this many hands to the skipped count.
  const auto repeated = static_cast<std::int64_t>(split_hands_from_file(files[1]).size());

  // Rows come out as text sorted within each table, so the comparison does not depend on the order
  // in which they were inserted.
  const auto table_rows = [&] {
    auto conn = get_postgres_connection();
    std::vector<std::string> out;
    for (const char* table : {"hands", "players", "actions", "summary", "pnl", "hole_cards",
                              "hand_histories", "hand_action_flags", "board_type_extended",
                              "action_transitions"}) {
      for (const auto& r :
           conn->exec(std::string("SELECT t::text FROM ") + table + " t ORDER BY 1")) {
        out.push_back(r.get<std::string>(0));
      }
    }
    return out;
  };
  const ImportSummary whole = import_all_hands_from_directory(folder.path());
  // 700 generated hands and the complete GOOD_HAND are stored. The cut copy is the one failure,
  // and the copied file is skipped.
  EXPECT_EQ(counts(whole), std::make_tuple(701, repeated, 1, 0));
  const auto expected = table_rows();
  exec(
      "TRUNCATE hands, players, actions, showdown, summary, pnl, boards, hole_cards, "
      "hand_histories, hand_action_flags, board_type_extended, action_transitions");

  // With 64 hands to a slice the 700 hands need more than ten slices, so the first and last files
  // fall into different ones.
  detail::set_import_slice_hands(64);
  Recorder progress;
  const ImportSummary sliced = import_all_hands_from_directory(folder.path(), progress.callback());
  EXPECT_EQ(counts(sliced), counts(whole));
  const auto stored = table_rows();
  EXPECT_EQ(stored.size(), expected.size());
  // The first row that differs, whole (a failure here is rare and needs it).
  const auto diff = std::mismatch(stored.begin(), stored.end(), expected.begin(), expected.end());
  if (diff.first != stored.end() || diff.second != expected.end()) {
    ADD_FAILURE() << "sliced: " << (diff.first != stored.end() ? *diff.first : "(none)")
                  << "\nwhole:  " << (diff.second != expected.end() ? *diff.second : "(none)");
  }
  // Phases in order; "db" moves forward to its total and ends there.
  const std::vector<std::string> order{"schema", "parsing", "ev", "db", "stats"};
  std::size_t phase = 0;
  std::int64_t db_current = 0;
  for (const auto& step : progress.steps) {
    while (phase < order.size() && order[phase] != step.phase) ++phase;
    ASSERT_LT(phase, order.size()) << "phase out of order: " << step;
    EXPECT_LE(step.current, step.total) << step;
    if (step.phase == "db") {
      // Slices report into one running number, which must not start again at 0 for the next slice.
      EXPECT_GE(step.current, db_current) << step;
      db_current = step.current;
    }
  }
  EXPECT_NE(std::find(progress.steps.begin(), progress.steps.end(), Step{"db", 701, 701}),
            progress.steps.end());
  // Again: every hand is found stored, slice by slice, the cut copy too (its
  // id is the complete hand's).
  const ImportSummary again = import_all_hands_from_directory(folder.path());
  // Put back before the last check. The setting would otherwise carry over to the tests that
  // follow.
  detail::set_import_slice_hands(0);
  EXPECT_EQ(counts(again), std::make_tuple(0, 701 + repeated + 1, 0, 0));
}

TEST_F(ImportTest, EmptyFolderReportsTheFullProgressSequence) {
  TempDir empty("empty");
  LogCapture logs("import_controller");
  Recorder progress;
  const ImportSummary s = import_all_hands_from_directory(empty.path(), progress.callback());
  EXPECT_EQ(counts(s), std::make_tuple(0, 0, 0, 0));
  // With no hands the totals are 0 up to the first "ev" step and 1 from then on, so "db" and
  // "stats" still go from 0 of 1 to 1 of 1 and the progress ends full.
  EXPECT_EQ(progress.steps, (std::vector<Step>{{"schema", 0, 1},
                                               {"parsing", 0, 0},
                                               {"parsing", 0, 0},
                                               {"ev", 0, 0},
                                               {"ev", 0, 1},
                                               {"db", 0, 1},
                                               {"db", 1, 1},
                                               {"stats", 0, 1},
                                               {"stats", 1, 1}}));
  EXPECT_TRUE(logs.contains("Verifica DB post-commit OK: 0 mani confermate su 0 attese"));
  EXPECT_TRUE(logs.contains("===== RIEPILOGO IMPORTAZIONE ====="));
  EXPECT_THROW(import_all_hands_from_directory(empty.path() / "missing"), ValueError);
}

TEST_F(ImportTest, FailedEvStoresTheNetResultAsEv) {
  import_all_hands_from_directory(NESTED);
  // Hand 300000001002 shows a card the engine cannot read, so its EV fails.
  auto conn = get_postgres_connection();
  // Net result and EV are in different tables and are joined by hand and player.
  const auto rows = conn->exec(
      "SELECT s.player, s.ev, p.pnl FROM summary s JOIN pnl p USING (hand_id, player) "
      "WHERE hand_id = '300000001002' ORDER BY s.player");
  ASSERT_EQ(rows.rows(), 3);
  bool some_loss = false;
  for (const auto& r : rows) {
    EXPECT_DOUBLE_EQ(r.get<double>(1), r.get<double>(2)) << r.get<std::string>(0);
    // A loss has to be among the rows. If the results were all zero, an EV stored as 0 would pass
    // the comparison too.
    some_loss = some_loss || r.get<double>(2) < 0;
  }
  EXPECT_TRUE(some_loss);
  // The other all-in hands keep their all-in adjusted EV.
  EXPECT_GT(conn->exec("SELECT count(*) FROM summary s JOIN pnl p USING (hand_id, player) "
                       "WHERE s.ev <> p.pnl")
                .scalar<int>(),
            0);
}

TEST_F(ImportTest, FailedPoolTasksAreRedoneAndStoreTheSameRows) {
  TempDir folder("redo");
  testing::write_generated_folder(folder.path(), 450, 31);
  const auto table_rows = [&] {
    auto conn = get_postgres_connection();
    std::vector<std::string> out;
    for (const char* table : {"players", "actions", "summary", "hole_cards", "hand_histories"}) {
      for (const auto& r :
           conn->exec(std::string("SELECT t::text FROM ") + table + " t ORDER BY 1")) {
        out.push_back(r.get<std::string>(0));
      }
    }
    return out;
  };
  // An undisturbed import first, to have the rows that the disturbed one must reproduce.
  EXPECT_EQ(import_all_hands_from_directory(folder.path()).imported, 450);
  const auto expected = table_rows();
  exec(
      "TRUNCATE hands, players, actions, showdown, summary, pnl, boards, hole_cards, "
      "hand_histories, hand_action_flags, board_type_extended, action_transitions");
  // The first task of every stage fails on its pool thread and is redone.
  detail::set_pool_task_hook([](std::size_t first) {
    // The hook receives the index at which a task starts, so 0 picks out the first task.
    if (first == 0) throw std::runtime_error("injected");
  });
  LogCapture logs("import_controller");
  const ImportSummary summary = import_all_hands_from_directory(folder.path());
  // The hook is shared by later imports, so it is taken out as soon as this one returns.
  detail::set_pool_task_hook(nullptr);
  EXPECT_EQ(summary.imported, 450);
  // Shows that the failure did happen. Equal rows alone would also come from a hook that was not
  // called.
  EXPECT_TRUE(logs.contains("Task di scrittura fallito"));
  EXPECT_EQ(table_rows(), expected);
}

TEST_F(ImportTest, ThreeFlushesCommitTogetherAndADeadlockIsRetried) {
  TempDir folder("flush");
  // 20500 hands make two full batches of 10000 and one of 500.
  const auto ids = testing::write_generated_folder(folder.path(), 20500, 17, true);
  // The first row of the second batch meets a deadlock once; the sequence is
  // not rolled back, so the retry passes.
  exec(R"sql(
CREATE SEQUENCE deadlock_once;
CREATE FUNCTION deadlock_once() RETURNS trigger LANGUAGE plpgsql AS $$
BEGIN
  IF nextval('deadlock_once') = 10001 THEN
    RAISE EXCEPTION 'injected deadlock' USING ERRCODE = 'deadlock_detected';
  END IF;
  RETURN NEW;
END $$;
CREATE TRIGGER deadlock_once BEFORE INSERT ON hands FOR EACH ROW EXECUTE FUNCTION deadlock_once();
)sql");
  LogCapture logs("import_controller");
  LogCapture boards("board_storage");
  const ImportSummary s = import_all_hands_from_directory(folder.path());
  // The retried batch counts once: rows written before the injected deadlock are undone and do not
  // turn up as skipped.
  EXPECT_EQ(counts(s), std::make_tuple(20500, 0, 0, 0));
  EXPECT_EQ(logs.matching("Batch importato: 10000 mani").size(), 2u);
  EXPECT_EQ(logs.matching("Batch importato: 500 mani").size(), 1u);
  // The first batch uses the numbers 1 to 10000, so the second batch's first row draws 10001 and
  // fails. On the retry the sequence goes on from 10002, and the error does not return.
  EXPECT_EQ(logs.matching("Deadlock durante flush batch, retry 2/3 dopo 0.10s").size(), 1u);
  EXPECT_TRUE(logs.contains("Verifica DB post-commit OK: 20500 mani confermate su 20500 attese"));
  // The size of the batch picks the path for boards: the two of 10000 go through bulk copy, the
  // one of 500 through the grouped path.
  EXPECT_EQ(boards.matching("classify_boards_bulk_copy: processed=").size(), 2u);
  EXPECT_EQ(boards.matching("classify_boards_in_transaction: inserted=").size(), 1u);
  EXPECT_EQ(count("SELECT count(*) FROM hands"), 20500);
  EXPECT_EQ(count("SELECT count(DISTINCT hand_id) FROM actions"), 20500);
  EXPECT_EQ(static_cast<std::size_t>(count("SELECT count(*) FROM hands")), ids.size());
}

TEST_F(ImportTest, AFlagFailureStoresNothingAndReachesTheCaller) {
  exec(R"sql(
CREATE FUNCTION refuse_flags() RETURNS trigger LANGUAGE plpgsql AS $$
BEGIN
  RAISE EXCEPTION 'injected flag failure';
END $$;
CREATE TRIGGER refuse_flags BEFORE INSERT ON hand_action_flags
  FOR EACH ROW EXECUTE FUNCTION refuse_flags();
)sql");
  // The flags belong to the same transaction as the hands, so their failure has to undo rows that
  // were already written to the other tables.
  try {
    import_all_hands_from_directory(NESTED);
    FAIL() << "the import did not fail";
  } catch (const pg::DatabaseError& e) {
    EXPECT_NE(std::string(e.what()).find("injected flag failure"), std::string::npos) << e.what();
  }
  for (const char* table : {"hands", "players", "actions", "summary", "hand_histories",
                            "board_type_extended", "action_transitions", "hand_action_flags"}) {
    EXPECT_EQ(count(std::string("SELECT count(*) FROM ") + table), 0) << table;
  }
}

TEST_F(ImportTest, BoardPathsSplitAtOneThousandHandsWithTheSameRows) {
  TempDir folder("boards");
  testing::write_generated_folder(folder.path(), 1000, 23);
  // Store the hands without post-process, then run it on 999 and on 1,000.
  std::vector<std::string> ids;
  {
    // The hands are parsed and copied here without the import itself, since the import would run
    // the post-processing that this test wants to call twice.
    auto raw = std::vector<RawHand>{};
    for (const auto& f : iter_hand_history_files(folder.path())) {
      for (auto& h : split_hands_from_file(f)) raw.push_back(std::move(h));
    }
    auto parsed = parse_raw_hands(std::move(raw));
    // The counts 999 and 1000 below rest on this number, so the test stops if a hand did not
    // parse.
    ASSERT_EQ(parsed.parsed.size(), 1000u);
    ImportRows rows = new_import_rows();
    for (const auto& e : parsed.parsed) {
      append_import_rows(rows, e.hand_id, e.hand, e.raw_text, *e.config, e.room);
      ids.push_back(e.hand_id);
    }
    auto conn = get_postgres_connection();
    copy_import_rows(*conn, rows, false);
    conn->commit();
  }
  auto rows_of = [&](const std::string& table) {
    auto conn = get_postgres_connection();
    std::vector<std::string> out;
    // The last hand is left out because the first run does not process it. The rows of both runs
    // then cover the same 999 hands.
    for (const auto& r : conn->exec(
             "SELECT t::text FROM " + table + " t WHERE hand_id <> $1 ORDER BY 1", ids.back())) {
      out.push_back(r.get<std::string>(0));
    }
    return out;
  };
  LogCapture boards("board_storage");
  const std::vector<std::string> first_999(ids.begin(), ids.end() - 1);
  {
    auto conn = get_postgres_connection();
    postprocess_imported_hands(*conn, first_999);
    conn->commit();
  }
  // 999 hands stay below the limit and take the grouped path; with 1000 the bulk path is used.
  EXPECT_TRUE(boards.contains("classify_boards_in_transaction: inserted="));
  const auto grouped = rows_of("board_type_extended");
  const auto grouped_transitions = rows_of("action_transitions");
  // Emptied, so the second run has to write the rows itself and cannot pass on those of the first.
  exec("TRUNCATE board_type_extended, action_transitions");
  {
    auto conn = get_postgres_connection();
    postprocess_imported_hands(*conn, ids);
    conn->commit();
  }
  EXPECT_TRUE(boards.contains("classify_boards_bulk_copy: processed="));
  // A lower bound, so that the comparison below does not hold merely because both lists are empty.
  EXPECT_GT(grouped.size(), 400u);
  EXPECT_EQ(rows_of("board_type_extended"), grouped);
  EXPECT_EQ(rows_of("action_transitions"), grouped_transitions);
}

TEST_F(ImportTest, BoardsAndTransitionsFromHeldRowsEqualThoseReadBack) {
  TempDir folder("held_rows");
  testing::write_generated_folder(folder.path(), 1500, 29);
  auto raw = std::vector<RawHand>{};
  for (const auto& f : iter_hand_history_files(folder.path())) {
    for (auto& h : split_hands_from_file(f)) raw.push_back(std::move(h));
  }
  auto parsed = parse_raw_hands(std::move(raw));
  ImportRows rows = new_import_rows();
  std::vector<std::string> ids;
  for (const auto& e : parsed.parsed) {
    append_import_rows(rows, e.hand_id, e.hand, e.raw_text, *e.config, e.room);
    ids.push_back(e.hand_id);
  }
  auto conn = get_postgres_connection();
  copy_import_rows(*conn, rows, false);
  conn->commit();
  // The last hand is left out: only listed hands get rows.
  ids.pop_back();
  std::vector<board_storage::BoardRow> boards;
  for (const auto& b : rows.boards) {
    // Hands were appended in the order of ids, so the last one here is the id just removed and its
    // board is left out as well.
    if (b.hand_id != rows.hands.back().hand_id) {
      boards.push_back({b.hand_id, b.board, b.flop, b.turn, b.river});
    }
  }
  auto rows_of = [&](const std::string& table) {
    std::vector<std::string> out;
    // Reads on the connection that writes, because the rows are not committed and other
    // connections would not see them.
    for (const auto& r : conn->exec("SELECT t::text FROM " + table + " t ORDER BY 1")) {
      out.push_back(r.get<std::string>(0));
    }
    return out;
  };

  const std::int64_t classified = classify_boards_bulk_copy(*conn, ids);
  const std::int64_t built = build_transitions(*conn, ids);
  const auto stored_boards = rows_of("board_type_extended");
  const auto stored_transitions = rows_of("action_transitions");
  // Takes back the rows of the first way, so the second starts on empty tables.
  conn->rollback();
  EXPECT_GT(classified, 700);
  EXPECT_GT(built, 1000);

  EXPECT_EQ(classify_board_rows_bulk_copy(*conn, boards), classified);
  // The actions of the last hand are still among the held rows. The list of ids has to keep them
  // out, or the number would be higher than the one read back.
  EXPECT_EQ(build_transitions_from_rows(*conn, ids, rows.actions), built);
  EXPECT_EQ(rows_of("board_type_extended"), stored_boards);
  EXPECT_EQ(rows_of("action_transitions"), stored_transitions);
  // A second run adds nothing: the rows are already there and are not doubled.
  EXPECT_EQ(build_transitions_from_rows(*conn, ids, rows.actions), 0);
  conn->rollback();
}

TEST_F(ImportTest, TwoImportsOfTheSameHandsAtOnceBothSucceed) {
  // Both imports check the stored hands before either writes: the second to
  // take the write lock must skip what the first stored.
  std::barrier both_checked(2);
  auto progress = [&](std::string_view phase, std::int64_t current, std::int64_t, double) {
    // Holds each import at its first "db" step until the other arrives. Both threads have to reach
    // this point, since one that stopped earlier would leave the other waiting.
    if (phase == "db" && current == 0) both_checked.arrive_and_wait();
  };
  ImportSummary a, b;
  // An exception that leaves a thread's function ends the program, so it is carried over and
  // checked after the join.
  std::exception_ptr error_a, error_b;
  std::thread ta([&] {
    try {
      a = import_all_hands_from_directory(NESTED, progress);
    } catch (...) {
      error_a = std::current_exception();
    }
  });
  std::thread tb([&] {
    try {
      b = import_all_hands_from_directory(NESTED, progress);
    } catch (...) {
      error_b = std::current_exception();
    }
  });
  ta.join();
  tb.join();
  ASSERT_FALSE(error_a);
  ASSERT_FALSE(error_b);
  EXPECT_EQ(a.imported + b.imported, 6);
  // The one that writes first skips the repeated copy; the other finds 6 hands stored and skips 7.
  // Which thread is which does not matter, so the sums are compared.
  EXPECT_EQ(a.skipped + b.skipped, 1 + 7);
  EXPECT_EQ(count("SELECT count(*) FROM hands"), 6);
}

TEST_F(ImportTest, ALostConnectionDuringTheWriteEndsWithAnErrorAndNoData) {
  TempDir folder("lost");
  testing::write_generated_folder(folder.path(), 400, 29);
  // Once the hand tables hold the batch, the server ends the import's session
  // (as when it stops) in the middle of the board step.
  exec(R"sql(
CREATE FUNCTION cut_session() RETURNS trigger LANGUAGE plpgsql AS $$
BEGIN
  PERFORM pg_terminate_backend(pg_backend_pid());
  RETURN NULL;
END $$;
CREATE TRIGGER cut_session AFTER INSERT ON board_type_extended
  FOR EACH STATEMENT EXECUTE FUNCTION cut_session();
)sql");
  LogCapture logs("import_controller");
  // The error has to reach the caller. Writing again without some hand, as after a data error,
  // cannot help when the session is gone.
  EXPECT_THROW(import_all_hands_from_directory(folder.path()), pg::DatabaseError);
  EXPECT_TRUE(logs.contains("Importazione annullata durante la scrittura, nessuna mano salvata"));
  // The pool may still hold the connection whose session has ended, so it is closed and the checks
  // use a connection of their own.
  shutdown_pool();
  auto conn = database().connect();
  for (const char* table : {"hands", "actions", "hand_histories", "board_type_extended"}) {
    EXPECT_EQ(conn.exec(std::string("SELECT count(*) FROM ") + table).scalar<int>(), 0) << table;
  }
  // Run again without the cut: everything is imported.
  conn.exec("DROP TRIGGER cut_session ON board_type_extended");
  // The commit releases the lock that dropping the trigger holds on the table. The import below
  // would otherwise wait for it.
  conn.commit();
  EXPECT_EQ(import_all_hands_from_directory(folder.path()).imported, 400);
}

}  // namespace
}  // namespace velmarn

namespace velmarn {
namespace {

TEST_F(ImportTest, AnAbortBeforeTheCommitStoresNothingAndOneAfterItRunsToTheEnd) {
  TempDir folder("abort");
  testing::write_generated_folder(folder.path(), 300, 53);
  // One count for each of seven tables, compared as a whole with seven zeros.
  const auto stored = [&] {
    std::vector<std::int64_t> out;
    for (const char* table : {"hands", "players", "actions", "hand_histories", "hand_action_flags",
                              "board_type_extended", "pending_rebuild_players"}) {
      out.push_back(count(std::string("SELECT count(*) FROM ") + table));
    }
    return out;
  };
  const std::vector<std::int64_t> nothing(7, 0);

  // Asked before anything is read, and between slices of the write phase.
  EXPECT_THROW(import_all_hands_from_directory(folder.path(), nullptr, [] { return true; }),
               ImportAbortedError);
  detail::set_import_slice_hands(64);
  // The answer is yes at the fourth question and no at the others, so a single yes must be enough
  // to stop the import.
  int slices_asked = 0;
  EXPECT_THROW(import_all_hands_from_directory(folder.path(), nullptr,
                                               [&] { return ++slices_asked == 4; }),
               ImportAbortedError);
  detail::set_import_slice_hands(0);
  EXPECT_EQ(stored(), nothing);

  // Every batch written, the commit not yet made: the transaction goes back.
  {
    LogCapture logs("import_controller");
    // The log message appears once the batch is written, which makes the first question after it
    // the one just before the commit.
    EXPECT_THROW(import_all_hands_from_directory(
                     folder.path(), nullptr, [&] { return logs.contains("Batch importato: 300"); }),
                 ImportAbortedError);
  }
  EXPECT_EQ(stored(), nothing);

  // After the commit the abort is not asked any more: the post-import work
  // runs, so the statistics see the stored hands.
  std::vector<std::string> refreshed;
  // The function keeps a reference to a local variable, so it is taken out again before the test
  // ends. It records which hands the work after the import was given.
  register_post_import_refresh([&](const std::vector<std::string>& ids,
                                   const std::vector<std::string>&, std::chrono::steady_clock::time_point,
                                   const ProgressCallback&) { refreshed = ids; });
  // Set by the progress callback and read by the abort callback. From the first "stats" step on
  // the answer would be yes, and the import must still finish.
  bool in_stats = false;
  const ImportSummary s = import_all_hands_from_directory(
      folder.path(),
      [&](std::string_view phase, std::int64_t, std::int64_t, double) {
        in_stats = in_stats || phase == "stats";
      },
      [&] { return in_stats; });
  register_post_import_refresh({});
  EXPECT_EQ(counts(s), std::make_tuple(300, 0, 0, 0));
  EXPECT_EQ(refreshed.size(), 300u);
  EXPECT_EQ(count("SELECT count(*) FROM hands"), 300);
}

}  // namespace
}  // namespace velmarn

namespace velmarn {
namespace {

TEST(BulkLoadDecision, ManyNewHandsForWhatTheTablesHold) {
  struct Case {
    std::int64_t fresh, stored;
    bool bulk;
  };
  // The cases put the lower limit at 20000 new hands and also ask for three times what is stored:
  // 60000 into 20000 passes and 59999 does not. One million into 500000 is just twice as many and
  // is refused despite its size.
  const Case cases[] = {
      {200000, 0, true},       {20000, 0, true},     {19999, 0, false},
      {60000, 20000, true},    {59999, 20000, false}, {50000, 200000, false},
      {1000000, 500000, false}, {0, 0, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(bulk_load_wanted(c.fresh, c.stored), c.bulk) << c.fresh << " into " << c.stored;
  }
  // With -1 the bulk load is off, even for a number of hands that would pass both limits.
  detail::set_import_bulk_min_hands(-1);
  EXPECT_FALSE(bulk_load_wanted(200000, 0));
  detail::set_import_bulk_min_hands(0);
}

// A folder loaded without the tables' secondary indexes (rebuilt before the
// commit) stores what an ordinary import stores, table by table, and leaves
// the same indexes, the tables analysed; a failed bulk load, or one that
// cannot lock the tables at once, leaves them too.
TEST_F(ImportTest, ABulkLoadStoresTheRowsOfAnOrdinaryImportAndKeepsTheIndexes) {
  TempDir folder("bulk");
  testing::write_generated_folder(folder.path(), 900, 59);
  // Several slices: those after the first are checked against the stored
  // hands on the import's own connection while it holds the tables.
  detail::set_import_slice_hands(200);
  // Every index of the import's tables, keys and partial ones included.
  const auto indexes = [&] {
    // Reads the full definitions, so an index rebuilt with other columns or without its condition
    // shows up as a difference.
    auto conn = get_postgres_connection();
    std::vector<std::string> out;
    std::vector<std::string> tables(IMPORT_TABLES.begin(), IMPORT_TABLES.end());
    for (const auto& r : conn->exec("SELECT indexdef FROM pg_indexes WHERE schemaname = "
                                    "current_schema() AND tablename = ANY($1) ORDER BY 1",
                                    tables))
      out.push_back(r.get<std::string>(0));
    return out;
  };
  const auto before = indexes();
  {
    auto conn = get_postgres_connection();
    ASSERT_GE(import_secondary_indexes(*conn).size(), 8u);  // what a bulk load drops
  }
  ASSERT_GT(before.size(), 30u);
  const auto table_rows = [&] {
    auto conn = get_postgres_connection();
    // Keyed by table, so a failed comparison can name the table.
    std::map<std::string, std::vector<std::string>> out;
    for (const auto table : IMPORT_TABLES) {
      auto& rows = out[std::string(table)];
      for (const auto& r : conn->exec("SELECT t::text FROM " + std::string(table) + " t ORDER BY 1"))
        rows.push_back(r.get<std::string>(0));
    }
    return out;
  };
  const auto empty_tables = [&] {
    std::string tables;
    for (const auto table : IMPORT_TABLES) tables += (tables.empty() ? "" : ", ") + std::string(table);
    exec("TRUNCATE " + tables);
  };
  // Sets the threshold and looks for a log message that belongs to the expected way of writing.
  // Equal rows would not tell which way was taken.
  const auto import_logged = [&](std::int64_t min_hands, const char* text) {
    detail::set_import_bulk_min_hands(min_hands);
    LogCapture logs("import_controller");
    const ImportSummary s = import_all_hands_from_directory(folder.path());
    EXPECT_TRUE(logs.contains(text)) << text;
    return s;
  };

  const ImportSummary ordinary = import_logged(-1, "Verifica DB post-commit OK");
  const auto expected = table_rows();
  // More rows than hands in both tables, so the comparison covers real content.
  EXPECT_GT(expected.at("hand_action_flags").size(), 900u);
  EXPECT_GT(expected.at("player_hand_results").size(), 900u);
  empty_tables();

  // 900 hands into empty tables pass a threshold of 100, so this import drops the secondary
  // indexes and builds them again.
  const ImportSummary bulk = import_logged(100, "indici ricostruiti");
  EXPECT_EQ(counts(bulk), counts(ordinary));
  const auto loaded = table_rows();
  for (const auto table : IMPORT_TABLES) {
    EXPECT_EQ(loaded.at(std::string(table)), expected.at(std::string(table))) << table;
  }
  EXPECT_EQ(indexes(), before);
  // Inserts do not update reltuples; ANALYZE and index builds do. The exact number shows that the
  // planner's figures were renewed after the load.
  EXPECT_EQ(count("SELECT reltuples::bigint FROM pg_class WHERE relname = 'hands'"), 900);

  // A flag failure in the last batch: nothing stored, every index in place.
  empty_tables();
  exec(R"sql(
CREATE FUNCTION refuse_late_flags() RETURNS trigger LANGUAGE plpgsql AS $$
BEGIN
  IF (SELECT count(*) FROM hands) > 800 THEN RAISE EXCEPTION 'injected flag failure'; END IF;
  RETURN NEW;
END $$;
CREATE TRIGGER refuse_late_flags BEFORE INSERT ON hand_action_flags
  FOR EACH ROW EXECUTE FUNCTION refuse_late_flags();
)sql");
  detail::set_import_bulk_min_hands(100);
  // The trigger fires once more than 800 hands are in the table, when the indexes are already
  // gone. Dropping an index is part of the transaction in PostgreSQL, so going back restores them.
  EXPECT_THROW(import_all_hands_from_directory(folder.path()), pg::DatabaseError);
  exec("DROP TRIGGER refuse_late_flags ON hand_action_flags");
  EXPECT_EQ(count("SELECT count(*) FROM hands"), 0);
  EXPECT_EQ(indexes(), before);

  // A reader holding a table: the import does not wait for it, it writes
  // the ordinary way.
  auto reader = create_postgres_connection();
  // The open transaction keeps a read lock on the table after the query, and dropping an index
  // needs a lock that conflicts with it.
  reader.exec("SELECT count(*) FROM players");
  const ImportSummary beside = import_logged(100, "Importazione massiva non avviata");
  // Ends the transaction and with it the lock, before the checks.
  reader.rollback();
  EXPECT_EQ(counts(beside), counts(ordinary));
  EXPECT_EQ(table_rows(), expected);
  EXPECT_EQ(indexes(), before);
  // Both settings go back to 0, or later imports in this process would keep the small slices and
  // the low threshold.
  detail::set_import_bulk_min_hands(0);
  detail::set_import_slice_hands(0);
}

}  // namespace
}  // namespace velmarn

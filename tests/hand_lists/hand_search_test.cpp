// The detailed hand search: each criterion as a table of cases over the
// fixture, then the dialog's form and its results window.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QProgressBar>
#include <QDate>
#include <QDateEdit>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>

#include "GUI/detached_workers.h"
#include "GUI/dialogs/hand_search_detailed.h"
#include "GUI/dialogs/hand_search_results.h"
#include "hand_lists_fixtures.h"
#include "preflop_analyzer/ui/hand_matrix_widget.h"

namespace velmarn::testing {
namespace {

// Keeps the order of the results, so comparing the lists also checks the sorting.
QStringList ids_of(const std::vector<HandSearchResult>& results) {
  QStringList ids;
  for (const auto& r : results) ids << r.hand_id;
  return ids;
}

// One row of the table: `set` changes filters that already name the hero, and the name is printed
// when the case fails.
struct SearchCase {
  const char* name;
  std::function<void(HandSearchFilters&)> set;
  QStringList expected;  // newest first
};

class HandSearchTest : public HandListsTest {};

TEST_F(HandSearchTest, EachCriterionFindsItsHands) {
  // Newest first: 005 (02 01:00), 004 (02 00:10), 003 (01 23:50), 006 (01 12:00),
  // 002 (01 11:00), 001 (01 10:00).
  const QStringList hero{"Hero"};
  // Lifts the default upper stack limit. Cases aimed at hand 003 need it, because the hero holds
  // 250 bb there and would be left out whatever the other criteria say.
  auto unbounded = [](HandSearchFilters& f) { f.stack_max = STACK_MAX_UNBOUNDED; };
  const std::vector<SearchCase> cases = {
      // The hero's hands with known cards up to 200 bb: 003 (250 bb) and 005
      // (no cards) are left out.
      {"defaults", [](HandSearchFilters&) {}, {HU_NEXT_DAY, TWO_ALIASES, AKO_WALK, HU_AKS}},
      {"no upper stack bound", unbounded, {HU_NEXT_DAY, KK_SIX, TWO_ALIASES, AKO_WALK, HU_AKS}},
      {"stack from 100 bb",
       [](HandSearchFilters& f) {
         // The lower bound is inclusive: the hero has exactly 100 bb in 004, which is found, while
         // the 50 bb of 001 is not.
         f.stack_min = 100;
         f.stack_max = STACK_MAX_UNBOUNDED;
       },
       {HU_NEXT_DAY, KK_SIX, AKO_WALK}},
      {"stack 60 to 100 bb",
       [](HandSearchFilters& f) {
         // The upper bound is inclusive too, since 004 with its 100 bb stays in. 002 has 150 bb
         // and drops out.
         f.stack_min = 60;
         f.stack_max = 100;
       },
       {HU_NEXT_DAY, TWO_ALIASES}},
      // Suitedness counts: Ah Kh is suited, Ah Kd offsuit.
      {"combo AKs", [](HandSearchFilters& f) { f.combo = "AKs"; }, {HU_AKS}},
      {"combo AKo", [](HandSearchFilters& f) { f.combo = "AKo"; }, {AKO_WALK}},
      {"combo KK",
       [](HandSearchFilters& f) {
         f.combo = "KK";
         f.stack_max = STACK_MAX_UNBOUNDED;
       },
       {KK_SIX}},
      {"combo T9s", [](HandSearchFilters& f) { f.combo = "T9s"; }, {HU_NEXT_DAY}},
      {"combo AA", [](HandSearchFilters& f) { f.combo = "AA"; }, {}},
      // Board: one card anywhere on flop, turn or river; several cards with or
      // without blanks, in any order and case, all on the board.
      {"board Ks", [](HandSearchFilters& f) { f.board = " Ks "; }, {HU_NEXT_DAY, HU_AKS}},
      {"board AsKsQs", [](HandSearchFilters& f) { f.board = "AsKsQs"; }, {HU_AKS}},
      {"board as qs ks", [](HandSearchFilters& f) { f.board = "as qs ks"; }, {HU_AKS}},
      {"board 7d6h", [](HandSearchFilters& f) { f.board = "7d6h"; }, {HU_NEXT_DAY}},
      {"board Ac", [](HandSearchFilters& f) { f.board = "Ac"; }, {}},
      {"board text 8h 7", [](HandSearchFilters& f) { f.board = "8h 7"; }, {HU_NEXT_DAY}},
      // Typed text is literal: LIKE's wildcards and escape match only themselves.
      {"board percent", [](HandSearchFilters& f) { f.board = "%"; }, {}},
      {"board underscore", [](HandSearchFilters& f) { f.board = "K_ Q"; }, {}},
      {"board backslash", [](HandSearchFilters& f) { f.board = "\\%"; }, {}},
      {"board quote", [](HandSearchFilters& f) { f.board = "'; DROP TABLE hands; --"; }, {}},
      {"2 players", [](HandSearchFilters& f) { f.player_count = 2; }, {HU_NEXT_DAY, HU_AKS}},
      {"3 players", [](HandSearchFilters& f) { f.player_count = 3; }, {TWO_ALIASES, AKO_WALK}},
      {"6 players",
       [&](HandSearchFilters& f) {
         unbounded(f);
         f.player_count = 6;
       },
       {KK_SIX}},
      {"position BTN", [](HandSearchFilters& f) { f.position = "BTN"; }, {AKO_WALK, HU_AKS}},
      {"position UTG+1",
       [&](HandSearchFilters& f) {
         unbounded(f);
         f.position = "UTG+1";
       },
       {KK_SIX}},
      {"position CO, 3 players",
       [](HandSearchFilters& f) {
         // The position must belong to the hero, not to just anyone at the table. In the
         // three-player hands the hero sits on BTN (002) and UTG (006), so nothing matches
         // although 006 has another player in CO.
         f.position = "CO";
         f.player_count = 3;
       },
       {}},
      {"custom dates", [](HandSearchFilters& f) {
         // The end date covers its whole day. Hand 004 was played at 00:10 on 2 March, so an end
         // bound of midnight at the start of that day would lose it.
         f.period = "Custom Date";
         f.date_from = QDate(2024, 3, 2);
         f.date_to = QDate(2024, 3, 2);
       },
       {HU_NEXT_DAY}},
      {"custom dates reversed", [](HandSearchFilters& f) {
         // Reversed dates give an empty result; they are not swapped.
         f.period = "Custom Date";
         f.date_from = QDate(2024, 3, 2);
         f.date_to = QDate(2024, 3, 1);
       },
       {}},
      {"period today", [](HandSearchFilters& f) { f.period = "Oggi"; }, {}},
      // Every player with known cards when no hero is selected.
      {"no hero, position CO",
       [](HandSearchFilters& f) {
         // The CO player of 001 and 004 is the hero's opponent, found only because no name is
         // asked for. In 005 the hero sits in CO without cards, so that hand stays out.
         f.hero_names.clear();
         f.position = "CO";
       },
       {HU_NEXT_DAY, HU_AKS}},
      {"no hero, combo AKo",
       [](HandSearchFilters& f) {
         // Hand 005 matches through Bruno's Ah Kc, and 002 through the hero's own cards.
         f.hero_names.clear();
         f.combo = "AKo";
       },
       {NO_HERO_CARDS, AKO_WALK}},
      {"hero in other case",
       [](HandSearchFilters& f) {
         f.hero_names = {"hERO"};
         f.combo = "QQ";
       },
       {TWO_ALIASES}},
      {"alias members",
       [](HandSearchFilters& f) {
         // One listed player with known cards is enough; the names need not sit at the same table.
         f.hero_names = {"Bruno", "Villain"};
         f.stack_max = STACK_MAX_UNBOUNDED;
       },
       {NO_HERO_CARDS, HU_NEXT_DAY, HU_AKS}},
  };
  for (const auto& c : cases) {
    // Fresh filters for each case, so no setting carries over to the next. The hero is set before
    // the case runs, which lets a case clear or replace the names.
    HandSearchFilters filters;
    filters.hero_names = hero;
    c.set(filters);
    EXPECT_EQ(ids_of(search_hands(filters)), c.expected) << c.name;
  }
}

TEST_F(HandSearchTest, PeriodsCountFromTheServersDate) {
  // Moves 001 to today, 002 to the first of this month and 004 to the first of this year, all at
  // noon. Hand 006 keeps its 2024 date, so only the periods without a calendar limit should find
  // it.
  execute("UPDATE hands SET date = CURRENT_DATE + time '12:00' WHERE hand_id = '500000000001';"
          "UPDATE hands SET date = date_trunc('month', CURRENT_DATE) + time '12:00'"
          " WHERE hand_id = '500000000002';"
          "UPDATE hands SET date = date_trunc('year', CURRENT_DATE) + time '12:00'"
          " WHERE hand_id = '500000000004';");
  const QDate today = QDate::currentDate();
  const bool first_of_month = today.day() == 1;
  const bool january = today.month() == 1;
  // The moved dates can coincide. On 1 May, for example, 002 is also a hand of today; on 1 January
  // all three are. The expected lists grow accordingly, so the test does not depend on the day it
  // runs.
  QStringList today_ids{HU_AKS};
  if (first_of_month) today_ids << AKO_WALK;
  if (first_of_month && january) today_ids << HU_NEXT_DAY;
  QStringList month_ids{HU_AKS, AKO_WALK};
  if (january) month_ids << HU_NEXT_DAY;
  const std::vector<std::pair<QString, QStringList>> cases = {
      {"Oggi", today_ids},
      {"Questo mese", month_ids},
      {"Quest'anno", {HU_AKS, AKO_WALK, HU_NEXT_DAY}},
      {"Overall", {HU_AKS, AKO_WALK, HU_NEXT_DAY, TWO_ALIASES}},
      {"Ultime 50k mani", {HU_AKS, AKO_WALK, HU_NEXT_DAY, TWO_ALIASES}},
  };
  for (const auto& [period, expected] : cases) {
    HandSearchFilters filters;
    filters.hero_names = {"Hero"};
    filters.period = period;
    QStringList found = ids_of(search_hands(filters));
    // Both lists are sorted because hands moved to the same day share one timestamp, which leaves
    // their order open. This test checks membership only.
    found.sort();
    QStringList want = expected;
    want.sort();
    EXPECT_EQ(found, want) << period.toStdString();
  }
}

TEST_F(HandSearchTest, LastFiftyThousandHandsAreTheHerosNewest) {
  // 50,000 newer hands of the hero push the fixture out of the hero's last
  // 50,000 hands and out of the database's.
  execute(R"sql(
INSERT INTO hands (hand_id, date, stake, game_type, room)
SELECT (600000000000 + g)::text, timestamp '2025-01-01' + g * interval '1 second', 1,
       '6+ Hold''em No Limit', 'pokerstars' FROM generate_series(1, 50000) g;
INSERT INTO players (hand_id, seat, name, stack, position)
SELECT (600000000000 + g)::text, 1, 'Hero', 50, 'BTN' FROM generate_series(1, 50000) g;
INSERT INTO hole_cards (hand_id, player, cards)
SELECT (600000000000 + g)::text, 'Hero', '7c 6d' FROM generate_series(1, 50000) g;
)sql");
  // The generated hands all hold 7c 6d, so AKs can only match the fixture's 001. It is found while
  // no period is set and disappears once the period keeps just the newest 50,000.
  HandSearchFilters filters;
  filters.hero_names = {"Hero"};
  filters.combo = "AKs";
  EXPECT_EQ(ids_of(search_hands(filters)), QStringList{HU_AKS});
  filters.period = "Ultime 50k mani";
  EXPECT_EQ(ids_of(search_hands(filters)), QStringList{});
  // Without a hero: the database's 50,000 newest hands, all of them newer.
  filters.hero_names.clear();
  EXPECT_EQ(ids_of(search_hands(filters)), QStringList{});

  // The newest 500 come first, and the search stops there.
  HandSearchFilters all;
  all.hero_names = {"Hero"};
  const auto newest = search_hands(all);
  ASSERT_EQ(newest.size(), 500u);
  // Each generated hand is one second later than the one before, so higher ids are newer: 50000
  // down to 49501 makes exactly 500.
  EXPECT_EQ(newest.front().hand_id, "600000050000");
  EXPECT_EQ(newest.back().hand_id, "600000049501");

  // With 49,998 newer hands, 005 and 004 are the oldest of the last 50,000
  // (hero's or database's): 004 (9c Tc) is in, and one newer hand pushes it out.
  execute("DELETE FROM hole_cards WHERE hand_id IN ('600000000001', '600000000002');"
          "DELETE FROM players WHERE hand_id IN ('600000000001', '600000000002');"
          "DELETE FROM hands WHERE hand_id IN ('600000000001', '600000000002');");
  HandSearchFilters t9;
  t9.period = "Ultime 50k mani";
  t9.combo = "T9s";
  // The count gives 49,998 + 005 + 004 = 50,000 either way, as the hero is seated in all of them.
  // Hand 005 takes a place although the hero's cards are unknown: the limit counts hands played,
  // not hands that could match.
  for (const QStringList& heroes : {QStringList{"Hero"}, QStringList{}}) {
    t9.hero_names = heroes;
    EXPECT_EQ(ids_of(search_hands(t9)), QStringList{HU_NEXT_DAY}) << heroes.size();
  }
  // Three newer hands without the hero: the hero's last 50,000 now reach
  // past the newest 50,000 of the database, which no longer hold 004.
  execute(R"sql(
INSERT INTO hands (hand_id, date, stake, game_type, room)
SELECT (600000070000 + g)::text, timestamp '2025-06-01' + g * interval '1 second', 1,
       '6+ Hold''em No Limit', 'pokerstars' FROM generate_series(1, 3) g;
INSERT INTO players (hand_id, seat, name, stack, position)
SELECT (600000070000 + g)::text, 1, 'Other', 50, 'BTN' FROM generate_series(1, 3) g;
)sql");
  // The three hands of "Other" do not use up the hero's places, so 004 is still the hero's
  // 50,000th hand.
  t9.hero_names = {"Hero"};
  EXPECT_EQ(ids_of(search_hands(t9)), QStringList{HU_NEXT_DAY});
  // Across the whole database those three do count: 49,998 + 3 + 005 = 50,002 hands are newer than
  // 004.
  t9.hero_names.clear();
  EXPECT_EQ(ids_of(search_hands(t9)), QStringList{});

  // One more hand for the hero, written as "hero" in lower case and without hole cards. It must
  // still count: 49,998 + 1 + 005 fills the 50,000 places, and 004 becomes number 50,001.
  execute("INSERT INTO hands (hand_id, date, stake, game_type, room) VALUES"
          " ('600000060000', '2026-01-01', 1, '6+ Hold''em No Limit', 'pokerstars');"
          "INSERT INTO players (hand_id, seat, name, stack, position) VALUES"
          " ('600000060000', 1, 'hero', 50, 'BTN');");
  for (const QStringList& heroes : {QStringList{"Hero"}, QStringList{}}) {
    t9.hero_names = heroes;
    EXPECT_EQ(ids_of(search_hands(t9)), QStringList{}) << heroes.size();
  }
}

TEST_F(HandSearchTest, FormFollowsItsChoices) {
  HandSearchDetailedDialog dialog(nullptr, fixed_hero("Hero", {"Hero"}));
  EXPECT_EQ(dialog.windowTitle(), "Cerca Mano");
  EXPECT_EQ(dialog.hero_names(), QStringList{"Hero"});
  QComboBox* positions = dialog.position_combo();
  QStringList offered;
  // Every position from the start, before the player count is touched.
  for (int i = 0; i < positions->count(); ++i) offered << positions->itemText(i);
  EXPECT_EQ(offered, QStringList({"Tutte", "UTG", "UTG+1", "MP", "HJ", "CO", "BTN"}));
  // Choosing a player count rebuilds the positions to those that exist at such a table; going back
  // to index 0 must restore the full list.
  dialog.player_count_combo()->setCurrentIndex(2);  // "3 players"
  offered.clear();
  for (int i = 0; i < positions->count(); ++i) offered << positions->itemText(i);
  EXPECT_EQ(offered, QStringList({"Tutte", "UTG", "CO", "BTN"}));
  dialog.player_count_combo()->setCurrentIndex(0);
  offered.clear();
  for (int i = 0; i < positions->count(); ++i) offered << positions->itemText(i);
  EXPECT_EQ(offered, QStringList({"Tutte", "UTG", "UTG+1", "MP", "HJ", "CO", "BTN"}));

  // Dates show only for "Custom Date".
  dialog.show();
  // isVisible() is false for any child of a window that is not shown, so without the show() above
  // this check would pass for the wrong reason and the two after the change would fail.
  EXPECT_FALSE(dialog.date_from_edit()->isVisible());
  dialog.period_combo()->setCurrentText("Custom Date");
  EXPECT_TRUE(dialog.date_from_edit()->isVisible());
  EXPECT_TRUE(dialog.date_to_edit()->isVisible());

  // The matrix picks a combo, "X" drops it.
  emit dialog.matrix()->comboClicked("AKs");
  EXPECT_EQ(dialog.combo_label()->text(), "AKs");
  EXPECT_EQ(dialog.filters().combo, QString("AKs"));
  dialog.clear_combo_button()->click();
  EXPECT_EQ(dialog.combo_label()->text(), "(nessuna)");
  // The filter becomes empty rather than taking the label's "(nessuna)", which would otherwise be
  // searched as a combo.
  EXPECT_FALSE(dialog.filters().combo);

  // Every player's selection: no hero names.
  HandSearchDetailedDialog everyone(nullptr, fixed_hero("Tutti i players", {"x"}));
  // The selection text decides here: the name "x" offered by the context is ignored. The missing
  // value turns into an empty name list in the filters, which the search reads as every player
  // with known cards.
  EXPECT_FALSE(everyone.hero_names());
  EXPECT_TRUE(everyone.filters().hero_names.isEmpty());
}

TEST_F(HandSearchTest, SearchOpensTheResultsOrSaysNothingWasFound) {
  MessageRecorder boxes;
  HandSearchDetailedDialog dialog(nullptr, fixed_hero("Hero", {"Hero"}));
  // run_search() only starts the work, so each search is followed by pumping events until the
  // dialog reports that it has ended.
  auto search = [&] {
    dialog.run_search();
    ASSERT_TRUE(run_until([&] { return !dialog.search_running(); }));
  };
  emit dialog.matrix()->comboClicked("AA");
  search();
  EXPECT_EQ(boxes.messages,
            QStringList{"Nessun risultato: Nessuna mano trovata con i filtri specificati."});

  emit dialog.matrix()->comboClicked("AKo");
  QStringList shown;
  std::optional<QStringList> heroes;
  // Registered before the search, because the results window is modal and appears while events are
  // being pumped. The helper closes it after the inspection, which lets the wait end.
  on_next_modal([&](QWidget* modal) {
    auto* results = qobject_cast<HandSearchResultsDialog*>(modal);
    ASSERT_NE(results, nullptr);
    // Copied out here, since the pointer must not be used once the window has closed. If no window
    // opens, both stay empty and the checks after the search fail.
    shown = results->hand_ids();
    heroes = results->hero_players();
    EXPECT_EQ(results->parent(), &dialog);
  });
  search();
  EXPECT_EQ(shown, QStringList{AKO_WALK});
  EXPECT_EQ(heroes, QStringList{"Hero"});
}

TEST_F(HandSearchTest, SearchRunsAsideAndReportsItsErrors) {
  MessageRecorder boxes;
  {
    // Busy while it runs; a dialog closed first lets the search go.
    HandSearchDetailedDialog dialog(nullptr, fixed_hero("Hero", {"Hero"}));
    // The busy state is checked before events are pumped again. The bar is tested with isHidden()
    // because this dialog is never shown, so isVisible() would be false in either state.
    dialog.run_search();
    EXPECT_TRUE(dialog.search_running());
    EXPECT_FALSE(dialog.search_button()->isEnabled());
    EXPECT_FALSE(dialog.busy_bar()->isHidden());
    dialog.run_search();  // ignored while the first one runs
  }
  // The dialog has gone out of scope while its search may still be running. Waiting for the worker
  // here shows that a late result opens no message box, and it keeps that search from overlapping
  // the table drop below.
  ASSERT_TRUE(run_until([] { return running_detached_workers() == 0; }));
  EXPECT_TRUE(boxes.messages.isEmpty());

  execute("DROP TABLE boards CASCADE");
  HandSearchDetailedDialog dialog(nullptr, fixed_hero("Hero", {"Hero"}));
  // The board text makes the search depend on the dropped table, so the query fails.
  dialog.board_edit()->setText("Ks");
  dialog.run_search();
  ASSERT_TRUE(run_until([&] { return !dialog.search_running(); }));
  ASSERT_EQ(boxes.messages.size(), 1);
  EXPECT_TRUE(boxes.messages[0].startsWith("Errore: Errore durante la ricerca: ")) << boxes.messages[0].toStdString();
  // After an error the form must be usable again: button enabled, busy bar hidden.
  EXPECT_TRUE(dialog.search_button()->isEnabled());
  EXPECT_TRUE(dialog.busy_bar()->isHidden());
}

}  // namespace
}  // namespace velmarn::testing

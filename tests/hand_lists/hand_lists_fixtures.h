#pragma once

// The hands of tests/data/hand_lists/search_hands.txt imported into the test
// database, message boxes recorded instead of shown, and a few helpers.

#include <functional>
#include <string>
#include <vector>

#include <QString>
#include <QStringList>

#include "GUI/hand_replay.h"
#include "GUI/hero_context.h"
#include "GUI/message_boxes.h"
#include "support/test_database.h"

namespace velmarn::testing {

// The fixture's hands (dates 2024-03-01 unless said otherwise).
inline const char* const HU_AKS = "500000000001";      // Hero BTN 50bb Ah Kh, board Ks Qs As 7d 6c, +2
inline const char* const AKO_WALK = "500000000002";    // 3 players, Hero BTN 150bb Ah Kd, +2
inline const char* const KK_SIX = "500000000003";      // 6 players, Hero 250bb Kh Kd, 23:50, +6
inline const char* const HU_NEXT_DAY = "500000000004";  // 2024-03-02 00:10, Hero 100bb 9c Tc, board Ks 8h 7d Qs 6h
inline const char* const NO_HERO_CARDS = "500000000005";  // 2024-03-02, Hero seated without cards; Bruno Ah Kc
inline const char* const TWO_ALIASES = "500000000006";  // Hero (Qh Qd) and Hero2 at one table, 12:00

// Imports the fixture file into the current test database.
void import_hand_list_fixtures();

// Runs a statement on a pooled connection and commits it.
void execute(const std::string& sql);

// The hero context of a main window whose selector shows `selection`
// (a player, "[Alias] " + name, or "Tutti i players"), standing for `names`.
HeroContext fixed_hero(const QString& selection, const QStringList& names);

// Records every message box ("title: text") and answers questions.
class MessageRecorder {
 public:
  explicit MessageRecorder(bool answer = true);
  ~MessageRecorder();
  QStringList messages;
  bool answer;

 private:
  MessageHandler m_previous;
};

// Runs the event loop until the condition holds (at most timeout_ms).
bool run_until(const std::function<bool()>& condition, int timeout_ms = 10000);

// Lets the replayer's loaders finish (they read the test database on their
// threads), then closes it and waits until it is gone.
void close_replay(HandReplayWindow* replay);

// Calls `inspect` with the next modal dialog once it is running, then closes
// it; for windows run with exec().
void on_next_modal(std::function<void(QWidget*)> inspect);

class HandListsTest : public DatabaseTest {
 protected:
  void SetUp() override {
    DatabaseTest::SetUp();
    import_hand_list_fixtures();
  }
};

}  // namespace velmarn::testing

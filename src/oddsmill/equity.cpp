/*
 * Computes each hand's equity, its average share of the showdown over the ways to complete a
 * five-card board, either by visiting the boards or by random sampling. Both entry points first
 * build a Table, which decides between the fast path on summed card keys and the general path that
 * scores explicit card lists. Enumeration collects results in one Tally and turns to sampling when
 * there would be too many hands or boards. Sampling splits the iterations over OpenMP threads,
 * each with its own generator and its own row of an accumulator, and adds the rows at the end.
 */
#include "oddsmill/equity.h"

#include <omp.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <limits>
#include <stdexcept>
#include <vector>

#include "oddsmill/fast_evaluator.h"
#include "oddsmill/hand_evaluator.h"

namespace oddsmill {
namespace {

constexpr int BOARD_SIZE = 5;
// Distinct deck cards leave room for at most 18 hands.
constexpr int MAX_FAST_HANDS = DECK_SIZE / 2;

// What one call works with: the dead cards (hole cards in hand order, then the
// board) and which way the call can go.
struct Table {
  // Borrowed from the caller, as is board: both arrays must outlive the Table.
  const CCombo* hands = nullptr;
  int n_hands = 0;
  const CCard* board = nullptr;
  int n_board = 0;
  int to_come = 0;                   // board cards still to deal
  bool no_seven_cards = false;       // a board outside 0..5 cards: every hand scores 0
  bool distinct_deck_cards = false;  // every card a distinct card of the deck: lookup tables
  std::uint64_t dead_bits = 0;
  std::vector<CCard> dead;
};

// Callers must test no_seven_cards before anything else: on that early return dead is still empty
// and to_come lies outside 0..5.
Table make_table(const CCombo* hands, int n_hands, const CCard* board, int n_board) {
  Table t;
  t.hands = hands;
  t.n_hands = n_hands;
  t.board = board;
  t.n_board = n_board;
  t.to_come = BOARD_SIZE - n_board;
  t.no_seven_cards = n_board < 0 || n_board > BOARD_SIZE;
  if (t.no_seven_cards) return t;
  t.dead.reserve(2 * static_cast<std::size_t>(n_hands) + static_cast<std::size_t>(n_board));
  for (int i = 0; i < n_hands; ++i) {
    t.dead.push_back(hands[i].card1);
    t.dead.push_back(hands[i].card2);
  }
  for (int b = 0; b < n_board; ++b) t.dead.push_back(board[b]);
  t.distinct_deck_cards = true;
  for (const CCard& c : t.dead) {
    if (!is_deck_card(c)) {
      t.distinct_deck_cards = false;
      break;
    }
    // One bit per card code. The deck test above comes first because only a deck card has a code
    // that fits this mask.
    t.dead_bits |= std::uint64_t{1} << card_code(c);
  }
  if (t.distinct_deck_cards) {
    // A repeated card sets the same bit twice. Two hands sharing one card give 4 dead cards but 3
    // bits, so the call takes the general path.
    t.distinct_deck_cards =
        static_cast<std::size_t>(__builtin_popcountll(t.dead_bits)) == t.dead.size();
  }
  return t;
}

// Every hand holds the best score (all scored 0): an equal split.
void write_split(int n_hands, double* out) {
  std::fill(out, out + n_hands, 1.0 / n_hands);
}

// Needs a deck card, since the key is looked up by card code; it is used only on the paths where
// distinct_deck_cards holds.
HandKey key_of(const FastEvaluator& ev, const CCard& c) {
  return ev.card(card_code(c));
}

// Win counters and tie shares of the exact method, one per hand.
struct Tally {
  // Sole wins are whole numbers and stay exact; only split shares such as 1/3 are summed in
  // floating point.
  std::vector<std::uint64_t> wins;
  std::vector<double> ties;
  std::uint64_t boards = 0;

  explicit Tally(int n_hands) : wins(n_hands, 0), ties(n_hands, 0.0) {}

  template <class Scores>
  void add(const Scores& scores, int n_hands) {
    // The lowest possible start lets any score, also 0, become the best.
    std::int32_t best = std::numeric_limits<std::int32_t>::min();
    for (int i = 0; i < n_hands; ++i) best = std::max(best, scores[i]);
    int holders = 0;
    int first = -1;
    for (int i = 0; i < n_hands; ++i) {
      if (scores[i] == best) {
        if (first < 0) first = i;
        ++holders;
      }
    }
    if (holders == 1) {
      ++wins[first];
    } else {
      // Scores 10, 20, 20 give best 20 and two holders: the second and third hand get 0.5 each,
      // the first nothing.
      const double share = 1.0 / holders;
      for (int i = 0; i < n_hands; ++i) {
        if (scores[i] == best) ties[i] += share;
      }
    }
    ++boards;
  }

  // Needs at least one add() before it, otherwise this divides zero by zero.
  void write(int n_hands, double* out) const {
    for (int i = 0; i < n_hands; ++i) {
      out[i] = (static_cast<double>(wins[i]) + ties[i]) / static_cast<double>(boards);
    }
  }
};

// Adds each hand's share of one showdown (1/k for the k best, 0 else) to acc.
template <class Scores>
void add_shares(const Scores& scores, int n_hands, double* acc) {
  std::int32_t best = std::numeric_limits<std::int32_t>::min();
  for (int i = 0; i < n_hands; ++i) best = std::max(best, scores[i]);
  int holders = 0;
  for (int i = 0; i < n_hands; ++i) holders += scores[i] == best;
  // The same split rule as Tally::add, but into one thread's row and without counting showdowns:
  // the sampling caller divides by the iteration count.
  const double share = holders == 1 ? 1.0 : 1.0 / holders;
  for (int i = 0; i < n_hands; ++i) {
    if (scores[i] == best) acc[i] += share;
  }
}

// ---- exact method --------------------------------------------------------

// Every `Left`-card subset of remaining[start..) in lexicographic order, added to partial.
template <int Left, class Visit>
void visit_boards(const HandKey* remaining, int n_remaining, int start, HandKey partial,
                  Visit& visit) {
  if constexpr (Left == 0) {
    visit(partial);
  } else {
    // The bound leaves enough cards for the deeper levels: with 29 cards and Left = 2, i stops at
    // 27 so that card 28 can still follow. partial already holds the keys chosen so far, so each
    // level costs one addition per card.
    for (int i = start; i <= n_remaining - Left; ++i) {
      visit_boards<Left - 1>(remaining, n_remaining, i + 1, partial + remaining[i], visit);
    }
  }
}

// The number of hands is a template argument, so the loops over hands have a fixed length and the
// scores need no heap. Hole keys are summed once per hand; a board then costs one addition and one
// score per hand.
template <int N>
void enumerate_fast_hands(const Table& t, const std::vector<HandKey>& remaining, HandKey board,
                          Tally& tally) {
  const FastEvaluator& ev = FastEvaluator::instance();
  std::array<HandKey, N> hole;
  for (int i = 0; i < N; ++i) {
    hole[i] = key_of(ev, t.hands[i].card1) + key_of(ev, t.hands[i].card2);
  }
  auto showdown = [&](HandKey b) {
    std::array<std::int32_t, N> scores;
    for (int i = 0; i < N; ++i) scores[i] = ev.score(b + hole[i]);
    tally.add(scores, N);
  };
  const int n = static_cast<int>(remaining.size());
  // Turns the run-time count into the template depth of visit_boards. to_come is within 0..5 here,
  // so default is the empty board.
  switch (t.to_come) {
    case 0:
      showdown(board);
      break;
    case 1:
      visit_boards<1>(remaining.data(), n, 0, board, showdown);
      break;
    case 2:
      visit_boards<2>(remaining.data(), n, 0, board, showdown);
      break;
    case 3:
      visit_boards<3>(remaining.data(), n, 0, board, showdown);
      break;
    case 4:
      visit_boards<4>(remaining.data(), n, 0, board, showdown);
      break;
    default:
      visit_boards<5>(remaining.data(), n, 0, board, showdown);
      break;
  }
}

void enumerate_fast(const Table& t, const std::vector<CCard>& remaining_cards, Tally& tally) {
  const FastEvaluator& ev = FastEvaluator::instance();
  std::vector<HandKey> remaining;
  remaining.reserve(remaining_cards.size());
  for (const CCard& c : remaining_cards) remaining.push_back(key_of(ev, c));
  // The default key is the starting value of the sum, so without board cards it is passed on as it
  // is.
  HandKey board;
  for (int b = 0; b < t.n_board; ++b) board = board + key_of(ev, t.board[b]);
  switch (t.n_hands) {
    case 1:
      enumerate_fast_hands<1>(t, remaining, board, tally);
      break;
    case 2:
      enumerate_fast_hands<2>(t, remaining, board, tally);
      break;
    case 3:
      enumerate_fast_hands<3>(t, remaining, board, tally);
      break;
    default:
      enumerate_fast_hands<4>(t, remaining, board, tally);
      break;
  }
}

// Any cards at all, each hand scored from its card list.
void enumerate_general(const Table& t, const std::vector<CCard>& remaining, Tally& tally) {
  const int z = t.to_come;
  const int rem = static_cast<int>(remaining.size());
  std::vector<std::vector<CCard>> seven(static_cast<std::size_t>(t.n_hands));
  for (int i = 0; i < t.n_hands; ++i) {
    // Layout of each list: two hole cards, the known board, then z slots that every new board
    // overwrites from first_dealt on.
    auto& cards = seven[i];
    cards = {t.hands[i].card1, t.hands[i].card2};
    cards.insert(cards.end(), t.board, t.board + t.n_board);
    cards.resize(cards.size() + static_cast<std::size_t>(z));
  }
  std::vector<std::int32_t> scores;
  std::vector<int> idx(static_cast<std::size_t>(z));
  for (int j = 0; j < z; ++j) idx[j] = j;
  const std::size_t first_dealt = 2 + static_cast<std::size_t>(t.n_board);
  while (true) {
    for (auto& cards : seven) {
      for (int j = 0; j < z; ++j) cards[first_dealt + j] = remaining[idx[j]];
    }
    evaluate_hands_batch(seven, scores);
    tally.add(scores, t.n_hands);
    // Steps to the next combination: find the last index that can still grow, raise it and restart
    // those after it. With rem = 5 and z = 2, {0, 4} is followed by {1, 2}, and after {3, 4} no
    // index can grow, which ends the loop. The caller makes sure that z does not exceed rem, or
    // the first board would read past the remaining cards.
    int j = z - 1;
    while (j >= 0 && idx[j] >= rem - z + j) --j;
    if (j < 0) break;
    ++idx[j];
    for (int m = j + 1; m < z; ++m) idx[m] = idx[m - 1] + 1;
  }
}

// ---- Monte Carlo ---------------------------------------------------------

// Iterations of thread t out of a team: shares differ by at most one.
long long iterations_of(int iterations, int team, int t) {
  // For 10 iterations and a team of 4 the shares are 3, 3, 2 and 2.
  return iterations / team + (t < iterations % team ? 1 : 0);
}

// The draws of one thread: 32-bit halves of the generator's 64-bit values.
class CardDraws {
 public:
  explicit CardDraws(RandomGenerator& rng) : m_rng(rng) {}

  // Uniform over [0, range), range >= 1: multiply-shift, rejecting the few
  // low products that would favour some values.
  std::uint32_t below(std::uint32_t range) {
    // The high half of the product is the result: a draw of 2^31 with range 36 gives 18 * 2^32,
    // hence 18.
    std::uint64_t m = std::uint64_t{next32()} * range;
    if (static_cast<std::uint32_t>(m) < range) {
      // This is 2^32 mod range, 4 for a range of 36. It is always below range, so the outer test
      // skips the costly division for most draws.
      const std::uint32_t threshold = (0u - range) % range;
      while (static_cast<std::uint32_t>(m) < threshold) m = std::uint64_t{next32()} * range;
    }
    return static_cast<std::uint32_t>(m >> 32);
  }

 private:
  std::uint32_t next32() {
    if (m_left == 0) {
      // Each generator value serves two draws, low half first. A half left over when the object
      // ends is dropped.
      m_pool = m_rng.next();
      m_left = 2;
    }
    --m_left;
    const auto v = static_cast<std::uint32_t>(m_pool);
    m_pool >>= 32;
    return v;
  }

  // The caller's generator, advanced in place, so the state it stores after the run includes these
  // draws.
  RandomGenerator& m_rng;
  std::uint64_t m_pool = 0;
  int m_left = 0;
};

// Set up once before the parallel region and then only read by the threads. Just the first
// deck_size entries of deck are valid, and the hand array suffices because distinct cards allow no
// more hands.
struct FastRun {
  std::array<std::uint8_t, DECK_SIZE> deck{};  // dealing order (suit-major), dead cards out
  int deck_size = 0;
  std::array<HandKey, MAX_FAST_HANDS> hole{};
  HandKey board;
  int to_come = 0;
  int n_hands = 0;
};

// One thread's iterations; N > 0 fixes the number of hands at compile time.
template <int N>
void montecarlo_fast_thread(const FastRun& run, long long iterations, RandomGenerator& rng,
                            double* acc) {
  const FastEvaluator& ev = FastEvaluator::instance();
  const int n = N > 0 ? N : run.n_hands;
  const int z = run.to_come;
  const int deck_size = run.deck_size;
  // A private copy, because the dealing below swaps cards in place.
  std::array<std::uint8_t, DECK_SIZE> cards = run.deck;
  std::array<HandKey, MAX_FAST_HANDS> hole = run.hole;
  // Sole wins are counted (most showdowns have one winner), split pots shared.
  std::array<std::uint64_t, MAX_FAST_HANDS> wins{};
  std::array<double, MAX_FAST_HANDS> ties{};
  std::array<std::int32_t, MAX_FAST_HANDS> scores{};
  CardDraws draws(rng);
  for (long long it = 0; it < iterations; ++it) {
    // The first z cards of a partial Fisher-Yates shuffle: a uniform draw of z
    // distinct cards, whatever order the previous draw left the deck in.
    HandKey b = run.board;
    for (int i = 0; i < z; ++i) {
      // j falls in [i, deck_size): with 29 cards and i = 1, below(28) gives 0..27 and j is 1..28.
      // The range never reaches zero, as the caller has checked that the deck can complete the
      // board.
      const int j = i + static_cast<int>(draws.below(static_cast<std::uint32_t>(deck_size - i)));
      std::swap(cards[i], cards[j]);
      b = b + ev.card(cards[i]);
    }
    std::int32_t best = std::numeric_limits<std::int32_t>::min();
    for (int i = 0; i < n; ++i) {
      scores[i] = ev.score(b + hole[i]);
      best = std::max(best, scores[i]);
    }
    int holders = 0;
    for (int i = 0; i < n; ++i) holders += scores[i] == best;
    if (holders == 1) {
      // Adds 1 for the winner and 0 for the others without a branch per hand.
      for (int i = 0; i < n; ++i) wins[i] += scores[i] == best;
    } else {
      const double share = 1.0 / holders;
      for (int i = 0; i < n; ++i) {
        if (scores[i] == best) ties[i] += share;
      }
    }
  }
  // Totals stay in locals until here, so threads do not keep writing to neighbouring rows of the
  // shared accumulator.
  for (int i = 0; i < n; ++i) acc[i] = static_cast<double>(wins[i]) + ties[i];
}

void montecarlo_fast(const Table& t, int iterations, double* acc, int max_threads,
                     const SeedTicket& ticket) {
  const FastEvaluator& ev = FastEvaluator::instance();
  FastRun run;
  for (int code = 0; code < DECK_SIZE; ++code) {
    if (!((t.dead_bits >> code) & 1u)) run.deck[run.deck_size++] = static_cast<std::uint8_t>(code);
  }
  for (int i = 0; i < t.n_hands; ++i) {
    run.hole[i] = key_of(ev, t.hands[i].card1) + key_of(ev, t.hands[i].card2);
  }
  for (int b = 0; b < t.n_board; ++b) run.board = run.board + key_of(ev, t.board[b]);
  run.to_come = t.to_come;
  run.n_hands = t.n_hands;

#pragma omp parallel num_threads(max_threads)
  {
    const int thread = omp_get_thread_num();
    // Divides by the real team size, which OpenMP may make smaller than max_threads. All
    // iterations are still run, and the rows of absent threads stay 0.
    const long long mine = iterations_of(iterations, omp_get_num_threads(), thread);
    if (mine > 0) {
      RandomGenerator rng = load_thread_generator(ticket, static_cast<std::uint32_t>(thread));
      double* mine_acc = acc + static_cast<std::size_t>(thread) * run.n_hands;
      // Up to six hands get a loop compiled for their number; 0 makes the thread function read
      // n_hands at run time.
      switch (run.n_hands) {
        case 1:
          montecarlo_fast_thread<1>(run, mine, rng, mine_acc);
          break;
        case 2:
          montecarlo_fast_thread<2>(run, mine, rng, mine_acc);
          break;
        case 3:
          montecarlo_fast_thread<3>(run, mine, rng, mine_acc);
          break;
        case 4:
          montecarlo_fast_thread<4>(run, mine, rng, mine_acc);
          break;
        case 5:
          montecarlo_fast_thread<5>(run, mine, rng, mine_acc);
          break;
        case 6:
          montecarlo_fast_thread<6>(run, mine, rng, mine_acc);
          break;
        default:
          montecarlo_fast_thread<0>(run, mine, rng, mine_acc);
          break;
      }
      store_thread_generator(rng);
    }
  }
}

void montecarlo_general(const Table& t, int iterations, double* acc, int max_threads,
                        const SeedTicket& ticket) {
  const int n = t.n_hands;
  const int z = t.to_come;
  std::atomic<bool> failed{false};

#pragma omp parallel num_threads(max_threads)
  {
    const int thread = omp_get_thread_num();
    const long long mine = iterations_of(iterations, omp_get_num_threads(), thread);
    try {
      if (mine > 0) {
        RandomGenerator rng = load_thread_generator(ticket, static_cast<std::uint32_t>(thread));
        Deck deck;
        std::vector<std::vector<CCard>> seven(static_cast<std::size_t>(n));
        std::vector<std::int32_t> scores;
        double* shares = acc + static_cast<std::size_t>(thread) * n;
        for (long long it = 0; it < mine; ++it) {
          // Rebuilt for every iteration, since the shuffle reorders the deck. After the dead cards
          // are erased, a full Fisher-Yates shuffle makes the first z cards a random deal.
          build_full_deck(deck);
          for (const CCard& c : t.dead) deck.erase(c);
          for (int k = deck.size - 1; k >= 1; --k) {
            const auto j = rng.below(static_cast<std::uint32_t>(k + 1));
            std::swap(deck.cards[k], deck.cards[j]);
          }
          for (int i = 0; i < n; ++i) {
            auto& cards = seven[i];
            cards.assign({t.hands[i].card1, t.hands[i].card2});
            cards.insert(cards.end(), t.board, t.board + t.n_board);
            cards.insert(cards.end(), deck.cards.begin(), deck.cards.begin() + z);
          }
          evaluate_hands_batch(seven, scores);
          add_shares(scores, n, shares);
        }
        store_thread_generator(rng);
      }
    } catch (...) {
      failed = true;  // nothing may leave the parallel region
    }
  }
  // Thrown after the threads have joined and before the caller writes its output, so out is left
  // unchanged.
  if (failed) throw std::runtime_error("Monte Carlo failed in a worker thread");
}

}  // namespace

void equity_by_montecarlo(const CCombo* hands, int n_hands, const CCard* board, int n_board,
                          int iterations, double* out, SeedingState& seeding) {
  if (n_hands <= 0) return;
  // No samples means no estimate, so the result is NaN. This is tested before the board, so an
  // invalid board gives NaN here too.
  if (iterations <= 0) {
    std::fill(out, out + n_hands, std::numeric_limits<double>::quiet_NaN());
    return;
  }
  const Table t = make_table(hands, n_hands, board, n_board);
  if (t.no_seven_cards) return write_split(n_hands, out);

  int deck_left = 0;
  if (t.distinct_deck_cards) {
    deck_left = DECK_SIZE - static_cast<int>(t.dead.size());
  } else {
    // The same erasures as in each general iteration, so this count is the number of cards an
    // iteration can deal from. Subtracting dead.size() would be wrong here: a repeated card or one
    // outside the deck does not take a further card away.
    Deck deck;
    build_full_deck(deck);
    for (const CCard& c : t.dead) deck.erase(c);
    deck_left = deck.size;
  }
  // Too few cards to complete the board: no hand reaches seven cards.
  if (deck_left < t.to_come) return write_split(n_hands, out);

  const int max_threads = std::max(1, omp_get_max_threads());
  // One row of n_hands per possible thread, starting at thread * n_hands; each thread writes only
  // its own row.
  std::vector<double> acc(static_cast<std::size_t>(max_threads) * n_hands, 0.0);
  // Taken after the early returns, so calls settled without sampling leave the seeding state
  // untouched.
  const SeedTicket ticket = seeding.begin_run();
  if (t.distinct_deck_cards) {
    montecarlo_fast(t, iterations, acc.data(), max_threads, ticket);
  } else {
    montecarlo_general(t, iterations, acc.data(), max_threads, ticket);
  }

  std::vector<double> result(static_cast<std::size_t>(n_hands), 0.0);
  for (int thread = 0; thread < max_threads; ++thread) {
    for (int i = 0; i < n_hands; ++i) {
      result[i] += acc[static_cast<std::size_t>(thread) * n_hands + i];
    }
  }
  // Each showdown hands out shares that add up to 1, so the equities add up to 1 apart from
  // rounding.
  for (int i = 0; i < n_hands; ++i) out[i] = result[i] / iterations;
}

// Exact unless cards are still to come and a limit is exceeded; then the result is a Monte Carlo
// estimate. Only that case uses seeding.
void equity_by_enumeration(const CCombo* hands, int n_hands, const CCard* board, int n_board,
                           double* out, SeedingState& seeding) {
  if (n_hands <= 0) return;
  const Table t = make_table(hands, n_hands, board, n_board);
  if (t.no_seven_cards) return write_split(n_hands, out);

  // Rank by rank, suits within a rank, without the dead cards.
  std::vector<CCard> remaining;
  for (std::int32_t rank = 6; rank <= 14; ++rank) {
    for (std::int32_t suit = 0; suit < 4; ++suit) {
      const CCard c{rank, suit};
      if (std::find(t.dead.begin(), t.dead.end(), c) == t.dead.end()) remaining.push_back(c);
    }
  }
  const int rem = static_cast<int>(remaining.size());
  const int z = t.to_come;

  if (z > 0) {
    bool fallback = n_hands > MAX_ENUMERATED_HANDS;
    // With z equal to rem there is a single board, so no count is needed.
    if (z < rem) {
      std::uint64_t boards = 1;  // C(rem, z); every step of the product is exact
      for (int i = 0; i < z; ++i) {
        // Multiplying before dividing keeps each step a whole binomial. Two hands before the flop
        // leave 32 cards: 32, 496, 4960, 35960 and finally 201376 boards.
        boards = boards * static_cast<std::uint64_t>(rem - i) / static_cast<std::uint64_t>(i + 1);
      }
      fallback = fallback || boards > MAX_ENUMERATED_BOARDS;
    }
    if (fallback) {
      return equity_by_montecarlo(hands, n_hands, board, n_board, FALLBACK_ITERATIONS, out,
                                  seeding);
    }
    // Not reached with at most four hands; no completion, no seven-card hand.
    if (z > rem) return write_split(n_hands, out);
  }

  Tally tally(n_hands);
  if (t.distinct_deck_cards) {
    enumerate_fast(t, remaining, tally);
  } else if (z == 0) {
    // The board is complete but some card is repeated or not in the deck: one showdown scored from
    // card lists decides the result.
    std::vector<std::vector<CCard>> seven;
    for (int i = 0; i < n_hands; ++i) {
      auto& cards = seven.emplace_back(std::vector<CCard>{hands[i].card1, hands[i].card2});
      cards.insert(cards.end(), board, board + n_board);
    }
    std::vector<std::int32_t> scores;
    evaluate_hands_batch(seven, scores);
    tally.add(scores, n_hands);
  } else {
    enumerate_general(t, remaining, tally);
  }
  tally.write(n_hands, out);
}

}  // namespace oddsmill

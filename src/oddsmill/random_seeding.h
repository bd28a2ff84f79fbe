#pragma once

// Random draws of the Monte Carlo: one generator per thread, all seeded from
// one process seed that the caller sets, or else the calendar clock once.

#include <array>
#include <cstdint>
#include <mutex>

namespace oddsmill {

// xoshiro256**: small, fast, and good enough for shuffling cards.
class RandomGenerator {
 public:
  // A stream of its own for each (seed, stream) pair.
  void seed(std::uint32_t process_seed, std::uint32_t stream);

  std::uint64_t next() {
    const std::uint64_t result = rotl(m_s[1] * 5, 7) * 9;
    const std::uint64_t t = m_s[1] << 17;
    m_s[2] ^= m_s[0];
    m_s[3] ^= m_s[1];
    m_s[1] ^= m_s[2];
    m_s[0] ^= m_s[3];
    m_s[2] ^= t;
    m_s[3] = rotl(m_s[3], 45);
    return result;
  }

  // Uniform over [0, range), range >= 1, without modulo bias (multiply-shift,
  // rejecting the few low products that would over-represent some values).
  std::uint32_t below(std::uint32_t range) {
    std::uint64_t m = (next() >> 32) * range;
    auto low = static_cast<std::uint32_t>(m);
    if (low < range) {
      const std::uint32_t threshold = (0u - range) % range;
      while (low < threshold) {
        m = (next() >> 32) * range;
        low = static_cast<std::uint32_t>(m);
      }
    }
    return static_cast<std::uint32_t>(m >> 32);
  }

 private:
  static std::uint64_t rotl(std::uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }

  std::array<std::uint64_t, 4> m_s{1, 2, 3, 4};
};

// The process seed as one Monte Carlo run sees it. generation identifies the
// seeding: it changes whenever the seed is set, so threads know to reseed.
struct SeedTicket {
  std::uint32_t seed = 0;
  std::uint64_t generation = 0;
};

class SeedingState {
 public:
  using Clock = std::uint32_t (*)();

  // Calendar time in whole seconds, low 32 bits.
  static std::uint32_t calendar_seconds();

  explicit SeedingState(Clock clock = calendar_seconds) : m_clock(clock) {}

  // The one state of the process, clear when the library is loaded.
  static SeedingState& process();

  // The seed of every later run.
  void set_seed(std::uint32_t seed);

  // Called once per run before any thread draws: with no seed set by the caller
  // nor by an earlier run, seeds from the clock (so the clock is read at most
  // once, and never after set_seed).
  SeedTicket begin_run();

  bool caller_seeded() const;
  bool clock_seeded() const;

 private:
  mutable std::mutex m_mutex;
  Clock m_clock;
  SeedTicket m_ticket;
  bool m_caller_seeded = false;
  bool m_clock_seeded = false;
};

// The calling thread's generator for a run: reseeded from the ticket on its
// first draw after the process seed was set or changed, else continuing its
// stream. stream tells the threads of one run apart.
RandomGenerator load_thread_generator(const SeedTicket& ticket, std::uint32_t stream);

// Keeps the thread's generator where the run left it.
void store_thread_generator(const RandomGenerator& generator);

}  // namespace oddsmill

/*
 * Issues seed tickets and keeps one random stream per thread. A run takes its ticket from
 * begin_run; load_thread_generator reseeds the thread's stream if the ticket's generation is new
 * to it and returns a copy. The advanced copy must go back through store_thread_generator, or the
 * next load repeats the same numbers.
 */
#include "oddsmill/random_seeding.h"

#include <atomic>
#include <ctime>

namespace oddsmill {
namespace {

// Generations are unique across every SeedingState, so a thread never mistakes
// one seeding for another.
std::atomic<std::uint64_t> g_last_generation{0};

std::uint64_t splitmix64(std::uint64_t& x) {
  std::uint64_t z = (x += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

struct ThreadStream {
  RandomGenerator generator;
  std::uint64_t generation = 0;  // 0: never seeded
};

thread_local ThreadStream t_stream;

}  // namespace

void RandomGenerator::seed(std::uint32_t process_seed, std::uint32_t stream) {
  // Seed and stream fill separate halves, so each pair starts from a different value.
  std::uint64_t x = (std::uint64_t{process_seed} << 32) | stream;
  for (auto& word : m_s) word = splitmix64(x);
}

std::uint32_t SeedingState::calendar_seconds() {
  return static_cast<std::uint32_t>(static_cast<std::uint64_t>(std::time(nullptr)));
}

SeedingState& SeedingState::process() {
  static SeedingState state;
  return state;
}

void SeedingState::set_seed(std::uint32_t seed) {
  std::lock_guard lock(m_mutex);
  // A fresh generation even for an unchanged seed, so repeating set_seed restarts the sequence.
  m_ticket = SeedTicket{seed, ++g_last_generation};
  m_caller_seeded = true;
}

SeedTicket SeedingState::begin_run() {
  std::lock_guard lock(m_mutex);
  // The clock is read at most once, and not after set_seed.
  if (!m_caller_seeded && !m_clock_seeded) {
    m_ticket = SeedTicket{m_clock(), ++g_last_generation};
    m_clock_seeded = true;
  }
  return m_ticket;
}

bool SeedingState::caller_seeded() const {
  std::lock_guard lock(m_mutex);
  return m_caller_seeded;
}

bool SeedingState::clock_seeded() const {
  std::lock_guard lock(m_mutex);
  return m_clock_seeded;
}

RandomGenerator load_thread_generator(const SeedTicket& ticket, std::uint32_t stream) {
  ThreadStream& s = t_stream;
  // Under an unchanged generation the stream argument has no effect.
  if (s.generation != ticket.generation) {
    s.generator.seed(ticket.seed, stream);
    s.generation = ticket.generation;
  }
  return s.generator;
}

void store_thread_generator(const RandomGenerator& generator) {
  t_stream.generator = generator;
}

}  // namespace oddsmill

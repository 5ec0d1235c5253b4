// The sweep's pool: a failure on any thread, of any type, comes back to the
// calling thread once every thread is joined, and stops the others.
#include "sweep/sweep-pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <new>
#include <stdexcept>
#include <thread>

namespace {

// Threads 1..3 wait for the pool to stop; the one named fails with `fault`.
template <typename Fault>
void fail_on(unsigned failing, Fault fault, std::atomic<unsigned>& stopped_seen) {
  sweep_pool pool;
  const std::function<void(unsigned)> task = [&](unsigned index) {
    if (index == 0) pool.start(1, 3, task);
    if (index == failing) fault();
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!pool.stopped() && std::chrono::steady_clock::now() < give_up) std::this_thread::yield();
    if (pool.stopped()) ++stopped_seen;
  };
  pool.run_here(task);
}

}  // namespace

TEST(SweepPool, FailureOnAnyThreadIsThrownOnTheCallingThread) {
  for (unsigned failing : {0u, 2u}) {
    SCOPED_TRACE(failing);
    std::atomic<unsigned> seen{0};
    EXPECT_THROW(fail_on(failing, [] { throw std::bad_alloc(); }, seen), std::bad_alloc);
    // Every thread but the failing one saw the stop before it was joined.
    EXPECT_EQ(seen.load(), 3u);
    seen = 0;
    EXPECT_THROW(fail_on(failing, [] { throw std::logic_error("walk"); }, seen), std::logic_error);
    EXPECT_EQ(seen.load(), 3u);
    // Not a standard exception: still no abort, and still the same value.
    seen = 0;
    try {
      fail_on(failing, [] { throw 7; }, seen);
      ADD_FAILURE() << "no exception";
    } catch (int v) {
      EXPECT_EQ(v, 7);
    }
    EXPECT_EQ(seen.load(), 3u);
  }
}

// The sweep's parallel part: a plain pool for one parallel loop. The calling
// thread works too; extra threads start only when asked, each is joined
// before the pool is gone, and the first exception on any thread (of any
// type, std::bad_alloc included) stops the others and is thrown again on the
// calling thread once all are joined: no exception ever leaves a thread.
#pragma once
#include <atomic>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

class sweep_pool {
 public:
  sweep_pool() = default;
  sweep_pool(const sweep_pool&) = delete;
  sweep_pool& operator=(const sweep_pool&) = delete;
  ~sweep_pool();

  // Starts threads running task(first), task(first + 1), ... task(first + n - 1).
  // A thread the system cannot give is left out: the work is shared by
  // whoever runs.
  void start(unsigned first, unsigned n, const std::function<void(unsigned)>& task);

  // Set once any thread failed, or by stop(): tasks look at it and return.
  bool stopped() const { return stop_.load(std::memory_order_relaxed); }
  void stop() { stop_.store(true, std::memory_order_relaxed); }

  // Runs task(0) on the calling thread, then waits for every thread; throws
  // the first exception any of them (this one included) ended with.
  void run_here(const std::function<void(unsigned)>& task);

 private:
  void fail(std::exception_ptr e) noexcept;
  void join();

  std::vector<std::thread> threads_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> failed_{false};  // some thread failed, even if its error could not be kept
  std::mutex lock_;
  std::exception_ptr error_;  // under lock_
};

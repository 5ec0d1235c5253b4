// The sweep's parallel part: a plain pool for one parallel loop.
#include "sweep/sweep-pool.h"

#include <new>
#include <stdexcept>
#include <system_error>

sweep_pool::~sweep_pool() {
  stop();
  join();
}

void sweep_pool::start(unsigned first, unsigned n, const std::function<void(unsigned)>& task) {
  for (unsigned i = 0; i < n; ++i) {
    try {
      threads_.emplace_back([this, &task, index = first + i] {
        try {
          task(index);
        } catch (...) {
          fail(std::current_exception());
        }
      });
    } catch (const std::system_error&) {
      return;  // no more threads to be had: those running share the work
    } catch (const std::bad_alloc&) {
      return;
    }
  }
}

void sweep_pool::run_here(const std::function<void(unsigned)>& task) {
  try {
    task(0);
  } catch (...) {
    fail(std::current_exception());
  }
  join();
  // Every thread is joined: nothing else reads or writes the error now.
  if (error_) std::rethrow_exception(error_);
  if (failed_.load()) throw std::runtime_error("a thread of the sweep failed");
}

// Runs inside a thread's last handler: whatever happens here must not
// throw, or the process would end there and then.
void sweep_pool::fail(std::exception_ptr e) noexcept {
  stop();
  failed_.store(true);
  try {
    std::lock_guard<std::mutex> hold(lock_);
    if (!error_) error_ = e;
  } catch (...) {
    // The lock could not be taken: failed_ still says that a thread failed.
  }
}

void sweep_pool::join() {
  for (std::thread& t : threads_) {
    if (t.joinable()) t.join();
  }
  threads_.clear();
}

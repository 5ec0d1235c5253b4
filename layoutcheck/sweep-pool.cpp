// The sweep's parallel part: a plain pool for one parallel loop.
#include "layoutcheck/sweep-pool.h"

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
  std::lock_guard<std::mutex> hold(lock_);
  if (error_) std::rethrow_exception(error_);
}

void sweep_pool::fail(std::exception_ptr e) {
  stop();
  std::lock_guard<std::mutex> hold(lock_);
  if (!error_) error_ = e;
}

void sweep_pool::join() {
  for (std::thread& t : threads_) {
    if (t.joinable()) t.join();
  }
  threads_.clear();
}

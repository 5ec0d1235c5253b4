// The language server's sweeps on a worker thread.
#include "lsp/lsp-sweep.h"

#include "failure/failure.h"

std::shared_ptr<const sweep_result> lsp_sweep_run(const std::string& image,
                                                  const std::atomic<bool>& stale,
                                                  const layout_model* layout) {
  sweep_options options;
  options.layout = layout;
  // A sweep whose document has changed since (or closed, or the server is
  // ending) is of no use: it stops at once (sweep_stopped).
  options.cancel = &stale;
  return std::make_shared<const sweep_result>(
      sweep_run(reinterpret_cast<const uint8_t*>(image.data()), image.size(), options));
}

lsp_sweeper::lsp_sweeper(done_fn done, std::chrono::milliseconds settle, run_fn run)
    : done_(std::move(done)), settle_(settle), run_(std::move(run)), thread_([this] { work(); }) {}

lsp_sweeper::~lsp_sweeper() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
    running_stale_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

void lsp_sweeper::schedule(const std::string& uri, int64_t version, std::string text, bool now,
                           std::shared_ptr<const layout_model> layout) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    job& j = waiting_[uri];
    j.version = version;
    j.text = std::move(text);
    j.layout = std::move(layout);
    j.due = std::chrono::steady_clock::now() + (now ? std::chrono::milliseconds(0) : settle_);
    j.generation = ++generation_[uri];
    if (running_uri_ != nullptr && *running_uri_ == uri) running_stale_ = true;
  }
  wake_.notify_all();
}

void lsp_sweeper::forget(const std::string& uri) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    waiting_.erase(uri);
    ++generation_[uri];
    if (running_uri_ != nullptr && *running_uri_ == uri) running_stale_ = true;
  }
  wake_.notify_all();
}

void lsp_sweeper::work() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (!stopping_) {
    try {
      // The waiting job that is due first.
      auto next = waiting_.end();
      for (auto it = waiting_.begin(); it != waiting_.end(); ++it) {
        if (next == waiting_.end() || it->second.due < next->second.due) next = it;
      }
      if (next == waiting_.end()) {
        wake_.wait(lock);
        continue;
      }
      // Waited on as a copy: schedule() and forget() replace or erase the
      // job itself while this thread sleeps.
      const std::chrono::steady_clock::time_point due = next->second.due;
      if (due > std::chrono::steady_clock::now()) {
        wake_.wait_until(lock, due);
        continue;
      }
      // Out of the map without copying anything, so taking a job cannot fail.
      auto taken = waiting_.extract(next);
      sweep(lock, taken.key(), taken.mapped());
    } catch (...) {
      // Only the lock itself can fail here (sweep reports its own failures);
      // the thread goes on serving.
      if (!lock.owns_lock()) lock.lock();
    }
  }
}

void lsp_sweeper::sweep(std::unique_lock<std::mutex>& lock, const std::string& uri, job& j) {
  running_uri_ = &uri;
  running_stale_ = false;
  lock.unlock();

  std::shared_ptr<const sweep_result> result;
  std::string message;
  const std::string* error = &message;
  try {
    result = run_(j.text, running_stale_, j.layout.get());
  } catch (...) {
    error = &failure_text(message);
  }

  lock.lock();
  running_uri_ = nullptr;
  const auto generation = generation_.find(uri);
  // Edited (or closed) since: the result is stale.
  if (stopping_ || generation == generation_.end() || generation->second != j.generation) return;
  lock.unlock();
  try {
    done_(uri, j.version, std::move(result), *error);
  } catch (...) {
    // The callback reports its own failures; nothing may end this thread.
  }
  lock.lock();
}

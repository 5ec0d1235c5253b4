// The language server's sweeps: one worker thread runs every seed of a
// document once its edits have settled, newest version first; a result for a
// version that has been edited since is thrown away.
#pragma once
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "sweep/sweep.h"

// The one place the server runs a sweep. `stale` turns true once a newer
// version of the document is waiting; a sweep that sees it may stop early
// (std::runtime_error), and its result is never used. Throws for a script
// that does not pass its checks. With a layout, every seed's run drives its
// model.
std::shared_ptr<const sweep_result> lsp_sweep_run(const std::string& image,
                                                  const std::atomic<bool>& stale,
                                                  const layout_model* layout = nullptr);

class lsp_sweeper {
 public:
  // done(uri, version, result, error) runs on the worker thread for each sweep
  // that finished for a version still current: result null and error set when
  // the sweep failed.
  using done_fn =
      std::function<void(const std::string& uri, int64_t version,
                         std::shared_ptr<const sweep_result> result, const std::string& error)>;
  // How a sweep is run: lsp_sweep_run, or a stand-in for tests.
  using run_fn = std::function<std::shared_ptr<const sweep_result>(
      const std::string& image, const std::atomic<bool>& stale, const layout_model* layout)>;
  lsp_sweeper(done_fn done, std::chrono::milliseconds settle,
              run_fn run = [](const std::string& image, const std::atomic<bool>& stale,
                              const layout_model* layout) { return lsp_sweep_run(image, stale, layout); });
  ~lsp_sweeper();
  lsp_sweeper(const lsp_sweeper&) = delete;
  lsp_sweeper& operator=(const lsp_sweeper&) = delete;

  // Sweeps this version once no newer one has come for the settle time (at
  // once when `now`), with the layout's model when there is one: the job
  // holds it until its sweep is done, whatever becomes of the layout
  // meanwhile. Replaces any version of the document still waiting.
  void schedule(const std::string& uri, int64_t version, std::string text, bool now,
                std::shared_ptr<const layout_model> layout = nullptr);
  // Drops the document's waiting sweep (and the result of a running one).
  void forget(const std::string& uri);

 private:
  struct job {
    int64_t version = 0;
    std::string text;
    std::shared_ptr<const layout_model> layout;
    std::chrono::steady_clock::time_point due;
    uint64_t generation = 0;
  };
  void work();
  // Runs the job taken from waiting_ (the lock held on entry and on return)
  // and hands its result over; any failure of the sweep is handed over as
  // its error.
  void sweep(std::unique_lock<std::mutex>& lock, const std::string& uri, job& j);

  done_fn done_;
  std::chrono::milliseconds settle_;
  run_fn run_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::map<std::string, job> waiting_;
  std::map<std::string, uint64_t> generation_;  // bumped by every schedule and forget
  const std::string* running_uri_ = nullptr;    // the running job's, held by the worker
  std::atomic<bool> running_stale_{false};
  bool stopping_ = false;
  std::thread thread_;  // last: starts once the rest is ready
};

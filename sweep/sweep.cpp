// Sweep: a checked script run under every seed, each run classified, with what ran.
//
// The graph of the script is built once by running the engine
// (sweep-graph); then the seeds walk it in groups that split only where a
// draw sends them different ways (sweep-split), a step per stretch between
// draws instead of a step per run-loop iteration. The seeds whose runs the
// groups leave unfinished (loops that draw, mostly) walk it one by one
// (sweep-walk), on the calling thread and, when they are many and slow
// enough to pay for them, on more threads (sweep-pool); what the seeds ran is
// merged at the end (sweep-merge).
#include "sweep/sweep.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>

#include "sweep/sweep-graph.h"
#include "sweep/sweep-merge.h"
#include "sweep/sweep-pool.h"
#include "sweep/sweep-split.h"
#include "sweep/sweep-walk.h"
#include "platform/platform.h"

namespace {

using clock_type = std::chrono::steady_clock;

// A WebAssembly build without threads has only the calling thread.
#if defined(__EMSCRIPTEN__) && !defined(__EMSCRIPTEN_PTHREADS__)
constexpr bool threads_available = false;
#else
constexpr bool threads_available = true;
#endif

// The cores this process may run on, not the machine's: a process held to a
// few cores gains nothing from more threads than those.
unsigned default_jobs() { return platform_cpu_count(); }

// Seeds a worker takes at a time.
constexpr uint32_t CHUNK = 128;
// The memory the workers' home-to-home stretches may take, shared out among them.
constexpr size_t STRETCH_BYTES = size_t{24} << 20;
// Work left (as the first chunk's pace says) below which starting threads
// costs more than it saves.
constexpr auto THREADS_PAY_FROM = std::chrono::milliseconds(30);
constexpr uint32_t PACE_AFTER = 8;
constexpr auto PROGRESS_EVERY = std::chrono::milliseconds(100);

}  // namespace

void sweep_start_threads(unsigned) {}

const char* sweep_class_name(sweep_class c) {
  switch (c) {
    case sweep_class::home: return "home";
    case sweep_class::never_home: return "never home";
    case sweep_class::fatal: return "fatal";
    case sweep_class::budget: return "budget";
  }
  return "";
}

sweep_result sweep_run(const uint8_t* image, size_t n, const sweep_options& options) {
  sweep_result r;
  r.seed_from = std::min(options.seed_from, SWEEP_SEED_MAX);
  r.seed_to = std::min(options.seed_to, SWEEP_SEED_MAX);
  r.homes = options.homes;
  sweep_options opt = options;
  opt.max_steps = std::min<uint64_t>(opt.max_steps, UINT32_MAX - 1);
  sweep_graph g;
  sweep_graph_build(image, n, options.layout, g);
  auto grouped = std::make_unique<sweep_tally>(g);
  sweep_left rest;  // the seeds the groups left
  std::vector<sweep_resume> resumes;
  if (opt.seed_by_seed) {
    rest.groups.push_back({0, SWEEP_NONE});
    for (uint32_t s = r.seed_from; s <= r.seed_to; ++s) rest.seeds.push_back(static_cast<uint16_t>(s));
  } else {
    sweep_split(g, opt, r.seed_from, r.seed_to, *grouped, rest, resumes);
  }

  const uint32_t total = static_cast<uint32_t>(rest.seeds.size());
  const uint32_t chunks = (total + CHUNK - 1) / CHUNK;
  const unsigned asked = !threads_available ? 1u : options.jobs != 0 ? options.jobs : default_jobs();
  const unsigned jobs = std::clamp(asked, 1u, std::max(1u, std::min(SWEEP_JOBS_MAX, chunks)));
  sweep_loops loops(g.nodes.size());
  std::vector<std::unique_ptr<sweep_tally>> tallies;
  for (unsigned i = 0; i < jobs; ++i) tallies.push_back(std::make_unique<sweep_tally>(g));

  std::atomic<uint32_t> next_chunk{0};
  const uint32_t seeds = r.seed_to >= r.seed_from ? r.seed_to - r.seed_from + 1 : 0;
  std::atomic<uint32_t> done{seeds - total};
  sweep_pool pool;
  auto cancelled = [&] {
    return options.cancel != nullptr && options.cancel->load(std::memory_order_relaxed);
  };
  // Takes chunks until none is left; false once the sweep is to stop.
  auto work_chunk = [&](sweep_walker& w) {
    if (pool.stopped()) return false;
    if (cancelled()) throw sweep_stopped();
    const uint32_t c = next_chunk.fetch_add(1, std::memory_order_relaxed);
    if (c >= chunks) return false;
    const uint32_t first = c * CHUNK, last = std::min(first + CHUNK, total);
    rest.each(first, last, [&](const uint16_t* group_seeds, uint32_t count, uint32_t resume) {
      w.run_seeds(group_seeds, count, resume, resumes);
    });
    done.fetch_add(last - first, std::memory_order_relaxed);
    return true;
  };
  // Every thread that works for the sweep has the train on its layout for
  // the sweep's time, and none once it is done, however it ends.
  const std::function<void(unsigned)> worker = [&](unsigned index) {
    const swe_layout_hold hold(options.layout);
    sweep_walker w(g, loops, opt, *tallies[index], STRETCH_BYTES / jobs);
    while (work_chunk(w)) {
    }
  };
  const std::function<void(unsigned)> caller = [&](unsigned) {
    const swe_layout_hold hold(options.layout);
    sweep_walker w(g, loops, opt, *tallies[0], STRETCH_BYTES / jobs);
    auto window = clock_type::now();  // the start of the last PACE_AFTER chunks
    auto reported = window;
    bool threads = jobs == 1;
    for (uint32_t mine = 1; work_chunk(w); ++mine) {
      // The pace of the last chunks tells whether the rest pays for more
      // threads: the first ones, slower while the caches fill or a loop is
      // found for all seeds, say too little.
      if (!threads && options.eager_threads) {
        pool.start(1, jobs - 1, worker);
        threads = true;
      }
      if (!threads && mine % PACE_AFTER == 0) {
        const auto now = clock_type::now();
        const uint32_t left = chunks - std::min(chunks, next_chunk.load(std::memory_order_relaxed));
        if (mine > PACE_AFTER && (now - window) * left / PACE_AFTER > THREADS_PAY_FROM) {
          pool.start(1, jobs - 1, worker);
          threads = true;
        }
        window = now;
      }
      if (options.progress && clock_type::now() - reported >= PROGRESS_EVERY) {
        options.progress(done.load(std::memory_order_relaxed));
        reported = clock_type::now();
      }
    }
  };
  pool.run_here(caller);
  tallies.push_back(std::move(grouped));
  for (auto& t : tallies) t->cover.finish();
  sweep_merge(g, tallies, r);
  return r;
}

#include "scan/shared_chunks.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <memory>
#include <utility>

#include "common/mutex.h"
#include "common/thread_annotations.h"

namespace dirtally::scan {
namespace {

// What the caller and its helper tasks share. A helper keeps it alive, so one that starts late
// finds the chunks all taken; `work` points into the caller's frame and is read only by a task
// counted in `running`, which the caller waits for.
struct ChunkJob {
  ChunkJob(std::size_t total, const std::function<void(std::size_t)>& chunk_work)
      : chunks(total), work(&chunk_work) {}

  // Takes and runs chunks until none is left (or one failed).
  void take_chunks() noexcept {
    for (;;) {
      if (failed.load(std::memory_order_relaxed)) return;
      const std::size_t chunk = next.fetch_add(1, std::memory_order_relaxed);
      if (chunk >= chunks) return;
      try {
        (*work)(chunk);
      } catch (...) {
        const MutexLock guard(mutex);
        if (!error) error = std::current_exception();
        failed.store(true, std::memory_order_relaxed);
      }
    }
  }

  // A helper task's whole life.
  void help() noexcept {
    {
      const MutexLock guard(mutex);
      if (next.load(std::memory_order_relaxed) >= chunks || failed.load(std::memory_order_relaxed))
        return;
      ++running;
    }
    take_chunks();
    const MutexLock guard(mutex);
    if (--running == 0) ended.notify_all();
  }

  // The caller's share, then its wait for the helpers that took chunks.
  void run_and_wait() {
    take_chunks();
    std::exception_ptr thrown;
    {
      const MutexLock guard(mutex);
      // A helper that has not yet counted itself now finds every chunk taken.
      next.store(chunks, std::memory_order_relaxed);
      while (running != 0) ended.wait(mutex);
      thrown = error;
    }
    if (thrown) std::rethrow_exception(thrown);
  }

  const std::size_t chunks;
  const std::function<void(std::size_t)>* const work;
  std::atomic<std::size_t> next{0};
  std::atomic<bool> failed{false};
  Mutex mutex;
  ConditionVariable ended;
  std::size_t running GUARDED_BY(mutex) = 0;
  std::exception_ptr error GUARDED_BY(mutex);
};

}  // namespace

void run_shared_chunks(std::size_t chunks, std::size_t helpers, const ChunkSpawner& spawn,
                       const std::function<void(std::size_t)>& work) {
  if (chunks == 0) return;
  const std::size_t wanted = std::min(helpers, chunks - 1);
  if (wanted == 0 || !spawn) {
    for (std::size_t chunk = 0; chunk < chunks; ++chunk) work(chunk);
    return;
  }
  const auto job = std::make_shared<ChunkJob>(chunks, work);
  for (std::size_t h = 0; h < wanted; ++h) {
    bool queued = false;
    try {
      queued = spawn([job] { job->help(); });
    } catch (...) {
      // Out of memory for the task: the chunks it would have taken are run by the others.
    }
    if (!queued) break;
  }
  job->run_and_wait();
}

ChunkRunner serial_chunk_runner() {
  return [](std::size_t chunks, const std::function<void(std::size_t)>& work) {
    for (std::size_t chunk = 0; chunk < chunks; ++chunk) work(chunk);
  };
}

ChunkRunner shared_chunk_runner(ChunkSpawner spawn, std::size_t helpers) {
  return [spawn = std::move(spawn), helpers](std::size_t chunks,
                                             const std::function<void(std::size_t)>& work) {
    run_shared_chunks(chunks, helpers, spawn, work);
  };
}

}  // namespace dirtally::scan

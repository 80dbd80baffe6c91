#include "pool/runtime_holder.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>

#include "common/never_destroyed.h"
#include "common/poisonable_rw_lock.h"
#include "common/standard_error.h"
#include "pool/background_runtime.h"
#include "probes/pids_limit.h"
#include "probes/thread_limit.h"
#include "probes/worker_count.h"

namespace dirtally::pool {
namespace {

// The runtime of the process, shared by every environment's JavaScript thread (start, spawn) and
// the thread that runs the exit handler, through its lock.
struct RuntimeHolder {
  PoisonableRwLock lock;
  BackgroundRuntime* slot GUARDED_BY(lock) = nullptr;
};

// Never destroyed: the exit handler and late spawns may reach it while static destructors run.
RuntimeHolder& holder() {
  static NeverDestroyed<RuntimeHolder> instance;
  return instance.get();
}

// Whether helper threads may be started for scans that wait on a disk: not where a thread limit
// could bind, since a helper alive when libuv starts its pool would take a thread it needs. Set
// once, before the runtime is published; trivially destructible, so it outlives every reader.
std::atomic<bool> helpers_allowed{true};

// The most helper threads the pool may add per worker, counted against a thread limit.
constexpr std::uint64_t kHelpersPerWorker = 3;

// The threads the pool leaves below a thread limit for the host: libuv starts its pool only at its
// first use, and a thread it cannot start aborts Node.js.
std::size_t threads_for_the_host() {
  // Read on a JavaScript thread, as the worker-count variable is.
  // NOLINTNEXTLINE(concurrency-mt-unsafe)
  return probes::libuv_pool_size(std::getenv("UV_THREADPOOL_SIZE"));
}

std::string limit_text(const probes::ThreadLimit& limit, std::size_t reserved) {
  return limit.holder + " " + std::to_string(limit.limit) + " threads; it runs " +
         std::to_string(limit.running) + " and libuv's pool needs " + std::to_string(reserved);
}

// The worker count, lowered so that the host may still start the threads it needs.
Result<std::size_t, std::string> workers_to_start() {
  auto count = probes::worker_count_from_environment();
  if (!count.ok()) return std::move(count).take_error().text;
  const std::size_t reserved = threads_for_the_host();
  const std::uint64_t needed = count.value() > std::numeric_limits<std::uint64_t>::max() - reserved
                                   ? std::numeric_limits<std::uint64_t>::max()
                                   : std::uint64_t{count.value()} + reserved;
  const std::uint64_t helpers = std::uint64_t{count.value()} * kHelpersPerWorker;
  const std::uint64_t needed_with_helpers =
      needed > std::numeric_limits<std::uint64_t>::max() - helpers
          ? std::numeric_limits<std::uint64_t>::max()
          : needed + helpers;
  const std::optional<probes::ThreadLimit> limit = probes::tighter_limit(
      probes::thread_limit_of_process(needed_with_helpers), probes::cgroup_pids_limit());
  if (!limit) return count.value();
  helpers_allowed.store(false, std::memory_order_relaxed);
  const std::size_t fitting = probes::workers_within_limit(count.value(), *limit, reserved);
  if (fitting == 0) {
    return "OS can't spawn worker thread: " + limit_text(*limit, reserved) +
           ", which leaves no room for one";
  }
  if (fitting < count.value()) {
    log_standard_error_line("dirtally: " + std::to_string(fitting) + " of " +
                            std::to_string(count.value()) +
                            " worker threads: " + limit_text(*limit, reserved));
  }
  return fitting;
}

Result<BackgroundRuntime*, std::string> create_background_runtime() {
  auto count = workers_to_start();
  if (!count.ok()) return std::move(count).take_error();
  return BackgroundRuntime::create(count.value());
}

}  // namespace

std::optional<std::string> start_background_runtime() {
  RuntimeHolder& h = holder();
  const PoisonableRwLock::WriteGuard guard(h.lock);
  if (guard.poisoned() || h.slot != nullptr) return std::nullopt;
  auto created = create_background_runtime();
  if (!created.ok()) return std::move(created).take_error();
  h.slot = created.value();
  return std::nullopt;
}

std::optional<JoinHandle> spawn_background_task(UniqueFunction<void()> task) {
  RuntimeHolder& h = holder();
  const PoisonableRwLock::ReadGuard guard(h.lock);
  if (guard.poisoned() || h.slot == nullptr) return std::nullopt;
  return h.slot->spawn(std::move(task));
}

WatchedSpawn spawn_watched_background_task(UniqueFunction<void()>& task,
                                           UniqueFunction<void(JoinHandle)> watcher) noexcept {
  RuntimeHolder& h = holder();
  const PoisonableRwLock::ReadGuard guard(h.lock);
  if (guard.poisoned() || h.slot == nullptr) return WatchedSpawn::NoRuntime;
  return h.slot->spawn_watched(task, std::move(watcher)) ? WatchedSpawn::Queued
                                                         : WatchedSpawn::OutOfMemory;
}

std::size_t background_worker_count() {
  RuntimeHolder& h = holder();
  const PoisonableRwLock::ReadGuard guard(h.lock);
  if (guard.poisoned() || h.slot == nullptr) return 0;
  return h.slot->worker_count();
}

std::size_t add_background_helpers(std::size_t count, std::size_t most) {
  if (!helpers_allowed.load(std::memory_order_relaxed)) return 0;
  RuntimeHolder& h = holder();
  const PoisonableRwLock::ReadGuard guard(h.lock);
  if (guard.poisoned() || h.slot == nullptr) return 0;
  return h.slot->add_helpers(count, most);
}

void runtime_exit_handler() noexcept {
  // Lowered once per process though raised once per environment: with Workers loaded it stays
  // above zero and the runtime is left to end with the process, which is sound, as nothing waits
  // for it there.
  if (module_init_count.fetch_sub(1) - 1 != 0) return;
  RuntimeHolder& h = holder();
  BackgroundRuntime* runtime = nullptr;
  {
    const PoisonableRwLock::WriteGuard guard(h.lock);
    if (guard.poisoned()) return;
    runtime = h.slot;
    h.slot = nullptr;
  }
  if (runtime != nullptr) {
    runtime->shut_down();
    delete runtime;
  }
}

namespace {

// The second load-time constructor, after the export registration (priority 101).
__attribute__((constructor(102))) void register_runtime_exit_handler() {
  std::atexit(runtime_exit_handler);
}

}  // namespace

}  // namespace dirtally::pool

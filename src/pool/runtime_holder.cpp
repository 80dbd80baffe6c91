#include "pool/runtime_holder.h"

#include <cstdlib>

#include "common/never_destroyed.h"
#include "common/poisonable_rw_lock.h"
#include "pool/background_runtime.h"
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

Result<BackgroundRuntime*, std::string> create_background_runtime() {
  auto count = probes::worker_count_from_environment();
  if (!count.ok()) return std::move(count).take_error().text;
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

std::size_t background_worker_count() {
  RuntimeHolder& h = holder();
  const PoisonableRwLock::ReadGuard guard(h.lock);
  if (guard.poisoned() || h.slot == nullptr) return 0;
  return h.slot->worker_count();
}

std::size_t add_background_helpers(std::size_t count, std::size_t most) {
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

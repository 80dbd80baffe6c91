#include "pool/background_runtime.h"

#include <cerrno>
#include <memory>

#include "common/leak_check.h"
#include "pool/task_queue.h"
#include "pool/worker_thread.h"
#include "text/os_error_text.h"

namespace dirtally::pool {
namespace {

// One worker in eight may look for work before it sleeps, and at least one: enough to take the
// next call at once, few enough to leave the cores to the threads that make the calls.
std::size_t lookers_for(std::size_t worker_count) {
  return worker_count < 8 ? 1 : worker_count / 8;
}

}  // namespace

Result<BackgroundRuntime*, std::string> BackgroundRuntime::create(std::size_t worker_count) {
  // Leaked on purpose: worker threads wait on it for as long as they live, which may be past exit.
  auto* queue = new TaskQueue(lookers_for(worker_count));
  // Once the workers have ended nothing points to it any more; that is intended, not a leak.
  ignore_leak(queue);
  std::size_t started = 0;
  while (started < worker_count) {
    const int error = start_worker_thread(*queue);
    if (error == 0) {
      ++started;
      continue;
    }
    if (error == EAGAIN && started > 0) break;
    queue->close();
    return std::string("OS can't spawn worker thread: ") + text::os_error_text(error);
  }
  return new BackgroundRuntime(*queue, started);
}

JoinHandle BackgroundRuntime::spawn(UniqueFunction<void()> task) {
  auto state = std::make_shared<JoinState>(queue_);
  queue_.push(QueuedTask{std::move(task), state});
  return JoinHandle(std::move(state));
}

bool BackgroundRuntime::spawn_watched(UniqueFunction<void()>& task,
                                      UniqueFunction<void(JoinHandle)> watcher) noexcept {
  try {
    auto state = std::make_shared<JoinState>(queue_);
    QueuedTask watching{[watcher = std::move(watcher), handle = JoinHandle(state)]() mutable {
                          watcher(std::move(handle));
                        },
                        nullptr};
    QueuedTask watched{std::move(task), std::move(state)};
    if (queue_.try_push_watched(watching, watched)) return true;
    task = std::move(watched.body);
  } catch (...) {
    // Memory ran out before anything was queued; `task` is still the caller's.
  }
  return false;
}

std::size_t BackgroundRuntime::add_helpers(std::size_t count, std::size_t most) noexcept {
  std::size_t started = 0;
  while (started < count && queue_.count_helper(most)) {
    if (start_helper_thread(queue_) != 0) break;
    ++started;
  }
  return started;
}

std::size_t BackgroundRuntime::helper_count() const noexcept { return queue_.helpers(); }

void BackgroundRuntime::shut_down() noexcept { queue_.close(); }

}  // namespace dirtally::pool

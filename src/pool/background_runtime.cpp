#include "pool/background_runtime.h"

#include <cerrno>
#include <memory>

#include "common/leak_check.h"
#include "pool/task_queue.h"
#include "pool/worker_thread.h"
#include "text/os_error_text.h"

namespace dirtally::pool {

Result<BackgroundRuntime*, std::string> BackgroundRuntime::create(std::size_t worker_count) {
  // Leaked on purpose: worker threads wait on it for as long as they live, which may be past exit.
  auto* queue = new TaskQueue();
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

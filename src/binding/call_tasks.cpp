#include "binding/call_tasks.h"

#include <fcntl.h>

#include <utility>

#include "binding/settlement.h"
#include "common/unique_fd.h"
#include "lib.h"

namespace dirtally::binding {
namespace {

// Queues the settlement while the environment is alive; frees it when the environment is gone or
// the host refuses it. The only Node-API call a worker thread makes.
void hand_over(const CallHandOff& hand_off, std::unique_ptr<Settlement> settlement) {
  // Blocking mode under the liveness lock: safe only because the queue is unbounded
  // (kUnboundedQueue), so the call never waits for the JavaScript thread, which may itself be
  // waiting for this lock to tear the environment down.
  hand_off.liveness->run_if_alive([&] {
    if (napi_call_threadsafe_function(hand_off.settler, settlement.get(), napi_tsfn_blocking) ==
        napi_ok) {
      static_cast<void>(settlement.release());  // the host's queue owns it now
    }
  });
}

AddonError fault_error(const pool::TaskEnd& end) {
  return AddonError(ErrorStatus::GenericFailure,
                    end.constant_text != nullptr ? end.constant_text : "Panic in async function");
}

// The working directory of the moment, for a relative path: the walk means the directory the path
// named when the call was made, whatever the process's working directory is by the time it runs.
// Empty (the walk then looks up from the working directory) for an absolute path or when no
// descriptor is left.
UniqueFd base_of(const std::string& path) {
  if (!path.empty() && path.front() == '/') return UniqueFd();
  return UniqueFd(open(".", O_PATH | O_DIRECTORY | O_CLOEXEC));
}

}  // namespace

UniqueFunction<void()> make_computing_task(std::string path, CallHandOff hand_off) {
  UniqueFd base = base_of(path);
  return
      [path = std::move(path), base = std::move(base), hand_off = std::move(hand_off)]() mutable {
        auto outcome = get_folder_size(std::move(path), base.get_or_working_directory());
        auto settlement = std::make_unique<Settlement>(Settlement{
            outcome.ok() ? std::variant<ByteTotal, AddonError>(outcome.value())
                         : std::variant<ByteTotal, AddonError>(std::move(outcome).take_error()),
            hand_off.settler});
        hand_over(hand_off, std::move(settlement));
      };
}

UniqueFunction<void()> make_fault_watcher(pool::JoinHandle computing, CallHandOff hand_off) {
  return [computing = std::move(computing), hand_off = std::move(hand_off)]() mutable {
    std::move(computing).then([hand_off = std::move(hand_off)](pool::TaskEnd end) {
      if (end.kind != pool::TaskEnd::Kind::Faulted) return;
      hand_over(hand_off,
                std::make_unique<Settlement>(Settlement{fault_error(end), hand_off.settler}));
    });
  };
}

}  // namespace dirtally::binding

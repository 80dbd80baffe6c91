#include "binding/folder_size_tasks.h"

#include <fcntl.h>

#include <string_view>
#include <utility>

#include "binding/js_values.h"
#include "common/standard_error.h"
#include "common/unique_fd.h"
#include "folder_size/folder_size.h"

namespace dirtally::binding {
namespace {

using folder_size::FolderSizeError;
using Outcome = Result<ByteTotal, AddonError>;

Result<napi_value, AddonError> outcome_to_js(napi_env env, Outcome& outcome) {
  if (outcome.ok()) return make_bigint(env, outcome.value());
  return std::move(outcome).take_error();
}

std::string_view message_prefix(FolderSizeError::Kind kind) {
  switch (kind) {
    case FolderSizeError::Kind::PathMissing: return "Path does not exist: ";
    case FolderSizeError::Kind::NotADirectory: return "Path is not a directory: ";
    case FolderSizeError::Kind::WalkFailed: break;
  }
  return "Failed to traverse directory: ";
}

AddonError worded(const FolderSizeError& error) {
  if (error.kind == FolderSizeError::Kind::WalkFailed) {
    write_standard_error("error: " + error.subject + "\n");
  }
  std::string reason(message_prefix(error.kind));
  reason += error.subject;
  return AddonError(ErrorStatus::GenericFailure, std::move(reason));
}

// The working directory of the moment, for a relative path: the walk means the directory the path
// named when the call was made, whatever the process's working directory is by the time it runs.
// Empty (the walk then looks up from the working directory) for an absolute path or when no
// descriptor is left.
UniqueFd base_of(const std::string& path) {
  if (!path.empty() && path.front() == '/') return UniqueFd();
  return UniqueFd(open(".", O_PATH | O_DIRECTORY | O_CLOEXEC));
}

AddonError fault_error(const pool::TaskEnd& end) {
  return AddonError(ErrorStatus::GenericFailure,
                    end.constant_text != nullptr ? end.constant_text : "Panic in async function");
}

}  // namespace

class FolderSizeSettlement final : public ReservedSettlement<Outcome, outcome_to_js> {
 public:
  using ReservedSettlement::ReservedSettlement;
};

std::shared_ptr<FolderSizeSettlement> reserve_settlement(const CallSettler& settler) {
  return std::make_shared<FolderSizeSettlement>(settler);
}

// Memory running out in the walk or its wording escapes as a fault, which the watcher reports.
UniqueFunction<void()> make_computing_task(std::string path,
                                           std::shared_ptr<FolderSizeSettlement> settlement) {
  UniqueFd base = base_of(path);
  return [path = std::move(path), base = std::move(base),
          settlement = std::move(settlement)]() mutable {
    auto total = folder_size::get_folder_size(std::move(path), base.get_or_working_directory());
    settlement->settle(total.ok() ? Outcome(total.value()) : Outcome(worded(total.error())));
  };
}

pool::PreparedWake make_fault_wake(std::shared_ptr<FolderSizeSettlement> settlement) {
  return pool::PreparedWake([settlement = std::move(settlement)](pool::TaskEnd end) {
    if (end.kind != pool::TaskEnd::Kind::Faulted) return;
    try {
      settlement->settle(fault_error(end));
    } catch (...) {
      settlement->settle_out_of_memory();
    }
  });
}

UniqueFunction<void(pool::JoinHandle)> make_fault_watcher(pool::PreparedWake wake) {
  return [wake = std::move(wake)](pool::JoinHandle computing) mutable {
    std::move(computing).then(std::move(wake));
  };
}

}  // namespace dirtally::binding

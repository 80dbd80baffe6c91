#pragma once

#include <memory>
#include <string>

#include "binding/async_call.h"
#include "common/unique_function.h"
#include "pool/join_handle.h"

namespace dirtally::binding {

// A call's one settlement, reserved on the JavaScript thread and shared by its two tasks, so that
// neither allocates to settle it; memory running out on a worker rejects with the call's
// out-of-memory text.
class FolderSizeSettlement;
std::shared_ptr<FolderSizeSettlement> reserve_settlement(const CallSettler& settler);

// Computes the folder size of `path` and settles the call: the BigInt total, or the core's error
// worded as getFolderSize has always worded it. A walk that fails also writes "error:
// <description>" and a line feed to standard error first; a failure to write it escapes the task
// as a fault. Made on the JavaScript thread, it holds a handle on the working directory of that
// moment for a relative path, which the walk looks up from.
UniqueFunction<void()> make_computing_task(std::string path,
                                           std::shared_ptr<FolderSizeSettlement> settlement);

// Waits for the computing task's end; if it ended by an uncaught fault, settles the call with a
// rejection with the fault's constant text, or "Panic in async function" for any other payload.
// make_fault_wake makes its waiter and the task that wakes it, on the JavaScript thread before the
// computing task is spawned, so that neither is allocated on a worker.
pool::PreparedWake make_fault_wake(std::shared_ptr<FolderSizeSettlement> settlement);
// The watcher, given the computing task's join handle.
UniqueFunction<void(pool::JoinHandle)> make_fault_watcher(pool::PreparedWake wake);

}  // namespace dirtally::binding

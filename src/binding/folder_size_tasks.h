#pragma once

#include <string>

#include "binding/async_call.h"
#include "common/unique_function.h"
#include "pool/join_handle.h"

namespace dirtally::binding {

// Computes the folder size of `path` and settles the call: the BigInt total, or the core's error
// worded as getFolderSize has always worded it. A walk that fails also writes "error:
// <description>" and a line feed to standard error first; a failure to write it escapes the task
// as a fault. Made on the JavaScript thread, it holds a handle on the working directory of that
// moment for a relative path, which the walk looks up from.
UniqueFunction<void()> make_computing_task(std::string path, CallSettler settler);

// Waits for the computing task's end; if it ended by an uncaught fault, settles the call with a
// rejection with the fault's constant text, or "Panic in async function" for any other payload.
UniqueFunction<void()> make_fault_watcher(pool::JoinHandle computing, CallSettler settler);

}  // namespace dirtally::binding

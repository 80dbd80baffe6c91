#pragma once

#include <cstddef>
#include <functional>

#include "common/unique_function.h"

namespace dirtally::scan {

// Puts a task on the pool; false when it could not be queued.
using ChunkSpawner = std::function<bool(UniqueFunction<void()>)>;

// Runs `work(chunk)` once for every chunk in [0, chunks): on the calling thread, and on up to
// `helpers` pool tasks that `spawn` queues, each taking the next chunk left until none is. The
// caller waits only for chunks that a running task has taken, never for a task still queued, so
// a pool without a free worker (one thread, or busy with other calls) only makes the caller run
// every chunk itself; a task that starts after the last chunk was taken ends at once, touching
// neither `work` nor anything of the caller's. Once `work` throws, chunks not yet taken are
// skipped, and the first exception is rethrown here when every taken chunk is done. Chunks run
// in any order and at once: `work` writes only what its chunk owns.
void run_shared_chunks(std::size_t chunks, std::size_t helpers, const ChunkSpawner& spawn,
                       const std::function<void(std::size_t)>& work);

// How a whole job's chunks are run: `run(chunks, work)`. A serial runner runs them in order here.
using ChunkRunner =
    std::function<void(std::size_t chunks, const std::function<void(std::size_t)>& work)>;
ChunkRunner serial_chunk_runner();
// Shares the chunks with up to `helpers` tasks from `spawn` (run_shared_chunks).
ChunkRunner shared_chunk_runner(ChunkSpawner spawn, std::size_t helpers);

}  // namespace dirtally::scan

// A shared library linked as the shipped add-on is (dirtally_link_portable): its calls go through
// its own static libstdc++ and libgcc and through the replacements for newer glibc symbols, and
// portable_link_test.cpp compares what they give with what the system's glibc gives.
#include <dirent.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <mutex>
#include <shared_mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#define DIRTALLY_PROBE extern "C" __attribute__((visibility("default")))

namespace {

[[gnu::noinline]] void throw_below(int depth) {
  if (depth == 0) throw std::runtime_error("deep");
  std::vector<int> frame(static_cast<std::size_t>(depth));
  throw_below(depth - 1);
}

}  // namespace

// How many of `rounds` exceptions, each thrown 16 frames down, were caught.
DIRTALLY_PROBE int dirtally_probe_exceptions(int rounds) noexcept {
  int caught = 0;
  for (int round = 0; round < rounds; ++round) {
    try {
      throw_below(16);
    } catch (const std::runtime_error& error) {
      caught += std::string(error.what()) == "deep" ? 1 : 0;
    } catch (...) {
    }
  }
  return caught;
}

DIRTALLY_PROBE int dirtally_probe_stat(const char* path, struct stat* status) noexcept {
  return stat(path, status);
}
DIRTALLY_PROBE int dirtally_probe_lstat(const char* path, struct stat* status) noexcept {
  return lstat(path, status);
}
DIRTALLY_PROBE int dirtally_probe_fstat(int descriptor, struct stat* status) noexcept {
  return fstat(descriptor, status);
}
DIRTALLY_PROBE int dirtally_probe_fstatat(int directory, const char* path, struct stat* status,
                                          int flags) noexcept {
  return fstatat(directory, path, status, flags);
}
DIRTALLY_PROBE ssize_t dirtally_probe_getdents64(int directory, void* buffer,
                                                 std::size_t length) noexcept {
  return getdents64(directory, buffer, length);
}

// Threads, a once-flag, a reader-writer lock and thread-local storage of the probe's own C++
// runtime: the sum of what `threads` threads computed (each adds 1 + its index), or -1.
DIRTALLY_PROBE long dirtally_probe_threads(int threads) noexcept {
  try {
    std::once_flag once;
    int once_runs = 0;
    std::shared_mutex lock;
    long sum = 0;
    std::vector<std::thread> workers;
    for (int index = 0; index < threads; ++index) {
      workers.emplace_back([&, index] {
        thread_local int own = 0;
        own += index + 1;
        std::call_once(once, [&] { ++once_runs; });
        { std::shared_lock reading(lock); }
        std::unique_lock writing(lock);
        sum += own;
      });
    }
    for (std::thread& worker : workers) worker.join();
    return once_runs == 1 ? sum : -1;
  } catch (...) {
    return -1;
  }
}

DIRTALLY_PROBE int dirtally_probe_name_thread(const char* name) noexcept {
  return pthread_setname_np(pthread_self(), name);
}

#include "pool/worker_thread.h"

#include <limits.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include "pool/task_queue.h"

namespace dirtally::pool {
namespace {

// Accessed with the initial-exec model, which only static TLS can serve: the linker marks the
// add-on as using static TLS, and the C library then places all of the add-on's thread-locals
// (its own and those of the C++ runtime linked into it, the exception globals among them) beside
// each thread's stack when it creates the thread. A worker that cannot have them is never started
// (pthread_create fails), where a block allocated at the first use, the first exception a worker
// throws, would abort the whole process when memory is short.
[[gnu::tls_model("initial-exec")]] thread_local bool is_worker = false;

void* worker_main(void* argument) {
  is_worker = true;
  const std::string name(kWorkerThreadName.substr(0, 15));
  pthread_setname_np(pthread_self(), name.c_str());
  static_cast<TaskQueue*>(argument)->run_worker();
  return nullptr;
}

void* helper_main(void* argument) {
  is_worker = true;
  const std::string name(kWorkerThreadName.substr(0, 15));
  pthread_setname_np(pthread_self(), name.c_str());
  auto* queue = static_cast<TaskQueue*>(argument);
  queue->run_helper(kHelperIdle);
  queue->end_helper();
  return nullptr;
}

std::size_t round_up_to_pages(std::size_t size) {
  const long page = sysconf(_SC_PAGESIZE);
  const std::size_t page_size = page > 0 ? static_cast<std::size_t>(page) : 4096;
  return (size + page_size - 1) / page_size * page_size;
}

// Detached, with the worker stack size: raised to the minimum and, if refused, rounded to pages.
int init_worker_attributes(pthread_attr_t& attributes) {
  if (const int error = pthread_attr_init(&attributes); error != 0) return error;
  pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
  const std::size_t stack = std::max<std::size_t>(kWorkerStackSize, PTHREAD_STACK_MIN);
  if (pthread_attr_setstacksize(&attributes, stack) != 0) {
    pthread_attr_setstacksize(&attributes, round_up_to_pages(stack));
  }
  return 0;
}

}  // namespace

bool on_worker_thread() noexcept { return is_worker; }

namespace {

int start_thread(TaskQueue& queue, void* (*body)(void*)) noexcept {
  pthread_attr_t attributes;
  if (const int error = init_worker_attributes(attributes); error != 0) return error;
  sigset_t all_signals;
  sigset_t previous;
  sigfillset(&all_signals);
  pthread_sigmask(SIG_SETMASK, &all_signals, &previous);
  pthread_t thread;
  const int error = pthread_create(&thread, &attributes, body, &queue);
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  pthread_attr_destroy(&attributes);
  return error;
}

}  // namespace

int start_worker_thread(TaskQueue& queue) noexcept { return start_thread(queue, worker_main); }

int start_helper_thread(TaskQueue& queue) noexcept {
  const int error = start_thread(queue, helper_main);
  if (error != 0) queue.end_helper();
  return error;
}

}  // namespace dirtally::pool

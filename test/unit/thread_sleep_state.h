#pragma once

#include <sys/syscall.h>
#include <sys/types.h>

#include <fstream>
#include <iterator>
#include <string>

namespace dirtally::test {

// How often a thread of this process has gone to sleep of its own accord.
inline long voluntary_switches(pid_t thread) {
  std::ifstream status("/proc/self/task/" + std::to_string(thread) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("voluntary_ctxt_switches:", 0) == 0) return std::stol(line.substr(24));
  }
  return -1;
}

// Whether a thread of this process is asleep in the kernel on a futex, as a worker waiting on the
// empty queue is: its state is S and the system call it is blocked in is futex. A worker that was
// woken is runnable (R) from its wake-up until it has found the queue empty and slept again, its
// count of voluntary switches then one higher.
inline bool asleep_on_futex(pid_t thread) {
  const std::string task = "/proc/self/task/" + std::to_string(thread);
  std::ifstream stat(task + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  const std::size_t after_name = text.rfind(')');
  if (after_name == std::string::npos || after_name + 2 >= text.size()) return false;
  if (text[after_name + 2] != 'S') return false;
  std::ifstream syscall(task + "/syscall");
  long number = -1;
  return static_cast<bool>(syscall >> number) && number == SYS_futex;
}

}  // namespace dirtally::test

/*
 * Measures how many threads may still start and fits worker counts into that room. One half
 * gathers figures: the RLIMIT_NPROC soft limit, and the running threads from loadavg or, failing
 * that, from the status file of each process. The other half is plain arithmetic on ThreadLimit
 * values, which lets limits from different sources be compared by the threads they leave. The size
 * of libuv's pool is derived here too, from the text of its environment variable.
 */
#include "probes/thread_limit.h"

#include <dirent.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>

#include "probes/rooted_files.h"

namespace dirtally::probes {
namespace {

// Bits of CAP_SYS_ADMIN and CAP_SYS_RESOURCE, with which the kernel lets a process exceed it.
constexpr std::uint64_t kLimitExemptingCapabilities =
    (std::uint64_t{1} << 21) | (std::uint64_t{1} << 24);

// The text after "<key>:" on the line that starts with it, blanks skipped.
std::optional<std::string_view> field(std::string_view status, std::string_view key) {
  // The result is a view into `status`, so that text must outlive it. From "Threads:\t12" the key
  // "Threads" yields "12".
  std::size_t at = 0;
  while (at < status.size()) {
    // On a last line without a line feed, find gives npos and the minimum clamps it to the end of
    // the text.
    const std::size_t end = std::min(status.find('\n', at), status.size());
    const std::string_view line = status.substr(at, end - at);
    // The colon must follow the key directly, so a longer name that merely begins with the key
    // does not match. The size test comes first and keeps the index within the line.
    if (line.size() > key.size() && line.substr(0, key.size()) == key && line[key.size()] == ':') {
      std::string_view rest = line.substr(key.size() + 1);
      while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) rest.remove_prefix(1);
      return rest;
    }
    at = end + 1;
  }
  return std::nullopt;
}

std::optional<std::uint64_t> leading_number(std::optional<std::string_view> text, int base) {
  if (!text || text->empty()) return std::nullopt;
  // strtoull needs a terminated string, which a view does not promise, hence the copy. It stops at
  // the first character that is no digit of the base, so a Uid line of "1000\t1001\t1001\t1001"
  // gives 1000, the real user.
  const std::string digits(*text);
  char* end = nullptr;
  const unsigned long long number = std::strtoull(digits.c_str(), &end, base);
  if (end == digits.c_str()) return std::nullopt;
  return static_cast<std::uint64_t>(number);
}

// Tells process directories, which are named by their pid, from other entries of the proc
// directory such as "self" or "..".
bool all_digits(const char* name) noexcept {
  if (*name == '\0') return false;
  for (; *name != '\0'; ++name) {
    if (*name < '0' || *name > '9') return false;
  }
  return true;
}

struct DirectoryCloser {
  void operator()(DIR* directory) const noexcept { closedir(directory); }
};

}  // namespace

std::optional<std::uint64_t> threads_of_user(uid_t uid, std::string_view proc) {
  const std::string root(proc);
  const std::unique_ptr<DIR, DirectoryCloser> listing(opendir(root.c_str()));
  if (!listing) return std::nullopt;
  // The root is the proc directory itself, so the paths below start at the pid: "/123/status".
  const RootedFiles files(root);
  std::uint64_t threads = 0;
  // readdir is unsafe only on a directory stream shared between threads; this one is not.
  // NOLINTNEXTLINE(concurrency-mt-unsafe)
  while (const dirent* entry = readdir(listing.get())) {
    if (!all_digits(entry->d_name)) continue;
    std::string status_path = "/";
    status_path += entry->d_name;
    status_path += "/status";
    const std::optional<std::string> status = files.read(status_path);
    if (!status) continue;
    const std::optional<std::uint64_t> real_uid = leading_number(field(*status, "Uid"), 10);
    if (!real_uid || *real_uid != uid) continue;
    threads += leading_number(field(*status, "Threads"), 10).value_or(0);
  }
  return threads;
}

std::optional<std::uint64_t> threads_of_system(std::string_view proc) {
  const std::optional<std::string> loadavg = RootedFiles(proc).read("/loadavg");
  if (!loadavg) return std::nullopt;
  // "0.52 0.58 0.59 3/256 19134": runnable and existing scheduling entities, then the last pid.
  const std::size_t slash = loadavg->find('/');
  if (slash == std::string::npos) return std::nullopt;
  return leading_number(std::string_view(*loadavg).substr(slash + 1), 10);
}

std::optional<ThreadLimit> thread_limit_of_process(std::uint64_t needed, std::string_view proc) {
  struct rlimit limit;
  // The checks that need no file come first; each one that finds no limit in force ends the work
  // early.
  if (getrlimit(RLIMIT_NPROC, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return std::nullopt;
  const uid_t uid = getuid();
  if (uid == 0) return std::nullopt;
  const std::optional<std::string> own = RootedFiles(proc).read("/self/status");
  const std::optional<std::uint64_t> capabilities =
      own ? leading_number(field(*own, "CapEff"), 16) : std::nullopt;
  // CapEff is hexadecimal: 0000000000200000 has bit 21 set and exempts the process. If the line
  // cannot be read, the limit is taken to apply.
  if (capabilities && (*capabilities & kLimitExemptingCapabilities) != 0) return std::nullopt;
  const std::optional<std::uint64_t> everyone = threads_of_system(proc);
  // The first comparison keeps the unsigned subtraction from wrapping. With a limit of 1000, 256
  // threads in the system and 100 needed, 744 are left, which is enough even if all 256 belong to
  // this user.
  if (everyone && *everyone < limit.rlim_cur && limit.rlim_cur - *everyone >= needed) {
    return ThreadLimit{static_cast<std::uint64_t>(limit.rlim_cur), *everyone,
                       "RLIMIT_NPROC allows this user"};
  }
  // The system's total leaves too little room or is unknown, so only the user's own threads can
  // settle it, at the cost of reading every process's status.
  const std::optional<std::uint64_t> running = threads_of_user(uid, proc);
  if (!running) return std::nullopt;
  return ThreadLimit{static_cast<std::uint64_t>(limit.rlim_cur), *running,
                     "RLIMIT_NPROC allows this user"};
}

std::size_t libuv_pool_size(const char* value) noexcept {
  constexpr std::size_t kDefault = 4;
  constexpr std::size_t kMost = 1024;
  if (value == nullptr) return kDefault;
  // libuv keeps the number unsigned: a negative one wraps round to a huge count, then the most.
  const long number = std::strtol(value, nullptr, 10);
  // strtol also returns 0 for text that does not begin with a number, so such a value gives 1 as
  // well, not the default.
  if (number == 0) return 1;
  if (number < 0) return kMost;
  return std::min<std::size_t>(static_cast<std::size_t>(number), kMost);
}

std::uint64_t threads_left(const ThreadLimit& limit) noexcept {
  // The count may already exceed the limit, and the unsigned difference would then wrap to a huge
  // number.
  return limit.limit > limit.running ? limit.limit - limit.running : 0;
}

std::optional<ThreadLimit> tighter_limit(std::optional<ThreadLimit> first,
                                         std::optional<ThreadLimit> second) {
  if (!first) return second;
  if (!second) return first;
  // The strict comparison keeps `first` on a tie, so callers that fold several limits keep the
  // earliest.
  return threads_left(*second) < threads_left(*first) ? std::move(second) : std::move(first);
}

std::size_t workers_within_limit(std::size_t wanted, const ThreadLimit& limit,
                                 std::size_t reserved) noexcept {
  const std::uint64_t taken = limit.running + reserved;
  // With 90 running, 4 reserved and a limit of 100, 94 are taken and at most 6 workers start.
  // Returning here first keeps the subtraction below from wrapping.
  if (taken >= limit.limit) return 0;
  return static_cast<std::size_t>(std::min<std::uint64_t>(wanted, limit.limit - taken));
}

}  // namespace dirtally::probes

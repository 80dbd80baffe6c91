// Lets the shipped add-on load on glibc 2.17 and later, though it is built against a newer one.
//
// The linker binds each call into glibc to the newest version of that symbol it sees, and the
// statically linked libstdc++ and libgcc call some symbols that newer glibc versions introduced or
// re-versioned. The link (see CMakeLists.txt, DIRTALLY_GLIBC_WRAPPED) sends those references here
// with --wrap, and each one is served in a way glibc 2.17 already had:
// - pthread functions that moved from libpthread into libc in 2.34 are bound to their first
//   version, which every later glibc still provides (libpthread.so.0 is a needed library, so that
//   they resolve where they still live there);
// - stat, lstat, fstat, fstatat (real functions since 2.33) and getdents64 (2.30) are the system
// calls
//   they wrap, whose results glibc hands on unchanged on x86-64 and arm64;
// - __libc_single_threaded (2.32) reads as "maybe several threads", so libstdc++ always uses
//   atomic reference counts;
// - _dl_find_object (2.35), with which libgcc's unwinder finds the unwind tables of a code address,
//   is answered from dl_iterate_phdr, as that unwinder did before.
// Every function here may run on any thread; none keeps state.

#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>

#if defined(__x86_64__)
#define DIRTALLY_GLIBC_FIRST "GLIBC_2.2.5"
#define DIRTALLY_GLIBC_SETNAME "GLIBC_2.12"
#elif defined(__aarch64__)
#define DIRTALLY_GLIBC_FIRST "GLIBC_2.17"
#define DIRTALLY_GLIBC_SETNAME "GLIBC_2.17"
#else
#error "No old glibc symbol versions known for this CPU"
#endif

// Declares first_NAME, a reference to NAME at VERSION.
#define DIRTALLY_OLD_VERSION(name, version) __asm__(".symver first_" #name ", " #name "@" version)

// The linker's --wrap names every replacement __wrap_NAME, and the loader's records give code
// addresses as integers: the reserved names and the integer-to-pointer casts are the interface.
// NOLINTBEGIN(bugprone-reserved-identifier, performance-no-int-to-ptr)
extern "C" {

DIRTALLY_OLD_VERSION(pthread_create, DIRTALLY_GLIBC_FIRST);
DIRTALLY_OLD_VERSION(pthread_once, DIRTALLY_GLIBC_FIRST);
DIRTALLY_OLD_VERSION(pthread_key_create, DIRTALLY_GLIBC_FIRST);
DIRTALLY_OLD_VERSION(__pthread_key_create, DIRTALLY_GLIBC_FIRST);
DIRTALLY_OLD_VERSION(pthread_key_delete, DIRTALLY_GLIBC_FIRST);
DIRTALLY_OLD_VERSION(pthread_getspecific, DIRTALLY_GLIBC_FIRST);
DIRTALLY_OLD_VERSION(pthread_setspecific, DIRTALLY_GLIBC_FIRST);
DIRTALLY_OLD_VERSION(pthread_join, DIRTALLY_GLIBC_FIRST);
DIRTALLY_OLD_VERSION(pthread_detach, DIRTALLY_GLIBC_FIRST);
DIRTALLY_OLD_VERSION(pthread_attr_setstacksize, DIRTALLY_GLIBC_FIRST);
DIRTALLY_OLD_VERSION(pthread_rwlock_rdlock, DIRTALLY_GLIBC_FIRST);
DIRTALLY_OLD_VERSION(pthread_rwlock_wrlock, DIRTALLY_GLIBC_FIRST);
DIRTALLY_OLD_VERSION(pthread_rwlock_unlock, DIRTALLY_GLIBC_FIRST);
DIRTALLY_OLD_VERSION(pthread_sigmask, DIRTALLY_GLIBC_FIRST);
DIRTALLY_OLD_VERSION(pthread_setname_np, DIRTALLY_GLIBC_SETNAME);

int first_pthread_create(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
int first_pthread_once(pthread_once_t*, void (*)());
int first_pthread_key_create(pthread_key_t*, void (*)(void*));
int first___pthread_key_create(pthread_key_t*, void (*)(void*));
int first_pthread_key_delete(pthread_key_t);
void* first_pthread_getspecific(pthread_key_t);
int first_pthread_setspecific(pthread_key_t, const void*);
int first_pthread_join(pthread_t, void**);
int first_pthread_detach(pthread_t);
int first_pthread_attr_setstacksize(pthread_attr_t*, std::size_t);
int first_pthread_rwlock_rdlock(pthread_rwlock_t*);
int first_pthread_rwlock_wrlock(pthread_rwlock_t*);
int first_pthread_rwlock_unlock(pthread_rwlock_t*);
int first_pthread_sigmask(int, const sigset_t*, sigset_t*);
int first_pthread_setname_np(pthread_t, const char*);

int __wrap_pthread_create(pthread_t* thread, const pthread_attr_t* attributes,
                          void* (*start)(void*), void* argument) {
  return first_pthread_create(thread, attributes, start, argument);
}
int __wrap_pthread_once(pthread_once_t* once, void (*routine)()) {
  return first_pthread_once(once, routine);
}
int __wrap_pthread_key_create(pthread_key_t* key, void (*destructor)(void*)) {
  return first_pthread_key_create(key, destructor);
}
// libstdc++ and libgcc test this one's address to learn whether threads exist: they always do here.
int __wrap___pthread_key_create(pthread_key_t* key, void (*destructor)(void*)) {
  return first___pthread_key_create(key, destructor);
}
int __wrap_pthread_key_delete(pthread_key_t key) { return first_pthread_key_delete(key); }
void* __wrap_pthread_getspecific(pthread_key_t key) { return first_pthread_getspecific(key); }
int __wrap_pthread_setspecific(pthread_key_t key, const void* value) {
  return first_pthread_setspecific(key, value);
}
int __wrap_pthread_join(pthread_t thread, void** result) {
  return first_pthread_join(thread, result);
}
int __wrap_pthread_detach(pthread_t thread) { return first_pthread_detach(thread); }
int __wrap_pthread_attr_setstacksize(pthread_attr_t* attributes, std::size_t size) {
  return first_pthread_attr_setstacksize(attributes, size);
}
int __wrap_pthread_rwlock_rdlock(pthread_rwlock_t* lock) {
  return first_pthread_rwlock_rdlock(lock);
}
int __wrap_pthread_rwlock_wrlock(pthread_rwlock_t* lock) {
  return first_pthread_rwlock_wrlock(lock);
}
int __wrap_pthread_rwlock_unlock(pthread_rwlock_t* lock) {
  return first_pthread_rwlock_unlock(lock);
}
int __wrap_pthread_sigmask(int how, const sigset_t* set, sigset_t* old) {
  return first_pthread_sigmask(how, set, old);
}
int __wrap_pthread_setname_np(pthread_t thread, const char* name) {
  return first_pthread_setname_np(thread, name);
}

// On x86-64 and arm64 the kernel's struct stat is glibc's, so the system call's result is final.
int __wrap_fstatat(int directory, const char* path, struct stat* status, int flags) {
  return static_cast<int>(syscall(SYS_newfstatat, directory, path, status, flags));
}
int __wrap_fstat(int descriptor, struct stat* status) {
  return __wrap_fstatat(descriptor, "", status, AT_EMPTY_PATH);
}
int __wrap_stat(const char* path, struct stat* status) {
  return __wrap_fstatat(AT_FDCWD, path, status, 0);
}
int __wrap_lstat(const char* path, struct stat* status) {
  return __wrap_fstatat(AT_FDCWD, path, status, AT_SYMLINK_NOFOLLOW);
}

ssize_t __wrap_getdents64(int directory, void* buffer, std::size_t length) {
  return static_cast<ssize_t>(syscall(SYS_getdents64, directory, buffer, length));
}

char __wrap___libc_single_threaded = 0;

}  // extern "C"

namespace {

struct ObjectSearch {
  std::uintptr_t address;
  dl_find_object* result;
};

int find_object_containing(dl_phdr_info* object, std::size_t, void* data) noexcept {
  auto& search = *static_cast<ObjectSearch*>(data);
  std::uintptr_t start = UINTPTR_MAX;
  std::uintptr_t end = 0;
  bool contains = false;
  void* eh_frame = nullptr;
  for (ElfW(Half) index = 0; index < object->dlpi_phnum; ++index) {
    const ElfW(Phdr)& segment = object->dlpi_phdr[index];
    const std::uintptr_t begin = object->dlpi_addr + segment.p_vaddr;
    if (segment.p_type == PT_LOAD) {
      start = std::min(start, begin);
      end = std::max(end, begin + segment.p_memsz);
      contains = contains || (search.address >= begin && search.address - begin < segment.p_memsz);
    } else if (segment.p_type == PT_GNU_EH_FRAME) {
      eh_frame = reinterpret_cast<void*>(begin);
    }
  }
  if (!contains) return 0;
  *search.result = dl_find_object{};
  search.result->dlfo_map_start = reinterpret_cast<void*>(start);
  search.result->dlfo_map_end = reinterpret_cast<void*>(end);
  search.result->dlfo_eh_frame = eh_frame;
  return 1;
}

}  // namespace

extern "C" int __wrap__dl_find_object(void* address, dl_find_object* result) {
  ObjectSearch search{reinterpret_cast<std::uintptr_t>(address), result};
  return dl_iterate_phdr(find_object_containing, &search) != 0 ? 0 : -1;
}
// NOLINTEND(bugprone-reserved-identifier, performance-no-int-to-ptr)

// The native side of streamEntries: `startEntryStream`, `acknowledgeEntryBatch`,
// `holdEntryStream` and `cancelEntryStream`, which lib/stream-entries.js calls after it has
// checked every argument. The JavaScript thread makes the stream and its thread-safe function;
// the stream's pool tasks pack each batch and hand it over through napi_call_threadsafe_function
// under the environment's liveness lock, and the callback, on the JavaScript thread, gives the
// packed records to JavaScript. The stream's end comes the same way, after its last batch, and
// releases the thread-safe function.
#include <cmath>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "binding/addon_error.h"
#include "binding/env_liveness.h"
#include "binding/export_registry.h"
#include "binding/js_string.h"
#include "binding/js_values.h"
#include "binding/seen_set_js.h"
#include "common/standard_error.h"
#include "pool/runtime_holder.h"
#include "scan/entry_stream.h"

namespace dirtally::binding {
namespace {

using scan::EntryStream;

constexpr std::string_view kNoRuntimeMessage = "Background runtime cannot be accessed for spawning";
constexpr napi_type_tag kStreamHandleTag = {0x6469727461006c79ULL, 0x73747265616d2d68ULL};

// Flags of startEntryStream's third argument.
constexpr uint32_t kReportErrors = 1;
constexpr uint32_t kHardLinksOnce = 2;
constexpr uint32_t kOneFileSystem = 4;
constexpr uint32_t kDirectoriesOnly = 8;
constexpr uint32_t kFollowLinks = 16;

// One packed record, little-endian, as lib/stream-entries.js reads it: eight 32-bit words (kind,
// depth, path offset, path length, name offset, error number, syscall, unused), then 64-bit
// words: bytes (low, high), apparent bytes (low, high), disk bytes (low, high), files,
// directories, inodes; own bytes (low, high), own apparent bytes (low, high), own disk bytes
// (low, high), own files, own inodes; mtime, atime, ctime in nanoseconds (signed).
constexpr std::size_t kRecordBytes = 32 + 8 * (9 + 8 + 3);

// The syscall names a record may carry, by their number in the packed form (0: none).
constexpr const char* kSyscalls[] = {"", "opendir", "scandir", "lstat", "stat"};

std::uint32_t syscall_number(const char* syscall) noexcept {
  if (syscall == nullptr) return 0;
  for (std::uint32_t i = 1; i < sizeof kSyscalls / sizeof kSyscalls[0]; ++i) {
    if (std::strcmp(kSyscalls[i], syscall) == 0) return i;
  }
  return 0;
}

void put_32(char*& at, std::uint32_t value) noexcept {
  std::memcpy(at, &value, sizeof value);
  at += sizeof value;
}
void put_64(char*& at, std::uint64_t value) noexcept {
  std::memcpy(at, &value, sizeof value);
  at += sizeof value;
}
void put_total(char*& at, ByteTotal total) noexcept {
  put_64(at, low_word(total));
  put_64(at, high_word(total));
}

std::string pack_records(const scan::EntryBatch& batch) {
  std::string packed(batch.records.size() * kRecordBytes, '\0');
  char* at = packed.data();
  for (const scan::EntryRecord& record : batch.records) {
    put_32(at, static_cast<std::uint32_t>(record.kind));
    put_32(at, record.depth);
    put_32(at, record.path_offset);
    put_32(at, record.path_length);
    put_32(at, record.name_offset);
    put_32(at, static_cast<std::uint32_t>(record.error_number));
    put_32(at, syscall_number(record.syscall));
    put_32(at, 0);
    put_total(at, record.totals.bytes);
    put_total(at, record.totals.apparent_bytes);
    put_total(at, record.totals.disk_bytes);
    put_64(at, record.totals.files);
    put_64(at, record.totals.directories);
    put_64(at, record.totals.inodes);
    put_total(at, record.own.bytes);
    put_total(at, record.own.apparent_bytes);
    put_total(at, record.own.disk_bytes);
    put_64(at, record.own.files);
    put_64(at, record.own.inodes);
    put_64(at, static_cast<std::uint64_t>(record.times.mtime_ns));
    put_64(at, static_cast<std::uint64_t>(record.times.atime_ns));
    put_64(at, static_cast<std::uint64_t>(record.times.ctime_ns));
  }
  return packed;
}

// What the JavaScript side of one stream and its thread-safe function share: the stream, the
// function, and whether the function is released. JavaScript thread only (the handle's
// finaliser, the function's callback and the exports all run there); pool tasks never see it.
struct StreamShared {
  std::shared_ptr<EntryStream> stream;
  napi_threadsafe_function events = nullptr;
  bool released = false;
};
using SharedStream = std::shared_ptr<StreamShared>;

// What a pool task hands to the JavaScript thread: a packed batch, or the end. Plain data on any
// thread; the callback owns and frees it.
struct StreamEvent {
  std::string records;
  std::string paths;
  std::optional<scan::EntryStreamEnd> end;
};

napi_value fail(napi_env env, AddonError error) noexcept {
  std::move(error).throw_in_js(env);
  return nullptr;
}

void free_stream_context(napi_env /*env*/, void* data, void* /*hint*/) noexcept {
  delete static_cast<SharedStream*>(data);
}

Result<napi_value, AddonError> make_buffer(napi_env env, const std::string& bytes) {
  napi_value buffer = nullptr;
  void* data = nullptr;
  const napi_status status =
      napi_create_buffer_copy(env, bytes.size(), bytes.data(), &data, &buffer);
  if (status != napi_ok) return AddonError::failed_call(status, "Failed to create a Buffer");
  return buffer;
}

// The end as JavaScript sees it: true (completed), null (cancelled), or [errno, syscall, path].
Result<napi_value, AddonError> end_to_js(napi_env env, const scan::EntryStreamEnd& end) {
  napi_value value = nullptr;
  if (std::holds_alternative<scan::EntryStreamCompleted>(end)) {
    const napi_status status = napi_get_boolean(env, true, &value);
    if (status != napi_ok) return AddonError::failed_call(status, "Failed to create a boolean");
    return value;
  }
  if (std::holds_alternative<scan::ScanCancelled>(end)) {
    const napi_status status = napi_get_null(env, &value);
    if (status != napi_ok) return AddonError::failed_call(status, "Failed to get null");
    return value;
  }
  const auto& failure = std::get<scan::ScanFailure>(end);
  napi_status status = napi_create_array_with_length(env, 3, &value);
  if (status != napi_ok) return AddonError::failed_call(status, "Failed to create an array");
  auto number = make_number(env, failure.error_number);
  if (!number.ok()) return std::move(number).take_error();
  const napi_value syscall = make_js_string(env, failure.syscall);
  if (syscall == nullptr)
    return AddonError(ErrorStatus::GenericFailure, "Failed to create a string");
  auto path = make_buffer(env, failure.path);
  if (!path.ok()) return std::move(path).take_error();
  const napi_value items[3] = {number.value(), syscall, path.value()};
  for (uint32_t i = 0; i < 3; ++i) {
    status = napi_set_element(env, value, i, items[i]);
    if (status != napi_ok) return AddonError::failed_call(status, "Failed to set an array element");
  }
  return value;
}

// Calls onEvent(records, paths) for a batch, onEvent(null, end) for the end.
void give_event(napi_env env, napi_value on_event, void* context, void* data) noexcept {
  std::unique_ptr<StreamEvent> event(static_cast<StreamEvent*>(data));
  StreamShared& shared = **static_cast<SharedStream*>(context);
  if (event->end) {
    // Also without an environment: the host is then emptying the queue of a closing function.
    if (!shared.released) {
      shared.released = true;
      napi_release_threadsafe_function(shared.events, napi_tsfn_release);
    }
  }
  if (env == nullptr) return;
  try {
    napi_value arguments[2] = {nullptr, nullptr};
    if (event->end) {
      napi_status status = napi_get_null(env, &arguments[0]);
      if (status != napi_ok) return;
      auto end = end_to_js(env, *event->end);
      if (!end.ok()) {
        std::move(end).take_error().throw_in_js(env);
        return;
      }
      arguments[1] = end.value();
    } else {
      auto records = make_buffer(env, event->records);
      if (!records.ok()) {
        std::move(records).take_error().throw_in_js(env);
        return;
      }
      auto paths = make_buffer(env, event->paths);
      if (!paths.ok()) {
        std::move(paths).take_error().throw_in_js(env);
        return;
      }
      arguments[0] = records.value();
      arguments[1] = paths.value();
    }
    napi_value receiver = nullptr;
    if (napi_get_undefined(env, &receiver) != napi_ok) return;
    napi_call_function(env, receiver, on_event, 2, arguments, nullptr);
  } catch (...) {
    napi_throw_error(env, "GenericFailure", "streamEntries failed: out of memory");
  }
}

// The hand-overs, on the pool thread that holds the stream's emitter role (or the one that ends
// the stream).
struct EventHandOver {
  std::shared_ptr<EnvLiveness> liveness;
  napi_threadsafe_function events;

  void hand_over(std::unique_ptr<StreamEvent> event) const {
    liveness->run_if_alive([&] {
      if (napi_call_threadsafe_function(events, event.get(), napi_tsfn_blocking) == napi_ok) {
        static_cast<void>(event.release());
      }
    });
  }
  void operator()(scan::EntryBatch batch) const {
    auto event = std::make_unique<StreamEvent>();
    event->records = pack_records(batch);
    event->paths = std::move(batch.paths);
    hand_over(std::move(event));
  }
  void operator()(scan::EntryStreamEnd end) const {
    auto event = std::make_unique<StreamEvent>();
    event->end = std::move(end);
    hand_over(std::move(event));
  }
};

Result<std::string, AddonError> read_root(napi_env env, napi_value value) {
  void* data = nullptr;
  size_t length = 0;
  const napi_status status = napi_get_buffer_info(env, value, &data, &length);
  if (status != napi_ok) return AddonError::failed_call(status, "The root must be a Buffer");
  return std::string(static_cast<const char*>(data), length);
}

Result<double, AddonError> read_number(napi_env env, napi_value value) {
  double number = 0;
  const napi_status status = napi_get_value_double(env, value, &number);
  if (status != napi_ok) return AddonError::failed_call(status, "Expected a number");
  return number;
}

Result<std::vector<std::string>, AddonError> read_patterns(napi_env env, napi_value value) {
  uint32_t length = 0;
  napi_status status = napi_get_array_length(env, value, &length);
  if (status != napi_ok) return AddonError::failed_call(status, "The patterns must be an array");
  std::vector<std::string> patterns;
  patterns.reserve(length);
  for (uint32_t i = 0; i < length; ++i) {
    napi_value item = nullptr;
    status = napi_get_element(env, value, i, &item);
    if (status != napi_ok) return AddonError::failed_call(status, "Failed to read a pattern");
    auto text = read_js_string_utf8(env, item);
    if (!text.ok())
      return AddonError::failed_call(text.error().status, "A pattern must be a string");
    patterns.push_back(std::move(text).take_value());
  }
  return patterns;
}

std::size_t clamp_count(double wanted, std::size_t most) {
  if (!(wanted >= 1) || wanted >= static_cast<double>(most)) return most;
  return static_cast<std::size_t>(wanted);
}

// startEntryStream(root: Buffer, threads: number (0: all), flags: number, exclude: string[],
//                  depth: number (Infinity: no limit), seen: seen set | undefined,
//                  onEvent: function) -> handle
Result<scan::EntryStreamSettings, AddonError> read_settings(napi_env env, napi_value* argv) {
  scan::EntryStreamSettings settings;
  auto root = read_root(env, argv[0]);
  if (!root.ok()) return std::move(root).take_error();
  settings.root = std::move(root).take_value();
  auto threads = read_number(env, argv[1]);
  if (!threads.ok()) return std::move(threads).take_error();
  std::size_t workers = pool::background_worker_count();
  if (workers == 0) workers = 1;
  settings.threads = threads.value() == 0 ? workers : clamp_count(threads.value(), workers);
  auto flags = read_number(env, argv[2]);
  if (!flags.ok()) return std::move(flags).take_error();
  const auto bits = static_cast<uint32_t>(flags.value());
  settings.report_errors = (bits & kReportErrors) != 0;
  settings.hard_links_once = (bits & kHardLinksOnce) != 0;
  settings.one_file_system = (bits & kOneFileSystem) != 0;
  settings.directories_only = (bits & kDirectoriesOnly) != 0;
  settings.follow_links = (bits & kFollowLinks) != 0;
  auto patterns = read_patterns(env, argv[3]);
  if (!patterns.ok()) return std::move(patterns).take_error();
  settings.exclude = scan::NameExcluder(std::move(patterns).take_value());
  auto depth = read_number(env, argv[4]);
  if (!depth.ok()) return std::move(depth).take_error();
  settings.depth = std::isinf(depth.value()) ? SIZE_MAX : clamp_count(depth.value(), SIZE_MAX);
  if (depth.value() < 1) settings.depth = 0;
  napi_valuetype seen_type = napi_undefined;
  const napi_status status = napi_typeof(env, argv[5], &seen_type);
  if (status != napi_ok) return AddonError::failed_call(status, "Failed to read the seen set");
  if (seen_type != napi_undefined) {
    auto seen = seen_set_from_js(env, argv[5]);
    if (!seen.ok()) return std::move(seen).take_error();
    settings.seen = std::move(seen).take_value();
  }
  return settings;
}

// A handle dropped by the garbage collector while its stream runs: nobody reads it any more.
void drop_stream_handle(napi_env /*env*/, void* data, void* /*hint*/) noexcept {
  std::unique_ptr<SharedStream> holder(static_cast<SharedStream*>(data));
  if ((*holder)->stream) (*holder)->stream->cancel();
}

Result<StreamShared*, AddonError> stream_from_handle(napi_env env, napi_value value) {
  auto data = read_tagged_external(env, value, kStreamHandleTag, "stream handle");
  if (!data.ok()) return std::move(data).take_error();
  return static_cast<SharedStream*>(data.value())->get();
}

napi_value start_entry_stream(napi_env env, napi_callback_info info) {
  size_t argc = 7;
  napi_value argv[7] = {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  napi_status status = napi_get_cb_info(env, info, &argc, argv, nullptr, nullptr);
  if (status != napi_ok)
    return fail(env, AddonError::failed_call(status, "Failed to initialize napi function call."));
  if (argc < 7)
    return fail(env, AddonError(ErrorStatus::InvalidArg, "startEntryStream takes seven arguments"));
  auto settings = read_settings(env, argv);
  if (!settings.ok()) return fail(env, std::move(settings).take_error());
  auto liveness = env_liveness(env);
  if (!liveness.ok()) return fail(env, std::move(liveness).take_error());

  napi_value resource_name = nullptr;
  status = napi_create_string_utf8(env, "dirtally.streamEntries", NAPI_AUTO_LENGTH, &resource_name);
  if (status != napi_ok)
    return fail(env, AddonError::failed_call(status, "Failed to create the async resource name"));
  auto shared = std::make_shared<StreamShared>();
  auto context = std::make_unique<SharedStream>(shared);
  auto holder = std::make_unique<SharedStream>(shared);
  status = napi_create_threadsafe_function(env, argv[6], nullptr, resource_name, 0, 1,
                                           context.get(), free_stream_context, context.get(),
                                           give_event, &shared->events);
  if (status != napi_ok)
    return fail(env, AddonError::failed_call(status, "Failed to create the thread-safe function"));
  static_cast<void>(context.release());  // the thread-safe function's finaliser frees it
  // The stream keeps the event loop alive only while JavaScript waits for its next batch.
  status = napi_unref_threadsafe_function(env, shared->events);
  if (status != napi_ok) {
    napi_release_threadsafe_function(shared->events, napi_tsfn_release);
    return fail(env, AddonError::failed_call(status, "Failed to unref the thread-safe function"));
  }

  std::shared_ptr<EnvLiveness> alive = liveness.value();
  const EventHandOver hand_over{alive, shared->events};
  shared->stream = EntryStream::create(
      std::move(settings).take_value(),
      [](UniqueFunction<void()> task) {
        return pool::spawn_background_task(std::move(task)).has_value();
      },
      [hand_over](scan::EntryBatch batch) { hand_over(std::move(batch)); },
      [hand_over](scan::EntryStreamEnd end) { hand_over(std::move(end)); },
      [alive] { return !alive->alive(); });

  napi_value external = nullptr;
  status = napi_create_external(env, holder.get(), drop_stream_handle, nullptr, &external);
  if (status == napi_ok) {
    static_cast<void>(holder.release());
    status = napi_type_tag_object(env, external, &kStreamHandleTag);
  }
  if (status != napi_ok || !shared->stream->start()) {
    // Nothing will end this stream: its thread-safe function must not hold the event loop.
    shared->released = true;
    napi_release_threadsafe_function(shared->events, napi_tsfn_release);
    if (status != napi_ok)
      return fail(env, AddonError::failed_call(status, "Failed to create the stream handle"));
    log_standard_error_line(kNoRuntimeMessage);
    return fail(env, AddonError(ErrorStatus::GenericFailure, std::string(kNoRuntimeMessage)));
  }
  return external;
}

napi_value with_stream(napi_env env, napi_callback_info info,
                       void (*act)(StreamShared&, napi_env, bool)) {
  size_t argc = 2;
  napi_value argv[2] = {nullptr, nullptr};
  napi_status status = napi_get_cb_info(env, info, &argc, argv, nullptr, nullptr);
  if (status != napi_ok)
    return fail(env, AddonError::failed_call(status, "Failed to initialize napi function call."));
  auto shared = stream_from_handle(env, argv[0]);
  if (!shared.ok()) return fail(env, std::move(shared).take_error());
  bool flag = false;
  if (argc >= 2) {
    napi_valuetype type = napi_undefined;
    status = napi_typeof(env, argv[1], &type);
    if (status == napi_ok && type == napi_boolean)
      status = napi_get_value_bool(env, argv[1], &flag);
    if (status != napi_ok)
      return fail(env, AddonError::failed_call(status, "Failed to read the second argument"));
  }
  act(*shared.value(), env, flag);
  return nullptr;
}

// acknowledgeEntryBatch(handle): JavaScript took a batch; the stream may deliver another.
napi_value acknowledge_entry_batch(napi_env env, napi_callback_info info) {
  return with_stream(
      env, info, [](StreamShared& shared, napi_env, bool) { shared.stream->acknowledge_batch(); });
}

// holdEntryStream(handle, waiting): the stream keeps the event loop alive while JavaScript waits.
napi_value hold_entry_stream(napi_env env, napi_callback_info info) {
  return with_stream(env, info, [](StreamShared& shared, napi_env call_env, bool waiting) {
    if (shared.released) return;
    const napi_status status = waiting ? napi_ref_threadsafe_function(call_env, shared.events)
                                       : napi_unref_threadsafe_function(call_env, shared.events);
    if (status != napi_ok) {
      AddonError::failed_call(status, "Failed to change the stream's hold on the event loop")
          .throw_in_js(call_env);
    }
  });
}

// cancelEntryStream(handle): the stream ends at once; its end (null) follows.
napi_value cancel_entry_stream(napi_env env, napi_callback_info info) {
  return with_stream(env, info,
                     [](StreamShared& shared, napi_env, bool) { shared.stream->cancel(); });
}

// The edge of every stream function: nothing thrown crosses into Node.js.
template <napi_value (*Body)(napi_env, napi_callback_info)>
napi_value guarded(napi_env env, napi_callback_info info) noexcept {
  try {
    return Body(env, info);
  } catch (...) {
    napi_throw_error(env, "GenericFailure", "streamEntries failed: out of memory");
    return nullptr;
  }
}

template <napi_callback Callback>
Result<napi_value, AddonError> create_function(napi_env env, const char* name) {
  napi_value function = nullptr;
  const napi_status status =
      napi_create_function(env, name, NAPI_AUTO_LENGTH, Callback, nullptr, &function);
  if (status != napi_ok)
    return AddonError::failed_call(status, "Failed to register a stream function");
  return function;
}

Result<napi_value, AddonError> create_start_entry_stream(napi_env env) {
  return create_function<guarded<start_entry_stream>>(env, "startEntryStream");
}
Result<napi_value, AddonError> create_acknowledge_entry_batch(napi_env env) {
  return create_function<guarded<acknowledge_entry_batch>>(env, "acknowledgeEntryBatch");
}
Result<napi_value, AddonError> create_hold_entry_stream(napi_env env) {
  return create_function<guarded<hold_entry_stream>>(env, "holdEntryStream");
}
Result<napi_value, AddonError> create_cancel_entry_stream(napi_env env) {
  return create_function<guarded<cancel_entry_stream>>(env, "cancelEntryStream");
}

__attribute__((constructor(101))) void register_stream_exports() {
  register_export(
      ExportEntry{std::string_view("startEntryStream\0", 17), create_start_entry_stream});
  register_export(
      ExportEntry{std::string_view("acknowledgeEntryBatch\0", 22), create_acknowledge_entry_batch});
  register_export(ExportEntry{std::string_view("holdEntryStream\0", 16), create_hold_entry_stream});
  register_export(
      ExportEntry{std::string_view("cancelEntryStream\0", 18), create_cancel_entry_stream});
}

}  // namespace
}  // namespace dirtally::binding

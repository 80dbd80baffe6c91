// The native side of streamEntries: `startEntryStream`, `acknowledgeEntryBatch`,
// `holdEntryStream` and `cancelEntryStream`, which
// lib/stream-entries.js calls after it has checked every argument. The stream is a streaming call
// of the binding's lifecycle (async_call.h): its pool tasks pack each batch and deliver it, the
// consumer gets it on the JavaScript thread and acknowledges it, and the stream's end settles the
// call's Promise. The handle is an external holding the EntryStream.
#include <cstring>
#include <memory>
#include <string>
#include <variant>

#include "binding/async_call.h"
#include "binding/completion_port.h"
#include "binding/export_registry.h"
#include "binding/js_string.h"
#include "binding/js_values.h"
#include "binding/packed_record.h"
#include "binding/scan_settings_js.h"
#include "binding/status_checks.h"
#include "pool/runtime_holder.h"
#include "scan/entry_stream.h"

namespace dirtally::binding {
namespace {

using scan::EntryStream;

constexpr char kOutOfMemoryMessage[] = "streamEntries failed: out of memory";
constexpr napi_type_tag kStreamHandleTag = {0x6469727461006c79ULL, 0x73747265616d2d68ULL};

// Flags of startEntryStream's third argument beyond those startScan has.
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

// A batch as it crosses to the JavaScript thread: the packed records and their paths. Plain data,
// made on the pool thread that holds the stream's emitter role.
struct PackedBatch {
  std::string records;
  std::string paths;
};

Result<napi_value, AddonError> make_buffer(napi_env env, const std::string& bytes) {
  napi_value buffer = nullptr;
  void* data = nullptr;
  RETURN_IF_FAILED(napi_create_buffer_copy(env, bytes.size(), bytes.data(), &data, &buffer),
                   "Failed to create a Buffer");
  return buffer;
}

// What the consumer gets for a batch: [records: Buffer, paths: Buffer].
Result<napi_value, AddonError> packed_batch_to_js(napi_env env, PackedBatch& batch) {
  ASSIGN_OR_RETURN(records, make_buffer(env, batch.records));
  ASSIGN_OR_RETURN(paths, make_buffer(env, batch.paths));
  napi_value pair = nullptr;
  RETURN_IF_FAILED(napi_create_array_with_length(env, 2, &pair), "Failed to create an array");
  RETURN_IF_FAILED(napi_set_element(env, pair, 0, records), "Failed to set an array element");
  RETURN_IF_FAILED(napi_set_element(env, pair, 1, paths), "Failed to set an array element");
  return pair;
}

// What the Promise resolves with: true (completed), null (cancelled), or [errno, syscall, path].
Result<napi_value, AddonError> stream_end_to_js(napi_env env, scan::EntryStreamEnd& end) {
  napi_value value = nullptr;
  if (std::holds_alternative<scan::EntryStreamCompleted>(end)) {
    RETURN_IF_FAILED(napi_get_boolean(env, true, &value), "Failed to create a boolean");
    return value;
  }
  if (std::holds_alternative<scan::ScanCancelled>(end)) {
    RETURN_IF_FAILED(napi_get_null(env, &value), "Failed to get null");
    return value;
  }
  const auto& failure = std::get<scan::ScanFailure>(end);
  ASSIGN_OR_RETURN(number, make_number(env, failure.error_number));
  const napi_value syscall = make_js_string(env, failure.syscall);
  if (syscall == nullptr) {
    return AddonError(ErrorStatus::GenericFailure, "Failed to create a string");
  }
  ASSIGN_OR_RETURN(path, make_buffer(env, failure.path));
  RETURN_IF_FAILED(napi_create_array_with_length(env, 3, &value), "Failed to create an array");
  const napi_value items[3] = {number, syscall, path};
  for (uint32_t i = 0; i < 3; ++i) {
    RETURN_IF_FAILED(napi_set_element(env, value, i, items[i]), "Failed to set an array element");
  }
  return value;
}

// Whether a stream's call counts as in flight for the event loop. A stream is a call in flight
// from its start to its end, but one whose consumer waits for nothing (an iterator between two
// next() calls, or dropped) must not keep the process alive: its count is let go while no next()
// waits, and taken back before the settlement, which ends the call, is delivered. JavaScript
// thread only (the exports, and the settlement's conversion, run there).
struct LoopHold {
  std::weak_ptr<CompletionPort> port;
  bool let_go = false;
  bool settled = false;
};

// The end of a stream as its settlement carries it to the JavaScript thread.
struct StreamEnding {
  scan::EntryStreamEnd end;
  std::shared_ptr<LoopHold> hold;  // touched on the JavaScript thread only
};

Result<napi_value, AddonError> stream_ending_to_js(napi_env env, StreamEnding& ending) {
  LoopHold& hold = *ending.hold;
  if (hold.let_go) {
    // The port ends the call after this; its count must be there to end.
    if (auto port = hold.port.lock()) port->call_started(env);
    hold.let_go = false;
  }
  hold.settled = true;
  return stream_end_to_js(env, ending.end);
}

// What the handle holds: the stream, and its hold on the event loop. A handle collected while
// its stream runs (an iterator dropped unfinished) cancels it: nobody can read it any more, and
// its window and handles go.
struct StreamHandle {
  StreamHandle(std::shared_ptr<EntryStream> running, std::shared_ptr<LoopHold> loop_hold) noexcept
      : stream(std::move(running)), hold(std::move(loop_hold)) {}
  ~StreamHandle() {
    if (stream) stream->cancel();
  }
  StreamHandle(const StreamHandle&) = delete;
  StreamHandle& operator=(const StreamHandle&) = delete;

  std::shared_ptr<EntryStream> stream;
  std::shared_ptr<LoopHold> hold;
};

Result<scan::EntryStreamSettings, AddonError> stream_settings_from_js(napi_env env,
                                                                      const napi_value* argv) {
  // The stream reads the scan's arguments (its top and sortBy slots unused) and its own flags.
  ReportForm unused_form;
  ASSIGN_OR_RETURN(common, scan_settings_from_js(env, argv, unused_form));
  double flags = 0;
  RETURN_IF_FAILED(napi_get_value_double(env, argv[2], &flags), "Expected a number");
  const auto bits = static_cast<uint32_t>(flags);
  scan::EntryStreamSettings settings;
  settings.root = std::move(common.root);
  settings.threads = common.threads;
  settings.report_errors = common.report_errors;
  settings.hard_links_once = common.hard_links_once;
  settings.one_file_system = common.one_file_system;
  settings.directories_only = (bits & kDirectoriesOnly) != 0;
  settings.follow_links = (bits & kFollowLinks) != 0;
  settings.exclude = std::move(common.exclude);
  settings.depth = common.depth;
  settings.seen = std::move(common.seen);
  return settings;
}

// startEntryStream(root, threads, flags, exclude, depth, seen, top, sortBy, consumer)
//   -> [Promise, acknowledge, handle]
// The consumer gets each batch and calls acknowledge(true) and acknowledgeEntryBatch(handle) as
// it takes it: the first frees the call's window slot, the second lets the stream deliver again.
Result<napi_value, AddonError> start_entry_stream(napi_env env, napi_callback_info info) {
  ASSIGN_OR_RETURN(argv, read_arguments<kScanArgumentCount + 1>(
                             env, info, "startEntryStream takes nine arguments"));
  ASSIGN_OR_RETURN(settings, stream_settings_from_js(env, argv.data()));
  // One more slot than the stream keeps out: the two acknowledgements are separate calls.
  ASSIGN_OR_RETURN(call,
                   StartingCall::begin_stream(env, kOutOfMemoryMessage, argv[kScanArgumentCount],
                                              EntryStream::kBatchesInFlight + 1));
  ASSIGN_OR_RETURN(acknowledge, call.make_acknowledge());
  const CallSettler settler = call.settler();
  ASSIGN_OR_RETURN(port, CompletionPort::of(env));
  auto hold = std::make_shared<LoopHold>();
  hold->port = port;
  std::shared_ptr<EntryStream> stream = EntryStream::create(
      std::move(settings),
      [](UniqueFunction<void()> task) {
        return pool::spawn_background_task(std::move(task)).has_value();
      },
      [settler](scan::EntryBatch batch) {
        // The stream never has more batches out than the window's slots: no slot means the
        // consumer stopped, and the batch goes.
        if (!settler.window().acquire(UniqueFunction<void()>{})) return;
        PackedBatch packed{pack_records(batch), std::move(batch.paths)};
        settler.deliver<PackedBatch, packed_batch_to_js>(std::move(packed));
      },
      [settler, hold](scan::EntryStreamEnd end) {
        settler.settle<StreamEnding, stream_ending_to_js>(StreamEnding{std::move(end), hold});
      },
      [settler] { return !settler.environment_alive(); });
  ASSIGN_OR_RETURN(handle, make_shared_external(env, std::make_shared<StreamHandle>(stream, hold),
                                                kStreamHandleTag, "stream handle"));
  napi_value triple = nullptr;
  RETURN_IF_FAILED(napi_create_array_with_length(env, 3, &triple), "Failed to create an array");
  RETURN_IF_FAILED(napi_set_element(env, triple, 1, acknowledge), "Failed to set an array element");
  RETURN_IF_FAILED(napi_set_element(env, triple, 2, handle), "Failed to set an array element");
  if (!stream->start()) return no_runtime_error();
  const napi_status status = napi_set_element(env, triple, 0, call.launch());
  if (status != napi_ok) {
    // The stream runs and settles a Promise nobody sees; cancel it so it ends at once.
    stream->cancel();
    return AddonError::failed_call(status, "Failed to set an array element");
  }
  return triple;
}

// The handle and the second argument (false when absent) of a stream export.
struct StreamArguments {
  StreamHandle* handle;
  bool flag;
};

Result<StreamArguments, AddonError> stream_arguments(napi_env env, napi_callback_info info) {
  size_t argc = 2;
  napi_value argv[2] = {nullptr, nullptr};
  RETURN_IF_FAILED(napi_get_cb_info(env, info, &argc, argv, nullptr, nullptr),
                   "Failed to initialize napi function call.");
  ASSIGN_OR_RETURN(handle, read_shared_external(env, argv[0], kStreamHandleTag, "stream handle"));
  bool flag = false;
  if (argc >= 2) RETURN_IF_FAILED(napi_get_value_bool(env, argv[1], &flag), "Expected a boolean");
  // The external keeps the handle alive for as long as it is reachable.
  return StreamArguments{static_cast<StreamHandle*>(handle.get()), flag};
}

// acknowledgeEntryBatch(handle): the consumer took a batch; the stream may deliver another.
Result<napi_value, AddonError> acknowledge_entry_batch(napi_env env, napi_callback_info info) {
  ASSIGN_OR_RETURN(arguments, stream_arguments(env, info));
  arguments.handle->stream->acknowledge_batch();
  return napi_value{nullptr};
}

// holdEntryStream(handle, waiting): whether a next() waits, and the stream holds the event loop.
Result<napi_value, AddonError> hold_entry_stream(napi_env env, napi_callback_info info) {
  ASSIGN_OR_RETURN(arguments, stream_arguments(env, info));
  LoopHold& hold = *arguments.handle->hold;
  if (hold.settled || hold.let_go != arguments.flag) return napi_value{nullptr};
  auto port = hold.port.lock();
  if (!port) return napi_value{nullptr};
  if (arguments.flag) {
    port->call_started(env);
  } else {
    port->call_ended(env);
  }
  hold.let_go = !arguments.flag;
  return napi_value{nullptr};
}

// cancelEntryStream(handle): the stream ends at once and settles with null.
Result<napi_value, AddonError> cancel_entry_stream(napi_env env, napi_callback_info info) {
  ASSIGN_OR_RETURN(arguments, stream_arguments(env, info));
  arguments.handle->stream->cancel();
  return napi_value{nullptr};
}

constexpr char kRegisterFailure[] = "Failed to register a stream function";
constexpr char kStartEntryStream[] = "startEntryStream";
constexpr char kAcknowledgeEntryBatch[] = "acknowledgeEntryBatch";
constexpr char kHoldEntryStream[] = "holdEntryStream";
constexpr char kCancelEntryStream[] = "cancelEntryStream";

__attribute__((constructor(101))) void register_stream_exports() {
  register_export(native_export<start_entry_stream, kOutOfMemoryMessage, kRegisterFailure,
                                kStartEntryStream>());
  register_export(native_export<acknowledge_entry_batch, kOutOfMemoryMessage, kRegisterFailure,
                                kAcknowledgeEntryBatch>());
  register_export(
      native_export<hold_entry_stream, kOutOfMemoryMessage, kRegisterFailure, kHoldEntryStream>());
  register_export(native_export<cancel_entry_stream, kOutOfMemoryMessage, kRegisterFailure,
                                kCancelEntryStream>());
}

}  // namespace
}  // namespace dirtally::binding

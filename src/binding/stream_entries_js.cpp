// The native side of streamEntries: `startEntryStream`, `acknowledgeEntryBatch`,
// `holdEntryStream` and `cancelEntryStream`, which
// lib/stream-entries.js calls after it has checked every argument. The stream is a streaming call
// of the binding's lifecycle (async_call.h): its pool tasks pack each batch and deliver it, the
// consumer gets it on the JavaScript thread and acknowledges it, and the stream's end settles the
// call's Promise. The handle is an external holding the EntryStream.
#include <cstring>
#include <memory>
#include <optional>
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
// depth, path offset, path length, name offset, error number, syscall, the length of the batch's
// du lines written before it), then 64-bit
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
    put_32(at, record.lines_before);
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

// A batch as it crosses to the JavaScript thread: the packed records, their paths and, when the
// stream writes du's lines, the lines. Plain data, made on the pool thread that holds the
// stream's emitter role.
struct PackedBatch {
  std::string records;
  std::string paths;
  std::string lines;
  bool with_lines = false;
};

Result<napi_value, AddonError> make_buffer(napi_env env, const std::string& bytes) {
  napi_value buffer = nullptr;
  void* data = nullptr;
  RETURN_IF_FAILED(napi_create_buffer_copy(env, bytes.size(), bytes.data(), &data, &buffer),
                   "Failed to create a Buffer");
  return buffer;
}

// A batch's lines as a one-byte string, a character a byte (the bytes of names that are not
// UTF-8 among them): written as latin1, it gives the same bytes back. A string lives in the
// JavaScript heap, so the lines of a batch written and dropped go at the next minor collection,
// where a Buffer's memory would wait for a collection that a run making few objects seldom has
// (the lines of a whole 1M-file run, 11 MiB, were held until the end that way).
Result<napi_value, AddonError> lines_to_js(napi_env env, const std::string& lines) {
  napi_value text = nullptr;
  RETURN_IF_FAILED(napi_create_string_latin1(env, lines.data(), lines.size(), &text),
                   "Failed to create a string");
  return text;
}

// What the consumer gets for a batch: [records: Buffer, paths: Buffer], and the lines: string
// third when the stream writes du's lines.
Result<napi_value, AddonError> packed_batch_to_js(napi_env env, PackedBatch& batch) {
  ASSIGN_OR_RETURN(records, make_buffer(env, batch.records));
  ASSIGN_OR_RETURN(paths, make_buffer(env, batch.paths));
  const uint32_t length = batch.with_lines ? 3 : 2;
  napi_value items = nullptr;
  RETURN_IF_FAILED(napi_create_array_with_length(env, length, &items), "Failed to create an array");
  RETURN_IF_FAILED(napi_set_element(env, items, 0, records), "Failed to set an array element");
  RETURN_IF_FAILED(napi_set_element(env, items, 1, paths), "Failed to set an array element");
  if (batch.with_lines) {
    ASSIGN_OR_RETURN(lines, lines_to_js(env, batch.lines));
    RETURN_IF_FAILED(napi_set_element(env, items, 2, lines), "Failed to set an array element");
  }
  return items;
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

Result<napi_value, AddonError> element_of(napi_env env, napi_value array, uint32_t index) {
  napi_value item = nullptr;
  RETURN_IF_FAILED(napi_get_element(env, array, index, &item), "Failed to read an array element");
  return item;
}

Result<double, AddonError> number_element(napi_env env, napi_value array, uint32_t index) {
  ASSIGN_OR_RETURN(item, element_of(env, array, index));
  double number = 0;
  RETURN_IF_FAILED(napi_get_value_double(env, item, &number), "Expected a number");
  return number;
}

Result<uint32_t, AddonError> count_element(napi_env env, napi_value array, uint32_t index) {
  ASSIGN_OR_RETURN(number, number_element(env, array, index));
  // Infinity and anything beyond the largest depth a walk can reach mean "no bound".
  if (!(number < 4294967295.0)) return UINT32_MAX;
  return number > 0 ? static_cast<uint32_t>(number) : 0;
}

Result<bool, AddonError> flag_element(napi_env env, napi_value array, uint32_t index) {
  ASSIGN_OR_RETURN(number, number_element(env, array, index));
  return number != 0;
}

// How du's lines look, as lib/stream-entries.js packs it: [operand: Buffer, measure (0 disk,
// 1 apparent, 2 inodes), -S, -a, max depth, threshold: BigInt, -0, block size: BigInt, autoscale,
// unit letters, base, with "B", record depth, time (0 none, 1 mtime, 2 atime, 3 ctime), time style
// (0 long-iso, 1 full-iso, 2 iso)]; undefined when JavaScript writes the lines.
Result<std::optional<scan::DuLineForm>, AddonError> du_line_form_from_js(napi_env env,
                                                                         napi_value value) {
  napi_valuetype type = napi_undefined;
  RETURN_IF_FAILED(napi_typeof(env, value, &type), "Failed to read the line form");
  if (type == napi_undefined) return std::optional<scan::DuLineForm>();
  scan::DuLineForm form;
  ASSIGN_OR_RETURN(operand_value, element_of(env, value, 0));
  void* data = nullptr;
  size_t length = 0;
  RETURN_IF_FAILED(napi_get_buffer_info(env, operand_value, &data, &length),
                   "The operand must be a Buffer");
  ASSIGN_OR_RETURN(measure, number_element(env, value, 1));
  form.measure = measure == 2   ? scan::DuMeasure::Inodes
                 : measure == 1 ? scan::DuMeasure::ApparentBytes
                                : scan::DuMeasure::DiskBytes;
  ASSIGN_OR_RETURN(separate_dirs, flag_element(env, value, 2));
  form.separate_dirs = separate_dirs;
  ASSIGN_OR_RETURN(all, flag_element(env, value, 3));
  form.all = all;
  ASSIGN_OR_RETURN(max_depth, count_element(env, value, 4));
  form.max_depth = max_depth;
  ASSIGN_OR_RETURN(threshold_value, element_of(env, value, 5));
  bool lossless = false;
  RETURN_IF_FAILED(napi_get_value_bigint_int64(env, threshold_value, &form.threshold, &lossless),
                   "The threshold must be a BigInt");
  ASSIGN_OR_RETURN(null_lines, flag_element(env, value, 6));
  form.end = null_lines ? '\0' : '\n';
  ASSIGN_OR_RETURN(block_value, element_of(env, value, 7));
  RETURN_IF_FAILED(napi_get_value_bigint_uint64(env, block_value, &form.size.block_size, &lossless),
                   "The block size must be a BigInt");
  if (form.size.block_size == 0) form.size.block_size = 1;
  ASSIGN_OR_RETURN(autoscale, flag_element(env, value, 8));
  form.size.autoscale = autoscale;
  ASSIGN_OR_RETURN(unit_letters, flag_element(env, value, 9));
  form.size.unit_letters = unit_letters;
  ASSIGN_OR_RETURN(base, number_element(env, value, 10));
  form.size.base = base == 1000 ? 1000 : 1024;
  ASSIGN_OR_RETURN(with_b, flag_element(env, value, 11));
  form.size.with_b = with_b;
  ASSIGN_OR_RETURN(record_depth, count_element(env, value, 12));
  form.record_depth = record_depth;
  ASSIGN_OR_RETURN(time, number_element(env, value, 13));
  form.time = time == 1   ? scan::DuTime::Modification
              : time == 2 ? scan::DuTime::Access
              : time == 3 ? scan::DuTime::Change
                          : scan::DuTime::None;
  ASSIGN_OR_RETURN(time_style, number_element(env, value, 14));
  form.time_style = time_style == 1   ? text::DuTimeStyle::FullIso
                    : time_style == 2 ? text::DuTimeStyle::Iso
                                      : text::DuTimeStyle::LongIso;
  return std::optional<scan::DuLineForm>(
      form.with_operand(std::string_view(static_cast<const char*>(data), length)));
}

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
  ASSIGN_OR_RETURN(du_lines, du_line_form_from_js(env, argv[kScanArgumentCount + 1]));
  settings.du_lines = std::move(du_lines);
  return settings;
}

// startEntryStream(root, threads, flags, exclude, depth, seen, top, sortBy, consumer, lineForm)
//   -> [Promise, acknowledge, handle]
// The consumer gets each batch and calls acknowledge(true) and acknowledgeEntryBatch(handle) as
// it takes it: the first frees the call's window slot, the second lets the stream deliver again.
Result<napi_value, AddonError> start_entry_stream(napi_env env, napi_callback_info info) {
  ASSIGN_OR_RETURN(argv, read_arguments<kScanArgumentCount + 2>(
                             env, info, "startEntryStream takes ten arguments"));
  ASSIGN_OR_RETURN(settings, stream_settings_from_js(env, argv.data()));
  // One more slot than the stream keeps out: the two acknowledgements are separate calls.
  ASSIGN_OR_RETURN(call,
                   StartingCall::begin_stream(env, kOutOfMemoryMessage, argv[kScanArgumentCount],
                                              EntryStream::kBatchesInFlight + 1));
  ASSIGN_OR_RETURN(acknowledge, call.make_acknowledge());
  const CallSettler settler = call.settler();
  const bool with_lines = settings.du_lines.has_value();
  ASSIGN_OR_RETURN(port, CompletionPort::of(env));
  auto hold = std::make_shared<LoopHold>();
  hold->port = port;
  std::shared_ptr<EntryStream> stream = EntryStream::create(
      std::move(settings),
      [](UniqueFunction<void()> task) {
        return pool::spawn_background_task(std::move(task)).has_value();
      },
      [settler, with_lines](scan::EntryBatch batch) {
        // The stream never has more batches out than the window's slots: no slot means the
        // consumer stopped, and the batch goes.
        if (!settler.window().acquire(UniqueFunction<void()>{})) return;
        PackedBatch packed{pack_records(batch), std::move(batch.paths), std::move(batch.lines),
                           with_lines};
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

// The natives that read a scan's finished tree, which startScan settles with when asked to keep
// the tree (lib/finished-tree.js wraps them): readTreeEntry, readTreeDirectory,
// orderTreeDirectory and closeScanTree, all synchronous, on the JavaScript thread. A directory of
// a million entries is read in windows, and its orders are computed natively and cached, so no
// read builds a JavaScript object per entry.
#include "binding/finished_tree_js.h"

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>

#include "binding/async_call.h"
#include "binding/export_registry.h"
#include "binding/js_values.h"
#include "binding/packed_record.h"
#include "binding/status_checks.h"

namespace dirtally::binding {
namespace {

using scan::FinishedTree;
using scan::TreeEntry;

constexpr char kOutOfMemoryMessage[] = "reading a scan tree failed: out of memory";
constexpr napi_type_tag kTreeHandleTag = {0x6469727461006c79ULL, 0x747265652d68646cULL};

// One entry's packed record, 64-bit words, as lib/finished-tree.js reads it: its index in the
// tree, kind and flags (two 32-bit words), name offset and length in the names Buffer, apparent
// bytes, disk bytes, own apparent bytes, own disk bytes, items, dev, ino, child count.
constexpr std::size_t kRecordWords = 12;
constexpr std::size_t kRecordBytes = 8 * kRecordWords;
constexpr std::uint32_t kHasChildren = 1;

Result<FinishedTree*, AddonError> tree_from_handle(napi_env env, napi_value value) {
  ASSIGN_OR_RETURN(object, read_shared_external(env, value, kTreeHandleTag, "scan tree handle"));
  auto* holder = static_cast<TreeHolder*>(object.get());
  // The external keeps the holder alive; the tree goes when closeScanTree releases it.
  if (holder->tree() == nullptr)
    return AddonError(ErrorStatus::InvalidArg, "The scan tree was closed");
  return holder->tree();
}

Result<double, AddonError> read_count(napi_env env, napi_value value, const char* what) {
  double number = 0;
  if (napi_get_value_double(env, value, &number) != napi_ok || !(number >= 0) ||
      number != std::floor(number)) {
    return AddonError(ErrorStatus::InvalidArg, what);
  }
  return number;
}

Result<std::size_t, AddonError> read_index(napi_env env, napi_value value,
                                           const FinishedTree& tree) {
  ASSIGN_OR_RETURN(index, read_count(env, value, "The entry index must be a count"));
  if (index >= static_cast<double>(tree.size()))
    return AddonError(ErrorStatus::InvalidArg, "No entry of the scan tree has that index");
  return static_cast<std::size_t>(index);
}

// The records and names of entries `first`, ... (`count` of them) in `at(k)` order, as
// [records, names].
template <class At>
Result<napi_value, AddonError> pack_entries(napi_env env, const FinishedTree& tree,
                                            std::size_t count, At at) {
  std::size_t name_bytes = 0;
  for (std::size_t k = 0; k < count; ++k) name_bytes += tree.entry(at(k)).name_length;
  napi_value records = nullptr;
  void* record_data = nullptr;
  RETURN_IF_FAILED(napi_create_buffer(env, count * kRecordBytes, &record_data, &records),
                   "Failed to create a Buffer");
  napi_value names = nullptr;
  void* name_data = nullptr;
  RETURN_IF_FAILED(napi_create_buffer(env, name_bytes, &name_data, &names),
                   "Failed to create a Buffer");
  char* record = static_cast<char*>(record_data);
  char* name_at = static_cast<char*>(name_data);
  std::uint64_t offset = 0;
  for (std::size_t k = 0; k < count; ++k) {
    const std::size_t index = at(k);
    const TreeEntry& entry = tree.entry(index);
    const std::string_view name = tree.name(index);
    if (!name.empty()) std::memcpy(name_at + offset, name.data(), name.size());
    put_64(record, index);
    put_32(record, static_cast<std::uint32_t>(entry.kind));
    put_32(record, entry.has_children ? kHasChildren : 0);
    put_64(record, offset);
    put_64(record, name.size());
    put_64(record, entry.apparent_bytes);
    put_64(record, entry.disk_bytes);
    put_64(record, entry.own_apparent_bytes);
    put_64(record, entry.own_disk_bytes);
    put_64(record, entry.items);
    put_64(record, entry.identity.dev);
    put_64(record, entry.identity.ino);
    put_64(record, entry.child_count);
    offset += name.size();
  }
  napi_value pair = nullptr;
  RETURN_IF_FAILED(napi_create_array_with_length(env, 2, &pair), "Failed to create an array");
  RETURN_IF_FAILED(napi_set_element(env, pair, 0, records), "Failed to set an array element");
  RETURN_IF_FAILED(napi_set_element(env, pair, 1, names), "Failed to set an array element");
  return pair;
}

// readTreeEntry(handle, index) -> [records, names] of that one entry
Result<napi_value, AddonError> read_tree_entry(napi_env env, napi_callback_info info) {
  ASSIGN_OR_RETURN(argv, read_arguments<2>(env, info, "readTreeEntry takes two arguments"));
  ASSIGN_OR_RETURN(tree, tree_from_handle(env, argv[0]));
  ASSIGN_OR_RETURN(index, read_index(env, argv[1], *tree));
  return pack_entries(env, *tree, 1, [index](std::size_t) { return index; });
}

// readTreeDirectory(handle, index, start, count) -> [records, names] of the directory's children
// [start, start + count) in their stored order (as the scan met them), fewer at the end.
Result<napi_value, AddonError> read_tree_directory(napi_env env, napi_callback_info info) {
  ASSIGN_OR_RETURN(argv, read_arguments<4>(env, info, "readTreeDirectory takes four arguments"));
  ASSIGN_OR_RETURN(tree, tree_from_handle(env, argv[0]));
  ASSIGN_OR_RETURN(index, read_index(env, argv[1], *tree));
  ASSIGN_OR_RETURN(start, read_count(env, argv[2], "The start must be a count"));
  ASSIGN_OR_RETURN(wanted, read_count(env, argv[3], "The count must be a count"));
  const TreeEntry& directory = tree->entry(index);
  const auto children = static_cast<double>(directory.child_count);
  const double first = std::min(start, children);
  const auto count = static_cast<std::size_t>(std::min(wanted, children - first));
  const std::size_t base = directory.first_child + static_cast<std::size_t>(first);
  return pack_entries(env, *tree, count, [base](std::size_t k) { return base + k; });
}

// orderTreeDirectory(handle, index, order) -> Uint32Array: the directory's children in `order`
// (0 disk usage, 1 apparent size, 2 item count, 3 name) as positions in their stored order.
Result<napi_value, AddonError> order_tree_directory(napi_env env, napi_callback_info info) {
  ASSIGN_OR_RETURN(argv, read_arguments<3>(env, info, "orderTreeDirectory takes three arguments"));
  ASSIGN_OR_RETURN(tree, tree_from_handle(env, argv[0]));
  ASSIGN_OR_RETURN(index, read_index(env, argv[1], *tree));
  ASSIGN_OR_RETURN(order, read_count(env, argv[2], "The order must be 0, 1, 2 or 3"));
  if (order >= static_cast<double>(scan::kTreeOrders))
    return AddonError(ErrorStatus::InvalidArg, "The order must be 0, 1, 2 or 3");
  const std::vector<std::uint32_t>& positions =
      tree->children_in(index, static_cast<scan::TreeOrder>(static_cast<int>(order)));
  napi_value buffer = nullptr;
  void* data = nullptr;
  RETURN_IF_FAILED(napi_create_arraybuffer(env, positions.size() * 4, &data, &buffer),
                   "Failed to create an ArrayBuffer");
  if (!positions.empty()) std::memcpy(data, positions.data(), positions.size() * 4);
  napi_value array = nullptr;
  RETURN_IF_FAILED(
      napi_create_typedarray(env, napi_uint32_array, positions.size(), buffer, 0, &array),
      "Failed to create a Uint32Array");
  return array;
}

// closeScanTree(handle): the tree is released now; reads through the handle fail after this.
Result<napi_value, AddonError> close_scan_tree(napi_env env, napi_callback_info info) {
  ASSIGN_OR_RETURN(argv, read_arguments<1>(env, info, "closeScanTree takes one argument"));
  ASSIGN_OR_RETURN(object, read_shared_external(env, argv[0], kTreeHandleTag, "scan tree handle"));
  static_cast<TreeHolder*>(object.get())->release();
  return napi_value{nullptr};
}

// countScanTrees() -> the finished trees not yet released, in the whole process.
Result<napi_value, AddonError> count_scan_trees(napi_env env, napi_callback_info /*info*/) {
  return make_number(env, static_cast<double>(TreeHolder::live.load(std::memory_order_relaxed)));
}

constexpr char kRegisterFailure[] = "Failed to register a scan tree function";
constexpr char kReadTreeEntry[] = "readTreeEntry";
constexpr char kReadTreeDirectory[] = "readTreeDirectory";
constexpr char kOrderTreeDirectory[] = "orderTreeDirectory";
constexpr char kCloseScanTree[] = "closeScanTree";
constexpr char kCountScanTrees[] = "countScanTrees";

__attribute__((constructor(101))) void register_finished_tree_exports() {
  register_export(
      native_export<read_tree_entry, kOutOfMemoryMessage, kRegisterFailure, kReadTreeEntry>());
  register_export(native_export<read_tree_directory, kOutOfMemoryMessage, kRegisterFailure,
                                kReadTreeDirectory>());
  register_export(native_export<order_tree_directory, kOutOfMemoryMessage, kRegisterFailure,
                                kOrderTreeDirectory>());
  register_export(
      native_export<close_scan_tree, kOutOfMemoryMessage, kRegisterFailure, kCloseScanTree>());
  register_export(
      native_export<count_scan_trees, kOutOfMemoryMessage, kRegisterFailure, kCountScanTrees>());
}

}  // namespace

void keep_finished_tree(scan::ScanOutcome& outcome, std::shared_ptr<TreeHolder>& holder) noexcept {
  auto* report = std::get_if<scan::ScanReport>(&outcome);
  if (report == nullptr) return;
  try {
    std::shared_ptr<FinishedTree> tree = std::move(report->tree);
    if (!tree) tree = std::make_shared<FinishedTree>(FinishedTree::from_report(*report));
    holder = std::make_shared<TreeHolder>(std::move(tree));
  } catch (const std::bad_alloc&) {
    outcome = scan::ScanFailure{ENOMEM, "scandir", std::string()};
  }
}

Result<napi_value, AddonError> finished_tree_handle(napi_env env,
                                                    std::shared_ptr<TreeHolder> holder) {
  return make_shared_external(env, std::move(holder), kTreeHandleTag, "scan tree handle");
}

}  // namespace dirtally::binding

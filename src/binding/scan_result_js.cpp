#include "binding/scan_result_js.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "binding/js_values.h"
#include "binding/packed_record.h"
#include "binding/status_checks.h"
#include "common/byte_total.h"
#include "text/utf8.h"

namespace dirtally::binding {
namespace {

using scan::EntryKind;
using scan::ScanFailure;
using scan::ScanReport;
using scan::ScanResultNode;
using scan::ScanTotals;

Result<napi_value, AddonError> set_elements(napi_env env, napi_value array, const napi_value* items,
                                            std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    RETURN_IF_FAILED(napi_set_element(env, array, static_cast<uint32_t>(i), items[i]),
                     "Failed to set an array element");
  }
  return array;
}

Result<napi_value, AddonError> make_array(napi_env env, std::size_t length) {
  napi_value array = nullptr;
  RETURN_IF_FAILED(napi_create_array_with_length(env, length, &array), "Failed to create an array");
  return array;
}

// A path or name: a Buffer of its bytes, or the lossy UTF-8 string of them.
Result<napi_value, AddonError> make_name(napi_env env, const std::string& bytes, ReportForm form) {
  if (!form.buffer_names) return make_string(env, text::lossy_utf8(bytes));
  napi_value buffer = nullptr;
  RETURN_IF_FAILED(napi_create_buffer_copy(env, bytes.size(), bytes.data(), nullptr, &buffer),
                   "Failed to create a Buffer");
  return buffer;
}

Result<napi_value, AddonError> failure_to_js(napi_env env, const ScanFailure& failure,
                                             ReportForm form) {
  ASSIGN_OR_RETURN(triple, make_array(env, 3));
  ASSIGN_OR_RETURN(number, make_number(env, failure.error_number));
  ASSIGN_OR_RETURN(syscall, make_string(env, failure.syscall));
  ASSIGN_OR_RETURN(path, make_name(env, failure.path, form));
  const napi_value items[3] = {number, syscall, path};
  return set_elements(env, triple, items, 3);
}

Result<napi_value, AddonError> errors_to_js(napi_env env, const std::vector<ScanFailure>& errors,
                                            ReportForm form) {
  ASSIGN_OR_RETURN(array, make_array(env, errors.size()));
  for (std::size_t e = 0; e < errors.size(); ++e) {
    ASSIGN_OR_RETURN(triple, failure_to_js(env, errors[e], form));
    RETURN_IF_FAILED(napi_set_element(env, array, static_cast<uint32_t>(e), triple),
                     "Failed to set an array element");
  }
  return array;
}

// One node's packed record, little-endian 64-bit words, as lib/scan-folder.js reads it: kind and
// flags (two 32-bit words), name offset, name length, first child, child count; bytes (low,
// high), apparent bytes (low, high), disk bytes (low, high), files, directories, inodes; own
// bytes (low, high), own apparent bytes (low, high), own disk bytes (low, high), own files, own
// inodes; rest count, rest bytes (low, high), rest apparent bytes (low, high), rest disk bytes
// (low, high), rest files, rest directories, rest inodes; mtime, atime, ctime (signed).
constexpr std::size_t kRecordWords = 5 + 9 + 8 + 10 + 3;
constexpr std::size_t kRecordBytes = 8 * kRecordWords;

// Flags of a record.
constexpr std::uint32_t kHasChildren = 1;
constexpr std::uint32_t kHasRest = 2;

void put_totals(char*& at, const ScanTotals& totals, bool directories) noexcept {
  put_total(at, totals.bytes);
  put_total(at, totals.apparent_bytes);
  put_total(at, totals.disk_bytes);
  put_64(at, totals.files);
  if (directories) put_64(at, totals.directories);
  put_64(at, totals.inodes);
}

// The UTF-16 length of well-formed UTF-8: one unit per sequence, two for a four-byte one.
std::uint64_t utf16_length(std::string_view utf8) noexcept {
  std::uint64_t units = 0;
  for (const char c : utf8) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte & 0xC0) != 0x80) ++units;
    if (byte >= 0xF0) ++units;
  }
  return units;
}

// The names of the nodes, the root's being its path as given, one after another: raw bytes with
// their byte offsets, or their lossy UTF-8 with offsets in the UTF-16 units of its decoding, so
// that JavaScript gets the whole as one string and slices it. `spans` gets (offset, length) per
// node.
std::string pack_names(const ScanReport& report, ReportForm form,
                       std::vector<std::uint64_t>& spans) {
  std::string names;
  spans.resize(2 * report.nodes.size());
  std::uint64_t offset = 0;
  for (std::size_t i = 0; i < report.nodes.size(); ++i) {
    const std::string& raw = i == 0 ? report.root_path : report.nodes[i].name;
    std::uint64_t length = raw.size();
    if (form.buffer_names) {
      names += raw;
    } else {
      const std::string text = text::lossy_utf8(raw);
      length = utf16_length(text);
      names += text;
    }
    spans[2 * i] = offset;
    spans[2 * i + 1] = length;
    offset += length;
  }
  return names;
}

std::uint32_t kind_number(EntryKind kind) noexcept {
  // A scan's nodes are never errors; if one were, it would read as a file, as it always has.
  return static_cast<std::uint32_t>(kind == EntryKind::Error ? EntryKind::File : kind);
}

void pack_records(const ScanReport& report, const std::vector<std::uint64_t>& spans, char* at) {
  for (std::size_t i = 0; i < report.nodes.size(); ++i) {
    const ScanResultNode& node = report.nodes[i];
    put_32(at, kind_number(node.kind));
    put_32(at, (node.has_children ? kHasChildren : 0) | (node.has_rest ? kHasRest : 0));
    put_64(at, spans[2 * i]);
    put_64(at, spans[2 * i + 1]);
    put_64(at, node.first_child);
    put_64(at, node.child_count);
    put_totals(at, node.totals, true);
    put_totals(at, node.own, false);
    put_64(at, node.rest.count);
    put_totals(at, node.rest.totals, true);
    put_64(at, static_cast<std::uint64_t>(node.times.modified));
    put_64(at, static_cast<std::uint64_t>(node.times.accessed));
    put_64(at, static_cast<std::uint64_t>(node.times.changed));
  }
}

constexpr char kUnsetProperty[] = "Failed to set the scan's properties";

Result<napi_value, AddonError> set_named(napi_env env, napi_value object, const char* name,
                                         napi_value value) {
  RETURN_IF_FAILED(napi_set_named_property(env, object, name, value),
                   "Failed to set the scan's properties");
  return object;
}

Result<napi_value, AddonError> tree_report_to_js(napi_env env, const ScanReport& report,
                                                 std::shared_ptr<TreeHolder> tree,
                                                 ReportForm form) {
  ASSIGN_OR_RETURN(handle, finished_tree_handle(env, std::move(tree)));
  ASSIGN_OR_RETURN(errors, errors_to_js(env, report.errors, form));
  napi_value excluded = nullptr;
  RETURN_IF_FAILED(napi_get_boolean(env, report.excluded, &excluded), "Failed to get a boolean");
  napi_value already_seen = nullptr;
  RETURN_IF_FAILED(napi_get_boolean(env, report.already_seen, &already_seen),
                   "Failed to get a boolean");
  napi_value object = nullptr;
  RETURN_IF_FAILED(napi_create_object(env, &object), "Failed to create an object");
  ASSIGN_OR_RETURN(with_tree, set_named(env, object, "tree", handle));
  ASSIGN_OR_RETURN(with_errors, set_named(env, with_tree, "errors", errors));
  ASSIGN_OR_RETURN(with_excluded, set_named(env, with_errors, "excluded", excluded));
  return set_named(env, with_excluded, "alreadySeen", already_seen);
}

Result<napi_value, AddonError> report_to_js(napi_env env, const ScanReport& report,
                                            ReportForm form) {
  std::vector<std::uint64_t> spans;
  const std::string names = pack_names(report, form, spans);
  napi_value names_value = nullptr;
  if (form.buffer_names) {
    RETURN_IF_FAILED(
        napi_create_buffer_copy(env, names.size(), names.data(), nullptr, &names_value),
        "Failed to create a Buffer");
  } else {
    ASSIGN_OR_RETURN(text, make_string(env, names));
    names_value = text;
  }
  napi_value records = nullptr;
  void* data = nullptr;
  RETURN_IF_FAILED(napi_create_buffer(env, report.nodes.size() * kRecordBytes, &data, &records),
                   "Failed to create a Buffer");
  pack_records(report, spans, static_cast<char*>(data));
  napi_value object = nullptr;
  RETURN_IF_FAILED(napi_create_object(env, &object), "Failed to create an object");
  RETURN_IF_FAILED(napi_set_named_property(env, object, "records", records), kUnsetProperty);
  RETURN_IF_FAILED(napi_set_named_property(env, object, "names", names_value), kUnsetProperty);
  // What a report seldom has is left out, so a small scan costs few properties.
  if (!report.errors.empty()) {
    ASSIGN_OR_RETURN(errors, errors_to_js(env, report.errors, form));
    RETURN_IF_FAILED(napi_set_named_property(env, object, "errors", errors), kUnsetProperty);
  }
  napi_value yes = nullptr;
  if (report.excluded || report.already_seen) {
    RETURN_IF_FAILED(napi_get_boolean(env, true, &yes), "Failed to get a boolean");
  }
  if (report.excluded) {
    RETURN_IF_FAILED(napi_set_named_property(env, object, "excluded", yes), kUnsetProperty);
  }
  if (report.already_seen) {
    RETURN_IF_FAILED(napi_set_named_property(env, object, "alreadySeen", yes), kUnsetProperty);
  }
  return object;
}

}  // namespace

Result<napi_value, AddonError> scan_outcome_to_js(napi_env env, ShapedScanOutcome& shaped) {
  scan::ScanOutcome& outcome = shaped.outcome;
  if (const auto* report = std::get_if<ScanReport>(&outcome)) {
    if (shaped.tree) return tree_report_to_js(env, *report, std::move(shaped.tree), shaped.form);
    return report_to_js(env, *report, shaped.form);
  }
  if (const auto* failure = std::get_if<ScanFailure>(&outcome))
    return failure_to_js(env, *failure, shaped.form);
  napi_value null = nullptr;
  RETURN_IF_FAILED(napi_get_null(env, &null), "Failed to get null");
  return null;
}

}  // namespace dirtally::binding

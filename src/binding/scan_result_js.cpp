#include "binding/scan_result_js.h"

#include <string>
#include <vector>

#include "binding/js_values.h"
#include "binding/status_checks.h"
#include "common/path_join.h"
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

Result<napi_value, AddonError> make_time(napi_env env, std::int64_t nanoseconds) {
  napi_value value = nullptr;
  RETURN_IF_FAILED(napi_create_bigint_int64(env, nanoseconds, &value), "Failed to create a BigInt");
  return value;
}

const char* kind_name(EntryKind kind) noexcept {
  switch (kind) {
    case EntryKind::Directory: return "directory";
    case EntryKind::File: return "file";
    case EntryKind::Symlink: return "symlink";
    case EntryKind::Fifo: return "fifo";
    case EntryKind::Socket: return "socket";
    case EntryKind::BlockDevice: return "blockDevice";
    case EntryKind::CharacterDevice: return "characterDevice";
    case EntryKind::Error: break;
  }
  return "file";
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

napi_property_descriptor property(const char* name, napi_value value) {
  return {name, nullptr, nullptr, nullptr, nullptr, value, napi_default_jsproperty, nullptr};
}

Result<napi_value, AddonError> object_of(napi_env env,
                                         const std::vector<napi_property_descriptor>& properties) {
  napi_value object = nullptr;
  RETURN_IF_FAILED(napi_create_object(env, &object), "Failed to create an object");
  RETURN_IF_FAILED(napi_define_properties(env, object, properties.size(), properties.data()),
                   "Failed to set the scan's properties");
  return object;
}

// du -S's counts of a node, or, with `count`, the sums of the children `top` left out.
Result<napi_value, AddonError> totals_to_js(napi_env env, const ScanTotals& totals,
                                            const std::uint64_t* count) {
  std::vector<napi_property_descriptor> properties;
  if (count != nullptr) {
    ASSIGN_OR_RETURN(left_out, make_number(env, static_cast<double>(*count)));
    properties.push_back(property("count", left_out));
  }
  ASSIGN_OR_RETURN(bytes, make_bigint(env, totals.bytes));
  ASSIGN_OR_RETURN(apparent, make_bigint(env, totals.apparent_bytes));
  ASSIGN_OR_RETURN(disk, make_bigint(env, totals.disk_bytes));
  ASSIGN_OR_RETURN(files, make_number(env, static_cast<double>(totals.files)));
  ASSIGN_OR_RETURN(inodes, make_number(env, static_cast<double>(totals.inodes)));
  properties.push_back(property("bytes", bytes));
  properties.push_back(property("apparentBytes", apparent));
  properties.push_back(property("diskBytes", disk));
  properties.push_back(property("files", files));
  if (count != nullptr) {
    ASSIGN_OR_RETURN(directories, make_number(env, static_cast<double>(totals.directories)));
    properties.push_back(property("directories", directories));
  }
  properties.push_back(property("inodes", inodes));
  return object_of(env, properties);
}

// One FolderScan object without its children; `name` is the node's, or the root's path.
Result<napi_value, AddonError> node_to_js(napi_env env, const ScanResultNode& node,
                                          const std::string& name, const std::string& path,
                                          napi_value errors, ReportForm form) {
  ASSIGN_OR_RETURN(path_value, make_name(env, path, form));
  ASSIGN_OR_RETURN(name_value, make_name(env, name, form));
  ASSIGN_OR_RETURN(kind, make_string(env, kind_name(node.kind)));
  ASSIGN_OR_RETURN(bytes, make_bigint(env, node.totals.bytes));
  ASSIGN_OR_RETURN(apparent, make_bigint(env, node.totals.apparent_bytes));
  ASSIGN_OR_RETURN(disk, make_bigint(env, node.totals.disk_bytes));
  ASSIGN_OR_RETURN(files, make_number(env, static_cast<double>(node.totals.files)));
  ASSIGN_OR_RETURN(directories, make_number(env, static_cast<double>(node.totals.directories)));
  ASSIGN_OR_RETURN(inodes, make_number(env, static_cast<double>(node.totals.inodes)));
  ASSIGN_OR_RETURN(own, totals_to_js(env, node.own, nullptr));
  std::vector<napi_property_descriptor> properties = {
      property("path", path_value),
      property("name", name_value),
      property("kind", kind),
      property("bytes", bytes),
      property("apparentBytes", apparent),
      property("diskBytes", disk),
      property("files", files),
      property("directories", directories),
      property("inodes", inodes),
      property("own", own),
  };
  if (node.has_rest) {
    ASSIGN_OR_RETURN(rest, totals_to_js(env, node.rest.totals, &node.rest.count));
    properties.push_back(property("rest", rest));
  }
  if (form.times) {
    ASSIGN_OR_RETURN(modified, make_time(env, node.times.modified));
    ASSIGN_OR_RETURN(accessed, make_time(env, node.times.accessed));
    ASSIGN_OR_RETURN(changed, make_time(env, node.times.changed));
    properties.push_back(property("mtimeNs", modified));
    properties.push_back(property("atimeNs", accessed));
    properties.push_back(property("ctimeNs", changed));
  }
  properties.push_back(property("errors", errors));
  return object_of(env, properties);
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

Result<napi_value, AddonError> set_flag(napi_env env, napi_value object, const char* name) {
  napi_value yes = nullptr;
  RETURN_IF_FAILED(napi_get_boolean(env, true, &yes), "Failed to get true");
  RETURN_IF_FAILED(napi_set_named_property(env, object, name, yes), "Failed to set a flag");
  return object;
}

Result<napi_value, AddonError> report_to_js(napi_env env, const ScanReport& report,
                                            ReportForm form) {
  static const std::vector<ScanFailure> kNoErrors;
  const std::vector<ScanResultNode>& nodes = report.nodes;
  // Raw bytes: each becomes a string or a Buffer as its object is made.
  std::vector<std::string> paths(nodes.size());
  paths[0] = report.root_path;
  std::vector<napi_value> objects(nodes.size(), nullptr);
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    const ScanResultNode& node = nodes[i];
    for (std::size_t c = node.first_child; c < node.first_child + node.child_count; ++c) {
      paths[c] = paths[i];
      append_path_component(paths[c], nodes[c].name);
    }
    ASSIGN_OR_RETURN(errors, errors_to_js(env, i == 0 ? report.errors : kNoErrors, form));
    // The root is named by its path as given.
    ASSIGN_OR_RETURN(object, node_to_js(env, node, i == 0 ? report.root_path : node.name, paths[i],
                                        errors, form));
    objects[i] = object;
    // A path is needed until its children have been made; they come later in the same order.
    if (node.child_count == 0) std::string().swap(paths[i]);
  }
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    const ScanResultNode& node = nodes[i];
    if (!node.has_children) continue;
    ASSIGN_OR_RETURN(children, make_array(env, node.child_count));
    ASSIGN_OR_RETURN(
        filled, set_elements(env, children, objects.data() + node.first_child, node.child_count));
    RETURN_IF_FAILED(napi_set_named_property(env, objects[i], "children", filled),
                     "Failed to set the children");
  }
  if (report.excluded) return set_flag(env, objects[0], "excluded");
  if (report.already_seen) return set_flag(env, objects[0], "alreadySeen");
  return objects[0];
}

}  // namespace

Result<napi_value, AddonError> scan_outcome_to_js(napi_env env, ShapedScanOutcome& shaped) {
  scan::ScanOutcome& outcome = shaped.outcome;
  if (const auto* report = std::get_if<ScanReport>(&outcome))
    return report_to_js(env, *report, shaped.form);
  if (const auto* failure = std::get_if<ScanFailure>(&outcome))
    return failure_to_js(env, *failure, shaped.form);
  napi_value null = nullptr;
  RETURN_IF_FAILED(napi_get_null(env, &null), "Failed to get null");
  return null;
}

}  // namespace dirtally::binding

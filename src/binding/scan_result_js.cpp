#include "binding/scan_result_js.h"

#include <string>
#include <vector>

#include "binding/js_values.h"
#include "binding/status_checks.h"
#include "text/utf8.h"

namespace dirtally::binding {
namespace {

using scan::ScanFailure;
using scan::ScanReport;
using scan::ScanResultNode;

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

Result<napi_value, AddonError> failure_to_js(napi_env env, const ScanFailure& failure) {
  ASSIGN_OR_RETURN(triple, make_array(env, 3));
  ASSIGN_OR_RETURN(number, make_number(env, failure.error_number));
  ASSIGN_OR_RETURN(syscall, make_string(env, failure.syscall));
  ASSIGN_OR_RETURN(path, make_string(env, text::lossy_utf8(failure.path)));
  const napi_value items[3] = {number, syscall, path};
  return set_elements(env, triple, items, 3);
}

napi_property_descriptor property(const char* name, napi_value value) {
  return {name, nullptr, nullptr, nullptr, nullptr, value, napi_default_jsproperty, nullptr};
}

// One FolderScan object without its children.
Result<napi_value, AddonError> node_to_js(napi_env env, const ScanResultNode& node,
                                          const std::string& path, napi_value errors) {
  napi_value object = nullptr;
  RETURN_IF_FAILED(napi_create_object(env, &object), "Failed to create an object");
  ASSIGN_OR_RETURN(path_value, make_string(env, path));
  ASSIGN_OR_RETURN(bytes, make_bigint(env, node.totals.bytes));
  ASSIGN_OR_RETURN(apparent, make_bigint(env, node.totals.apparent_bytes));
  ASSIGN_OR_RETURN(disk, make_bigint(env, node.totals.disk_bytes));
  ASSIGN_OR_RETURN(files, make_number(env, static_cast<double>(node.totals.files)));
  ASSIGN_OR_RETURN(directories, make_number(env, static_cast<double>(node.totals.directories)));
  const napi_property_descriptor properties[] = {
      property("path", path_value), property("bytes", bytes), property("apparentBytes", apparent),
      property("diskBytes", disk),  property("files", files), property("directories", directories),
      property("errors", errors),
  };
  RETURN_IF_FAILED(
      napi_define_properties(env, object, sizeof properties / sizeof properties[0], properties),
      "Failed to set the scan's properties");
  return object;
}

Result<napi_value, AddonError> errors_to_js(napi_env env, const std::vector<ScanFailure>& errors) {
  ASSIGN_OR_RETURN(array, make_array(env, errors.size()));
  for (std::size_t e = 0; e < errors.size(); ++e) {
    ASSIGN_OR_RETURN(triple, failure_to_js(env, errors[e]));
    RETURN_IF_FAILED(napi_set_element(env, array, static_cast<uint32_t>(e), triple),
                     "Failed to set an array element");
  }
  return array;
}

Result<napi_value, AddonError> report_to_js(napi_env env, const ScanReport& report) {
  static const std::vector<ScanFailure> kNoErrors;
  const std::vector<ScanResultNode>& nodes = report.nodes;
  std::vector<std::string> paths(nodes.size());
  paths[0] = text::lossy_utf8(report.root_path);
  std::vector<napi_value> objects(nodes.size(), nullptr);
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    const ScanResultNode& node = nodes[i];
    for (std::size_t c = node.first_child; c < node.first_child + node.child_count; ++c) {
      paths[c] = paths[i];
      if (paths[c].empty() || paths[c].back() != '/') paths[c] += '/';
      paths[c] += text::lossy_utf8(nodes[c].name);
    }
    ASSIGN_OR_RETURN(errors, errors_to_js(env, i == 0 ? report.errors : kNoErrors));
    ASSIGN_OR_RETURN(object, node_to_js(env, node, paths[i], errors));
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
  if (report.already_seen) {
    napi_value yes = nullptr;
    RETURN_IF_FAILED(napi_get_boolean(env, true, &yes), "Failed to get true");
    RETURN_IF_FAILED(napi_set_named_property(env, objects[0], "alreadySeen", yes),
                     "Failed to set alreadySeen");
  }
  return objects[0];
}

}  // namespace

Result<napi_value, AddonError> scan_outcome_to_js(napi_env env, scan::ScanOutcome& outcome) {
  if (const auto* report = std::get_if<ScanReport>(&outcome)) return report_to_js(env, *report);
  if (const auto* failure = std::get_if<ScanFailure>(&outcome)) return failure_to_js(env, *failure);
  napi_value null = nullptr;
  RETURN_IF_FAILED(napi_get_null(env, &null), "Failed to get null");
  return null;
}

}  // namespace dirtally::binding

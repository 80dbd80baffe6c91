#include "binding/scan_result_js.h"

#include <string>
#include <vector>

#include "binding/js_string.h"
#include "binding/js_values.h"
#include "text/utf8.h"

namespace dirtally::binding {
namespace {

using scan::ScanFailure;
using scan::ScanReport;
using scan::ScanResultNode;

Result<napi_value, AddonError> make_string(napi_env env, const std::string& utf8) {
  napi_value value = make_js_string(env, utf8);
  if (value == nullptr) return AddonError(ErrorStatus::GenericFailure, "Failed to create a string");
  return value;
}

Result<napi_value, AddonError> failure_to_js(napi_env env, const ScanFailure& failure) {
  napi_value triple = nullptr;
  napi_status status = napi_create_array_with_length(env, 3, &triple);
  if (status != napi_ok) return AddonError::failed_call(status, "Failed to create an array");
  auto number = make_number(env, failure.error_number);
  if (!number.ok()) return std::move(number).take_error();
  auto syscall = make_string(env, failure.syscall);
  if (!syscall.ok()) return std::move(syscall).take_error();
  auto path = make_string(env, text::lossy_utf8(failure.path));
  if (!path.ok()) return std::move(path).take_error();
  const napi_value items[3] = {number.value(), syscall.value(), path.value()};
  for (uint32_t i = 0; i < 3; ++i) {
    status = napi_set_element(env, triple, i, items[i]);
    if (status != napi_ok) return AddonError::failed_call(status, "Failed to set an array element");
  }
  return triple;
}

// One FolderScan object without its children.
Result<napi_value, AddonError> node_to_js(napi_env env, const ScanResultNode& node,
                                          const std::string& path, napi_value errors) {
  napi_value object = nullptr;
  napi_status status = napi_create_object(env, &object);
  if (status != napi_ok) return AddonError::failed_call(status, "Failed to create an object");
  auto path_value = make_string(env, path);
  if (!path_value.ok()) return std::move(path_value).take_error();
  auto bytes = make_bigint_from_total(env, node.totals.bytes);
  if (!bytes.ok()) return std::move(bytes).take_error();
  auto apparent = make_bigint_from_total(env, node.totals.apparent_bytes);
  if (!apparent.ok()) return std::move(apparent).take_error();
  auto disk = make_bigint_from_total(env, node.totals.disk_bytes);
  if (!disk.ok()) return std::move(disk).take_error();
  auto files = make_number(env, static_cast<double>(node.totals.files));
  if (!files.ok()) return std::move(files).take_error();
  auto directories = make_number(env, static_cast<double>(node.totals.directories));
  if (!directories.ok()) return std::move(directories).take_error();
  const napi_property_descriptor properties[] = {
      {"path", nullptr, nullptr, nullptr, nullptr, path_value.value(), napi_default_jsproperty,
       nullptr},
      {"bytes", nullptr, nullptr, nullptr, nullptr, bytes.value(), napi_default_jsproperty,
       nullptr},
      {"apparentBytes", nullptr, nullptr, nullptr, nullptr, apparent.value(),
       napi_default_jsproperty, nullptr},
      {"diskBytes", nullptr, nullptr, nullptr, nullptr, disk.value(), napi_default_jsproperty,
       nullptr},
      {"files", nullptr, nullptr, nullptr, nullptr, files.value(), napi_default_jsproperty,
       nullptr},
      {"directories", nullptr, nullptr, nullptr, nullptr, directories.value(),
       napi_default_jsproperty, nullptr},
      {"errors", nullptr, nullptr, nullptr, nullptr, errors, napi_default_jsproperty, nullptr},
  };
  status =
      napi_define_properties(env, object, sizeof properties / sizeof properties[0], properties);
  if (status != napi_ok)
    return AddonError::failed_call(status, "Failed to set the scan's properties");
  return object;
}

Result<napi_value, AddonError> report_to_js(napi_env env, const ScanReport& report) {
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
    napi_value errors = nullptr;
    const std::size_t error_count = i == 0 ? report.errors.size() : 0;
    napi_status status = napi_create_array_with_length(env, error_count, &errors);
    if (status != napi_ok) return AddonError::failed_call(status, "Failed to create an array");
    for (std::size_t e = 0; e < error_count; ++e) {
      auto triple = failure_to_js(env, report.errors[e]);
      if (!triple.ok()) return std::move(triple).take_error();
      status = napi_set_element(env, errors, static_cast<uint32_t>(e), triple.value());
      if (status != napi_ok)
        return AddonError::failed_call(status, "Failed to set an array element");
    }
    auto object = node_to_js(env, node, paths[i], errors);
    if (!object.ok()) return std::move(object).take_error();
    objects[i] = object.value();
    // A path is needed until its children have been made; they come later in the same order.
    if (node.child_count == 0) std::string().swap(paths[i]);
  }
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    const ScanResultNode& node = nodes[i];
    if (!node.has_children) continue;
    napi_value children = nullptr;
    napi_status status = napi_create_array_with_length(env, node.child_count, &children);
    if (status != napi_ok) return AddonError::failed_call(status, "Failed to create an array");
    for (std::size_t c = 0; c < node.child_count; ++c) {
      status =
          napi_set_element(env, children, static_cast<uint32_t>(c), objects[node.first_child + c]);
      if (status != napi_ok)
        return AddonError::failed_call(status, "Failed to set an array element");
    }
    status = napi_set_named_property(env, objects[i], "children", children);
    if (status != napi_ok) return AddonError::failed_call(status, "Failed to set the children");
  }
  if (report.already_seen) {
    napi_value yes = nullptr;
    napi_status status = napi_get_boolean(env, true, &yes);
    if (status != napi_ok) return AddonError::failed_call(status, "Failed to get true");
    status = napi_set_named_property(env, objects[0], "alreadySeen", yes);
    if (status != napi_ok) return AddonError::failed_call(status, "Failed to set alreadySeen");
  }
  return objects[0];
}

}  // namespace

Result<napi_value, AddonError> scan_outcome_to_js(napi_env env, scan::ScanOutcome& outcome) {
  if (const auto* report = std::get_if<ScanReport>(&outcome)) return report_to_js(env, *report);
  if (const auto* failure = std::get_if<ScanFailure>(&outcome)) return failure_to_js(env, *failure);
  napi_value null = nullptr;
  const napi_status status = napi_get_null(env, &null);
  if (status != napi_ok) return AddonError::failed_call(status, "Failed to get null");
  return null;
}

}  // namespace dirtally::binding

#include "binding/scan_result_js.h"

#include <string>
#include <vector>

#include "binding/js_string.h"
#include "binding/js_values.h"
#include "common/path_join.h"
#include "text/utf8.h"

namespace dirtally::binding {
namespace {

using scan::ScanFailure;
using scan::ScanReport;
using scan::ScanResultNode;

using scan::EntryKind;
using scan::ScanTotals;

Result<napi_value, AddonError> make_string(napi_env env, const std::string& utf8) {
  napi_value value = make_js_string(env, utf8);
  if (value == nullptr) return AddonError(ErrorStatus::GenericFailure, "Failed to create a string");
  return value;
}

// A path or name: a Buffer of its bytes, or the lossy UTF-8 string of them.
Result<napi_value, AddonError> make_name(napi_env env, const std::string& bytes, ReportForm form) {
  if (!form.buffer_names) return make_string(env, text::lossy_utf8(bytes));
  napi_value buffer = nullptr;
  const napi_status status =
      napi_create_buffer_copy(env, bytes.size(), bytes.data(), nullptr, &buffer);
  if (status != napi_ok) return AddonError::failed_call(status, "Failed to create a Buffer");
  return buffer;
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
  }
  return "file";
}

Result<napi_value, AddonError> make_time(napi_env env, std::int64_t nanoseconds) {
  napi_value value = nullptr;
  const napi_status status = napi_create_bigint_int64(env, nanoseconds, &value);
  if (status != napi_ok) return AddonError::failed_call(status, "Failed to create a BigInt");
  return value;
}

// Sets each (name, value) pair on `object`, each value made by its maker.
struct Field {
  const char* name;
  Result<napi_value, AddonError> value;
};

Result<napi_value, AddonError> object_of(napi_env env, std::vector<Field>& fields) {
  napi_value object = nullptr;
  napi_status status = napi_create_object(env, &object);
  if (status != napi_ok) return AddonError::failed_call(status, "Failed to create an object");
  std::vector<napi_property_descriptor> properties;
  properties.reserve(fields.size());
  for (Field& field : fields) {
    if (!field.value.ok()) return std::move(field.value).take_error();
    properties.push_back(napi_property_descriptor{field.name, nullptr, nullptr, nullptr, nullptr,
                                                  field.value.value(), napi_default_jsproperty,
                                                  nullptr});
  }
  status = napi_define_properties(env, object, properties.size(), properties.data());
  if (status != napi_ok) return AddonError::failed_call(status, "Failed to set properties");
  return object;
}

// du -S's sizes of a node, or the sums of what `top` left out (with `count` and directories).
Result<napi_value, AddonError> totals_to_js(napi_env env, const ScanTotals& totals,
                                            const std::uint64_t* count) {
  std::vector<Field> fields;
  if (count != nullptr) fields.push_back({"count", make_number(env, static_cast<double>(*count))});
  fields.push_back({"bytes", make_bigint_from_total(env, totals.bytes)});
  fields.push_back({"apparentBytes", make_bigint_from_total(env, totals.apparent_bytes)});
  fields.push_back({"diskBytes", make_bigint_from_total(env, totals.disk_bytes)});
  fields.push_back({"files", make_number(env, static_cast<double>(totals.files))});
  if (count != nullptr) {
    fields.push_back({"directories", make_number(env, static_cast<double>(totals.directories))});
  }
  fields.push_back({"inodes", make_number(env, static_cast<double>(totals.inodes))});
  return object_of(env, fields);
}

Result<napi_value, AddonError> failure_to_js(napi_env env, const ScanFailure& failure,
                                             ReportForm form) {
  napi_value triple = nullptr;
  napi_status status = napi_create_array_with_length(env, 3, &triple);
  if (status != napi_ok) return AddonError::failed_call(status, "Failed to create an array");
  auto number = make_number(env, failure.error_number);
  if (!number.ok()) return std::move(number).take_error();
  auto syscall = make_string(env, failure.syscall);
  if (!syscall.ok()) return std::move(syscall).take_error();
  auto path = make_name(env, failure.path, form);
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
                                          const std::string& path, napi_value errors,
                                          ReportForm form) {
  std::vector<Field> fields;
  fields.push_back({"path", make_name(env, path, form)});
  fields.push_back({"name", make_name(env, node.name, form)});
  fields.push_back({"kind", make_string(env, kind_name(node.kind))});
  fields.push_back({"bytes", make_bigint_from_total(env, node.totals.bytes)});
  fields.push_back({"apparentBytes", make_bigint_from_total(env, node.totals.apparent_bytes)});
  fields.push_back({"diskBytes", make_bigint_from_total(env, node.totals.disk_bytes)});
  fields.push_back({"files", make_number(env, static_cast<double>(node.totals.files))});
  fields.push_back({"directories", make_number(env, static_cast<double>(node.totals.directories))});
  fields.push_back({"inodes", make_number(env, static_cast<double>(node.totals.inodes))});
  fields.push_back({"own", totals_to_js(env, node.own, nullptr)});
  if (node.has_rest)
    fields.push_back({"rest", totals_to_js(env, node.rest.totals, &node.rest.count)});
  if (form.times) {
    fields.push_back({"mtimeNs", make_time(env, node.times.modified)});
    fields.push_back({"atimeNs", make_time(env, node.times.accessed)});
    fields.push_back({"ctimeNs", make_time(env, node.times.changed)});
  }
  fields.push_back({"errors", Result<napi_value, AddonError>(errors)});
  return object_of(env, fields);
}

Result<napi_value, AddonError> report_to_js(napi_env env, const ScanReport& report,
                                            ReportForm form) {
  const std::vector<ScanResultNode>& nodes = report.nodes;
  std::vector<std::string> paths(nodes.size());
  paths[0] = report.root_path;
  std::vector<napi_value> objects(nodes.size(), nullptr);
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    const ScanResultNode& node = nodes[i];
    for (std::size_t c = node.first_child; c < node.first_child + node.child_count; ++c) {
      paths[c] = paths[i];
      append_path_component(paths[c], nodes[c].name);
    }
    napi_value errors = nullptr;
    const std::size_t error_count = i == 0 ? report.errors.size() : 0;
    napi_status status = napi_create_array_with_length(env, error_count, &errors);
    if (status != napi_ok) return AddonError::failed_call(status, "Failed to create an array");
    for (std::size_t e = 0; e < error_count; ++e) {
      auto triple = failure_to_js(env, report.errors[e], form);
      if (!triple.ok()) return std::move(triple).take_error();
      status = napi_set_element(env, errors, static_cast<uint32_t>(e), triple.value());
      if (status != napi_ok)
        return AddonError::failed_call(status, "Failed to set an array element");
    }
    // The root is named by its path as given.
    ScanResultNode named_root;
    if (i == 0) {
      named_root = node;
      named_root.name = report.root_path;
    }
    auto object = node_to_js(env, i == 0 ? named_root : node, paths[i], errors, form);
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
  if (report.excluded) {
    napi_value yes = nullptr;
    napi_status status = napi_get_boolean(env, true, &yes);
    if (status != napi_ok) return AddonError::failed_call(status, "Failed to get true");
    status = napi_set_named_property(env, objects[0], "excluded", yes);
    if (status != napi_ok) return AddonError::failed_call(status, "Failed to set excluded");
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

Result<napi_value, AddonError> scan_outcome_to_js(napi_env env, scan::ScanOutcome& outcome,
                                                  ReportForm form) {
  if (const auto* report = std::get_if<ScanReport>(&outcome))
    return report_to_js(env, *report, form);
  if (const auto* failure = std::get_if<ScanFailure>(&outcome))
    return failure_to_js(env, *failure, form);
  napi_value null = nullptr;
  const napi_status status = napi_get_null(env, &null);
  if (status != napi_ok) return AddonError::failed_call(status, "Failed to get null");
  return null;
}

}  // namespace dirtally::binding

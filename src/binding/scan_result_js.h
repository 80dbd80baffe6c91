#pragma once

#include <node_api.h>

#include <memory>

#include "binding/addon_error.h"
#include "binding/finished_tree_js.h"
#include "common/result.h"
#include "scan/scan_outcome.h"

namespace dirtally::binding {

// The value the native scan hands to lib/scan-folder.js, which turns it into what users see:
//   a report: { records, names, errors?, excluded?, alreadySeen? }: `records` a Buffer of one
//     packed record per node (scan_result_js.cpp gives the layout), breadth-first, the root first,
//     each with its kind, its name's place in `names`, its children's range, its totals, own
//     counts, rest and times; `names` the nodes' names one after another (the root's being its
//     path as given): a Buffer of their exact bytes, or the string of their lossy UTF-8, placed by
//     UTF-16 offsets; `errors` the root's [errno, syscall, path] triples (errno positive), only
//     when there are any; `excluded` (true) only when a pattern matched the root, `alreadySeen`
//     (true) only when the root was met before;
//   a report kept as a finished tree: { tree, errors, excluded, alreadySeen }, `tree` the handle
//     of finished_tree_js.h in place of `records` and `names`;
//   a failure: one [errno, syscall, path] triple;
//   a cancellation: null.
// Paths in triples are the lossy UTF-8 of their bytes, or Buffers of the exact bytes. A few
// Node-API calls whatever the size of the tree. JavaScript thread only.
struct ReportForm {
  bool buffer_names = false;
  bool times = false;
  bool keep_tree = false;  // the report's nodes become a finished tree, read later
};
// An outcome with the form its call asked for, as the settlement carries it, and the scan it
// came from: the scan was made on the JavaScript thread, and is freed there too, with the
// settlement, rather than on the worker that ends it (memory freed on another thread than the one
// that allocated it contends for the allocator's locks).
struct ShapedScanOutcome {
  scan::ScanOutcome outcome;
  ReportForm form;
  std::shared_ptr<TreeHolder> tree;  // with keep_tree, made by keep_finished_tree
  std::shared_ptr<const void> source;
};
Result<napi_value, AddonError> scan_outcome_to_js(napi_env env, ShapedScanOutcome& shaped);

}  // namespace dirtally::binding

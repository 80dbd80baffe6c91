#pragma once

#include <node_api.h>

#include "binding/addon_error.h"
#include "common/result.h"
#include "scan/scan_outcome.h"

namespace dirtally::binding {

// The value the native scan hands to lib/scan-folder.js, which turns it into what users see:
//   a report: the root FolderScan object, every node with path, bytes, apparentBytes, diskBytes,
//     files, directories, errors (empty) and, above the depth limit, children; the root's
//     `errors` holds [errno, syscall, path] triples (errno positive), `alreadySeen` is set when
//     the root was met before;
//   a failure: one [errno, syscall, path] triple;
//   a cancellation: null.
// Every node also has name, kind, inodes, own {bytes, apparentBytes, diskBytes, files, inodes},
// rest {count, bytes, apparentBytes, diskBytes, files, directories, inodes} when `top` left some
// of its children out, mtimeNs, atimeNs and ctimeNs (BigInt) when times are asked for; the root
// has `excluded` when a pattern matched it.
// Paths and names are the lossy UTF-8 of their bytes, or Buffers of the exact bytes. Iterative,
// so a result as deep as the tree costs no stack. JavaScript thread only.
struct ReportForm {
  bool buffer_names = false;
  bool times = false;
};
// An outcome with the form its call asked for, as the settlement carries it.
struct ShapedScanOutcome {
  scan::ScanOutcome outcome;
  ReportForm form;
};
Result<napi_value, AddonError> scan_outcome_to_js(napi_env env, ShapedScanOutcome& shaped);

}  // namespace dirtally::binding

'use strict';

// The call a fault trial makes: getFolderSize, or a scan with options that hold something while it
// runs (a progress timer, an abort listener, a seen set, children), resolving with its total bytes.
function measurer(packageRoot, kind) {
  const { getFolderSize, scanFolder } = require(packageRoot);
  if (kind !== 'scan') return getFolderSize;
  return (root) =>
    scanFolder(root, {
      depth: 2,
      onProgress: () => {},
      signal: new AbortController().signal,
      errors: 'report',
    }).then((scan) => scan.bytes);
}

module.exports = { measurer };

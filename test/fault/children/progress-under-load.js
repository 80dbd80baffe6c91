'use strict';

// One scan with onProgress among others that share a one-worker pool, so it lasts long enough for
// several reports; records each report's time and values, and the time it settled. Then waits a
// while, so any report after the settlement would be seen.
const { scanFolder } = require(require('./package-root'));

const { root, others } = JSON.parse(process.argv[2]);

(async () => {
  const started = performance.now();
  const reports = [];
  const load = Array.from({ length: others }, () => scanFolder(root));
  const scan = await scanFolder(root, {
    onProgress: (progress) =>
      reports.push({
        at: performance.now() - started,
        ...progress,
        bytes: String(progress.bytes),
        apparentBytes: String(progress.apparentBytes),
        diskBytes: String(progress.diskBytes),
        bigint: [progress.bytes, progress.apparentBytes, progress.diskBytes].every((size) => typeof size === 'bigint'),
      }),
  });
  const settledAt = performance.now() - started;
  await Promise.all(load);
  await new Promise((resolve) => setTimeout(resolve, 350));
  console.log(
    JSON.stringify({
      settledAt,
      reports,
      final: { bytes: String(scan.bytes), files: scan.files, directories: scan.directories },
      sizes: { apparentBytes: String(scan.apparentBytes), diskBytes: String(scan.diskBytes) },
    }),
  );
})();

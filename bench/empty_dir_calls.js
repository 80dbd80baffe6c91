'use strict';

// The add-on's calls on an empty directory, as the call-rate benchmarks make them: each checks
// its answer (nothing counted), so a rate is never of calls that failed or measured something.

/**
 * @param {{ getFolderSize: Function, scanFolder: Function | null, emptyDir: string }} peers
 * @returns {{ getFolderSize: () => Promise<void>, scanFolder?: () => Promise<void> }}
 */
function emptyDirCalls({ getFolderSize, scanFolder, emptyDir }) {
  const calls = {
    getFolderSize: async () => {
      const total = await getFolderSize(emptyDir);
      if (total !== 0n) throw new Error(`getFolderSize of an empty directory gave ${total}`);
    },
  };
  if (scanFolder !== null) {
    calls.scanFolder = async () => {
      const scan = await scanFolder(emptyDir);
      if (scan.bytes !== 0n || scan.files !== 0)
        throw new Error(`scanFolder of an empty directory gave ${scan.bytes} bytes, ${scan.files} files`);
    };
  }
  return calls;
}

module.exports = { emptyDirCalls };

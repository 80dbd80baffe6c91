// The ES module entry. It re-exports the CommonJS entry, so that `import` and `require` share
// one loaded add-on and one getFolderSize function. The default export is the same object that
// require('dirtally') returns.
import dirtally from './index.js';

export const { getFolderSize, scanFolder, createSeenSet, streamEntries } = dirtally;
export default dirtally;

// Types of the ES module entry (index.mjs): the same declarations as the CommonJS entry,
// with a default export that is the whole module, as index.mjs makes it.
import * as dirtally from './index.js';

export { getFolderSize, scanFolder, createSeenSet, SeenSet } from './index.js';
export type {
  ScanOptions,
  ScanProgress,
  FolderScan,
  ScanAbortSignal,
  ScanFileURL,
  ScanEntryKind,
  ScanOwnCounts,
  ScanRest,
} from './index.js';
export default dirtally;

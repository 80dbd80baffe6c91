// Types of the ES module entry (index.mjs): the same declarations as the CommonJS entry,
// with a default export that is the whole module, as index.mjs makes it.
import * as dirtally from './index.js';

export { getFolderSize, scanFolder, createSeenSet } from './index.js';
export type {
  SeenSet,
  ScanError,
  ScanOptions,
  ScanProgress,
  FolderScan,
  ScanAbortSignal,
  ScanFileURL,
  EntryKind,
  ScanSortBy,
  WalkOptions,
  OwnCounts,
  RestCounts,
  EntryCounts,
  PathOf,
  StreamOptions,
  ScanRecord,
  ScanErrorRecord,
} from './index.js';
export default dirtally;

// Uses that must compile when the package is loaded by import ('dirtally' resolves to this
// package itself through its "exports" map).
import dirtally, { getFolderSize } from 'dirtally';
import * as namespace from 'dirtally';

export const named: Promise<bigint> = getFolderSize('/tmp');
export const viaDefault: Promise<bigint> = dirtally.getFolderSize('/tmp');
export const viaNamespace: Promise<bigint> = namespace.getFolderSize('/tmp');

const total: bigint = await getFolderSize('.');
export const beyondDoublePrecision: bigint = total + 2n ** 64n;

import { scanFolder, createSeenSet } from 'dirtally';
import type { FolderScan } from 'dirtally';

const scan: FolderScan = await scanFolder('.', { depth: 1, seen: createSeenSet() });
export const viaDefaultScan: Promise<FolderScan> = dirtally.scanFolder('.');
export const childBytes: bigint[] = (scan.children ?? []).map((child) => child.bytes);

import { streamEntries } from 'dirtally';
import type { ScanRecord } from 'dirtally';

const firstRecords: ScanRecord[] = [];
for await (const record of streamEntries('.', { entries: 'directories', depth: 1 })) {
  if (record.kind !== 'error') firstRecords.push(record);
}
export const directoryPaths: string[] = firstRecords.map((record) => record.path);

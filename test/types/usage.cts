// Uses that must compile when the package is loaded by require() ('dirtally' resolves to
// this package itself through its "exports" map).
import dirtally = require('dirtally');
import { getFolderSize } from 'dirtally';

export const pending: Promise<bigint> = getFolderSize('/tmp');
export const sameFunction: typeof getFolderSize = dirtally.getFolderSize;

export async function totalOf(paths: readonly string[]): Promise<bigint> {
  let total = 0n;
  for (const size of await Promise.all(paths.map((path) => getFolderSize(path)))) total += size;
  return total;
}

export function messageOf(path: string): Promise<string> {
  return getFolderSize(path).then(
    (size) => size.toString(),
    (error: unknown) => (error instanceof Error ? error.message : String(error)),
  );
}

import { scanFolder, createSeenSet } from 'dirtally';
import type { FolderScan, ScanOptions } from 'dirtally';

export const seen = createSeenSet();
const options: ScanOptions = {
  threads: 4,
  errors: 'report',
  hardLinks: 'once',
  oneFileSystem: true,
  exclude: ['*.o'],
  depth: Infinity,
  seen,
  onProgress: ({ bytes, files, directories }) => void [bytes + 1n, files + directories],
};
export const scanned: Promise<FolderScan> = scanFolder('/tmp', options);
export const fromBytes: Promise<FolderScan<Uint8Array>> = dirtally.scanFolder(new Uint8Array([47]));
export const fromBytesAsText: Promise<FolderScan> = dirtally.scanFolder(new Uint8Array([47]), { encoding: 'utf8' });

export async function largestChild(path: string): Promise<string | undefined> {
  const scan = await scanFolder(path, { depth: 1 });
  const total: bigint = scan.bytes + scan.apparentBytes + scan.diskBytes;
  const messages: string[] = scan.errors.map((error) => error.message);
  void [total, messages, scan.alreadySeen === true];
  return scan.children?.[0]?.path;
}

import type { ScanError, SeenSet } from 'dirtally';

// The fs-like fields of a failure, and the nodes' kinds, names and counts.
export async function failures(path: string): Promise<string[]> {
  const scan = await scanFolder(path, { errors: 'report', entries: 'all', top: 5, sortBy: 'diskBytes' });
  const first: ScanError | undefined = scan.errors[0];
  const kinds = (scan.children ?? []).map((child) => `${child.kind} ${child.name} ${child.inodes}`);
  const left: number = scan.rest?.count ?? 0;
  void [first?.errno, left, scan.own.diskBytes + 1n, scan.excluded === true];
  return scan.errors.map((error) => `${error.code} ${error.syscall} ${error.path}`).concat(kinds);
}

export const keptSet: SeenSet = seen;
export const exactNames: Promise<Uint8Array> = scanFolder('.', { encoding: 'buffer' }).then((scan) => scan.path);
export const newest: Promise<bigint | undefined> = scanFolder('.', { times: true, followLinks: true }).then(
  (scan) => scan.mtimeNs,
);
import { streamEntries } from 'dirtally';
import type { ScanRecord, ScanErrorRecord, StreamOptions } from 'dirtally';

const streamOptions: StreamOptions = { depth: 2, entries: 'all', errors: 'report', times: true };
export async function biggestFile(path: string): Promise<string | undefined> {
  let biggest: ScanRecord | undefined;
  for await (const record of streamEntries(path, streamOptions)) {
    if (record.kind === 'error') {
      const failure: ScanErrorRecord = record;
      void failure.error.code;
      continue;
    }
    if (record.kind === 'file' && (biggest === undefined || record.bytes > biggest.bytes)) biggest = record;
  }
  return biggest?.path;
}
export async function firstName(path: Uint8Array): Promise<Uint8Array | undefined> {
  for await (const record of streamEntries(path)) if (record.kind !== 'error') return record.name;
  return undefined;
}

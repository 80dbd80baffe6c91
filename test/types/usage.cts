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
export const fromBytes: Promise<FolderScan> = dirtally.scanFolder(new Uint8Array([47]));

export async function largestChild(path: string): Promise<string | undefined> {
  const scan = await scanFolder(path, { depth: 1 });
  const total: bigint = scan.bytes + scan.apparentBytes + scan.diskBytes;
  const messages: string[] = scan.errors.map((error) => error.message);
  void [total, messages, scan.alreadySeen === true];
  return scan.children?.[0]?.path;
}

export async function everyEntry(path: string): Promise<Uint8Array[]> {
  const scan = await scanFolder(path, { entries: 'all', top: 10, sortBy: 'listing', times: true, followLinks: false });
  const kinds: string[] = (scan.children ?? []).map((child) => child.kind);
  const newest: bigint | undefined = scan.mtimeNs;
  void [kinds, newest, scan.inodes + scan.own.inodes + (scan.rest?.count ?? 0), scan.excluded === true];
  const bytes = await scanFolder(path, { encoding: 'buffer', depth: 1 });
  return (bytes.children ?? []).map((child) => child.name);
}

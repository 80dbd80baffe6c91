// Each marked line is a wrong use that must fail to compile with the error code in its marker;
// no other line may fail. Loaded by require().
import dirtally = require('dirtally');
import { getFolderSize } from 'dirtally';

getFolderSize(42); // expected error TS2345
getFolderSize(); // expected error TS2554
export const notAPromise: bigint = getFolderSize('.'); // expected error TS2322
export const notANumber: Promise<number> = getFolderSize('.'); // expected error TS2322
export const noDefaultUnderRequire = dirtally.default; // expected error TS2339

export async function treatedAsNumber(): Promise<void> {
  const size: number = await getFolderSize('.'); // expected error TS2322
  (await getFolderSize('.')).toFixed(1); // expected error TS2339
  (await getFolderSize('.')) + 1; // expected error TS2365
  void size;
}

import { scanFolder, createSeenSet, SeenSet } from 'dirtally';

scanFolder(42); // expected error TS2345
scanFolder('.', { errors: 'ignore' }); // expected error TS2322
scanFolder('.', { hardLinks: true }); // expected error TS2322
scanFolder('.', { seen: {} }); // expected error TS2741
export const madeByHand = new SeenSet(); // expected error TS2693
export const notANumberOfBytes: Promise<number> = scanFolder('.').then((scan) => scan.bytes); // expected error TS2322
createSeenSet(1); // expected error TS2554
scanFolder('.', { entries: 'files' }); // expected error TS2322
scanFolder('.', { sortBy: 'name' }); // expected error TS2322
export const pathIsNoString: Promise<string> = scanFolder('.', { encoding: 'buffer' }).then((scan) => scan.path); // expected error TS2322

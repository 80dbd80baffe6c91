// Each marked line is a wrong use that must fail to compile with the error code in its marker;
// no other line may fail. Loaded by import.
import dirtally, { getFolderSize } from 'dirtally';
import { getFolderSizeSync } from 'dirtally'; // expected error TS2724

getFolderSize({ path: '/tmp' }); // expected error TS2345
dirtally.getFolderSize(['/tmp']); // expected error TS2345
export const size: number = await getFolderSize('.'); // expected error TS2322
export const half = (await dirtally.getFolderSize('.')) / 2; // expected error TS2365
void getFolderSizeSync;

import { scanFolder } from 'dirtally';

scanFolder('.', { depth: '1' }); // expected error TS2322
export const noChildrenGuard: number = (await scanFolder('.')).children.length; // expected error TS2532

// SeenSet is a type only: no value of that name is exported.
import { SeenSet } from 'dirtally';
void SeenSet; // expected error TS2693

'use strict';

// The one rule for what number a size stands for, used by du's lines, the running count and
// --tree alike: entries (--inodes), apparent sizes (--apparent-size, -b) or disk usage (the
// default); with -S, a directory's own share without its subdirectories.

/**
 * @typedef {{ apparentBytes: bigint, diskBytes: bigint, inodes?: number, files?: number, directories?: number,
 *   own?: object }} Counts
 */

/**
 * @param {{ inodes: boolean, apparent: boolean }} settings
 * @returns {(counts: Counts, own?: boolean) => bigint}
 */
function shownMeasure({ inodes, apparent }) {
  return (counts, own = false) => {
    const source = own && counts.own !== undefined ? counts.own : counts;
    if (inodes) return BigInt(source.inodes ?? (source.files ?? 0) + (source.directories ?? 0));
    return apparent ? source.apparentBytes : source.diskBytes;
  };
}

module.exports = { shownMeasure };

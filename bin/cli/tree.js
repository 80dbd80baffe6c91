'use strict';

// The --tree picture: what is big below a FILE, at a glance. One row per entry, largest first
// among siblings, each with its size, its share of the directory above it and a bar:
//
//    8.6G 100% ████████████████████  /usr
//    4.1G  48% █████████░░░░░░░░░░░  ├─ lib
//    1.9G  46% ████░░░░░               │  ├─ x86_64-linux-gnu
//
// A bar's full width is the FILE; its solid part is the entry, its shaded part the rest of
// the directory above it, so a deep row shows both its share and where its parent stands.
// Files are rows like directories, largest first among their siblings, so a big file beside
// small folders is seen. At most `top` rows are shown: the largest entries whose directory is
// shown too, so the picture stays a tree; what is left out of a directory is one more row.

const FILES_ROW_NAME = Buffer.from('(files)');

const SOLID = '█';
const SHADE = '░';
const STYLE = { solid: '\x1b[36m', shade: '\x1b[2m', files: '\x1b[2m', root: '\x1b[1m', reset: '\x1b[0m' };

/**
 * @param {import('./report.js').Entry} root
 * @param {{ formatSize: (bytes: bigint) => string, top?: number, columns: number, colour: boolean }} options
 * @returns {Buffer} the picture, every row ended by a newline
 */
function renderTree(root, { formatSize, top = Infinity, columns, colour }) {
  const rows = selectRows(root, top);
  const sizeWidth = Math.max(...rows.map((row) => formatSize(row.entry.size).length));
  const barWidth = Math.min(40, Math.max(10, Math.floor(columns / 4)));
  const paint = (style, text) => (colour && text !== '' ? `${STYLE[style]}${text}${STYLE.reset}` : text);
  const paintName = (style, name) =>
    colour ? Buffer.concat([Buffer.from(STYLE[style]), name, Buffer.from(STYLE.reset)]) : name;

  const lines = rows.map((row) => {
    const { entry } = row;
    const size = formatSize(entry.size).padStart(sizeWidth);
    const share = `${row.parent ? percent(entry.size, row.parent.entry.size) : 100}%`.padStart(4);
    const solid = cells(entry.size, root.size, barWidth);
    const shade = row.parent ? Math.max(cells(row.parent.entry.size, root.size, barWidth) - solid, 0) : 0;
    const bar =
      paint('solid', SOLID.repeat(solid)) + paint('shade', SHADE.repeat(shade)) + ' '.repeat(barWidth - solid - shade);
    const name = visible(entry.name);
    const styledName = row.files ? paintName('files', name) : row.parent ? name : paintName('root', name);
    return Buffer.concat([Buffer.from(`${size} ${share} ${bar}  ${row.prefix}`), styledName, Buffer.from('\n')]);
  });
  return Buffer.concat(lines);
}

/**
 * A row of the picture: its entry, the row of the directory above it (none for the root),
 * whether it stands for what the directory's other rows leave out, and the rows shown below it.
 * @typedef {{ entry: import('./report.js').Entry, parent: Row | null, files: boolean, kids: Row[],
 *   prefix?: string }} Row
 */

/**
 * The rows shown, in the order drawn: the root, then the largest entries one at a time, each
 * taken only once its directory is taken.
 * @param {import('./report.js').Entry} root
 * @param {number} top
 * @returns {Row[]}
 */
function selectRows(root, top) {
  /** @type {Row} */
  const rootRow = { entry: root, parent: null, files: false, kids: [] };
  const chosen = [rootRow];
  let candidates = rowsBelow(rootRow);
  while (chosen.length < top && candidates.length > 0) {
    let best = 0;
    for (let i = 1; i < candidates.length; i++) if (candidates[i].entry.size > candidates[best].entry.size) best = i;
    const row = candidates[best];
    candidates.splice(best, 1);
    row.parent.kids.push(row);
    chosen.push(row);
    candidates = candidates.concat(rowsBelow(row));
  }

  const ordered = [];
  const pending = [{ row: rootRow, prefix: '', childPrefix: '' }];
  while (pending.length > 0) {
    const { row, prefix, childPrefix } = /** @type {(typeof pending)[number]} */ (pending.pop());
    row.prefix = prefix;
    ordered.push(row);
    const kids = row.kids.sort(bySizeThenName);
    for (let index = kids.length - 1; index >= 0; index--) {
      const last = index === kids.length - 1;
      pending.push({
        row: kids[index],
        prefix: childPrefix + (last ? '└─ ' : '├─ '),
        childPrefix: childPrefix + (last ? '   ' : '│  '),
      });
    }
  }
  return ordered;
}

// The rows a shown directory offers: its entries and, for what they leave out, one more row:
// the entries the row limit left out ("(N more)", when the scan says how many), or, from a scan
// that breaks a directory down into subdirectories only, the bytes of its own files
// ("(files)"). Either way the shares of a directory's rows add up.
/** @param {Row} row */
function rowsBelow(row) {
  const { entry } = row;
  if (row.files || entry.children === undefined || entry.children.length === 0) return [];
  const rows = entry.children.map((child) => ({ entry: child, parent: row, files: false, kids: [] }));
  const rest = entry.scan?.rest;
  const listsFiles = entry.children.some((child) => child.scan?.kind !== undefined);
  const own = entry.size - entry.children.reduce((sum, child) => sum + child.size, 0n);
  if (rest !== undefined && rest.count > 0) {
    const name = Buffer.from(`(${rest.count} more)`);
    rows.push({ entry: { ...entry, name, size: own, children: undefined }, parent: row, files: true, kids: [] });
  } else if (!listsFiles && own > 0n) {
    rows.push({
      entry: { ...entry, name: FILES_ROW_NAME, size: own, children: undefined },
      parent: row,
      files: true,
      kids: [],
    });
  }
  return rows;
}

function bySizeThenName(a, b) {
  if (a.entry.size !== b.entry.size) return a.entry.size > b.entry.size ? -1 : 1;
  if (a.files !== b.files) return a.files ? 1 : -1;
  return Buffer.compare(a.entry.name, b.entry.name);
}

/** A share in whole percent, rounded to the nearest. */
function percent(part, whole) {
  if (whole === 0n) return 0;
  return Number((part * 200n + whole) / (whole * 2n));
}

/** The cells of a bar of `width` that `part` of `whole` fills, rounded to the nearest. */
function cells(part, whole, width) {
  if (whole === 0n) return part === whole ? width : 0;
  return Number((part * BigInt(width) * 2n + whole) / (whole * 2n));
}

// A name as it can be drawn: a control character would break the row, so it is shown as '?'
// (as ls shows one on a terminal).
function visible(name) {
  return Buffer.from(name.map((byte) => (byte < 0x20 || byte === 0x7f ? 0x3f : byte)));
}

module.exports = { renderTree, FILES_ROW_NAME };

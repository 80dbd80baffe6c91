'use strict';

// What the browser shows, as lines of text for a screen of `rows` x `columns`: a title, the
// directory shown, its entries from the scroll position (only those that fit are drawn, so a
// directory of a million entries costs what a screenful costs), the totals, and over them a
// help, details, question or message box. Pure: state in, lines out; the inverse-video row
// under the cursor is marked by the caller's escape sequences around `cursorRow`.
const { displayName, fitText, columnSlice } = require('./display-text.js');
const { sizeLabel } = require('./size-label.js');
const { opens, pathOf } = require('./entry-tree.js');

const GRAPH_WIDTH = 10;
const GRAPH_MODES = ['both', 'percent', 'graph', 'none'];

const HELP = [
  'up, down, k, j       move the cursor',
  'PgUp, PgDn, Home, End  move by a screen, to the ends',
  'right, l, Enter      open the directory',
  'left, h, Backspace   back to the directory above',
  's  n  C              sort by size, name, items (again: reverse)',
  'a                    apparent size / disk usage',
  'c                    show item counts',
  'g                    percent, graph, both, none',
  'i                    details of the entry',
  'd                    delete the entry (asks first)',
  'r                    scan the directory shown again',
  '?                    this help',
  'q                    quit',
  '',
  'Flags: @ not a regular file, ! unreadable, < excluded',
];

function flagOf(node) {
  if (node.error) return '!';
  if (node.excluded !== undefined) return '<';
  if (node.kind !== 'directory' && node.kind !== 'file') return '@';
  if (node.hardLink) return 'H';
  return ' ';
}

function percentText(share) {
  return `${(share * 100).toFixed(1).padStart(5)}%`;
}

function graphText(share) {
  const filled = Math.round(share * GRAPH_WIDTH);
  return `[${'#'.repeat(filled)}${' '.repeat(GRAPH_WIDTH - filled)}]`;
}

/** The first line of the list of entries, and how many fit. */
function listArea(rows) {
  return { first: 2, height: Math.max(rows - 3, 1) };
}

/** One entry's line. */
function entryLine(node, total, state, columns) {
  const size = state.order.apparent ? node.asize : node.dsize;
  const share = total > 0 ? size / total : 0;
  let text = `${flagOf(node)}${sizeLabel(size)} `;
  const mode = GRAPH_MODES[state.graphMode];
  if (mode === 'both' || mode === 'percent') text += `${percentText(share)} `;
  if (mode === 'both' || mode === 'graph') text += `${graphText(share)} `;
  if (state.showCounts) text += `${opens(node) ? String(node.items - 1).padStart(8) : ' '.repeat(8)} `;
  const name = (opens(node) ? '/' : ' ') + displayName(node.name);
  return text + fitText(name, columns - text.length, true);
}

function box(lines, title, rows, columns) {
  const inner = Math.min(Math.max(...lines.map((line) => line.length), title.length + 2, 30), columns - 4);
  const out = [`+-${fitText(` ${title} `, inner, false).padEnd(inner, '-')}-+`];
  for (const line of lines.slice(0, rows - 4)) out.push(`| ${fitText(line, inner, true)} |`);
  out.push(`+${'-'.repeat(inner + 2)}+`);
  return out;
}

function overlayLines(state, rows, columns) {
  const overlay = state.overlay;
  if (!overlay) return undefined;
  if (overlay.type === 'help') return box(HELP, 'Keys', rows, columns);
  if (overlay.type === 'info') return box(infoLines(overlay.node), 'Details', rows, columns);
  if (overlay.type === 'confirm') return box(overlay.lines, 'Delete', rows, columns);
  return box(overlay.lines, overlay.title ?? 'Note', rows, columns);
}

function infoLines(node) {
  const lines = [
    `Name:   ${displayName(node.name)}`,
    `Path:   ${displayName(pathOf(node))}`,
    `Type:   ${node.kind}`,
    `Disk usage:    ${sizeLabel(node.dsize).trim()} (${node.dsize} bytes)`,
    `Apparent size: ${sizeLabel(node.asize).trim()} (${node.asize} bytes)`,
  ];
  if (opens(node)) lines.push(`Items:  ${node.items - 1}`);
  if (node.ino !== undefined) lines.push(`Inode:  ${node.ino}${node.nlink ? `, ${node.nlink} links` : ''}`);
  if (node.mtime !== undefined) lines.push(`Modified: ${new Date(node.mtime * 1000).toISOString()}`);
  if (node.error) lines.push('Could not be read in full');
  if (node.excluded !== undefined) lines.push(`Excluded (${node.excluded})`);
  return lines;
}

/**
 * @param {object} state the browser's state (`dir`, `cursor`, `scroll`, `order`, `graphMode`,
 *   `showCounts`, `overlay`, `title`)
 * @param {{ list: { length: number, at: (i: number) => any }, pending: boolean }} shown the
 *   directory's entries in the order shown (an array, or native-tree.js's OrderedChildren),
 *   and whether the order asked for is still being made
 * @returns {{ lines: string[], cursorRow: number }} exactly `rows` lines, each `columns` wide
 */
function renderScreen(state, shown, rows, columns) {
  const lines = [];
  lines.push(fitText(state.title, columns, true));
  lines.push(fitText(`--- ${displayName(pathOf(state.dir))} `, columns, false).padEnd(columns, '-'));
  const { height } = listArea(rows);
  const entries = shown.list;
  const total = state.order.apparent ? state.dir.asize : state.dir.dsize;
  let cursorRow = -1;
  for (let i = 0; i < height; i++) {
    const at = state.scroll + i;
    if (at < entries.length) {
      lines.push(entryLine(entries.at(at), total, state, columns));
      if (at === state.cursor) cursorRow = lines.length - 1;
    } else if (i === 0 && entries.length === 0) {
      lines.push(fitText(' (empty directory)', columns, true));
    } else {
      lines.push(' '.repeat(columns));
    }
  }
  const dir = state.dir;
  const sort = `${state.order.by}${state.order.reverse ? ' (reversed)' : ''}${shown.pending ? ' (sorting...)' : ''}`;
  lines.push(
    fitText(
      ` Total disk usage: ${sizeLabel(dir.dsize).trim()}  Apparent size: ${sizeLabel(dir.asize).trim()}  Items: ${dir.items - 1}  Sorted by ${sort}`,
      columns,
      true,
    ),
  );
  const overlay = overlayLines(state, rows, columns);
  if (overlay) {
    const top = Math.max(Math.floor((rows - overlay.length) / 2), 1);
    const left = Math.max(Math.floor((columns - overlay[0].length) / 2), 0);
    overlay.forEach((line, i) => {
      const row = top + i;
      if (row >= rows - 1) return;
      const base = lines[row];
      lines[row] = columnSlice(base, 0, left) + line + columnSlice(base, left + line.length, columns);
    });
  }
  return { lines, cursorRow: overlay ? -1 : cursorRow };
}

module.exports = { renderScreen, listArea, GRAPH_MODES };

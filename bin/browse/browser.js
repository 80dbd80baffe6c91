'use strict';

// The browser: ncdu's keys over the entry tree, one directory at a time. A key changes the state
// and the screen is drawn again from it (a screenful of lines, whatever the directory's size).
// Scanning (the first scan, `r`) shows a progress line; deleting asks first and goes through
// delete-entry's no-follow rules; an imported tree is read-only, as ncdu has it.
const { renderScreen, listArea, GRAPH_MODES } = require('./browser-screen.js');
const { decodeKeys } = require('./keys.js');
const { displayName, fitText } = require('./display-text.js');
const { sizeLabel } = require('./size-label.js');
const { detach, nodesFromRoot, opens, pathOf, replace } = require('./entry-tree.js');
const { EntryOrder } = require('./entry-order.js');

/** @typedef {{ by: 'size' | 'name' | 'items', apparent: boolean, reverse: boolean }} Order */
/**
 * @typedef {{ type: 'info', node: any } | { type: 'help' } | { type: 'note', title: string, lines: string[] }
 *   | { type: 'confirm', node: any, lines: string[] }} Overlay
 */

const INVERSE = '\x1b[7m';
const PLAIN = '\x1b[0m';

class Browser {
  /**
   * @param {import('./terminal.js').Terminal} terminal
   * @param {{ title: string, scan?: (path: Buffer, onProgress: Function) => Promise<object> }} options
   *   `scan` makes a fresh tree of a directory (for `r`); without it the tree is read-only
   */
  constructor(terminal, { title, scan }) {
    this.terminal = terminal;
    this.scan = scan;
    /**
     * `dir` is a node of entry-tree.js, set by `browse`.
     * @type {{ title: string, dir: any, cursor: number, scroll: number, order: Order, graphMode: number,
     *   showCounts: boolean, overlay: Overlay | undefined }}
     */
    this.state = {
      title,
      dir: undefined,
      cursor: 0,
      scroll: 0,
      order: { by: 'size', apparent: false, reverse: false },
      graphMode: 0,
      showCounts: true,
      overlay: undefined,
    };
    this.root = undefined;
    this.identity = undefined;
    this.busy = false;
    // Cursor positions of the directories above, to come back to where one was.
    this.trail = [];
    this.order = new EntryOrder((node) => {
      if (node !== this.state.dir || !this.finish) return;
      // The cursor stays on the entry it was on in the order shown meanwhile.
      this.keepCursorOn(this.lastShown?.at(this.state.cursor));
      this.draw();
    });
    this.lastShown = undefined;
  }

  /** The entries of the directory shown, in the order shown. */
  shown() {
    return this.order.entries(this.state.dir, this.state.order);
  }

  sorted() {
    return this.shown().list;
  }

  /** Shows the scanning line until `work` settles; `q` or Ctrl-C abandons it. */
  showProgress(path, counts) {
    const { rows, columns } = this.terminal;
    const line = `Scanning ${displayName(path)}: ${counts.entries} entries, ${sizeLabel(counts.bytes).trim()} so far`;
    const lines = [fitText(this.state.title, columns, true)];
    for (let i = 1; i < rows; i++) lines.push(' '.repeat(columns));
    lines[Math.floor(rows / 2)] = fitText(`  ${line}`, columns, true);
    lines[Math.floor(rows / 2) + 1] = fitText('  (q to stop)', columns, true);
    this.paint(lines, -1);
  }

  /**
   * Starts browsing `root`; resolves when the user quits.
   * @returns {Promise<void>}
   */
  browse(root, identity) {
    this.root = root;
    this.identity = identity;
    this.state.dir = root;
    this.draw();
    return new Promise((resolve) => {
      this.finish = resolve;
      this.onData = (data) => this.handleInput(data.toString('latin1'));
      this.onResize = () => this.draw();
      this.terminal.input.on('data', this.onData);
      this.terminal.output.on('resize', this.onResize);
    });
  }

  /** Called only while browsing, when `browse` has set the listeners and `finish`. */
  quit() {
    this.order.close();
    this.terminal.input.removeListener('data', /** @type {(data: Buffer) => void} */ (this.onData));
    this.terminal.output.removeListener('resize', /** @type {() => void} */ (this.onResize));
    /** @type {() => void} */ (this.finish)();
  }

  handleInput(data) {
    for (const key of decodeKeys(data)) {
      if (key === 'ctrl-c') {
        this.terminal.onSignal('SIGINT');
        return;
      }
      if (this.busy) continue;
      this.handleKey(key);
      if (!this.finish) return;
    }
    if (this.finish) this.draw();
  }

  handleKey(key) {
    const state = this.state;
    if (state.overlay) {
      const overlay = state.overlay;
      state.overlay = undefined;
      if (overlay.type === 'confirm' && key === 'y') this.delete(overlay.node);
      return;
    }
    const entries = this.sorted();
    const current = entries.at(state.cursor);
    const page = listArea(this.terminal.rows).height;
    const move = (to) => {
      state.cursor = Math.min(Math.max(to, 0), Math.max(entries.length - 1, 0));
    };
    /** @param {Order['by']} by */
    const sortBy = (by) => {
      const order = state.order;
      state.order = { ...order, by, reverse: order.by === by ? !order.reverse : false };
      this.keepCursorOn(current);
    };
    switch (key) {
      case 'up':
      case 'k':
        move(state.cursor - 1);
        break;
      case 'down':
      case 'j':
        move(state.cursor + 1);
        break;
      case 'pageup':
        move(state.cursor - page);
        break;
      case 'pagedown':
        move(state.cursor + page);
        break;
      case 'home':
        move(0);
        break;
      case 'end':
        move(entries.length - 1);
        break;
      case 'right':
      case 'l':
      case 'enter':
        if (current && opens(current)) {
          this.trail.push({ cursor: state.cursor, scroll: state.scroll });
          state.dir = current;
          state.cursor = 0;
          state.scroll = 0;
        }
        break;
      case 'left':
      case 'h':
      case 'backspace':
      case '<':
        if (state.dir.parent) {
          const from = state.dir;
          state.dir = from.parent;
          const back = this.trail.pop();
          state.scroll = back ? back.scroll : 0;
          this.keepCursorOn(from);
        }
        break;
      case 's':
        sortBy('size');
        break;
      case 'n':
        sortBy('name');
        break;
      case 'C':
        sortBy('items');
        break;
      case 'a':
        state.order = { ...state.order, apparent: !state.order.apparent };
        this.keepCursorOn(current);
        break;
      case 'c':
        state.showCounts = !state.showCounts;
        break;
      case 'g':
        state.graphMode = (state.graphMode + 1) % GRAPH_MODES.length;
        break;
      case 'i':
        if (current) state.overlay = { type: 'info', node: current };
        break;
      case '?':
        state.overlay = { type: 'help' };
        break;
      case 'd':
        if (current) this.askToDelete(current);
        break;
      case 'r':
        this.rescan();
        break;
      case 'q':
        this.quit();
        this.finish = undefined;
        return;
      default:
        break;
    }
    this.scrollToCursor();
  }

  keepCursorOn(node) {
    const entries = this.sorted();
    const at = node ? entries.indexOf(node) : -1;
    this.state.cursor = at === -1 ? 0 : at;
    this.scrollToCursor();
  }

  scrollToCursor() {
    const state = this.state;
    const { height } = listArea(this.terminal.rows);
    if (state.cursor < state.scroll) state.scroll = state.cursor;
    if (state.cursor >= state.scroll + height) state.scroll = state.cursor - height + 1;
    state.scroll = Math.max(0, state.scroll);
  }

  note(title, lines) {
    this.state.overlay = { type: 'note', title, lines: [...lines, '', '(any key)'] };
  }

  askToDelete(node) {
    if (!this.scan) {
      this.note('Read-only', ['Deleting is off for an imported file:', 'its entries may not be those on this disk.']);
      return;
    }
    const what = opens(node) ? `the directory ${displayName(node.name)}` : displayName(node.name);
    const lines = [`Delete ${what}?`];
    if (opens(node)) lines.push(`It holds ${node.items - 1} entries, ${sizeLabel(node.dsize).trim()}.`);
    lines.push('', 'y: delete it    any other key: keep it');
    this.state.overlay = { type: 'confirm', node, lines };
  }

  delete(node) {
    const shown = displayName(node.name);
    try {
      const way = nodesFromRoot(node);
      const identities = way.map((at) => (at.identity ? at.identity() : undefined));
      require('./delete-entry.js').deleteEntry(
        this.root.name,
        this.identity,
        way.map((at) => at.name),
        node.kind,
        shown,
        identities,
      );
    } catch (error) {
      const lines = [`Could not delete ${shown}:`, error.code ? `${error.code}: ${error.message}` : error.message];
      if (error.removed > 0) lines.push(`${error.removed} entries inside went before; r scans again.`);
      this.note('Not deleted', lines);
      return;
    }
    const at = this.sorted().indexOf(node);
    detach(node);
    const after = this.sorted();
    this.state.cursor = Math.min(at, Math.max(after.length - 1, 0));
  }

  async rescan() {
    if (!this.scan) {
      this.note('Read-only', ['Scanning again is off for an imported file.']);
      return;
    }
    const dir = this.state.dir;
    this.busy = true;
    try {
      const path = pathOf(dir);
      const { tree, identity } = await this.scan(path, (counts) => this.showProgress(path, counts));
      const fresh = replace(dir, tree);
      if (dir === this.root) {
        this.root = fresh;
        this.identity = identity;
      }
      this.state.dir = fresh;
      this.state.cursor = 0;
      this.state.scroll = 0;
    } catch (error) {
      this.note('Not scanned', [`Could not scan ${displayName(dir.name)} again:`, error.message]);
    } finally {
      this.busy = false;
      this.draw();
    }
  }

  draw() {
    const { rows, columns } = this.terminal;
    this.scrollToCursor();
    const shown = this.shown();
    this.lastShown = shown.list;
    const { lines, cursorRow } = renderScreen(this.state, shown, rows, columns);
    this.paint(lines, cursorRow);
  }

  paint(lines, cursorRow) {
    let frame = '';
    lines.forEach((line, row) => {
      const styled = row === cursorRow || row === 0 || row === lines.length - 1 ? `${INVERSE}${line}${PLAIN}` : line;
      frame += `\x1b[${row + 1};1H${styled}`;
    });
    this.terminal.write(frame);
  }
}

module.exports = { Browser };

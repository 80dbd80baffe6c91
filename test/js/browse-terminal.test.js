'use strict';

// The browser (dirtally -i) in a real terminal, tmux, over a small fixture tree: the screens
// after moving, opening, sorting and a resize, names that are not UTF-8 or are too wide, a
// deletion confirmed, one answered no and one of a directory swapped for a link since the scan
// (refused, the link's target untouched), and the terminal given back after q and after SIGTERM
// (the alternate screen left, the cursor shown, the line discipline cooked again).
const { describe, it, before, after } = require('node:test');
const { execFileSync } = require('node:child_process');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { TmuxTerminal } = require('./support/tmux-terminal.js');
const { skipUnlessInstalled } = require('./support/needed-tool.js');
const { COMMAND, runCommand } = require('./support/command.js');
const { nodePreloadAssignment, toolEnv } = require('./support/tool-env.js');

const skip = skipUnlessInstalled('tmux', 'tmux');

function makeFixture() {
  const root = fs.mkdtempSync(path.join(os.tmpdir(), 'dirtally-browse-'));
  const file = (name, size) => fs.writeFileSync(path.join(root, name), Buffer.alloc(size, 0x61));
  fs.mkdirSync(path.join(root, 'big'));
  file('big/inner.bin', 40000);
  file('big/second.bin', 20000);
  file('medium.bin', 30000);
  file('doomed.log', 5000);
  file('kept.log', 7000);
  file('small.txt', 100);
  file('日本語の名前がとても長いファイルです日本語の名前がとても長いファイルです.txt', 300);
  fs.writeFileSync(Buffer.from(`${root}/caf\xe9`, 'latin1'), Buffer.alloc(200));
  file('two\nlines', 150);
  fs.mkdirSync(path.join(root, 'swapped'));
  file('swapped/keep-me', 1000);
  const outside = fs.mkdtempSync(path.join(os.tmpdir(), 'dirtally-browse-outside-'));
  fs.writeFileSync(path.join(outside, 'precious'), 'data');
  return { root, outside };
}

function shellCommand(args, pipedFrom) {
  const quote = (arg) => `'${arg.replace(/'/g, `'\\''`)}'`;
  const quoted = args.map(quote).join(' ');
  const pipe = pipedFrom === undefined ? '' : `cat ${quote(pipedFrom)} | `;
  // The pane's shell and its tools run without the sanitizer runtimes (TmuxTerminal); the browser
  // loads the add-on and gets them. After it: its exit status and whether the terminal is cooked
  // and echoing again.
  return `${pipe}${nodePreloadAssignment()}${process.execPath} ${COMMAND} ${quoted}; echo "exit=$?"; stty -a | tr ' ;' '\\n\\n' | grep -xE -- '-?(icanon|echo)' | tr '\\n' ' '; echo; exec sleep 600`;
}

// The shell's lines after the browser ended: its status, then the terminal's modes.
function waitForEnd(terminal, status) {
  return terminal.waitFor((text) => new RegExp(`${status}\n-?icanon`).test(text), `${status} and the modes`);
}

// The browser's process: the child of the pane's shell. pgrep never ends under the sanitizer
// runtimes, so it runs without them.
function browserPid(terminal) {
  const shell = terminal.pane('pane_pid');
  return Number(execFileSync('pgrep', ['-P', shell, '-f', 'dirtally'], { encoding: 'utf8', env: toolEnv() }).trim());
}

// The browser's own screen after a resize. tmux first shows the old screen cut to the new size,
// its bottom rows kept: the status line already last, but an entry where the title belongs.
function waitForRedraw(terminal, columns, rows) {
  return terminal.waitFor((text) => {
    const lines = text.split('\n');
    return (
      lines[0].startsWith('dirtally ') &&
      (lines[rows - 1] ?? '').startsWith(' Total disk usage') &&
      lines.every((line) => line.length <= columns)
    );
  }, `a redraw at ${columns} x ${rows}`);
}

function entryLines(screen) {
  return screen.split('\n').filter((line) => /^[ @!<H] *[0-9.]+ +(B|KiB|MiB)/.test(line));
}

describe('dirtally -i in tmux', { skip }, () => {
  let fixture;
  let terminal;
  before(() => {
    fixture = makeFixture();
  });
  after(() => {
    terminal?.close();
    fs.rmSync(fixture.root, { recursive: true, force: true });
    fs.rmSync(fixture.outside, { recursive: true, force: true });
  });

  it('shows the scanned directory largest first, opens, goes back, sorts, resizes and quits', async () => {
    terminal = new TmuxTerminal(shellCommand(['-i', '--apparent-size', fixture.root]), { columns: 100, rows: 20 });
    const first = await terminal.waitForText('Total disk usage');
    assert.equal(terminal.pane('alternate_on'), '1');
    assert.ok(entryLines(first)[0].endsWith('/big'), first);
    assert.match(entryLines(first)[1], /^ +29\.3 KiB +\d+\.\d% \[#* *\] +medium\.bin$/);
    assert.ok(
      first.includes('caf\\xE9') && first.includes('two\\nlines'),
      `a name not UTF-8 and a control character are shown escaped:\n${first}`,
    );
    const wide = entryLines(first).find((line) => line.includes('日本語'));
    assert.ok(wide.includes('...') && wide.endsWith('.txt'), `a wide name is cut in the middle: ${wide}`);
    assert.equal(entryLines(first).length, 9);

    terminal.keys('Enter');
    const inside = await terminal.waitForText(`--- ${fixture.root}/big `);
    assert.deepEqual(
      entryLines(inside).map((line) => line.replace(/ +\d+\.\d% \[#* *\] +/, ' ').trim()),
      ['39.1 KiB inner.bin', '19.5 KiB second.bin'],
    );
    terminal.keys('n');
    await terminal.waitFor(
      (text) => /inner\.bin[\s\S]*second\.bin/.test(text) && text.includes('Sorted by name'),
      'sorted by name',
    );
    terminal.keys('n');
    await terminal.waitFor(
      (text) => /second\.bin[\s\S]*inner\.bin/.test(text) && text.includes('(reversed)'),
      'reversed',
    );
    terminal.keys('Left');
    await terminal.waitFor((text) => text.includes(`--- ${fixture.root} `), 'the directory above');

    terminal.resize(60, 12);
    const small = await waitForRedraw(terminal, 60, 12);
    for (const line of small.split('\n')) assert.ok(line.length <= 60, line);

    terminal.keys('?');
    await terminal.waitForText('+- Keys');
    terminal.keys('x', 'q');
    const done = await waitForEnd(terminal, 'exit=0');
    assert.match(done, /^icanon echo$/m, 'raw mode is off again');
    assert.equal(terminal.pane('alternate_on'), '0');
    assert.equal(terminal.pane('cursor_flag'), '1');
    terminal.close();
    terminal = undefined;
  });

  it('deletes after y, keeps after another key, and refuses a directory swapped for a link', async () => {
    terminal = new TmuxTerminal(shellCommand(['-i', '--apparent-size', fixture.root]), { columns: 100, rows: 24 });
    await terminal.waitForText('Total disk usage');
    // Sorted by name, in byte order: big, caf\xE9, doomed.log, kept.log, medium.bin, ...
    terminal.keys('n', 'j', 'j');
    await terminal.waitForText('Sorted by name');
    terminal.keys('d');
    await terminal.waitForText('Delete doomed.log?');
    terminal.keys('y');
    const afterDelete = await terminal.waitFor((text) => !text.includes('doomed.log'), 'doomed.log gone');
    assert.equal(fs.existsSync(path.join(fixture.root, 'doomed.log')), false);
    assert.ok(afterDelete.includes('kept.log'));

    // The cursor is now on kept.log.
    terminal.keys('d');
    await terminal.waitForText('Delete kept.log?');
    terminal.keys('n');
    await terminal.waitFor((text) => !text.includes('Delete kept.log?'), 'the question gone');
    assert.equal(fs.existsSync(path.join(fixture.root, 'kept.log')), true);

    fs.rmSync(path.join(fixture.root, 'swapped'), { recursive: true });
    fs.symlinkSync(fixture.outside, path.join(fixture.root, 'swapped'));
    terminal.keys('End');
    await terminal.waitForText('Sorted by name');
    // ... swapped, two\nlines, then the name in Japanese (bytes above 0x7f sort last).
    terminal.keys('Up', 'Up', 'd');
    await terminal.waitForText('Delete the directory swapped?');
    terminal.keys('y');
    await terminal.waitForText('has changed since the scan');
    assert.equal(fs.readFileSync(path.join(fixture.outside, 'precious'), 'utf8'), 'data');
    assert.ok(fs.lstatSync(path.join(fixture.root, 'swapped')).isSymbolicLink());
    fs.unlinkSync(path.join(fixture.root, 'swapped'));
    fs.mkdirSync(path.join(fixture.root, 'swapped'));
    terminal.close();
    terminal = undefined;
  });

  it('shows details, toggles the columns, scans again, and keeps a loaded export read-only', async () => {
    terminal = new TmuxTerminal(shellCommand(['-i', '--apparent-size', fixture.root]), { columns: 100, rows: 24 });
    await terminal.waitForText('Total disk usage');
    terminal.keys('j', 'i');
    const details = await terminal.waitForText('Details');
    assert.match(details, /Apparent size: 29\.3 KiB \(30000 bytes\)/);
    assert.ok(details.includes(`Path:   ${fixture.root}/medium.bin`));
    terminal.keys('x', 'g');
    await terminal.waitFor((text) => !text.includes('[#') && /\d+\.\d%/.test(text), 'percent without the bar');
    terminal.keys('g', 'c');
    await terminal.waitFor((text) => !/\d+\.\d%/.test(text) && text.includes('[#'), 'the bar alone');
    fs.writeFileSync(path.join(fixture.root, 'arrived-later'), Buffer.alloc(90000));
    terminal.keys('r');
    await terminal.waitForText('arrived-later');
    fs.unlinkSync(path.join(fixture.root, 'arrived-later'));
    terminal.keys('q');
    await waitForEnd(terminal, 'exit=0');
    terminal.close();

    const exported = path.join(fixture.outside, 'export.json');
    const { runProgram } = require('./support/command.js');
    assert.equal((await runProgram(process.execPath, [COMMAND, '-o', exported, fixture.root])).status, 0);
    // Read from standard input, the keys come from the terminal itself.
    terminal = new TmuxTerminal(shellCommand(['-i', '-f', '-'], exported), { columns: 100, rows: 24 });
    await terminal.waitForText('Total disk usage');
    terminal.keys('d');
    await terminal.waitForText('Deleting is off for an imported file');
    terminal.keys('x', 'q');
    await waitForEnd(terminal, 'exit=0');
    assert.ok(fs.existsSync(path.join(fixture.root, 'big')));
    fs.unlinkSync(exported);
    terminal.close();
    terminal = undefined;
  });

  it('reads a deep directory and a large one when shown, sorts and resizes there', async () => {
    // Below the fixture: deep/er/est with two files, and many/ with more entries than the browser
    // sorts itself, so its orders come from the native tree.
    const deepest = path.join(fixture.outside, 'tree', 'deep', 'er', 'est');
    fs.mkdirSync(deepest, { recursive: true });
    fs.writeFileSync(path.join(deepest, 'bottom.bin'), Buffer.alloc(9000));
    fs.writeFileSync(path.join(deepest, 'after.bin'), Buffer.alloc(3000));
    const many = path.join(fixture.outside, 'tree', 'many');
    fs.mkdirSync(many);
    const { AT_ONCE } = require('../../bin/browse/entry-order.js');
    for (let i = 0; i < AT_ONCE + 100; i++) fs.writeFileSync(path.join(many, `m${String(i).padStart(6, '0')}`), '');
    fs.writeFileSync(path.join(many, 'zz-largest'), Buffer.alloc(50000));
    fs.writeFileSync(path.join(many, 'aa-second'), Buffer.alloc(20000));
    const root = path.join(fixture.outside, 'tree');
    terminal = new TmuxTerminal(shellCommand(['-i', '--apparent-size', root]), { columns: 100, rows: 20 });
    await terminal.waitForText('Total disk usage');
    // many/ (70 KiB) first, then deep/.
    terminal.keys('j', 'Enter');
    await terminal.waitForText(`--- ${root}/deep `);
    terminal.keys('Enter', 'Enter');
    const bottom = await terminal.waitForText(`--- ${root}/deep/er/est `);
    assert.deepEqual(
      entryLines(bottom).map((line) => line.replace(/ +\d+\.\d% \[#* *\] +/, ' ').trim()),
      ['8.8 KiB bottom.bin', '2.9 KiB after.bin'],
    );
    terminal.keys('n');
    await terminal.waitFor((text) => /after\.bin[\s\S]*bottom\.bin/.test(text), 'est sorted by name');
    terminal.keys('Left', 'Left', 'Left');
    await terminal.waitFor((text) => text.includes(`--- ${root} `), 'back at the root');
    terminal.keys('s', 'Home', 'Enter');
    const largest = await terminal.waitForText(`--- ${root}/many `);
    assert.deepEqual(
      entryLines(largest)
        .slice(0, 3)
        .map((line) => line.replace(/ +\d+\.\d% \[#* *\] +/, ' ').trim()),
      ['48.8 KiB zz-largest', '19.5 KiB aa-second', '0   B m000000'],
    );
    // The cursor stays on its entry (zz-largest, last by name); Home goes to the first.
    terminal.keys('n');
    await terminal.waitFor((text) => (entryLines(text).at(-1) ?? '').endsWith(' zz-largest'), 'the cursor kept');
    terminal.keys('Home');
    const byName = await terminal.waitFor((text) => entryLines(text)[0]?.endsWith(' aa-second'), 'by name');
    assert.deepEqual(
      entryLines(byName)
        .slice(0, 3)
        .map((line) => line.trim().split(/ +/).pop()),
      ['aa-second', 'm000000', 'm000001'],
    );
    terminal.keys('n');
    await terminal.waitFor(
      (text) => text.includes('(reversed)') && (entryLines(text).at(-1) ?? '').endsWith(' aa-second'),
      'reversed, the cursor kept',
    );
    terminal.keys('Home');
    await terminal.waitFor((text) => entryLines(text)[0]?.endsWith(' zz-largest'), 'the first reversed');
    terminal.resize(70, 10);
    const small = await waitForRedraw(terminal, 70, 10);
    assert.deepEqual(
      entryLines(small).map((line) => line.trim().split(/ +/).pop()),
      ['zz-largest', 'm030099', 'm030098', 'm030097', 'm030096', 'm030095', 'm030094'],
    );
    // A deletion there: the directory is read in full and sorted again without the entry, by the
    // worker thread ("sorting..." on the status line, wide enough again to show it, until then).
    terminal.resize(120, 20);
    terminal.keys('d');
    await terminal.waitForText('Delete zz-largest?');
    terminal.keys('y');
    await terminal.waitFor(
      (text) => !text.includes('zz-largest') && !text.includes('sorting') && text.includes('Sorted by name (reversed)'),
      'zz-largest gone, the order made again',
    );
    assert.equal(fs.existsSync(path.join(many, 'zz-largest')), false);
    terminal.keys('Home');
    await terminal.waitFor((text) => entryLines(text)[0]?.endsWith(' m030099'), 'the first without zz-largest');
    terminal.keys('q');
    await waitForEnd(terminal, 'exit=0');
    terminal.close();
    terminal = undefined;
  });

  it('refuses to delete an entry, or one below a directory, swapped for another since the scan', async () => {
    const root = path.join(fixture.outside, 'swaps');
    fs.mkdirSync(path.join(root, 'dir'), { recursive: true });
    fs.writeFileSync(path.join(root, 'dir', 'inside'), Buffer.alloc(8000));
    fs.writeFileSync(path.join(root, 'victim'), Buffer.alloc(4000));
    terminal = new TmuxTerminal(shellCommand(['-i', '--apparent-size', root]), { columns: 100, rows: 20 });
    await terminal.waitForText('Total disk usage');
    // The same names, other files: the same kinds, other inodes.
    fs.renameSync(path.join(root, 'victim'), path.join(fixture.outside, 'victim-was'));
    fs.writeFileSync(path.join(root, 'victim'), 'new');
    fs.renameSync(path.join(root, 'dir'), path.join(fixture.outside, 'dir-was'));
    fs.mkdirSync(path.join(root, 'dir'));
    fs.writeFileSync(path.join(root, 'dir', 'inside'), 'new');
    // dir/ first (7.8 KiB), then victim.
    terminal.keys('j', 'd');
    await terminal.waitForText('Delete victim?');
    terminal.keys('y');
    await terminal.waitForText('victim has changed since the scan');
    terminal.keys('x', 'k', 'Enter');
    await terminal.waitForText(`--- ${root}/dir `);
    terminal.keys('d');
    await terminal.waitForText('Delete inside?');
    terminal.keys('y');
    await terminal.waitForText('inside has changed since the scan');
    assert.equal(fs.readFileSync(path.join(root, 'victim'), 'utf8'), 'new');
    assert.equal(fs.readFileSync(path.join(root, 'dir', 'inside'), 'utf8'), 'new');
    terminal.keys('x', 'q');
    await waitForEnd(terminal, 'exit=0');
    terminal.close();
    terminal = undefined;
  });

  const endings = [
    ['SIGTERM', 'exit=143', (terminal) => process.kill(browserPid(terminal), 'SIGTERM')],
    ['Ctrl-C', 'exit=130', (terminal) => terminal.keys('C-c')],
  ];
  for (const [how, status, end] of endings) {
    it(`gives the terminal back after ${how}`, async () => {
      terminal = new TmuxTerminal(shellCommand(['-i', fixture.root]), { columns: 80, rows: 20 });
      await terminal.waitForText('Total disk usage');
      end(terminal);
      const done = await waitForEnd(terminal, status);
      assert.match(done, /^icanon echo$/m);
      assert.equal(terminal.pane('alternate_on'), '0');
      assert.equal(terminal.pane('cursor_flag'), '1');
      terminal.close();
      terminal = undefined;
    });
  }
});

// Without a terminal the browser says so and ends, whatever its root: the scan it begins at once
// is stopped again, and its failure (a missing root) is not what is reported.
describe('dirtally -i without a terminal', () => {
  it('says that it needs one and ends with status 1', async (t) => {
    const root = fs.mkdtempSync(path.join(os.tmpdir(), 'dirtally-browse-pipe-'));
    t.after(() => fs.rmSync(root, { recursive: true, force: true }));
    fs.writeFileSync(path.join(root, 'file'), 'data');
    for (const operand of [root, path.join(root, 'missing')]) {
      const { status, stdout, stderr } = await runCommand(['-i', operand]);
      assert.equal(stderr.toString(), 'dirtally: --browse needs a terminal on standard input and output\n', operand);
      assert.equal(status, 1);
      assert.equal(stdout.length, 0);
    }
  });
});

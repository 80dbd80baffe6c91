'use strict';

// The command on a real terminal: a pseudo-terminal from script(1). The running count shows
// on a slow run and is erased when the run ends; never for a quick run, with --progress=never,
// or when standard error goes elsewhere. The tree is coloured on the terminal, plain when
// piped or when NO_COLOR is set, and --rows defaults to the terminal's height.
const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { execFileSync, spawnSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { writeSizedFile } = require('./support/fixture-tree.js');
const { runProgram, COMMAND } = require('./support/command.js');

const HAS_SCRIPT = spawnSync('script', ['--version']).status === 0;
const ERASE = '\r\x1b[K';

// The command as the shell on the terminal starts it: with the sanitizer runtimes that this
// process was started with, if any, preloaded into it alone.
let wrapper;
function commandWithPreload() {
  const command = `${process.execPath} ${COMMAND}`;
  if (!process.env.LD_PRELOAD) return command;
  if (wrapper === undefined) {
    const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'dirtally-tty-command-'));
    process.on('exit', () => fs.rmSync(dir, { recursive: true, force: true }));
    wrapper = path.join(dir, 'dirtally');
    fs.writeFileSync(
      wrapper,
      `#!/bin/sh\nLD_PRELOAD=${JSON.stringify(process.env.LD_PRELOAD)} exec ${command} "$@"\n`,
      {
        mode: 0o755,
      },
    );
  }
  return wrapper;
}

// Runs a shell command line on a fresh terminal of 24 rows and 100 columns; gives back all
// the terminal was sent.
async function onTerminal(commandLine, { cwd, env = {} }) {
  const withSize = `stty rows ${env.ROWS ?? 24} cols ${env.COLS ?? 100}; ${commandLine}`;
  // Sanitizer runs preload their runtimes into Node.js; script(1), the shell and stty run without
  // them (they would report their own leaks), and the command gets them through a wrapper.
  const { NO_COLOR, LD_PRELOAD, ...inherited } = process.env;
  const dirtally = commandWithPreload();
  const result = await runProgram('script', ['-qfec', withSize, '/dev/null'], {
    cwd,
    env: { ...inherited, LD_PRELOAD: '', TERM: 'xterm-256color', DIRTALLY: dirtally, ...env },
  });
  assert.equal(result.status, 0, result.stdout.toString());
  return result.stdout.toString();
}

describe('on a terminal', { skip: !HAS_SCRIPT && 'needs script(1)' }, () => {
  let root;
  before(() => {
    root = fs.mkdtempSync(path.join(os.tmpdir(), 'dirtally-tty-'));
    for (let i = 0; i < 10; i++) {
      fs.mkdirSync(path.join(root, 'tree', `d${i}`), { recursive: true });
      writeSizedFile(path.join(root, 'tree', `d${i}`, 'f'), (i + 1) * 10_000);
    }
    fs.mkdirSync(path.join(root, 'other'));
    writeSizedFile(path.join(root, 'other', 'g'), 3000);
    // 100 MiB long, no data: a few KiB of disk.
    fs.mkdirSync(path.join(root, 'sparse'));
    fs.writeFileSync(path.join(root, 'sparse', 'hole'), '');
    fs.truncateSync(path.join(root, 'sparse', 'hole'), 100 * 1024 * 1024);
  });
  after(() => execFileSync('rm', ['-rf', '--', root]));

  // The second FILE arrives 1.2 s after the first, so the run lasts past the half second.
  const SLOW = `(printf 'tree\\0'; sleep 1.2; printf 'other\\0') | $DIRTALLY --files0-from=-`;

  it('a slow run shows a running count on standard error, erased before the next line and at the end', async () => {
    const screen = await onTerminal(SLOW, { cwd: root });
    const count = screen.match(/Scanning: ([0-9]+) entries, ([0-9.]+[KMG]?) so far/);
    assert.ok(count, JSON.stringify(screen));
    assert.equal(Number(count[1]), 21, 'the entries of the first FILE: 11 directories, 10 files');
    const afterCount = screen.slice(screen.lastIndexOf('so far') + 'so far'.length);
    assert.ok(afterCount.startsWith(ERASE), JSON.stringify(afterCount));
    assert.match(afterCount.slice(ERASE.length), /^[0-9.]+K\tother\r\n$/);
    assert.match(screen, /^[0-9.]+K\ttree\r\n/);
  });

  it('the count is in the measure printed: disk usage unless apparent sizes are asked for', async () => {
    const slowSparse = (options) =>
      `(printf 'sparse\\0'; sleep 1.2; printf 'other\\0') | $DIRTALLY ${options} --files0-from=-`;
    const disk = await onTerminal(slowSparse(''), { cwd: root });
    const diskCount = disk.match(/Scanning: [0-9]+ entries, ([0-9.]+[KMG]?) so far/);
    assert.ok(diskCount, JSON.stringify(disk));
    assert.match(disk, new RegExp(`^${diskCount[1].replace('.', '\\.')}\tsparse\r\n`, 'm'));
    const apparent = await onTerminal(slowSparse('--apparent-size'), { cwd: root });
    assert.match(apparent, /Scanning: [0-9]+ entries, 101M so far/);
    assert.match(apparent, /^101M\tsparse\r\n/m);
  });

  it('the count stays whole on a terminal of no width, and drops words on a narrow one', async () => {
    const unknown = await onTerminal(SLOW, { cwd: root, env: { COLS: '0' } });
    assert.match(unknown, /Scanning: 21 entries, [0-9.]+[KMG]? so far/);
    const narrow = await onTerminal(SLOW, { cwd: root, env: { COLS: '20' } });
    assert.match(narrow, /\r\x1b\[K21 entries, [0-9.]+[KMG]?(\r|$)/);
    assert.doesNotMatch(narrow, /Scanning/);
  });

  it('no count for a quick run, with --progress=never, or with standard error elsewhere', async () => {
    const quick = await onTerminal('$DIRTALLY tree other', { cwd: root });
    assert.doesNotMatch(quick, /Scanning|\x1b/);
    const refused = await onTerminal(SLOW.replace('--files0-from', '--progress=never --files0-from'), { cwd: root });
    assert.doesNotMatch(refused, /Scanning|\x1b/);
    const elsewhere = await onTerminal(`${SLOW} 2>errors.txt`, { cwd: root });
    assert.doesNotMatch(elsewhere, /Scanning|\x1b/);
    assert.equal(fs.readFileSync(path.join(root, 'errors.txt'), 'utf8'), '');
  });

  it('the tree is coloured on the terminal, plain when piped, with NO_COLOR or on a dumb terminal', async () => {
    assert.match(await onTerminal('$DIRTALLY --tree tree', { cwd: root }), /\x1b\[36m█+\x1b\[0m/);
    for (const [commandLine, env] of [
      ['$DIRTALLY --tree tree | cat', {}],
      ['$DIRTALLY --tree tree', { NO_COLOR: '1' }],
      ['$DIRTALLY --tree tree', { TERM: 'dumb' }],
      ['$DIRTALLY --tree --highlight=never tree', {}],
    ]) {
      const screen = await onTerminal(commandLine, { cwd: root, env });
      assert.doesNotMatch(screen, /\x1b/, `${commandLine} ${JSON.stringify(env)}`);
      assert.match(screen, /█/);
    }
  });

  it('--rows defaults to what fits the terminal, one row left for the prompt', async () => {
    const rows = (screen) => screen.split('\r\n').filter((row) => row.includes('%'));
    assert.equal(rows(await onTerminal('$DIRTALLY --tree tree', { cwd: root, env: { ROWS: '6' } })).length, 5);
    // All of them: the root, ten subdirectories and the root's own block as "(files)".
    assert.equal(rows(await onTerminal('$DIRTALLY --tree tree', { cwd: root })).length, 12);
    assert.equal(rows(await onTerminal('$DIRTALLY --tree --rows=3 tree', { cwd: root })).length, 3);
    assert.equal(rows(await onTerminal('$DIRTALLY --tree tree | cat', { cwd: root, env: { ROWS: '6' } })).length, 12);
  });
});

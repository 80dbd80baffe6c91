'use strict';

// The command on a real terminal: a pseudo-terminal from script(1). The running count shows
// on a slow run and is erased when the run ends; never for a quick run, with --progress=never,
// or when standard error goes elsewhere. The tree is coloured on the terminal, plain when
// piped or when NO_COLOR is set, and --rows defaults to the terminal's height.
// Nothing here waits for a duration: a run lasts until the count it waits for is on the screen,
// and DIRTALLY_PROGRESS_DELAY_MS makes the count due at once, or never within a test.
const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { execFileSync, spawn, spawnSync } = require('node:child_process');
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

// The environment of script(1) and the shell on the terminal. Sanitizer runs preload their
// runtimes into Node.js; script(1), the shell and stty run without them (they would report their
// own leaks), and the command gets them through a wrapper.
function terminalEnvironment(env) {
  const { NO_COLOR, LD_PRELOAD, ...inherited } = process.env;
  return { ...inherited, LD_PRELOAD: '', TERM: 'xterm-256color', DIRTALLY: commandWithPreload(), ...env };
}

function onSizedTerminal(commandLine, env) {
  return ['-qfec', `stty rows ${env.ROWS ?? 24} cols ${env.COLS ?? 100}; ${commandLine}`, '/dev/null'];
}

// Longer than any run of these tests: the running count never shows, however slow the machine.
const NEVER_DUE = { DIRTALLY_PROGRESS_DELAY_MS: String(24 * 3600_000) };

// Runs a shell command line on a fresh terminal of 24 rows and 100 columns, with no running count
// unless `env` sets its delay; gives back all the terminal was sent.
async function onTerminal(commandLine, { cwd, env = {} }) {
  const result = await runProgram('script', onSizedTerminal(commandLine, env), {
    cwd,
    env: terminalEnvironment({ ...NEVER_DUE, ...env }),
  });
  assert.equal(result.status, 0, result.stdout.toString());
  return result.stdout.toString();
}

// As onTerminal, for a command line that waits until the file $GO exists: the file is made once
// the terminal has been sent text that `shown` matches.
function onTerminalUntilShown(commandLine, shown, { cwd, env = {} }) {
  const go = path.join(cwd, `go-${process.pid}-${Math.random().toString(36).slice(2)}`);
  return new Promise((resolve, reject) => {
    const child = spawn('script', onSizedTerminal(commandLine, env), {
      cwd,
      env: terminalEnvironment({ GO: go, ...env }),
      stdio: ['ignore', 'pipe', 'inherit'],
    });
    let screen = '';
    child.stdout.setEncoding('utf8');
    child.stdout.on('data', (text) => {
      screen += text;
      if (shown.test(screen) && !fs.existsSync(go)) fs.writeFileSync(go, '');
    });
    child.on('error', reject);
    child.on('close', (status) => {
      fs.rmSync(go, { force: true });
      if (status === 0) resolve(screen);
      else reject(new Error(`script exited ${status}: ${JSON.stringify(screen)}`));
    });
  });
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

  // The second FILE arrives only once the running count is on the screen: the run lasts as long
  // as the count takes to show, however slow the machine.
  const UNTIL_GO = `while [ ! -e "$GO" ]; do sleep 0.01; done`;
  const SLOW = `(printf 'tree\\0'; ${UNTIL_GO}; printf 'other\\0') | $DIRTALLY --files0-from=-`;
  // With the count due at once, a run that waits for the first FILE's line has outlasted it.
  const AT_ONCE = { DIRTALLY_PROGRESS_DELAY_MS: '0' };
  const FIRST_LINE = /K\ttree\r\n/;

  it('a slow run shows a running count on standard error, erased before the next line and at the end', async () => {
    const screen = await onTerminalUntilShown(SLOW, /so far/, { cwd: root });
    const count = screen.match(/Scanning: ([0-9]+) entries, ([0-9.]+[KMG]?) so far/);
    assert.ok(count, JSON.stringify(screen));
    assert.equal(Number(count[1]), 21, 'the entries of the first FILE: 11 directories, 10 files');
    // Every count is erased before what comes next, a line or the end of the run.
    for (const drawn of screen.matchAll(/so far/g)) {
      const next = screen.slice(drawn.index + 'so far'.length);
      assert.ok(next.startsWith(ERASE), JSON.stringify(next));
    }
    const lines = screen.replaceAll(/\r\x1b\[K(Scanning: [^\r]*)?/g, '');
    assert.match(lines, /^[0-9.]+K\ttree\r\n[0-9.]+K\tother\r\n$/);
  });

  // The count drawn once the first FILE has been measured holds that FILE's size whole.
  const COUNT_AFTER = (name) => new RegExp(`\t${name}\\r\\n[^]*so far`);
  const countAfter = (screen, name) =>
    screen.slice(screen.indexOf(`\t${name}\r\n`)).match(/Scanning: ([0-9]+) entries, ([0-9.]+[KMG]?) so far/);

  it('the count is in the measure printed: disk usage unless apparent sizes are asked for', async () => {
    const slowSparse = (options) =>
      `(printf 'sparse\\0'; ${UNTIL_GO}; printf 'other\\0') | $DIRTALLY ${options} --files0-from=-`;
    const disk = await onTerminalUntilShown(slowSparse(''), COUNT_AFTER('sparse'), { cwd: root, env: AT_ONCE });
    const diskLine = disk.match(/([0-9.]+[KMG]?)\tsparse\r\n/);
    assert.ok(diskLine, JSON.stringify(disk));
    assert.equal(countAfter(disk, 'sparse')?.[2], diskLine[1], JSON.stringify(disk));
    const apparent = await onTerminalUntilShown(slowSparse('--apparent-size'), COUNT_AFTER('sparse'), {
      cwd: root,
      env: AT_ONCE,
    });
    assert.match(apparent, /(^|\x1b\[K)101M\tsparse\r\n/m);
    assert.equal(countAfter(apparent, 'sparse')?.[2], '101M', JSON.stringify(apparent));
  });

  it('the count stays whole on a terminal of no width, and drops words on a narrow one', async () => {
    const unknown = await onTerminalUntilShown(SLOW, /\ttree\r\n[^]*Scanning: 21 entries/, {
      cwd: root,
      env: { ...AT_ONCE, COLS: '0' },
    });
    assert.match(unknown, /Scanning: 21 entries, [0-9.]+[KMG]? so far/);
    const narrow = await onTerminalUntilShown(SLOW, /\ttree\r\n[^]*21 entries/, {
      cwd: root,
      env: { ...AT_ONCE, COLS: '20' },
    });
    assert.match(narrow, /\r\x1b\[K21 entries, [0-9.]+[KMG]?(\r|$)/);
    assert.doesNotMatch(narrow, /Scanning/);
  });

  it('no count before the delay, with --progress=never, or with standard error elsewhere', async () => {
    const quick = await onTerminal('$DIRTALLY tree other', { cwd: root });
    assert.doesNotMatch(quick, /Scanning|\x1b/);
    const due = await onTerminalUntilShown(SLOW, FIRST_LINE, { cwd: root, env: AT_ONCE });
    assert.match(due, /Scanning/, 'the count shows when due at once, so its absence below tells');
    const noProgress = SLOW.replace('--files0-from', '--progress=never --files0-from');
    const refused = await onTerminalUntilShown(noProgress, FIRST_LINE, { cwd: root, env: AT_ONCE });
    assert.doesNotMatch(refused, /Scanning|\x1b/);
    fs.writeFileSync(path.join(root, 'errors.txt'), '');
    const elsewhere = await onTerminalUntilShown(`${SLOW} 2>errors.txt`, FIRST_LINE, { cwd: root, env: AT_ONCE });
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
    // All of them: the root and its ten subdirectories. Files are rows of their own (as dust and
    // ncdu show them), so a directory's own block is no "(files)" row; tree holds no file.
    assert.equal(rows(await onTerminal('$DIRTALLY --tree tree', { cwd: root })).length, 11);
    assert.equal(rows(await onTerminal('$DIRTALLY --tree --rows=3 tree', { cwd: root })).length, 3);
    assert.equal(rows(await onTerminal('$DIRTALLY --tree tree | cat', { cwd: root, env: { ROWS: '6' } })).length, 11);
  });
});

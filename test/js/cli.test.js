'use strict';

// The `dirtally` command run as a child on small trees made here: what du users type gives
// what du gives (the table of cases beside du is in cli-du-comparison.test.js); here, what
// du has no counterpart for or what is the command's own: the default form, --json, --strict,
// names that are not UTF-8, --tree when piped, and output that cannot be written.
const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { execFileSync, spawn } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { writeSizedFile, makeLongChain } = require('./support/fixture-tree.js');
const { runCommand, runDu, runProgram, commandForOtherUsers, COMMAND } = require('./support/command.js');

const IS_ROOT = process.getuid() === 0;
const NOT_UTF8 = Buffer.from('caf\xe9-\xff', 'latin1');

describe('the dirtally command', () => {
  let root;
  before(() => {
    root = fs.mkdtempSync(path.join(os.tmpdir(), 'dirtally-cli-'));
    fs.chmodSync(root, 0o755);
    fs.mkdirSync(path.join(root, 'tree', 'sub'), { recursive: true });
    writeSizedFile(path.join(root, 'tree', 'a'), 10_000);
    writeSizedFile(path.join(root, 'tree', 'sub', 'b'), 200_000);
    fs.linkSync(path.join(root, 'tree', 'a'), path.join(root, 'tree', 'sub', 'a-again'));
    fs.symlinkSync('tree', path.join(root, 'link'));
    fs.mkdirSync(path.join(root, 'locked', 'closed'), { recursive: true });
    writeSizedFile(path.join(root, 'locked', 'closed', 'c'), 5000);
    fs.chmodSync(path.join(root, 'locked', 'closed'), 0o000);
    const oddRoot = Buffer.concat([Buffer.from(`${root}/`), NOT_UTF8]);
    fs.mkdirSync(oddRoot);
    fs.mkdirSync(Buffer.concat([oddRoot, Buffer.from('/inner')]));
    fs.writeFileSync(Buffer.concat([oddRoot, Buffer.from('/inner/f')]), Buffer.alloc(7000));
  });
  after(() => execFileSync('rm', ['-rf', '--', root]));

  it('writes du -sh lines by default, and measures the current directory when given no FILE', async () => {
    const ours = await runCommand(['tree', 'link'], { cwd: root });
    const du = await runDu(['-sh', 'tree', 'link'], { cwd: root });
    assert.equal(ours.stdout.toString(), du.stdout.toString());
    const here = await runCommand([], { cwd: path.join(root, 'tree') });
    const duHere = await runDu(['-sh'], { cwd: path.join(root, 'tree') });
    assert.equal(here.stdout.toString(), duHere.stdout.toString());
    assert.equal(here.status, 0);
  });

  // tree/a and tree/sub/a-again are one file, credited as du credits it: to the name a depth-first
  // walk in listing order meets first.
  const creditedToSub = () => {
    const listing = fs.opendirSync(path.join(root, 'tree'));
    try {
      for (let entry = listing.readSync(); entry !== null; entry = listing.readSync()) {
        if (entry.name === 'sub' || entry.name === 'a') return entry.name === 'sub';
      }
      return false;
    } finally {
      listing.closeSync();
    }
  };

  it('--json: one object per FILE with every count, byte counts as decimal strings', async () => {
    const result = await runCommand(['--json', '-d1', 'tree', 'missing', 'tree', 'link'], { cwd: root });
    assert.equal(result.status, 1);
    assert.equal(result.stderr.toString(), "dirtally: cannot access 'missing': No such file or directory\n");
    assert.match(result.stdout.toString(), /^\[\n\{.*\},\n\{.*\},\n\{.*\},\n\{.*\}\n\]\n$/);
    const [tree, missing, again, link] = JSON.parse(result.stdout.toString());
    const stats = (name) => fs.lstatSync(path.join(root, name));
    const expectedDisk = ['tree', 'tree/a', 'tree/sub', 'tree/sub/b'].reduce(
      (sum, name) => sum + stats(name).blocks * 512,
      0,
    );
    // The shared file counts in tree's own share only when it is credited to tree/a.
    const ownFile = creditedToSub() ? null : stats('tree/a');
    assert.deepEqual(
      { ...tree, children: undefined },
      {
        path: 'tree',
        bytes: '210000',
        apparentBytes: String(210_000 + stats('tree').size + stats('tree/sub').size),
        diskBytes: String(expectedDisk),
        files: 2,
        directories: 2,
        kind: 'directory',
        inodes: 4,
        own: {
          bytes: ownFile ? '10000' : '0',
          apparentBytes: String(stats('tree').size + (ownFile ? 10_000 : 0)),
          diskBytes: String((stats('tree').blocks + (ownFile ? ownFile.blocks : 0)) * 512),
          files: ownFile ? 1 : 0,
          inodes: ownFile ? 2 : 1,
        },
        errors: [],
        children: undefined,
      },
    );
    assert.deepEqual(
      tree.children.map(({ path: childPath, bytes, files, directories }) => ({ childPath, bytes, files, directories })),
      [
        creditedToSub()
          ? { childPath: 'tree/sub', bytes: '210000', files: 2, directories: 1 }
          : { childPath: 'tree/sub', bytes: '200000', files: 1, directories: 1 },
      ],
    );
    assert.equal(missing.path, 'missing');
    assert.deepEqual(
      { code: missing.error.code, syscall: missing.error.syscall, path: missing.error.path },
      { code: 'ENOENT', syscall: 'lstat', path: 'missing' },
    );
    assert.equal(again.alreadySeen, true);
    assert.equal(again.diskBytes, '0');
    assert.equal(link.symbolicLink, true);
    assert.equal(link.apparentBytes, String('tree'.length));
  });

  it('--json with no FILE measured is an empty array', async () => {
    const result = await runCommand(['--json', '--files0-from=-'], { cwd: root, input: '' });
    assert.equal(result.stdout.toString(), '[]\n');
    assert.equal(result.status, 0);
  });

  it('names that are not UTF-8 come in through --files0-from and go out byte for byte, as du writes them', async () => {
    const list = Buffer.concat([NOT_UTF8, Buffer.from('\0')]);
    const ours = await runCommand(['-B1', '-d1', '--files0-from=-'], { cwd: root, input: list });
    const du = await runDu(['-B1', '-d1', '--files0-from=-'], { cwd: root, input: list });
    assert.equal(ours.status, 0);
    assert.ok(ours.stdout.equals(du.stdout), `${ours.stdout.toString('latin1')} vs ${du.stdout.toString('latin1')}`);
    assert.ok(ours.stdout.includes(Buffer.concat([NOT_UTF8, Buffer.from('/inner\n')])));
  });

  it('a missing name from --files0-from is quoted with its bytes', async () => {
    const missing = Buffer.concat([Buffer.from('gone-'), NOT_UTF8]);
    const ours = await runCommand(['--files0-from=-'], {
      cwd: root,
      input: Buffer.concat([missing, Buffer.from('\0')]),
    });
    const du = await runDu(['--files0-from=-'], { cwd: root, input: Buffer.concat([missing, Buffer.from('\0')]) });
    assert.equal(ours.stderr.toString('latin1'), du.stderr.toString('latin1').replace(/^du:/, 'dirtally:'));
    assert.equal(ours.status, 1);
  });

  describe('failures, as uid 65534', { skip: !IS_ROOT && 'needs root to run as uid 65534' }, () => {
    before(() => commandForOtherUsers());

    it('keeps going past an unreadable directory: one message, the rest measured, status 1', async () => {
      const result = await runCommand(['-B1', 'locked', 'tree'], { cwd: root, asNobody: true });
      assert.equal(result.stderr.toString(), "dirtally: cannot read directory 'locked/closed': Permission denied\n");
      assert.match(result.stdout.toString(), /^[0-9]+\tlocked\n[0-9]+\ttree\n$/);
      assert.equal(result.status, 1);
    });

    it('--strict stops at the first failure', async () => {
      const result = await runCommand(['--strict', '-B1', 'tree', 'locked', 'tree/sub'], { cwd: root, asNobody: true });
      assert.equal(result.stderr.toString(), "dirtally: cannot read directory 'locked/closed': Permission denied\n");
      assert.match(result.stdout.toString(), /^[0-9]+\ttree\n$/);
      assert.equal(result.status, 1);
    });

    it("--json lists the failure in its FILE's errors", async () => {
      const result = await runCommand(['--json', 'locked'], { cwd: root, asNobody: true });
      const [locked] = JSON.parse(result.stdout.toString());
      assert.equal(locked.errors.length, 1);
      const [error] = locked.errors;
      assert.deepEqual(
        { code: error.code, errno: error.errno, path: error.path },
        { code: 'EACCES', errno: -os.constants.errno.EACCES, path: 'locked/closed' },
      );
      assert.match(error.message, /^EACCES: permission denied, [a-z]+ 'locked\/closed'$/);
      assert.equal(result.status, 1);
    });
  });

  // The rows of a --tree picture: size, share, and the name with its branch lines (the bar
  // between them has the width of the root's, which is solid throughout).
  const treeRows = (text) => {
    const lines = text.split('\n').slice(0, -1);
    const barWidth = (lines[0].match(/█+/) ?? [''])[0].length;
    return lines.map((line) => {
      const afterShare = line.indexOf('% ') + 1;
      const [size, share] = line.slice(0, afterShare).trim().split(/ +/);
      return { size, share, name: line.slice(afterShare + 1 + barWidth + 2) };
    });
  };

  // The name a depth-first walk meets first holds a's blocks, as du -a credits it; the other
  // name counts nothing and, as du -a, gives no row.
  const expectedTreeRows = () => {
    const size = (name) => fs.lstatSync(path.join(root, name)).blocks * 512;
    const share = (part, whole) => `${Math.round((100 * part) / whole)}%`;
    if (creditedToSub()) {
      const sub = size('tree/sub') + size('tree/sub/b') + size('tree/a');
      const total = size('tree') + sub;
      return [
        { size: String(total), share: '100%', name: 'tree' },
        { size: String(sub), share: share(sub, total), name: '└─ sub' },
        { size: String(size('tree/sub/b')), share: share(size('tree/sub/b'), sub), name: '   ├─ b' },
        { size: String(size('tree/a')), share: share(size('tree/a'), sub), name: '   └─ a-again' },
      ];
    }
    const sub = size('tree/sub') + size('tree/sub/b');
    const total = size('tree') + sub + size('tree/a');
    return [
      { size: String(total), share: '100%', name: 'tree' },
      { size: String(sub), share: share(sub, total), name: '├─ sub' },
      { size: String(size('tree/sub/b')), share: share(size('tree/sub/b'), sub), name: '│  └─ b' },
      { size: String(size('tree/a')), share: share(size('tree/a'), total), name: '└─ a' },
    ];
  };

  it('--tree lists files as rows, largest first, beside directories', async () => {
    const result = await runCommand(['--tree', '-B1', '-d2', 'tree'], { cwd: root, env: { NO_COLOR: '' } });
    assert.deepEqual(treeRows(result.stdout.toString()), expectedTreeRows());
    assert.equal(result.status, 0);
  });

  it('--tree when piped: plain text, every row', async () => {
    const result = await runCommand(['--tree', '-B1', '-d2', 'tree'], { cwd: root, env: { NO_COLOR: '' } });
    const text = result.stdout.toString();
    assert.doesNotMatch(text, /\x1b/);
    assert.deepEqual(treeRows(text), expectedTreeRows());
    assert.equal(result.status, 0);
  });

  it('--highlight=always colours the tree even when piped', async () => {
    const result = await runCommand(['--tree', '--highlight=always', 'tree'], { cwd: root });
    assert.match(result.stdout.toString(), /\x1b\[36m█/);
  });

  it('a full disk: one line, status 1', async () => {
    const full = fs.openSync('/dev/full', 'w');
    const result = await new Promise((resolve) => {
      const child = spawn(process.execPath, [COMMAND, '-d1', 'tree'], { cwd: root, stdio: ['ignore', full, 'pipe'] });
      let stderr = '';
      child.stderr.on('data', (chunk) => (stderr += chunk));
      child.on('close', (status) => resolve({ status, stderr }));
    });
    fs.closeSync(full);
    assert.equal(result.stderr, 'dirtally: write error: No space left on device\n');
    assert.equal(result.status, 1);
  });

  it("a standard output closed before the start: du's write error, status 1; nothing to write, no error", async () => {
    const closed = (program, args) =>
      runProgram('sh', ['-c', 'exec "$@" >&-', 'sh', ...program, ...args], { cwd: root, env: { LC_ALL: 'C.UTF-8' } });
    for (const args of [
      ['-s', 'tree'],
      ['--exclude=tree', 'tree'],
      ['-s', 'missing'],
    ]) {
      const [ours, du] = await Promise.all([closed([process.execPath, COMMAND], args), closed(['du'], args)]);
      assert.equal(ours.stderr.toString(), du.stderr.toString().replace(/\bdu\b/g, 'dirtally'), args.join(' '));
      assert.equal(ours.status, du.status, args.join(' '));
    }
    const redirected = await runProgram('sh', ['-c', 'exec "$@" >/dev/null', 'sh', process.execPath, COMMAND, 'tree'], {
      cwd: root,
    });
    assert.deepEqual([redirected.status, redirected.stderr.toString()], [0, '']);
  });

  it('a reader that went away ends it by SIGPIPE, silently, as it ends du', async () => {
    // More output than a pipe holds, so that the writer is still writing when the reader goes.
    const input = 'tree\0'.repeat(20_000);
    const endOf = (program, args) =>
      new Promise((resolve) => {
        const child = spawn(program, [...args, '-sl', '--files0-from=-'], {
          cwd: root,
          stdio: ['pipe', 'pipe', 'pipe'],
        });
        child.stdout.destroy();
        child.stdin.on('error', () => {});
        child.stdin.end(input);
        let stderr = '';
        child.stderr.on('data', (chunk) => (stderr += chunk));
        child.on('close', (status, signal) => resolve({ status, signal, stderr }));
      });
    const [ours, du] = await Promise.all([endOf(process.execPath, [COMMAND]), endOf('du', [])]);
    assert.deepEqual(du, { status: null, signal: 'SIGPIPE', stderr: '' });
    assert.deepEqual(ours, du);
  });

  it('no running count when standard error is not a terminal, even for a slow run', async () => {
    // The second name arrives a second after the first: the run lasts past the half second.
    const script = `(printf 'tree\\0'; sleep 1; printf 'tree/sub\\0') | "$0" "$1" --files0-from=-`;
    const result = await runProgram('sh', ['-c', script, process.execPath, COMMAND], { cwd: root });
    assert.equal(result.stderr.toString(), '');
    assert.match(result.stdout.toString(), /^[0-9.]+K\ttree\n$/);
    assert.equal(result.status, 0);
  });
});

describe('--files0-from lists split into names', () => {
  const { NameSplitter } = require('../../bin/cli/file-list.js');
  const names = (items) => items.map((item) => item.problem ?? item.name.toString('latin1'));

  it('names cut across pieces, empty names with their place, a last name without its NUL', () => {
    const splitter = new NameSplitter('list');
    const items = [
      ...splitter.push(Buffer.from('ab')),
      ...splitter.push(Buffer.from('c\0\0d')),
      ...splitter.push(Buffer.from('\xff\0', 'latin1')),
      ...splitter.push(Buffer.from('\0tail')),
      ...splitter.end(),
    ];
    assert.deepEqual(names(items), [
      'abc',
      'list:2: invalid zero-length file name',
      'd\xff',
      'list:4: invalid zero-length file name',
      'tail',
    ]);
  });

  it('a list that ends with a NUL has no empty last name', () => {
    const splitter = new NameSplitter('-');
    assert.deepEqual(names([...splitter.push(Buffer.from('a\0')), ...splitter.end()]), ['a']);
  });
});

describe('trees deeper than a call stack', () => {
  // 2,200 levels: deeper than recursion in JavaScript goes, and beyond PATH_MAX as a whole path.
  let root;
  before(() => {
    root = fs.mkdtempSync(path.join(os.tmpdir(), 'dirtally-deep-'));
    makeLongChain(root, { levels: 2200, nameLength: 1, fileName: 'leaf', fileSize: 100 });
  });
  after(() => execFileSync('rm', ['-rf', '--', root]));

  it('--json holds the whole chain', async () => {
    const result = await runCommand(['--json', '-d', '2300', '.'], { cwd: root });
    assert.equal(result.stderr.toString(), '');
    assert.equal(result.status, 0);
    let node = JSON.parse(result.stdout.toString())[0];
    let depth = 0;
    while (node.children?.length) [node, depth] = [node.children[0], depth + 1];
    assert.equal(depth, 2200);
  });

  it('--tree draws every level', async () => {
    const result = await runCommand(['--tree', '-d', '2300', '--rows=5000', '.'], { cwd: root });
    assert.equal(result.stderr.toString(), '');
    assert.equal(result.status, 0);
    assert.ok(
      result.stdout
        .toString()
        .split('\n')
        .filter((row) => row.endsWith('─ d')).length >= 2200,
    );
  });
});

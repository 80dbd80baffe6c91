'use strict';

// The dirtally command beside GNU du on the same trees with the same options: the same lines
// in the same order, the same messages on standard error (the program's name aside) and the
// same exit status, byte for byte. Trees hold hard links across directories and FILEs,
// symbolic links and link loops, a sparse file, a FIFO, names that are not UTF-8, directories
// that cannot be read (walked as uid 65534), and a nested file system for -x and a
// bind-mount cycle (under unshare -m). dirtally-du has its own table (du-command.test.js).
const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { execFileSync, spawnSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { makeTempDir, writeSizedFile } = require('./support/fixture-tree.js');
const os = require('node:os');
const { runCommand, runDu, runProgram, commandForOtherUsers, COMMAND } = require('./support/command.js');
const { LINK_FIXTURES, buildLinkFixtures } = require('./support/link-fixtures.js');

const IS_ROOT = process.getuid() === 0;

function buildSharedTree(root) {
  const tree = path.join(root, 'tree');
  fs.mkdirSync(path.join(tree, 'sub', 'deeper'), { recursive: true });
  fs.mkdirSync(path.join(tree, 'logs'));
  fs.mkdirSync(path.join(tree, 'empty'));
  writeSizedFile(path.join(tree, 'small'), 1000);
  writeSizedFile(path.join(tree, 'big'), 300_000);
  writeSizedFile(path.join(tree, 'sub', 'f'), 5000);
  writeSizedFile(path.join(tree, 'sub', 'deeper', 'g'), 70_000);
  writeSizedFile(path.join(tree, 'sub', 'deeper', 'h.log'), 123);
  writeSizedFile(path.join(tree, 'logs', 'a.log'), 2000);
  writeSizedFile(path.join(tree, 'logs', 'b.log'), 30_000);
  writeSizedFile(path.join(tree, 'hard1'), 40_000);
  fs.linkSync(path.join(tree, 'hard1'), path.join(tree, 'sub', 'hard2'));
  fs.symlinkSync('sub', path.join(tree, 'linkdir'));
  fs.symlinkSync('big', path.join(tree, 'linkfile'));
  fs.symlinkSync('missing', path.join(tree, 'dangling'));
  execFileSync('mkfifo', [path.join(tree, 'fifo')]);
  // 10 MiB long, one block of data in the middle.
  const fd = fs.openSync(path.join(tree, 'sparse'), 'w');
  fs.writeSync(fd, Buffer.alloc(4096, 1), 0, 4096, 5 * 1024 * 1024);
  fs.ftruncateSync(fd, 10 * 1024 * 1024);
  fs.closeSync(fd);

  const other = path.join(root, 'other');
  fs.mkdirSync(other);
  fs.linkSync(path.join(tree, 'hard1'), path.join(other, 'hard3'));
  writeSizedFile(path.join(other, 'own'), 777);

  fs.symlinkSync('tree', path.join(root, 'linkToTree'));
  fs.symlinkSync('nowhere', path.join(root, 'deadlink'));
  writeSizedFile(path.join(root, 'file.txt'), 4321);
  fs.writeFileSync(path.join(root, 'patterns'), '*.log\r\nempty \n');
  fs.symlinkSync('self', path.join(root, 'selfloop'));
  fs.symlinkSync('..', path.join(tree, 'sub', 'up'));
  const names = Buffer.from(path.join(root, 'names'));
  fs.mkdirSync(names);
  fs.mkdirSync(Buffer.concat([names, Buffer.from('/\xff', 'latin1')]));
  fs.writeFileSync(Buffer.concat([names, Buffer.from('/\xff/\xfe', 'latin1')]), Buffer.alloc(3000));
  fs.writeFileSync(Buffer.concat([names, Buffer.from('/\xfe', 'latin1')]), Buffer.alloc(5000));
}

// Directories uid 65534 cannot list ("closed"), or can list but not enter ("unsearchable").
function buildLockedTree(root) {
  const locked = path.join(root, 'locked');
  for (const dir of ['open', 'closed/inner', 'unsearchable']) fs.mkdirSync(path.join(locked, dir), { recursive: true });
  writeSizedFile(path.join(locked, 'open', 'a'), 3000);
  writeSizedFile(path.join(locked, 'closed', 'b'), 9000);
  writeSizedFile(path.join(locked, 'unsearchable', 'c'), 6000);
  fs.chmodSync(path.join(locked, 'closed'), 0o000);
  const byteName = Buffer.concat([Buffer.from(path.join(locked, 'open')), Buffer.from('/\xff', 'latin1')]);
  fs.mkdirSync(byteName);
  fs.chmodSync(byteName, 0o000);
  fs.chmodSync(path.join(locked, 'unsearchable'), 0o644);
}

// Failures of every kind in many directories, met by many workers at once.
function buildScatteredFailures(root) {
  const scattered = path.join(root, 'scattered');
  for (let i = 0; i < 30; i += 1) {
    const dir = path.join(scattered, `d${i}`);
    fs.mkdirSync(path.join(dir, 'inner', 'deep'), { recursive: true });
    for (let f = 0; f < 10; f += 1) writeSizedFile(path.join(dir, `f${f}`), 1000 * f);
  }
  for (let i = 0; i < 30; i += 3) fs.chmodSync(path.join(scattered, `d${i}`, 'inner'), 0o000);
  for (let i = 1; i < 30; i += 7) fs.chmodSync(path.join(scattered, `d${i}`), 0o644);
  for (let i = 2; i < 30; i += 5) fs.chmodSync(path.join(scattered, `d${i}`, 'inner', 'deep'), 0o000);
}

// One case: the arguments given to both, and what goes to standard input.
const SHARED_CASES = [
  { name: 'one FILE, bytes of disk', args: ['-B1', '-s', 'tree'] },
  { name: 'kibibyte blocks, one level', args: ['-k', '-d1', 'tree'] },
  { name: 'apparent bytes, two levels', args: ['-b', '-d2', 'tree'] },
  { name: '-h, one level', args: ['-h', '-d1', 'tree'] },
  { name: '--si', args: ['--si', '-d1', 'tree'] },
  { name: '-BM writes the unit', args: ['-BM', '-s', 'tree'] },
  { name: '-B1M does not', args: ['-B1M', '-d1', 'tree'] },
  { name: '-BKB, powers of 1000', args: ['-BKB', '-d1', 'tree'] },
  { name: '-m', args: ['-m', '-s', 'tree', 'other'] },
  { name: '--apparent-size -h', args: ['--apparent-size', '-h', '-d1', 'tree'] },
  { name: 'all depths', args: ['-B1', '--max-depth=9', 'tree'] },
  { name: 'depth 0 is one line', args: ['-B1', '-d0', 'tree'] },
  { name: 'a trailing slash is kept and not doubled', args: ['-B1', '-d1', 'tree/'] },
  { name: 'a ./ path', args: ['-B1', '-d1', './tree'] },
  { name: 'hard links counted once per name with -l', args: ['-B1', '-sl', 'tree'] },
  { name: 'apparent sizes once per name with -l', args: ['-bl', '-d1', 'tree'] },
  { name: 'a file linked from two FILEs counts for the first', args: ['-B1', '-s', 'tree', 'other'] },
  { name: 'the same, the other way round', args: ['-B1', '-s', 'other', 'tree'] },
  { name: 'with -l it counts for both', args: ['-B1', '-sl', 'tree', 'other'] },
  { name: 'the same FILE twice is printed once', args: ['-B1', '-s', 'tree', 'tree'] },
  { name: 'the same FILE twice with -l is printed twice', args: ['-B1', '-sl', 'tree', 'tree'] },
  { name: 'a FILE inside an earlier one is not printed', args: ['-B1', '-d1', 'tree', 'tree/sub'] },
  { name: 'an earlier FILE inside a later one is left out of it', args: ['-B1', '-d1', 'tree/sub', 'tree'] },
  { name: 'a hard-linked file inside an earlier FILE', args: ['-B1', '-s', 'tree', 'tree/hard1'] },
  { name: 'a file inside an earlier FILE', args: ['-B1', '-s', 'tree', 'tree/small'] },
  { name: 'an earlier file FILE inside a later one', args: ['-B1', '-s', 'tree/small', 'tree'] },
  { name: 'a link given as FILE is measured as a link', args: ['-B1', '-s', 'linkToTree', 'deadlink'] },
  { name: 'a link given as FILE, apparent size', args: ['-b', '-s', 'linkToTree'] },
  { name: '-D follows a link given as FILE', args: ['-B1', '-sD', 'linkToTree'] },
  { name: '-H follows it too, and dedups against its target', args: ['-B1', '-sH', 'linkToTree', 'tree'] },
  { name: '-D on a dangling link fails, with no reason given', args: ['-B1', '-sD', 'deadlink', 'other'] },
  { name: 'files, a sparse file and a FIFO as FILEs', args: ['-B1', '-s', 'file.txt', 'tree/sparse', 'tree/fifo'] },
  { name: 'a sparse file by apparent size', args: ['-b', '-s', 'tree/sparse'] },
  { name: 'a file with -d', args: ['-b', '-d1', 'file.txt'] },
  { name: 'the same file twice', args: ['-B1', '-s', 'file.txt', 'file.txt'] },
  { name: 'a missing FILE among others', args: ['-B1', '-s', 'missing', 'tree'] },
  { name: 'exclude by pattern', args: ['-B1', '-d1', '--exclude=*.log', 'tree'] },
  { name: 'exclude a directory and a file', args: ['-b', '-d2', '--exclude=deeper', '--exclude', 'big', 'tree'] },
  { name: 'exclude with a bracket expression', args: ['-B1', '-s', '--exclude=[ab].log', 'tree'] },
  { name: 'exclude patterns from a file', args: ['-b', '-d1', '-X', 'patterns', 'tree'] },
  { name: 'threshold: at least', args: ['-B1', '-d2', '-t', '10K', 'tree'] },
  { name: 'threshold: at most', args: ['-B1', '-d2', '-t', '-10K', 'tree'] },
  { name: 'threshold in bytes of apparent size', args: ['-b', '-d2', '--threshold=5000', 'tree'] },
  { name: 'grand total', args: ['-B1', '-sc', 'tree', 'other', 'file.txt'] },
  { name: 'NUL-ended lines', args: ['-k', '-s0', 'tree', 'other'] },
  { name: 'NUL-ended lines with a total', args: ['-k', '-d1', '-0c', 'tree'] },
  { name: 'FILEs from standard input', args: ['-B1', '-s', '--files0-from=-'], input: 'tree\0other\0file.txt' },
  { name: 'an empty name in the list', args: ['-B1', '-s', '--files0-from=-'], input: 'tree\0\0other\0' },
  { name: 'an empty list', args: ['-B1', '-sc', '--files0-from=-'], input: '' },
  { name: 'FILEs from a file', args: ['-B1', '-s', '--files0-from', 'list'], list: 'other\0tree\0' },
  { name: 'a - among names from standard input', args: ['-B1', '-s', '--files0-from=-'], input: '-\0tree\0' },
  { name: 'every entry', args: ['-B1', '-a', 'tree'] },
  { name: 'every entry, apparent sizes, two levels', args: ['-b', '-a', '-d2', 'tree', 'other'] },
  { name: 'own sizes of directories', args: ['-k', '-S', '-d9', 'tree'] },
  { name: 'own sizes with a total', args: ['-B1', '-Sc', '-d1', 'tree', 'tree/sub'] },
  { name: 'entries instead of sizes', args: ['--inodes', '-d9', 'tree'] },
  { name: 'entries of every kind, own, -h', args: ['--inodes', '-aSh', 'tree'] },
  { name: 'entries with a warning', args: ['--inodes', '-bs', 'tree', 'other'] },
  { name: 'modification times', args: ['-k', '--time', '-a', 'tree'] },
  { name: 'change times, full-iso', args: ['-B1', '--time=ctime', '--time-style=full-iso', '-d1', 'tree'] },
  { name: 'times in a format', args: ['-k', '--time', '--time-style=+%s.%N', '-d9', 'tree'] },
  { name: 'TIME_STYLE', args: ['-ks', '--time', 'tree'], env: { TIME_STYLE: 'posix-iso' } },
  { name: 'a bad time style', args: ['--time', '--time-style=nonsense', 'tree'] },
  { name: 'every link followed', args: ['-k', '-L', '-d9', 'tree'] },
  { name: 'every link followed, every entry', args: ['-B1', '-La', 'tree'] },
  { name: 'a link to itself followed', args: ['-L', '-k', 'selfloop'] },
  { name: 'a link FILE into an earlier FILE, followed', args: ['-B1', '-sc', '-D', 'tree', 'tree/linkdir'] },
  ...LINK_FIXTURES.flatMap(({ name }) =>
    [
      ['every directory', ['-k', '-L', '-d9']],
      ['every entry', ['-B1', '-La']],
      ['one level', ['-b', '-L', '--max-depth=1']],
      ['the whole', ['-B1', '-Ls']],
      ['entries', ['--inodes', '-La']],
    ].map(([what, flags]) => ({
      name: `one directory by several ways (${name}), ${what}`,
      args: [...flags, `follow/${name}`],
    })),
  ),
  { name: 'exclude a path below', args: ['-B1', '-d9', '--exclude=tree/sub', 'tree'] },
  { name: 'exclude a path tail', args: ['-B1', '-a', '--exclude=sub/deeper', 'tree'] },
  { name: 'exclude everything by [^/]*', args: ['-B1', '--exclude=[^/]*', 'tree'] },
  { name: 'exclude the FILE itself', args: ['-B1', '--exclude=tree', 'tree', 'other'] },
  { name: 'patterns with CRLF and blanks', args: ['-B1', '-a', '-X', 'patterns', 'tree'] },
  { name: 'a pattern file that is missing', args: ['-X', 'missing', 'tree'] },
  { name: 'names that are not UTF-8', args: ['-B1', '-a', 'names'] },
  { name: 'names that are not UTF-8, NUL-ended', args: ['-b', '-a0', 'names'] },
  { name: 'block size from the environment', args: ['-s', 'tree'], env: { DU_BLOCK_SIZE: '1' } },
  { name: 'POSIXLY_CORRECT', args: ['-d1', 'tree'], env: { POSIXLY_CORRECT: '1', BLOCK_SIZE: 'junk' } },
  { name: 'an empty FILE name', args: ['-B1', '-s', '', 'tree'] },
  { name: '-a with -s', args: ['-as', 'tree'] },
];

const LOCKED_CASES = [
  { name: 'an unreadable directory below', args: ['-B1', '-d1', 'locked'] },
  { name: 'one line for the whole', args: ['-B1', '-s', 'locked'] },
  { name: 'all depths, apparent sizes', args: ['-b', '-d3', 'locked'] },
  { name: 'an unreadable FILE', args: ['-B1', '-s', 'locked/closed'] },
  { name: 'every entry', args: ['-B1', '-a', 'locked'] },
  { name: 'entries', args: ['--inodes', '-d9', 'locked'] },
  { name: 'a FILE that can be listed but not entered', args: ['-B1', '-d1', 'locked/unsearchable'] },
  { name: 'with a total', args: ['-B1', '-sc', 'locked', 'locked/open'] },
  { name: 'failures all over, one line', args: ['-B1', '-s', 'scattered'] },
  { name: 'failures all over, several FILEs and a total', args: ['--inodes', '-sc', 'scattered', 'locked'] },
  { name: 'failures all over, every directory', args: ['-b', '-d9', 'scattered'] },
];

async function compareWithDu(testCase, cwd, asNobody) {
  if (testCase.list !== undefined) fs.writeFileSync(path.join(cwd, 'list'), testCase.list);
  const options = { cwd, asNobody, input: testCase.input ?? '', env: testCase.env };
  const [ours, du] = await Promise.all([runCommand(testCase.args, options), runDu(testCase.args, options)]);
  assert.equal(ours.stderr.toString('latin1'), du.stderr.toString('latin1').replace(/\bdu\b/g, 'dirtally'));
  assert.equal(ours.stdout.toString('latin1'), du.stdout.toString('latin1'));
  assert.equal(ours.status, du.status);
}

describe('the command beside GNU du', () => {
  let root;
  before(() => {
    root = fs.mkdtempSync(path.join(os.tmpdir(), 'dirtally-du-'));
    fs.chmodSync(root, 0o755);
    buildSharedTree(root);
    buildLockedTree(root);
    buildScatteredFailures(root);
    buildLinkFixtures(root);
  });
  after(() => execFileSync('rm', ['-rf', '--', root]));

  describe('on a tree with hard links, links, a sparse file and a FIFO', () => {
    for (const testCase of SHARED_CASES) {
      it(`${testCase.name}: ${testCase.args.join(' ')}`, () => compareWithDu(testCase, root, false));
    }
  });

  describe('on unreadable directories, as uid 65534', { skip: !IS_ROOT && 'needs root to run as uid 65534' }, () => {
    before(() => commandForOtherUsers());
    for (const testCase of LOCKED_CASES) {
      it(`${testCase.name}: ${testCase.args.join(' ')}`, () => compareWithDu(testCase, root, true));
    }
  });
});

// -x: a tmpfs mounted inside the tree, in a mount namespace of the test's own.
const CAN_MOUNT = IS_ROOT && spawnSync('unshare', ['-m', 'true']).status === 0;

describe('the command beside GNU du across a mount point', { skip: !CAN_MOUNT && 'needs unshare -m' }, () => {
  const cases = [
    { name: '-x skips the mounted directory whole', args: ['-B1', '-d1', '-x', 'outer'] },
    { name: 'without -x it is walked', args: ['-B1', '-d2', 'outer'] },
    { name: '-x with apparent sizes', args: ['-b', '-s', '-x', 'outer'] },
    { name: '-x on the mount point itself', args: ['-B1', '-s', '-x', 'outer/mnt'] },
    { name: 'a bind-mount cycle is not walked into', args: ['-k', '--max-depth=9', 'outer'], bind: true },
    { name: 'a bind-mount cycle, every entry', args: ['-B1', '-a', 'outer'], bind: true },
  ];

  // Mounts a fresh tmpfs at outer/mnt, fills it (or binds outer below itself), then runs the
  // program, all in one namespace.
  const inNamespace = (cwd, program, args, bind) =>
    runProgram(
      'unshare',
      [
        '-m',
        '--propagation',
        'private',
        'sh',
        '-c',
        bind
          ? 'mount --bind outer outer/mnt && exec "$@"'
          : 'mount -t tmpfs none outer/mnt && head -c 50000 /dev/zero > outer/mnt/blob && mkdir outer/mnt/d && ' +
            'head -c 9000 /dev/zero > outer/mnt/d/x && exec "$@"',
        'sh',
        ...program,
        ...args,
      ],
      { cwd, env: { LC_ALL: 'C.UTF-8' } },
    );

  for (const testCase of cases) {
    it(`${testCase.name}: ${testCase.args.join(' ')}`, async (t) => {
      const cwd = makeTempDir(t, 'dirtally-mount-');
      fs.mkdirSync(path.join(cwd, 'outer', 'mnt'), { recursive: true });
      writeSizedFile(path.join(cwd, 'outer', 'own'), 12_345);
      const [ours, du] = await Promise.all([
        inNamespace(cwd, [process.execPath, COMMAND], testCase.args, testCase.bind),
        inNamespace(cwd, ['du'], testCase.args, testCase.bind),
      ]);
      assert.equal(du.stderr.toString(), '');
      assert.equal(ours.stdout.toString(), du.stdout.toString());
      assert.equal(ours.stderr.toString(), '');
      assert.equal(ours.status, du.status);
    });
  }
});

describe('sizes in -h form sort with sort -h', () => {
  it('orders directories of sizes across units as their byte counts order them', async (t) => {
    const root = makeTempDir(t, 'dirtally-sort-');
    // Apparent sizes from bytes to gibibytes: sparse files cost no disk.
    const sizes = {
      a: 1020,
      b: 900 * 1024,
      c: 1023 * 1024,
      d: 1536 * 1024,
      e: 2 * 1024 ** 3,
      f: 3 * 1024 ** 3,
      g: 9 * 1024,
      h: 20 * 1024 ** 2,
    };
    for (const [name, size] of Object.entries(sizes)) {
      fs.mkdirSync(path.join(root, name));
      fs.writeFileSync(path.join(root, name, 'data'), '');
      fs.truncateSync(path.join(root, name, 'data'), size);
    }
    const ours = await runCommand(['--apparent-size', '-d1', '.'], { cwd: root });
    assert.equal(ours.status, 0);
    const sorted = execFileSync('sort', ['-h'], { input: ours.stdout, env: { LC_ALL: 'C.UTF-8' } }).toString();
    const exact = await runDu(['-b', '-d1', '.'], { cwd: root });
    const byBytes = execFileSync('sort', ['-n'], { input: exact.stdout, env: { LC_ALL: 'C.UTF-8' } }).toString();
    const names = (text) =>
      text
        .trim()
        .split('\n')
        .map((line) => line.split('\t')[1]);
    assert.deepEqual(names(sorted), names(byBytes));
    assert.match(ours.stdout.toString(), /^5\.1G\t\.\n/m);
  });
});

'use strict';

// dirtally-du beside GNU du on the same trees with the same arguments and environment: the
// same standard output, the same standard error, byte for byte and in the same order, and the
// same exit status. dirtally-du runs through a link named du, so its messages name it du.
// Trees hold hard links across directories and FILEs, symbolic links (loops among them), a
// FIFO, sparse files of 2 and 8 GiB, names that are not UTF-8, a deep chain, directories
// that cannot be read (walked as uid 65534) and, under unshare -m, bind-mount cycles and a
// nested file system.
const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { execFileSync, spawnSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { writeSizedFile, makeLongChain } = require('./support/fixture-tree.js');
const { runDuCommand, runDu, runProgram, commandForOtherUsers, DU_COMMAND } = require('./support/command.js');
const { LINK_FIXTURES, buildLinkFixtures } = require('./support/link-fixtures.js');

const IS_ROOT = process.getuid() === 0;
const CAN_MOUNT = IS_ROOT && spawnSync('unshare', ['-m', 'true']).status === 0;

const bytes = (text) => Buffer.from(text, 'latin1');

function buildTree(root) {
  const at = (...parts) => path.join(root, ...parts);
  for (const dir of ['tree/sub/deeper', 'tree/logs', 'tree/empty', 'other', 'loops/inner', 'sparse']) {
    fs.mkdirSync(at(dir), { recursive: true });
  }
  writeSizedFile(at('tree/small'), 1000);
  writeSizedFile(at('tree/big'), 300_000);
  writeSizedFile(at('tree/sub/f'), 5000);
  writeSizedFile(at('tree/sub/deeper/g'), 70_000);
  writeSizedFile(at('tree/sub/deeper/h.log'), 123);
  writeSizedFile(at('tree/logs/a.log'), 2000);
  writeSizedFile(at('tree/logs/b.log'), 30_000);
  writeSizedFile(at('tree/hard1'), 40_000);
  fs.linkSync(at('tree/hard1'), at('tree/sub/hard2'));
  fs.linkSync(at('tree/hard1'), at('other/hard3'));
  writeSizedFile(at('other/own'), 777);
  fs.symlinkSync('sub', at('tree/linkdir'));
  fs.symlinkSync('big', at('tree/linkfile'));
  fs.symlinkSync('missing', at('tree/dangling'));
  execFileSync('mkfifo', [at('tree/fifo')]);
  const holey = fs.openSync(at('tree/holey'), 'w');
  fs.writeSync(holey, Buffer.alloc(4096, 1), 0, 4096, 5 * 1024 * 1024);
  fs.ftruncateSync(holey, 10 * 1024 * 1024);
  fs.closeSync(holey);
  // Sparse files of 2 and 8 GiB: sizes beyond 32 bits, with no data at all.
  for (const [name, size] of [
    ['two', 2 * 1024 ** 3],
    ['eight', 8 * 1024 ** 3],
  ]) {
    fs.writeFileSync(at('sparse', name), '');
    fs.truncateSync(at('sparse', name), size);
  }
  // Link loops: a link to itself, a pair, a link to an ancestor, a link into the tree.
  fs.symlinkSync('self', at('loops/self'));
  fs.symlinkSync('pong', at('loops/ping'));
  fs.symlinkSync('ping', at('loops/pong'));
  fs.symlinkSync('..', at('loops/inner/up'));
  fs.symlinkSync('../tree/sub', at('loops/into-tree'));
  writeSizedFile(at('loops/inner/x'), 9000);
  // A ring of 50 links, and a chain of 45 links to a file: more than the system follows.
  for (let i = 0; i < 50; i++) fs.symlinkSync(`ring${(i + 1) % 50}`, at(`loops/ring${i}`));
  fs.mkdirSync(at('chain'));
  writeSizedFile(at('chain/end'), 2000);
  fs.symlinkSync('end', at('chain/link0'));
  for (let i = 1; i < 45; i++) fs.symlinkSync(`link${i - 1}`, at(`chain/link${i}`));
  // Names that are not UTF-8.
  const names = Buffer.from(at('names'));
  fs.mkdirSync(names);
  const below = (name) => Buffer.concat([names, Buffer.from('/'), bytes(name)]);
  fs.mkdirSync(below('\xff'));
  fs.writeFileSync(Buffer.concat([below('\xff'), Buffer.from('/\xfe', 'latin1')]), Buffer.alloc(5000));
  fs.writeFileSync(below('\xfe'), Buffer.alloc(7000));
  fs.writeFileSync(below('ok \u00e9'), Buffer.alloc(100));
  fs.writeFileSync(below('tab\there'), Buffer.alloc(10));

  fs.symlinkSync('tree', at('linkToTree'));
  fs.symlinkSync('nowhere', at('deadlink'));
  writeSizedFile(at('file.txt'), 4321);
  fs.writeFileSync(at('patterns'), '*.log  \r\ndeeper\t\r\n\r\n');
  fs.writeFileSync(at('list'), 'other\0tree\0-\0');
  // 1,500 levels: deep, yet within PATH_MAX for any walk.
  fs.mkdirSync(at('deep'));
  makeLongChain(at('deep'), { levels: 1500, nameLength: 1, fileName: 'leaf', fileSize: 3000 });
}

// Directories uid 65534 cannot list ("closed", one named by a byte that is not UTF-8), or
// can list but not enter ("unsearchable").
function buildLockedTree(root) {
  const locked = path.join(root, 'locked');
  for (const dir of ['open', 'closed/inner', 'unsearchable']) fs.mkdirSync(path.join(locked, dir), { recursive: true });
  writeSizedFile(path.join(locked, 'open', 'a'), 3000);
  writeSizedFile(path.join(locked, 'closed', 'b'), 9000);
  writeSizedFile(path.join(locked, 'unsearchable', 'c'), 6000);
  const byteName = Buffer.concat([Buffer.from(path.join(locked, 'open')), bytes('/\xff')]);
  fs.mkdirSync(byteName);
  fs.chmodSync(byteName, 0o000);
  fs.chmodSync(path.join(locked, 'closed'), 0o000);
  fs.chmodSync(path.join(locked, 'unsearchable'), 0o644);
}

// Each case: the arguments, and optionally the environment and standard input of both.
const CASES = [
  // du's defaults, and where each FILE's lines start.
  { args: ['tree'] },
  { args: [] },
  { args: ['tree/', 'tree//', './tree/sub'] },
  { args: ['.//tree/sub///'] },
  { args: ['-a', 'tree'] },
  { args: ['-s', 'tree', 'other', 'file.txt'] },
  { args: ['-sc', 'tree', 'other', 'file.txt', 'tree/fifo'] },
  { args: ['-ac', '-d1', 'tree'] },
  // Sizes.
  { args: ['-h', '-a', 'tree'] },
  { args: ['--si', '-a', 'tree'] },
  { args: ['-b', '-a', 'tree'] },
  { args: ['-B1', 'tree'] },
  { args: ['-BM', '-a', 'tree'] },
  { args: ['-B1M', 'tree'] },
  { args: ['-BKB', '-s', 'tree'] },
  { args: ['-k', '-d1', 'tree'] },
  { args: ['-m', '-s', 'tree'] },
  { args: ['--apparent-size', '-a', 'tree'] },
  { args: ['--block-size=human-readable', '-s', 'tree'] },
  { args: ["--block-size='1", '-s', 'tree'] },
  { args: ['-a', 'sparse'] },
  { args: ['-ab', 'sparse'] },
  { args: ['-ah', '--apparent-size', 'sparse'] },
  { args: ['-a', '--si', '--apparent-size', 'sparse'] },
  { args: ['-abc', 'sparse', 'tree/holey'] },
  // Counting.
  { args: ['-l', 'tree', 'other'] },
  { args: ['-la', 'tree', 'other'] },
  { args: ['-S', 'tree'] },
  { args: ['-Sa', 'tree'] },
  { args: ['-Sc', 'tree', 'tree/sub'] },
  { args: ['-Sb', '-t', '5000', 'tree'] },
  { args: ['--inodes', 'tree'] },
  { args: ['--inodes', '-aS', 'tree', 'other'] },
  { args: ['--inodes', '-h', '-s', 'tree'] },
  { args: ['--inodes', '-b', '-s', 'tree'] },
  { args: ['--inodes', '-l', '-s', 'tree', 'other'] },
  { args: ['--inodes', '-t', '3', 'tree'] },
  // Times (ctime and mtime: reading the tree changes neither).
  { args: ['--time', '-a', 'tree'] },
  { args: ['--time=ctime', '--time-style=full-iso', '-a', 'tree'] },
  { args: ['--time=status', '--time-style=iso', 'tree'] },
  { args: ['--time', '--time-style=+%s.%N %Y-%m-%d %H:%M:%S %z', '-s', 'tree'] },
  { args: ['--time', '--time-style=long', '-s', 'tree'] },
  { args: ['--time', '-s', 'tree'], env: { TIME_STYLE: 'posix-full-iso' } },
  { args: ['--time', '-s', 'tree'], env: { TIME_STYLE: '+%Y' } },
  { args: ['--time', '-s', 'tree'], env: { TZ: 'Asia/Kolkata' } },
  { args: ['--time', '--time-style=full-iso', '-s', 'tree'], env: { TZ: 'America/St_Johns' } },
  { args: ['--time', '-c', 'tree/sub', 'other', 'file.txt'] },
  { args: ['--time=ctime', '--time-style=full-iso', '-S', 'tree'] },
  { args: ['--time-style=nonsense', '-s', 'tree'] },
  { args: ['--time-style=nonsense', '--time', 'tree'] },
  { args: ['--time', '-s', 'tree'], env: { TIME_STYLE: 'nonsense' } },
  // The environment.
  { args: ['-s', 'tree'], env: { DU_BLOCK_SIZE: '1' } },
  { args: ['-s', 'tree'], env: { BLOCK_SIZE: 'human-readable' } },
  { args: ['-s', 'tree'], env: { BLOCKSIZE: '1M' } },
  { args: ['-s', 'tree'], env: { DU_BLOCK_SIZE: '', BLOCK_SIZE: '1M' } },
  { args: ['-s', 'tree'], env: { BLOCK_SIZE: 'junk' } },
  { args: ['-s', 'tree'], env: { POSIXLY_CORRECT: '1' } },
  { args: ['-s', 'tree'], env: { POSIXLY_CORRECT: '1', BLOCK_SIZE: 'junk' } },
  { args: ['-ks', 'tree'], env: { DU_BLOCK_SIZE: '1', POSIXLY_CORRECT: '1' } },
  // Links.
  { args: ['-s', 'linkToTree', 'deadlink'] },
  { args: ['-b', '-s', 'linkToTree'] },
  { args: ['-sD', 'linkToTree'] },
  { args: ['-sH', 'linkToTree', 'tree'] },
  { args: ['-sc', '-D', 'tree', 'tree/linkdir'] },
  { args: ['-sc', '-H', 'tree', 'linkToTree', 'tree/linkfile'] },
  { args: ['-sD', 'deadlink', 'other'] },
  { args: ['-L', 'tree'] },
  { args: ['-La', 'tree'] },
  { args: ['-L', 'loops'] },
  { args: ['-La', 'loops'] },
  { args: ['-L', 'loops/self'] },
  { args: ['-sL', 'loops/ping', 'tree'] },
  { args: ['-a', 'loops'] },
  { args: ['-La', 'chain'] },
  { args: ['-sL', 'chain/link39', 'chain/link40', 'chain/link44'] },
  { args: ['-sD', 'loops/ring7'] },
  { args: ['-L', '-P', '-a', 'tree'] },
  { args: ['-L', '-D', 'linkToTree', 'tree'] },
  { args: ['-D', '-L', '-s', 'linkToTree', 'tree'] },
  // With -l, -L walks a directory reached twice again, as du does.
  { args: ['-lL', 'tree'] },
  // One directory reached by several ways, each way in either order of listing.
  ...LINK_FIXTURES.flatMap(({ name }) =>
    [['-L'], ['-La'], ['-L', '--max-depth=1'], ['-Ls'], ['--inodes', '-La'], ['-lLa']].map((flags) => ({
      args: [...flags, `follow/${name}`],
    })),
  ),
  // Hard links and FILEs met before.
  { args: ['tree', 'other'] },
  { args: ['other', 'tree'] },
  { args: ['-a', 'tree', 'other'] },
  { args: ['tree', 'tree'] },
  { args: ['-l', 'tree', 'tree'] },
  { args: ['tree', 'tree/sub'] },
  { args: ['tree/sub', 'tree'] },
  { args: ['-s', 'tree', 'tree/hard1', 'tree/small'] },
  { args: ['-s', 'tree/small', 'tree'] },
  { args: ['-s', 'file.txt', 'file.txt'] },
  // Exclusion, as du matches it: whole paths and their tails, '*' matching '/'.
  { args: ['--exclude=*.log', '-a', 'tree'] },
  { args: ['--exclude=sub/deeper', 'tree'] },
  { args: ['--exclude=tree/sub', '-a', 'tree'] },
  { args: ['--exclude=*/f', '-a', 'tree'] },
  { args: ['--exclude=t*e', '-a', 'tree'] },
  { args: ['--exclude=tree', 'tree', 'other'] },
  { args: ['--exclude=[^/]*', 'tree'] },
  { args: ['--exclude=[a-c]*', '-a', 'tree'] },
  { args: ['--exclude=?.log', '--exclude', 'big', '-a', 'tree'] },
  { args: ['--exclude=\\*', '-a', 'tree'] },
  { args: ['--exclude=sub', 'tree/sub'] },
  { args: ['--exclude=[^/]*', 'linkToTree', 'deadlink', 'tree/fifo'] },
  { args: ['--exclude=*Tree', '-c', 'linkToTree', 'other'] },
  { args: ['-X', 'patterns', '-a', 'tree'] },
  { args: ['-X', '-', '-a', 'tree'], input: 'big\nsmall \r\n' },
  { args: ['-X', '/nonexistent/patterns', 'tree'] },
  // Thresholds.
  { args: ['-t', '10K', '-a', 'tree'] },
  { args: ['-t', '-10K', 'tree'] },
  { args: ['--threshold=5000', '-b', '-a', 'tree'] },
  { args: ['--threshold=-5000', '-b', '-a', 'tree'] },
  { args: ['-t', '1G', '-a', '--apparent-size', 'sparse'] },
  { args: ['-t', '0', '-s', 'tree/empty'] },
  // Lines ended by NUL.
  { args: ['-0', '-a', 'tree'] },
  { args: ['-0c', '-s', 'tree', 'other'] },
  // Lists of FILEs.
  { args: ['--files0-from=-'], input: 'tree\0other\0file.txt' },
  { args: ['--files0-from=-', '-s'], input: 'tree\0\0other\0' },
  { args: ['--files0-from=-', '-s'], input: '-\0tree\0' },
  { args: ['--files0-from=-', '-sc'], input: '' },
  { args: ['--files0-from=list', '-s'] },
  { args: ['--files0-from=/nonexistent/list'] },
  { args: ['--files0-from=tree'] },
  { args: ['--files0-from=-', 'tree'] },
  // Failures.
  { args: ['missing', 'tree/sub'] },
  { args: [''] },
  { args: ['-s', '', 'tree'] },
  { args: ['-s', 'tree/small/x'] },
  // Names that are not UTF-8, deep chains.
  { args: ['-a', 'names'] },
  { args: ['-a0', 'names'] },
  { args: ['-d', '2', 'deep'] },
  { args: ['deep'] },
  { args: ['-a', '--inodes', 'deep'] },
  // The C locale: plain quotes, every byte above 127 in octal.
  { args: ['--time=x'], env: { LC_ALL: 'C' } },
  { args: ['-a', 'names', 'missing/\u00fc', 'missing/\u00e9'], env: { LC_ALL: 'C' } },
  { args: ['--max-depth=x'], env: { LC_ALL: 'xx_XX.UTF-8' } },
  // Help, and mistakes told one after another until one stops the reading.
  { args: ['--help'] },
  { args: ['-s', '--help', '--nonsense'] },
  { args: ['--nonsense', '--help'] },
  { args: ['-qz', '--max-depth=x', '--foo', 'tree'] },
  { args: ['--foo', '-X', '/nonexistent/patterns', '-B', 'x'] },
];

// Every form du writes a size in, each with every entry, NUL-ended lines, own sizes, thresholds,
// depths and times, on names that are not UTF-8, hard links across FILEs, sparse files of 2 and 8 GiB
// and a FILE with doubled trailing slashes.
const SIZE_FORMS = [
  ['-k'],
  ['-m'],
  ['-b'],
  ['-B1'],
  ['-B3'],
  ['-B', '0x200'],
  ['-BM'],
  ['-BKB'],
  ['-BMiB'],
  ['-BG'],
  ['--apparent-size'],
  ['-h'],
  ['--si', '--apparent-size'],
  ['--inodes'],
  ['--inodes', '-h'],
];
const LINE_VARIANTS = [
  ['-a'],
  ['-a0', '-t', '8K'],
  ['-aS', '-d1', '-t', '-1M'],
  ['-c', '--threshold=2'],
  ['-a', '--time=ctime', '--time-style=full-iso'],
];
const SIZE_FORM_CASES = SIZE_FORMS.flatMap((form) =>
  LINE_VARIANTS.map((variant) => ({ args: [...form, ...variant, 'names', 'tree//', 'other', 'sparse'] })),
);

const LOCKED_CASES = [
  { args: ['locked'] },
  { args: ['-a', 'locked'] },
  { args: ['-s', 'locked'] },
  { args: ['-b', '--inodes', 'locked'] },
  { args: ['-s', 'locked/closed'] },
  { args: ['locked/unsearchable'] },
  { args: ['-sc', 'locked', 'locked/open'] },
];

async function compareWithDu({ args, env = {}, input = '' }, cwd, asNobody = false) {
  const options = { cwd, asNobody, input, env };
  const [ours, du] = await Promise.all([runDuCommand(args, options), runDu(args, options)]);
  assert.equal(ours.stderr.toString('latin1'), du.stderr.toString('latin1'), 'standard error');
  assert.equal(ours.stdout.toString('latin1'), du.stdout.toString('latin1'), 'standard output');
  assert.equal(ours.status, du.status, 'exit status');
}

const title = ({ args, env }) =>
  `${args.map((arg) => JSON.stringify(arg)).join(' ') || '(no arguments)'}${env ? ` ${JSON.stringify(env)}` : ''}`;

describe('dirtally-du beside GNU du', () => {
  let root;
  before(() => {
    root = fs.mkdtempSync(path.join(os.tmpdir(), 'dirtally-du-command-'));
    fs.chmodSync(root, 0o755);
    buildTree(root);
    buildLockedTree(root);
    buildLinkFixtures(root);
  });
  after(() => execFileSync('rm', ['-rf', '--', root]));

  describe('on trees with hard links, link loops, sparse files, odd names and a deep chain', () => {
    for (const testCase of CASES) {
      it(title(testCase), () => compareWithDu(testCase, root));
    }
  });

  describe('in every size form, with -a, -0, -S, thresholds and depths', () => {
    for (const testCase of SIZE_FORM_CASES) {
      it(title(testCase), () => compareWithDu(testCase, root));
    }
  });

  describe('on unreadable directories, as uid 65534', { skip: !IS_ROOT && 'needs root to run as uid 65534' }, () => {
    before(() => commandForOtherUsers('dirtally-du.js'));
    for (const testCase of LOCKED_CASES) it(title(testCase), () => compareWithDu(testCase, root, true));
  });

  it('--version says what it is and which du it follows', async () => {
    const ours = await runDuCommand(['--version']);
    const { version } = require('../../package.json');
    assert.equal(
      ours.stdout.toString(),
      `du (dirtally) ${version}\nCompatible with du (GNU coreutils) 9.1: the same options, output, messages and exit statuses.\nLicense MIT.\n`,
    );
    assert.equal(ours.status, 0);
  });

  it('dirtally options are not du options', async () => {
    for (const option of ['--tree', '--json', '-j2', '--strict']) {
      const [ours, du] = await Promise.all([runDuCommand([option]), runDu([option])]);
      assert.equal(ours.stderr.toString(), du.stderr.toString(), option);
      assert.equal(ours.status, 1);
    }
  });

  describe('with standard output closed or gone', () => {
    // The program with its standard output closed, through sh.
    const closed = (program, args) =>
      runProgram('sh', ['-c', 'exec "$@" >&-', 'sh', ...program, ...args], { cwd: root, env: { LC_ALL: 'C.UTF-8' } });
    for (const args of [['-s', 'tree'], ['--exclude=tree', 'tree'], ['missing'], ['--help']]) {
      it(`${args.join(' ')} >&-`, async () => {
        const [ours, du] = await Promise.all([closed([process.execPath, duLink()], args), closed(['du'], args)]);
        assert.equal(ours.stderr.toString(), du.stderr.toString());
        assert.equal(ours.status, du.status);
      });
    }

    it('-a into a pipe whose reader has gone ends by SIGPIPE, silently, as du', async () => {
      // bash gives the status of the writer; `true` reads nothing and goes.
      const piped = (program) =>
        runProgram('bash', ['-c', '"$@" | true; echo "${PIPESTATUS[0]}"', 'bash', ...program, '-a', 'deep'], {
          cwd: root,
        });
      const [ours, du] = await Promise.all([piped([process.execPath, duLink()]), piped(['du'])]);
      assert.equal(du.stdout.toString(), '141\n');
      assert.equal(ours.stdout.toString(), du.stdout.toString());
      assert.equal(ours.stderr.toString(), du.stderr.toString());
    });
  });

  it('a FIFO given to --files0-from is waited on until it is written and closed, as du waits', async (t) => {
    const fifo = path.join(root, `names-${process.pid}`);
    execFileSync('mkfifo', [fifo]);
    t.after(() => fs.rmSync(fifo, { force: true }));
    const results = [];
    for (const program of [[process.execPath, duLink()], ['du']]) {
      const { spawn } = require('node:child_process');
      const child = spawn(program[0], [...program.slice(1), '-s', `--files0-from=${fifo}`], {
        cwd: root,
        env: { ...process.env, LC_ALL: 'C.UTF-8' },
      });
      const out = [];
      child.stdout.on('data', (chunk) => out.push(chunk));
      child.stderr.on('data', (chunk) => out.push(chunk));
      const closedPromise = new Promise((resolve) => child.on('close', resolve));
      // The condition: one of its threads waits in the FIFO's open for a writer.
      await waitFor(() => threadsWaitingForWriter(child.pid));
      assert.equal(child.exitCode, null, 'still waiting');
      fs.writeFileSync(fifo, 'other\0');
      results.push({ status: await closedPromise, output: Buffer.concat(out).toString() });
    }
    assert.deepEqual(results[0], results[1]);
    assert.match(results[0].output, /\tother\n$/);
  });

  it('a chain 2,100 deep, longer than PATH_MAX as a whole path: every line, no stack overflow', async (t) => {
    const cwd = fs.mkdtempSync(path.join(os.tmpdir(), 'dirtally-deep-'));
    t.after(() => execFileSync('rm', ['-rf', '--', cwd]));
    makeLongChain(cwd, { levels: 2100, nameLength: 1, fileName: 'leaf', fileSize: 100 });
    await compareWithDu({ args: ['-a', '.'] }, cwd);
  });
});

describe(
  'dirtally-du beside GNU du across mounts, under unshare -m',
  { skip: !CAN_MOUNT && 'needs root and unshare -m' },
  () => {
    // Runs `setup` then the program in one fresh mount namespace.
    const inNamespace = (cwd, setup, program, args) =>
      runProgram(
        'unshare',
        ['-m', '--propagation', 'private', 'sh', '-c', `${setup} && exec "$@"`, 'sh', ...program, ...args],
        {
          cwd,
          env: { LC_ALL: 'C.UTF-8' },
        },
      );
    const BIND_CYCLE = 'mount --bind a a/b/c';
    const NESTED = 'mount -t tmpfs none a/mnt && head -c 50000 /dev/zero > a/mnt/blob && mkdir a/mnt/d';
    const cases = [
      { setup: BIND_CYCLE, args: ['-k', '--max-depth=9', 'a'] },
      { setup: BIND_CYCLE, args: ['-a', 'a'] },
      { setup: BIND_CYCLE, args: ['-L', 'a'] },
      { setup: BIND_CYCLE, args: ['--inodes', '-s', 'a', 'a/b'] },
      { setup: NESTED, args: ['-x', 'a'] },
      { setup: NESTED, args: ['-a', 'a'] },
      { setup: NESTED, args: ['-xab', 'a'] },
      { setup: NESTED, args: ['-x', '-s', 'a/mnt'] },
    ];
    for (const { setup, args } of cases) {
      it(`${setup.split(' && ')[0]}; du ${args.join(' ')}`, async (t) => {
        const cwd = fs.mkdtempSync(path.join(os.tmpdir(), 'dirtally-mount-'));
        t.after(() => execFileSync('rm', ['-rf', '--', cwd]));
        fs.mkdirSync(path.join(cwd, 'a', 'b', 'c'), { recursive: true });
        fs.mkdirSync(path.join(cwd, 'a', 'mnt'));
        writeSizedFile(path.join(cwd, 'a', 'own'), 12_345);
        writeSizedFile(path.join(cwd, 'a', 'b', 'f'), 5000);
        const [ours, du] = await Promise.all([
          inNamespace(cwd, setup, [process.execPath, duLink()], args),
          inNamespace(cwd, setup, ['du'], args),
        ]);
        assert.equal(ours.stderr.toString(), du.stderr.toString());
        assert.equal(ours.stdout.toString(), du.stdout.toString());
        assert.equal(ours.status, du.status);
      });
    }
  },
);

let linkDir;
// A link named du to dirtally-du, for runs that do not go through runDuCommand.
function duLink() {
  if (linkDir === undefined) {
    linkDir = fs.mkdtempSync(path.join(os.tmpdir(), 'dirtally-du-name-'));
    fs.symlinkSync(DU_COMMAND, path.join(linkDir, 'du'));
    process.on('exit', () => fs.rmSync(linkDir, { recursive: true, force: true }));
  }
  return path.join(linkDir, 'du');
}

function threadsWaitingForWriter(pid) {
  try {
    return fs
      .readdirSync(`/proc/${pid}/task`)
      .some((task) => fs.readFileSync(`/proc/${pid}/task/${task}/wchan`, 'utf8') === 'wait_for_partner');
  } catch {
    return false;
  }
}

// Polls a condition until it holds: the test waits for a state, never for a duration.
async function waitFor(condition) {
  while (!condition()) await new Promise((resolve) => setImmediate(resolve));
}

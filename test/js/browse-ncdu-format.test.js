'use strict';

// ncdu's export format both ways, beside ncdu and gdu on one small tree: ncdu and gdu open our
// export with our totals, we open theirs with theirs, a name that is not UTF-8 survives every
// trip, and broken input (cut at every byte, wrong types, huge numbers, deep nesting) gives one
// error naming a byte offset, never a crash or a hang.
const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { runProgram, COMMAND } = require('./support/command.js');
const { toolEnv } = require('./support/tool-env.js');
const { skipUnlessInstalled } = require('./support/needed-tool.js');
const { readNcduExport, ImportError } = require('../../bin/browse/ncdu-reader.js');

const NOT_UTF8 = Buffer.from('caf\xe9', 'latin1');

function makeTree() {
  const root = fs.mkdtempSync(path.join(os.tmpdir(), 'dirtally-ncdu-'));
  const file = (name, size) => fs.writeFileSync(path.join(root, name), Buffer.alloc(size, 0x62));
  fs.mkdirSync(path.join(root, 'sub/deeper'), { recursive: true });
  file('sub/deeper/big', 50000);
  file('sub/one', 1234);
  file('empty', 0);
  file('quote"back\\slash', 77);
  file('new\nline', 12);
  fs.linkSync(path.join(root, 'sub/one'), path.join(root, 'hard-link'));
  fs.symlinkSync('sub/one', path.join(root, 'link'));
  execFileSync('mkfifo', [path.join(root, 'fifo')], { env: toolEnv() });
  fs.mkdirSync(Buffer.concat([Buffer.from(`${root}/`), NOT_UTF8]));
  fs.writeFileSync(Buffer.concat([Buffer.from(`${root}/`), NOT_UTF8, Buffer.from('/inside')]), Buffer.alloc(3000));
  return root;
}

async function dirtally(args, input) {
  const result = await runProgram(process.execPath, [COMMAND, ...args], { input });
  return result;
}

/** The first number of `dirtally ARGS` (du's lines, -s). */
async function total(args) {
  const result = await dirtally(args);
  assert.equal(result.status, 0, result.stderr.toString());
  return Number(result.stdout.toString().split('\t')[0]);
}

function gduTotal(file, apparent) {
  const out = execFileSync('gdu', ['-n', '-s', '-p', '--no-prefix', ...(apparent ? ['-a'] : []), '-f', file], {
    encoding: 'utf8',
    env: toolEnv(),
  });
  return Number(out.trim().split(/\s+/)[0]);
}

describe('ncdu export format', () => {
  let root;
  let work;
  let ours;
  before(async () => {
    root = makeTree();
    work = fs.mkdtempSync(path.join(os.tmpdir(), 'dirtally-ncdu-files-'));
    ours = path.join(work, 'ours.json');
    const result = await dirtally(['-o', ours, root]);
    assert.equal(result.status, 0, result.stderr.toString());
  });
  after(() => {
    fs.rmSync(root, { recursive: true, force: true });
    fs.rmSync(work, { recursive: true, force: true });
  });

  it('reads back its own export with the totals of the scan, and from standard input', async () => {
    assert.equal(await total(['-f', ours, '-sb']), await total(['-sb', root]));
    assert.equal(await total(['-f', ours, '-s', '-B1']), await total(['-s', '-B1', root]));
    const piped = await dirtally(['-f', '-', '-sb'], fs.readFileSync(ours));
    assert.equal(Number(piped.stdout.toString().split('\t')[0]), await total(['-sb', root]));
    const bytes = fs.readFileSync(ours);
    assert.ok(bytes.includes(Buffer.concat([Buffer.from('{"name":"'), NOT_UTF8, Buffer.from('"')])), 'the raw name');
    assert.ok(bytes.includes(Buffer.from('"name":"quote\\"back\\\\slash"')));
    assert.ok(bytes.includes(Buffer.from('"name":"new\\nline"')));
  });

  it("prints a loaded export as du's lines of the scan it holds", async () => {
    for (const args of [
      ['-d', '9', '-b'],
      ['-d', '1', '-S', '-B1'],
      ['-d', '1', '--inodes'],
    ]) {
      const loaded = await dirtally(['-0', ...args, '-f', ours]);
      const scanned = await dirtally(['-0', ...args, root]);
      assert.equal(loaded.status, 0, loaded.stderr.toString());
      const lines = (result) => result.stdout.toString('latin1').split('\0').sort();
      assert.deepEqual(lines(loaded), lines(scanned), args.join(' '));
    }
  });

  describe('beside ncdu', { skip: skipUnlessInstalled('ncdu', 'ncdu') }, () => {
    it('ncdu opens our export and writes it back with the same totals and names', () => {
      const again = execFileSync('ncdu', ['-f', ours, '-o', '-'], { env: toolEnv() });
      const ncduTree = readNcduExport(again);
      const ourTree = readNcduExport(fs.readFileSync(ours));
      assert.deepEqual([ncduTree.asize, ncduTree.dsize, ncduTree.items], [ourTree.asize, ourTree.dsize, ourTree.items]);
      assert.ok(again.includes(Buffer.concat([Buffer.from('"'), NOT_UTF8, Buffer.from('"')])));
    });

    it("we open ncdu's export with du's totals, its names kept", async () => {
      const theirs = path.join(work, 'ncdu.json');
      execFileSync('ncdu', ['-o', theirs, root], { env: toolEnv() });
      const du = (args) =>
        Number(execFileSync('du', [...args, root], { encoding: 'utf8', env: toolEnv() }).split('\t')[0]);
      assert.equal(await total(['-f', theirs, '-sb']), du(['-sb']));
      assert.equal(await total(['-f', theirs, '-s', '-B1']), du(['-s', '-B1']));
      const rewritten = await dirtally(['-f', theirs, '-o', '-']);
      assert.ok(rewritten.stdout.includes(Buffer.concat([Buffer.from('"'), NOT_UTF8, Buffer.from('"')])));
    });
  });

  describe('beside gdu', { skip: skipUnlessInstalled('gdu', 'gdu') }, () => {
    it('gdu opens our export with our totals', async () => {
      assert.equal(gduTotal(ours, false), await total(['-s', '-B1', root]));
      assert.equal(gduTotal(ours, true), await total(['-sb', root]));
    });

    it("we open gdu's export with gdu's totals", async () => {
      const theirs = path.join(work, 'gdu.json');
      execFileSync('gdu', ['-n', '-p', '-o', theirs, root], { env: toolEnv(), stdio: 'ignore' });
      assert.equal(await total(['-f', theirs, '-s', '-B1']), gduTotal(theirs, false));
      assert.equal(await total(['-f', theirs, '-sb']), gduTotal(theirs, true));
    });
  });

  it('rejects an export cut at any byte with the offset where it ends, and says so in one line', async () => {
    const whole = fs.readFileSync(ours);
    for (let length = 0; length < whole.length; length++) {
      assert.throws(
        () => readNcduExport(whole.subarray(0, length)),
        (error) => error instanceof ImportError && error.offset <= length,
        `cut at ${length}`,
      );
    }
    const cut = path.join(work, 'cut.json');
    fs.writeFileSync(cut, whole.subarray(0, Math.floor(whole.length / 2)));
    const result = await dirtally(['-f', cut]);
    assert.equal(result.status, 1);
    assert.match(result.stderr.toString(), /^dirtally: .*cut\.json: byte \d+: [^\n]+\n$/);
  });

  const unreadable = [
    [
      ['-o', '-', '/nonexistent-dirtally'],
      "dirtally: cannot access '/nonexistent-dirtally': No such file or directory\n",
    ],
    [['-o', '-', __filename], `dirtally: cannot access '${__filename}': Not a directory\n`],
    [
      ['-f', '/nonexistent-dirtally.json'],
      "dirtally: cannot access '/nonexistent-dirtally.json': No such file or directory\n",
    ],
  ];
  for (const [args, message] of unreadable) {
    it(`says in one line why ${args.join(' ')} gives nothing`, async () => {
      const result = await dirtally(args);
      assert.deepEqual([result.status, result.stderr.toString(), result.stdout.length], [1, message, 0]);
    });
  }

  const header = '[1,2,{"progname":"test"},\n';
  const cases = [
    ['a name that is a number', `${header}[{"name":5}]]`, /'name' must be a string/],
    ['a size that is a string', `${header}[{"name":"r","asize":"5"}]]`, /'asize' must be a number/],
    ['a negative size', `${header}[{"name":"r","dsize":-4096}]]`, /'dsize' must be a whole number/],
    ['a fractional size', `${header}[{"name":"r","asize":1.5}]]`, /'asize' must be a whole number/],
    ['a size beyond 2^53', `${header}[{"name":"r","asize":1e300}]]`, /'asize' must be a whole number/],
    ['a number of 60 digits', `${header}[{"name":"r","asize":${'9'.repeat(60)}}]]`, /a number too long/],
    ['a flag that is a number', `${header}[{"name":"r","read_error":1}]]`, /'read_error' must be true or false/],
    ['another major version', '[2,0,{},[{"name":"r"}]]', /major version 1/],
    ['an entry without a name', `${header}[{"name":"r"},{"asize":5}]]`, /without a name/],
    ['an entry that is a number', `${header}[{"name":"r"},7]]`, /expected an entry/],
    ['data after the end', `${header}[{"name":"r"}]] x`, /data after the end/],
    ['a control character in a name', `${header}[{"name":"a\u0001"}]]`, /control character/],
    ['a bad escape', `${header}[{"name":"a\\q"}]]`, /invalid escape/],
    ['nesting of directories too deep', `${header}${'[{"name":"d"},'.repeat(20000)}`, /deeper than 10000/],
    ['nesting in the metadata too deep', `[1,2,{"x":${'['.repeat(20000)}`, /deeper than 10000/],
    ['not JSON at all', 'PK\u0003\u0004', /expected '\['/],
  ];
  for (const [what, text, message] of cases) {
    it(`rejects ${what}`, () => {
      assert.throws(
        () => readNcduExport(Buffer.from(text, 'latin1')),
        (error) => {
          assert.ok(error instanceof ImportError, error.stack);
          assert.match(error.message, /^byte \d+: /);
          assert.match(error.message, message);
          return true;
        },
      );
    });
  }

  it('reads a deep tree (5000 levels) without recursion', () => {
    const depth = 5000;
    const text = `${header}${'[{"name":"d","asize":1},\n'.repeat(depth)}{"name":"f","asize":7}${']'.repeat(depth)}]`;
    const tree = readNcduExport(Buffer.from(text));
    assert.equal(tree.asize, depth + 7);
    assert.equal(tree.items, depth + 1);
  });
});

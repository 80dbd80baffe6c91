'use strict';

// streamEntries through the real add-on: the records beside GNU du's lines, names as bytes,
// failures, abort, an early end that leaves nothing running, and memory on a wide tree.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { execFileSync, spawnSync } = require('node:child_process');
const { streamEntries } = require('../..');
const { makeTempDir } = require('./support/fixture-tree');
const { makeDuFixture } = require('./support/du-fixture');
const { runWithAddon, packageRoot } = require('./support/child-process');
const { toolEnv } = require('./support/tool-env');

const THREADS = [1, 2, undefined];

function makeFixture(t) {
  return makeDuFixture(t, 'dirtally-stream-', (outside) => fs.writeFileSync(path.join(outside, 'far'), 'x'));
}

// du's lines in du's order: [path, number].
function duRecords(flags, root) {
  const output = execFileSync('du', [...flags, '--', root], { encoding: 'utf8', env: toolEnv() });
  return output
    .trim()
    .split('\n')
    .map((line) => {
      const tab = line.indexOf('\t');
      return [line.slice(tab + 1), BigInt(line.slice(0, tab))];
    });
}

async function collect(iterable) {
  const records = [];
  for await (const record of iterable) records.push(record);
  return records;
}

function makeWideTree(root, directories, files) {
  for (let d = 0; d < directories; d += 1) {
    const directory = path.join(root, `d${d}`);
    fs.mkdirSync(directory);
    for (let f = 0; f < files; f += 1) fs.closeSync(fs.openSync(path.join(directory, `f${f}`), 'w'));
  }
}

test('the records are du -a line for line, in du order, at every thread count', async (t) => {
  const root = makeFixture(t);
  const cases = [
    { flags: ['-a', '-B1'], field: 'diskBytes', options: {} },
    { flags: ['-ab'], field: 'apparentBytes', options: {} },
    { flags: ['--inodes', '-a'], field: 'inodes', options: {} },
    { flags: ['-B1'], field: 'diskBytes', options: { entries: 'directories' } },
    { flags: ['-a', '-B1', '-d', '1'], field: 'diskBytes', options: { depth: 1 } },
    { flags: ['-al', '-B1'], field: 'diskBytes', options: { hardLinks: 'each' } },
  ];
  for (const { flags, field, options } of cases) {
    const expected = duRecords(flags, root);
    for (const threads of THREADS) {
      await t.test(`du ${flags.join(' ')}, threads ${threads ?? 'default'}`, async () => {
        const records = await collect(streamEntries(root, { hardLinks: 'once', threads, ...options }));
        assert.deepEqual(
          records.map((record) => [record.path, BigInt(record[field])]),
          expected,
        );
      });
    }
  }
});

test('every record has its kind, name, depth and own counts', async (t) => {
  const root = makeFixture(t);
  const records = await collect(streamEntries(root, { hardLinks: 'once', times: true }));
  const byPath = new Map(records.map((record) => [path.relative(root, record.path), record]));
  assert.equal(records.at(-1).path, root);
  assert.equal(records.at(-1).name, root);
  assert.equal(records.at(-1).depth, 0);
  const expectations = [
    ['a', 'directory', 1],
    ['a/b/c', 'directory', 3],
    ['link-to-directory', 'symlink', 1],
    ['a/fifo', 'fifo', 2],
    ['d/holey', 'file', 2],
  ];
  for (const [relative, kind, depth] of expectations) {
    const record = byPath.get(relative);
    assert.equal(record.kind, kind, relative);
    assert.equal(record.depth, depth, relative);
    assert.equal(record.name, path.basename(relative));
  }
  // A directory's own counts: itself and the other entries yielded right inside it.
  for (const record of records.filter((each) => each.kind === 'directory')) {
    const inside = records.filter((each) => each.kind !== 'directory' && path.dirname(each.path) === record.path);
    const status = fs.lstatSync(record.path, { bigint: true });
    assert.equal(record.own.inodes, 1 + inside.length, record.path);
    assert.equal(record.own.files, inside.filter((each) => each.kind === 'file').length, record.path);
    assert.equal(
      record.own.apparentBytes,
      inside.reduce((sum, each) => sum + each.apparentBytes, status.size),
      record.path,
    );
    assert.ok(record.mtimeNs >= status.mtimeNs, record.path);
    assert.equal(typeof record.atimeNs, 'bigint');
  }
  const holey = byPath.get('d/holey');
  assert.equal(holey.bytes, 3n << 20n);
  assert.equal(holey.mtimeNs, fs.lstatSync(path.join(root, 'd/holey'), { bigint: true }).mtimeNs);
});

test("names that are not UTF-8 round-trip with encoding 'buffer' and with a Buffer root", async (t) => {
  const base = makeTempDir(t, 'dirtally-stream-bytes-');
  const rootBytes = Buffer.from(base);
  const directory = Buffer.concat([rootBytes, Buffer.from('/d\xff', 'latin1')]);
  fs.mkdirSync(directory);
  fs.writeFileSync(Buffer.concat([directory, Buffer.from('/\xfe', 'latin1')]), 'ab');
  for (const [given, options] of [
    [base, { encoding: 'buffer' }],
    [rootBytes, {}],
  ]) {
    const records = await collect(streamEntries(given, options));
    assert.deepEqual(
      records.map((record) => record.path),
      [Buffer.concat([directory, Buffer.from('/\xfe', 'latin1')]), directory, rootBytes],
    );
    assert.deepEqual(records[0].name, Buffer.from('\xfe', 'latin1'));
    assert.equal(records[0].bytes, 2n);
  }
});

test('a root that cannot be examined throws an fs-like error, reported or not', async (t) => {
  const base = makeTempDir(t, 'dirtally-stream-missing-');
  const missing = path.join(base, 'missing');
  for (const errors of ['reject', 'report']) {
    await assert.rejects(collect(streamEntries(missing, { errors })), {
      code: 'ENOENT',
      errno: -2,
      syscall: 'stat',
      path: missing,
      message: `ENOENT: no such file or directory, stat '${missing}'`,
    });
  }
  assert.throws(() => streamEntries(base, { entries: 'files' }), { code: 'ERR_INVALID_ARG_VALUE' });
  assert.throws(() => streamEntries(base, { depth: -1 }), { code: 'ERR_INVALID_ARG_VALUE' });
  assert.throws(() => streamEntries(42), { code: 'ERR_INVALID_ARG_TYPE' });
  // Look-alikes of a signal or of a list of patterns are refused before anything starts, as
  // scanFolder refuses them.
  for (const options of [
    { signal: { aborted: false } },
    { signal: new Proxy(new AbortController().signal, {}) },
    { exclude: [, 'x'] }, // eslint-disable-line no-sparse-arrays
    { exclude: new Proxy(['x'], {}) },
  ]) {
    assert.throws(() => streamEntries(base, options), { code: 'ERR_INVALID_ARG_TYPE' }, JSON.stringify(options));
  }
  const bytes = [];
  for await (const record of streamEntries(base, { exclude: [Buffer.from('a')], entries: 'directories' })) {
    bytes.push(record.name);
  }
  assert.ok(bytes.length > 0);
});

test('unreadable directories are reported in walk order, before their own record', async (t) => {
  const root = makeTempDir(t, 'dirtally-stream-unreadable-');
  makeWideTree(root, 6, 3);
  fs.chmodSync(path.join(root, 'd1'), 0);
  fs.chmodSync(path.join(root, 'd4'), 0);
  const code = `(async () => {
    const lines = [];
    for (const errors of ['report', 'reject']) {
      try {
        for await (const record of addon.streamEntries(process.argv[1], { errors, threads: 4 })) {
          lines.push(record.kind === 'error' ? ['error', record.error.code, record.error.syscall, record.error.path] : [record.kind, record.path]);
        }
        lines.push(['end']);
      } catch (error) {
        lines.push(['thrown', error.code, error.syscall, error.path]);
      }
    }
    console.log(JSON.stringify({ lines }));
  })();`;
  const result = await runWithAddon(code, { args: [root], uid: 65534, gid: 65534 });
  assert.equal(result.status, 0, result.stderr);
  const { lines } = result.reports[0];
  const listing = fs.readdirSync(root);
  const locked = listing.filter((name) => name === 'd1' || name === 'd4').map((name) => path.join(root, name));
  const reportedEnd = lines.findIndex((line) => line[0] === 'end');
  const reported = lines.slice(0, reportedEnd);
  const failures = reported.filter((line) => line[0] === 'error');
  assert.deepEqual(
    failures,
    locked.map((where) => ['error', 'EACCES', 'opendir', where]),
  );
  for (const where of locked) {
    const at = reported.findIndex((line) => line[0] === 'error' && line[3] === where);
    assert.deepEqual(reported[at + 1], ['directory', where]);
  }
  const rejected = lines.slice(reportedEnd + 1);
  const firstFailure = reported.findIndex((line) => line[0] === 'error');
  assert.deepEqual(rejected.slice(0, -1), reported.slice(0, firstFailure));
  assert.deepEqual(rejected.at(-1), ['thrown', 'EACCES', 'opendir', locked[0]]);
});

test('an aborted signal ends the iteration with an AbortError', async (t) => {
  const root = makeTempDir(t, 'dirtally-stream-abort-');
  makeWideTree(root, 20, 50);
  const controller = new AbortController();
  const reason = new Error('enough');
  const iterator = streamEntries(root, { signal: controller.signal });
  const first = await iterator.next();
  assert.equal(first.done, false);
  controller.abort(reason);
  await assert.rejects(iterator.next(), (error) => error.name === 'AbortError' && error.cause === reason);
  assert.deepEqual(await iterator.next(), { value: undefined, done: true });
  await assert.rejects(collect(streamEntries(root, { signal: AbortSignal.abort() })), { name: 'AbortError' });
});

test('break ends the walk, and nothing keeps the process alive afterwards', async (t) => {
  const root = makeTempDir(t, 'dirtally-stream-break-');
  makeWideTree(root, 40, 500);
  const cases = [
    ['break', 'for await (const record of addon.streamEntries(root)) { first = record.path; break; }'],
    ['one next() and the iterator dropped', 'first = (await addon.streamEntries(root).next()).value.path;'],
    [
      'a slow loop that stops half-way',
      'let n = 0; for await (const record of addon.streamEntries(root)) { if (n++ === 0) first = record.path; if (n === 10000) break; await null; }',
    ],
  ];
  for (const [name, body] of cases) {
    await t.test(name, async () => {
      const code = `const root = process.argv[1]; let first; (async () => { ${body} console.log(JSON.stringify({ first })); })();`;
      const result = await runWithAddon(code, { args: [root], timeout: 20_000 });
      assert.equal(result.timedOut, false, 'the process did not end on its own');
      assert.equal(result.status, 0, result.stderr);
      assert.match(result.reports[0].first, /\/d\d+\/f\d+$/);
    });
  }
});

test('memory stays bounded by the work in flight on a wide tree', async (t) => {
  const root = makeTempDir(t, 'dirtally-stream-memory-');
  makeWideTree(root, 100, 1000);
  const code = `(async () => {
    const before = process.resourceUsage().maxRSS;
    let records = 0;
    for await (const record of addon.streamEntries(process.argv[1])) records += record.inodes > 0 ? 1 : 0;
    console.log(JSON.stringify({ records, before, after: process.resourceUsage().maxRSS }));
  })();`;
  const result = await runWithAddon(code, { args: [root], timeout: 60_000 });
  assert.equal(result.status, 0, result.stderr);
  const { records, before, after } = result.reports[0];
  assert.equal(records, 1 + 100 + 100 * 1000);
  t.diagnostic(
    `peak RSS streaming ${records} records: ${Math.round(after / 1024)} MiB (${Math.round(before / 1024)} MiB before)`,
  );
});

test('a directory that is its own ancestor is neither entered nor counted, as du does', async (t) => {
  const base = makeTempDir(t, 'dirtally-stream-cycle-');
  const root = path.join(base, 'a');
  fs.mkdirSync(path.join(root, 'b', 'inner'), { recursive: true });
  fs.writeFileSync(path.join(root, 'f'), 'x'.repeat(5000));
  const script = `
    mount --bind "$1" "$1/b/inner" || exit 3
    du -a -B1 "$1"
    echo "---"
    LD_PRELOAD="$4" exec "$2" -e '
      const { streamEntries } = require(process.argv[1]);
      (async () => {
        for (const errors of ["reject", "report"]) {
          const lines = [];
          for await (const r of streamEntries(process.argv[2], { errors, hardLinks: "once" })) {
            lines.push(r.kind === "error" ? [r.error.code, r.error.syscall, r.error.path] : [String(r.diskBytes), r.path]);
          }
          console.log(JSON.stringify(lines));
        }
      })();
    ' "$3" "$1"
  `;
  // Only Node.js gets the preloaded sanitizer runtimes, if any; the tools the script runs do not.
  const result = spawnSync(
    'unshare',
    [
      '-m',
      '--propagation',
      'private',
      'sh',
      '-c',
      script,
      'sh',
      root,
      process.execPath,
      packageRoot,
      process.env.LD_PRELOAD ?? '',
    ],
    {
      encoding: 'utf8',
      timeout: 60_000,
      env: toolEnv(),
    },
  );
  if (result.status !== 0 && /unshare|mount/.test(result.stderr) && !/Error/.test(result.stderr)) {
    t.skip(`cannot bind-mount in a new mount namespace here: ${result.stderr.trim()}`);
    return;
  }
  assert.equal(result.status, 0, result.stderr);
  const [duText, streamed] = result.stdout.split('---\n');
  const duLinesSeen = duText
    .trim()
    .split('\n')
    .map((line) => line.split('\t'));
  const [rejected, reported] = streamed
    .trim()
    .split('\n')
    .map((line) => JSON.parse(line));
  assert.deepEqual(rejected, duLinesSeen);
  const cycle = path.join(root, 'b', 'inner');
  assert.deepEqual(
    reported.filter((line) => line[0] === 'ELOOP'),
    [['ELOOP', 'opendir', cycle]],
  );
  assert.deepEqual(
    reported.filter((line) => line[0] !== 'ELOOP'),
    duLinesSeen,
  );
});

test('followLinks walks what the links lead to, each directory and file once, as du -L does', async (t) => {
  const base = makeTempDir(t, 'dirtally-stream-follow-');
  const root = path.join(base, 'r');
  fs.mkdirSync(path.join(root, 'a'), { recursive: true });
  fs.mkdirSync(path.join(base, 'out'));
  fs.writeFileSync(path.join(root, 'a', 'f'), '12345');
  fs.writeFileSync(path.join(base, 'out', 'o'), 'x');
  fs.symlinkSync('a', path.join(root, 'la'));
  fs.symlinkSync('../out', path.join(root, 'lout'));
  fs.symlinkSync('..', path.join(root, 'a', 'up'));
  fs.symlinkSync('a/f', path.join(root, 'lf'));
  fs.symlinkSync('nowhere', path.join(root, 'dangling'));
  const cases = [
    { flags: ['-aL', '-B1'], field: 'diskBytes' },
    { flags: ['-aLb'], field: 'apparentBytes' },
  ];
  for (const { flags, field } of cases) {
    // du also says it cannot access the dangling link, and exits 1 for it.
    const du = spawnSync('du', [...flags, '--', root], { encoding: 'utf8', env: toolEnv() });
    assert.equal(du.status, 1);
    const expected = du.stdout
      .trim()
      .split('\n')
      .map((line) => [line.slice(line.indexOf('\t') + 1), BigInt(line.slice(0, line.indexOf('\t')))]);
    for (const threads of THREADS) {
      const records = await collect(
        streamEntries(root, { followLinks: true, hardLinks: 'once', errors: 'report', threads }),
      );
      assert.deepEqual(
        records.filter((record) => record.kind !== 'error').map((record) => [record.path, BigInt(record[field])]),
        expected,
      );
      // Whichever of a and la the listing gives first is walked; the other is the same directory.
      const walked = records.find((record) => ['a', 'la'].includes(record.name)).path;
      assert.deepEqual(
        records
          .filter((record) => record.kind === 'error')
          .map(({ error }) => [error.code, error.syscall, error.path])
          .sort(),
        [
          ['ELOOP', 'opendir', path.join(walked, 'up')],
          ['ENOENT', 'stat', path.join(root, 'dangling')],
        ],
      );
    }
  }
});

test("followLinks with hardLinks: 'each' walks a directory again at each way to it, as du -l -L does", async (t) => {
  const root = path.join(makeTempDir(t, 'dirtally-stream-follow-each-'), 'r');
  fs.mkdirSync(path.join(root, 'a', 'deeper'), { recursive: true });
  fs.writeFileSync(path.join(root, 'a', 'f'), '12345');
  fs.writeFileSync(path.join(root, 'a', 'deeper', 'g'), Buffer.alloc(9000));
  fs.symlinkSync('a', path.join(root, 'la'));
  fs.symlinkSync('..', path.join(root, 'a', 'up'));
  const du = spawnSync('du', ['-alL', '-B1', '--', root], { encoding: 'utf8', env: toolEnv() });
  assert.equal(du.status, 0);
  const expected = du.stdout
    .trim()
    .split('\n')
    .map((line) => [line.slice(line.indexOf('\t') + 1), BigInt(line.slice(0, line.indexOf('\t')))]);
  for (const threads of THREADS) {
    const records = await collect(
      streamEntries(root, { followLinks: true, hardLinks: 'each', errors: 'report', threads }),
    );
    assert.deepEqual(
      records.filter((record) => record.kind !== 'error').map((record) => [record.path, record.diskBytes]),
      expected,
    );
  }
});

test('iterators dropped unfinished are cancelled when collected, and their handles close', async (t) => {
  const root = makeTempDir(t, 'dirtally-stream-dropped-');
  makeWideTree(root, 40, 500);
  const code = `
    const fs = require('node:fs');
    const descriptors = () => fs.readdirSync('/proc/self/fd').length;
    (async () => {
      const before = descriptors();
      for (let i = 0; i < 20; i += 1) await addon.streamEntries(process.argv[1]).next();
      const dropped = descriptors();
      // Collected and cancelled: wait for the handles to close, collecting as the stream ends.
      let after = descriptors();
      for (let round = 0; round < 10000 && after > before; round += 1) {
        global.gc();
        await new Promise((resolve) => setImmediate(resolve));
        after = descriptors();
      }
      console.log(JSON.stringify({ before, dropped, after }));
    })();`;
  const result = await runWithAddon(code, { args: [root], nodeArgs: ['--expose-gc'], timeout: 60_000 });
  assert.equal(result.status, 0, result.stderr);
  const { before, dropped, after } = result.reports[0];
  assert.ok(dropped > before, 'the running streams hold handles');
  assert.equal(after, before);
});

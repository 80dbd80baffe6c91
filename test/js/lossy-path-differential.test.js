'use strict';

// Failing paths made of random bytes: the rejection and the standard-error line show each path
// exactly as `new TextDecoder().decode(bytes)` reads it (every maximal ill-formed subpart becomes
// one U+FFFD). Names come from a seeded generator that favours the bytes where decoders differ:
// continuation bytes, C0 and C1, the leads E0, ED, F0 and F4 with second bytes outside their
// ranges, F5 to FF, and sequences cut short at the end of a name.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { makeTempDir } = require('./support/fixture-tree');
const { runWithAddon } = require('./support/child-process');

const SEED = 0x5eed1e55;
const CASES = 300;
const NOBODY = 65534;

// mulberry32: a small generator whose sequence depends only on the seed.
function generator(seed) {
  let state = seed >>> 0;
  const next = () => {
    state = (state + 0x6d2b79f5) >>> 0;
    let t = state;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
  const below = (n) => Math.floor(next() * n);
  // Half the time one of the two ends of the range, where off-by-one faults show.
  const between = (low, high) => (below(2) === 0 ? (below(2) === 0 ? low : high) : low + below(high - low + 1));
  const pick = (items) => items[below(items.length)];
  return { below, between, pick };
}

function encodeCodePoint(codePoint) {
  return [...Buffer.from(String.fromCodePoint(codePoint), 'utf8')];
}

// One piece of a name: a few bytes that are well-formed, ill-formed or random.
function atom(random) {
  const continuation = () => random.between(0x80, 0xbf);
  const kinds = [
    () => [random.pick([random.between(0x01, 0x2e), random.between(0x30, 0x7f)])],
    () => [continuation()],
    () => [random.between(0xc0, 0xc1), continuation()],
    () => [random.between(0xf5, 0xff)],
    () => [0xe0, random.between(0x80, 0x9f), continuation()],
    () => [0xe0, random.between(0xa0, 0xbf), continuation()],
    () => [0xed, random.between(0xa0, 0xbf), continuation()],
    () => [0xed, random.between(0x80, 0x9f), continuation()],
    () => [0xf0, random.between(0x80, 0x8f), continuation(), continuation()],
    () => [0xf0, random.between(0x90, 0xbf), continuation(), continuation()],
    () => [0xf4, random.between(0x90, 0xbf), continuation(), continuation()],
    () => [0xf4, random.between(0x80, 0x8f), continuation(), continuation()],
    () => [random.between(0xc2, 0xdf), random.pick([continuation(), random.between(0x01, 0x7f)])],
    () => [random.between(0xe1, 0xef), continuation(), random.pick([continuation(), 0x41, 0xc3])],
    () => encodeCodePoint(random.pick([0x80, 0x7ff, 0x800, 0xd7ff, 0xe000, 0xfffd, 0xffff, 0x10000, 0x10ffff])),
    () => encodeCodePoint(random.between(0x80, 0x10ffff) & ~(random.below(2) ? 0 : 0x800)),
    () => [random.between(0x01, 0xff)],
  ];
  const bytes = random.pick(kinds)();
  // 0x00 and 0x2F ('/') cannot be part of a name.
  return bytes.map((byte) => (byte === 0x00 || byte === 0x2f ? 0x5f : byte));
}

// A sequence that the end of the name cuts short: a lead byte and fewer continuations than it needs.
function cutSequence(random) {
  const continuation = () => random.between(0x80, 0xbf);
  return random.pick([
    () => [random.between(0xc2, 0xdf)],
    () => [0xe0, random.between(0xa0, 0xbf)],
    () => [random.between(0xe1, 0xef), continuation()],
    () => [random.between(0xe0, 0xef)],
    () => [0xf0, random.between(0x90, 0xbf), continuation()],
    () => [random.between(0xf1, 0xf3), continuation()],
    () => [0xf4, random.between(0x80, 0x8f)],
    () => [random.between(0xf0, 0xf4)],
  ])();
}

function randomName(random) {
  let bytes = [];
  const atoms = random.between(1, 8);
  for (let i = 0; i < atoms; i++) bytes.push(...atom(random));
  if (random.below(3) === 0) bytes.push(...cutSequence(random));
  bytes = bytes.slice(0, 255);
  const name = Buffer.from(bytes);
  return name.equals(Buffer.from('.')) || name.equals(Buffer.from('..')) ? Buffer.from('dot') : name;
}

// Each case: a directory of its own below the temporary root, holding one directory that may not
// be listed, sometimes below another directory with a random name. Walking the case's directory
// fails on that one path.
function buildCases(root, random) {
  const cases = [];
  for (let i = 0; i < CASES; i++) {
    const walked = path.join(root, `case-${i}`);
    fs.mkdirSync(walked);
    fs.chmodSync(walked, 0o755);
    let parent = Buffer.from(walked);
    if (random.below(4) === 0) {
      parent = Buffer.concat([parent, Buffer.from('/'), randomName(random)]);
      fs.mkdirSync(parent);
      fs.chmodSync(parent, 0o755);
    }
    const locked = Buffer.concat([parent, Buffer.from('/'), randomName(random)]);
    fs.mkdirSync(locked);
    fs.chmodSync(locked, 0o311);
    cases.push({ walked, locked });
  }
  return cases;
}

// Walks every case's directory at once in one child process: as uid 65534 when this process runs
// as root (permission bits do not bind root), else as this user, whom mode 0311 also keeps out.
// Standard error stays bytes: decoding it here would hide bytes that are not UTF-8, since any
// decoder turns them into U+FFFD just as the add-on should have.
async function walkAll(cases) {
  const asNobody = process.getuid() === 0 ? { uid: NOBODY, gid: NOBODY } : {};
  const code = `
    const dirs = ${JSON.stringify(cases.map((c) => c.walked))};
    Promise.all(dirs.map((dir) => addon.getFolderSize(dir).then(
      (total) => ({ total: String(total) }),
      (error) => ({ message: error.message, code: error.code }),
    ))).then((reports) => console.log(JSON.stringify(reports)));
  `;
  const result = await runWithAddon(code, { timeout: 120_000, ...asNobody });
  assert.equal(result.status, 0, result.stderr);
  return { reports: JSON.parse(result.stdout), stderr: result.stderrBytes };
}

test('failing paths of random bytes are shown as TextDecoder decodes them', async (t) => {
  const root = makeTempDir(t, 'dirtally-lossy-');
  const cases = buildCases(root, generator(SEED));
  const { reports, stderr } = await walkAll(cases);
  const decoder = new TextDecoder();
  assert.equal(reports.length, cases.length);
  let lineBytes = 0;
  cases.forEach(({ locked }, i) => {
    const description = `IO error for operation on ${decoder.decode(locked)}: Permission denied (os error 13)`;
    const shown = `case ${i} (seed ${SEED}), path bytes ${locked.toString('hex')}`;
    assert.deepEqual(
      reports[i],
      { message: `Failed to traverse directory: ${description}`, code: 'GenericFailure' },
      shown,
    );
    const line = Buffer.from(`error: ${description}\n`);
    assert.ok(stderr.includes(line), `${shown}: no such standard-error line`);
    lineBytes += line.length;
  });
  // One line per failed walk and nothing else.
  assert.equal(stderr.length, lineBytes);
});

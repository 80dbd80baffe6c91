'use strict';

// Sizes written as du writes them, byte for byte: every format (-h, --si, -k, -m, -B with du's
// grammar of units) over sizes at the edges of rounding, checked against GNU du measuring
// files of those apparent sizes (sparse, so they cost no disk); and the same rules where du
// cannot follow, beyond 2^64.
const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const {
  formatSize,
  parseBlockSize,
  parseThreshold,
  HUMAN,
  SI,
  SizeSyntaxError,
} = require('../../bin/cli/size-text.js');
const { runDu } = require('./support/command.js');

const KI = 1024;
const SIZES = [
  0,
  1,
  512,
  999,
  1000,
  1001,
  1023,
  1024,
  1025,
  1126,
  1127,
  1536,
  9950,
  9999,
  10239,
  10240,
  10241,
  99999,
  102399,
  999999,
  1000000,
  1047552,
  1047553,
  1048575,
  1048576,
  1048577,
  10485761,
  123456789,
  1073741823,
  1073741824,
  1503238553,
  1503238554,
  999_999_999_999,
  2 ** 40 * 5,
  2 ** 40 * 15 - 1,
];
const SPECS = [
  'human-readable',
  'human',
  'si',
  's',
  '1',
  'K',
  'k',
  'M',
  'G',
  'T',
  'KB',
  'kB',
  'KiB',
  'MB',
  'MiB',
  'GB',
  '1K',
  '2k',
  '1000',
  '512',
  '3M',
  '1KD',
  "'1",
  "'K",
  '+1K',
  '1MiB',
  '0x10',
  '010',
  '0x',
  '00x10',
  '1x10',
  ' 1K',
  ' K',
  'e',
  '1Ki',
];

describe('sizes beside GNU du', () => {
  let dir;
  before(() => {
    dir = fs.mkdtempSync(path.join(os.tmpdir(), 'dirtally-sizes-'));
    for (const size of SIZES) {
      const file = path.join(dir, String(size));
      fs.writeFileSync(file, '');
      fs.truncateSync(file, size);
    }
  });
  after(() => execFileSync('rm', ['-rf', '--', dir]));

  for (const spec of SPECS) {
    it(`-B '${spec}'`, async () => {
      const du = await runDu(['--apparent-size', '-B', spec, ...SIZES.map(String)], { cwd: dir });
      if (du.status !== 0) {
        // du refuses it: so must the command.
        assert.throws(() => parseBlockSize(spec), SizeSyntaxError);
        return;
      }
      const expected = du.stdout
        .toString()
        .split('\n')
        .slice(0, -1)
        .map((line) => line.split('\t')[0]);
      const format = parseBlockSize(spec);
      assert.deepEqual(
        SIZES.map((size) => formatSize(BigInt(size), format)),
        expected,
      );
    });
  }
});

describe('sizes beyond what du can count', () => {
  const cases = [
    [2n ** 64n - 1n, HUMAN, '16E'],
    [2n ** 64n, HUMAN, '16E'],
    [2n ** 70n, HUMAN, '1.0Z'],
    [2n ** 80n, HUMAN, '1.0Y'],
    [2n ** 80n + 1n, HUMAN, '1.1Y'],
    [2n ** 90n, HUMAN, '1024Y'],
    [10n ** 24n, SI, '1.0Y'],
    [2n ** 100n + 1n, parseBlockSize('1'), '1267650600228229401496703205377'],
    [2n ** 100n + 1n, parseBlockSize('K'), '1237940039285380274899124225K'],
  ];
  for (const [bytes, format, text] of cases) {
    it(`${bytes} is ${text}`, () => assert.equal(formatSize(bytes, format), text));
  }
});

describe('thresholds', () => {
  const cases = [
    ['0', 0n],
    ['1', 1n],
    ['10K', 10n * BigInt(KI)],
    ['-10K', -10n * BigInt(KI)],
    ['1MB', 1000000n],
    ['2MiB', 2n * 1048576n],
    ['0x10', 16n],
    ['010', 8n],
    ['  5', 5n],
    ['G', 1073741824n],
  ];
  for (const [text, value] of cases) it(`'${text}' is ${value}`, () => assert.equal(parseThreshold(text), value));
});

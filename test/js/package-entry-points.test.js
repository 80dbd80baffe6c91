'use strict';

// The package loads the same way by require() and by import: each case runs in its own Node
// process from the repository root, where 'dirtally' resolves to this package by its own name.
const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { runNode } = require('./support/child-process');

const REPOSITORY = path.join(__dirname, '..', '..');
const CHILD_TIMEOUT_MS = 60_000;

async function runEntryPoint(inputType, source, args) {
  const result = await runNode({
    nodeArgs: [`--input-type=${inputType}`],
    code: source,
    args: ['--', ...args],
    cwd: REPOSITORY,
    timeout: CHILD_TIMEOUT_MS,
  });
  if (result.status !== 0)
    throw new Error(`node ${inputType} failed: status ${result.status}, signal ${result.signal}\n${result.stderr}`);
  return JSON.parse(result.stdout);
}

describe('entry points', () => {
  let root;
  let missing;
  before(() => {
    root = fs.mkdtempSync(path.join(os.tmpdir(), 'dirtally-entry-'));
    fs.writeFileSync(path.join(root, 'seven.bin'), Buffer.alloc(7));
    fs.mkdirSync(path.join(root, 'nested'));
    fs.writeFileSync(path.join(root, 'nested', 'hundred.bin'), Buffer.alloc(100));
    missing = path.join(root, 'missing');
  });
  after(() => fs.rmSync(root, { recursive: true, force: true }));

  // Every case prints one JSON object of facts; process.argv[1] is the fixture, [2] a missing path.
  const cases = [
    {
      name: 'require() gives { getFolderSize, scanFolder, createSeenSet, streamEntries }; getFolderSize resolves with a bigint',
      inputType: 'commonjs',
      source: `(async () => {
        const dirtally = require('dirtally');
        const size = await dirtally.getFolderSize(process.argv[1]);
        console.log(JSON.stringify({ keys: Object.keys(dirtally), type: typeof size, size: String(size) }));
      })();`,
      expected: {
        keys: ['getFolderSize', 'scanFolder', 'createSeenSet', 'streamEntries'],
        type: 'bigint',
        size: '107',
      },
    },
    {
      name: 'a named import resolves with a bigint',
      inputType: 'module',
      source: `import { getFolderSize } from 'dirtally';
        const size = await getFolderSize(process.argv[1]);
        console.log(JSON.stringify({ type: typeof size, size: String(size) }));`,
      expected: { type: 'bigint', size: '107' },
    },
    {
      name: 'the ES module has exactly a default, getFolderSize, scanFolder, createSeenSet and streamEntries',
      inputType: 'module',
      source: `const namespace = await import('dirtally');
        console.log(JSON.stringify({ keys: Object.keys(namespace).sort(), defaultKeys: Object.keys(namespace.default) }));`,
      expected: {
        keys: ['createSeenSet', 'default', 'getFolderSize', 'scanFolder', 'streamEntries'],
        defaultKeys: ['getFolderSize', 'scanFolder', 'createSeenSet', 'streamEntries'],
      },
    },
    {
      name: 'import and require share one loaded module and one function',
      inputType: 'module',
      source: `import dirtally, { getFolderSize } from 'dirtally';
        import { createRequire } from 'node:module';
        const required = createRequire(import.meta.url)('dirtally');
        console.log(JSON.stringify({
          defaultIsRequired: dirtally === required,
          sameFunction: getFolderSize === required.getFolderSize,
        }));`,
      expected: { defaultIsRequired: true, sameFunction: true },
    },
    {
      name: 'a rejection reaches an importer unchanged',
      inputType: 'module',
      source: `import { getFolderSize } from 'dirtally';
        const error = await getFolderSize(process.argv[2]).then(() => null, (e) => e);
        console.log(JSON.stringify({ isError: error instanceof Error, message: error.message, code: error.code }));`,
      expected: (m) => ({ isError: true, message: `Path does not exist: ${m}`, code: 'GenericFailure' }),
    },
  ];

  for (const { name, inputType, source, expected } of cases) {
    it(name, async () => {
      const facts = await runEntryPoint(inputType, source, [root, missing]);
      assert.deepEqual(facts, typeof expected === 'function' ? expected(missing) : expected);
    });
  }
});

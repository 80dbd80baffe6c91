'use strict';

// The package as a user gets it: `npm pack`, then `npm install <tarball>` into a fresh project,
// which builds the add-on there from the packed sources (a full C++ build, hence slow: one
// install serves every check). Skipped when DIRTALLY_SKIP_PACKED_INSTALL=1, except under CI.
const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { execFile, execFileSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const REPOSITORY = path.join(__dirname, '..', '..');
const INSTALL_TIMEOUT_MS = 25 * 60_000;
const CHILD_TIMEOUT_MS = 120_000;

const inCi = Boolean(process.env.CI) && process.env.CI !== 'false';
const skip =
  !inCi && process.env.DIRTALLY_SKIP_PACKED_INSTALL === '1' ? 'DIRTALLY_SKIP_PACKED_INSTALL=1' : false;

// A clean environment for the children: none of the npm_* variables of an enclosing `npm test`,
// and this Node first on PATH for the command's `#!/usr/bin/env node`.
function childEnvironment() {
  const env = Object.fromEntries(Object.entries(process.env).filter(([name]) => !/^npm_/i.test(name)));
  env.PATH = `${path.dirname(process.execPath)}${path.delimiter}${env.PATH ?? ''}`;
  return env;
}

function run(file, args, { cwd, timeout = CHILD_TIMEOUT_MS }) {
  return new Promise((resolve) => {
    const options = { cwd, timeout, env: childEnvironment(), maxBuffer: 64 << 20 };
    execFile(file, args, options, (error, stdout, stderr) => {
      resolve({ status: error ? (error.code ?? error.signal) : 0, stdout, stderr });
    });
  });
}

function describeRun(what, result) {
  return `${what} exited ${result.status}\n--- stdout\n${result.stdout}\n--- stderr\n${result.stderr}`;
}

describe('installed from the packed tarball', { skip, timeout: INSTALL_TIMEOUT_MS + 5 * 60_000 }, () => {
  let root;
  let consumer;
  let fixture;

  before(
    async () => {
      root = fs.mkdtempSync(path.join(os.tmpdir(), 'dirtally-install-'));
      fixture = path.join(root, 'fixture');
      fs.mkdirSync(path.join(fixture, 'nested'), { recursive: true });
      fs.writeFileSync(path.join(fixture, 'seven.bin'), Buffer.alloc(7));
      fs.writeFileSync(path.join(fixture, 'nested', 'hundred.bin'), Buffer.alloc(100));

      const pack = await run('npm', ['pack', '--json', '--ignore-scripts', '--pack-destination', root], {
        cwd: REPOSITORY,
      });
      assert.equal(pack.status, 0, describeRun('npm pack', pack));
      const tarball = path.join(root, JSON.parse(pack.stdout)[0].filename);

      consumer = path.join(root, 'consumer');
      fs.mkdirSync(consumer);
      const manifest = { name: 'dirtally-consumer', version: '1.0.0', private: true };
      fs.writeFileSync(path.join(consumer, 'package.json'), JSON.stringify(manifest));
      const install = await run('npm', ['install', tarball, '--no-audit', '--no-fund', '--prefer-offline'], {
        cwd: consumer,
        timeout: INSTALL_TIMEOUT_MS,
      });
      assert.equal(install.status, 0, describeRun('npm install', install));
    },
    { timeout: INSTALL_TIMEOUT_MS + 60_000 },
  );

  after(() => {
    if (root) fs.rmSync(root, { recursive: true, force: true });
  });

  it('built the add-on inside the installed package', () => {
    const addon = path.join(consumer, 'node_modules', 'dirtally', 'build', 'Release', 'dirtally.node');
    assert.ok(fs.statSync(addon).isFile(), addon);
  });

  // Each check runs in the consumer project: a program and its arguments, and the expected stdout.
  const checks = [
    {
      // du -sb: the files' 107 bytes and the two directories' own sizes.
      name: 'the installed command, in bytes',
      command: () => [path.join(consumer, 'node_modules', '.bin', 'dirtally'), ['--bytes', fixture]],
      stdout: () => `${107 + fs.statSync(fixture).size + fs.statSync(path.join(fixture, 'nested')).size}\t${fixture}\n`,
    },
    {
      name: 'the installed command, as du -sh',
      command: () => [path.join(consumer, 'node_modules', '.bin', 'dirtally'), [fixture]],
      stdout: () => execFileSync('du', ['-sh', fixture]).toString(),
    },
    {
      name: 'require() from the consumer',
      command: () => [
        process.execPath,
        ['-e', "require('dirtally').getFolderSize(process.argv[1]).then((s) => console.log(typeof s, s))", fixture],
      ],
      stdout: () => 'bigint 107n\n',
    },
    {
      name: 'import from the consumer, named and default',
      command: () => [
        process.execPath,
        [
          '--input-type=module',
          '-e',
          "import d, { getFolderSize } from 'dirtally'; console.log(d.getFolderSize === getFolderSize, await getFolderSize(process.argv[1]))",
          fixture,
        ],
      ],
      stdout: () => 'true 107n\n',
    },
  ];

  for (const check of checks) {
    it(check.name, async () => {
      const [file, args] = check.command();
      const result = await run(file, args, { cwd: consumer });
      assert.equal(result.status, 0, describeRun(check.name, result));
      assert.equal(result.stdout, check.stdout());
    });
  }
});

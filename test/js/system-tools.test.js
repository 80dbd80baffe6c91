'use strict';

// The harness on a machine that lacks a tool: tools/system-tools.sh names it with its Debian
// package, a stage without it is skipped with that one line (exit 0 on its own, 77 under the
// runner), and under CI it fails instead. A missing tool is simulated with DIRTALLY_ASSUME_MISSING,
// as nothing here may be uninstalled.
const { describe, it } = require('node:test');
const assert = require('node:assert/strict');
const { execFile } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const REPOSITORY = path.join(__dirname, '..', '..');
const SYSTEM_TOOLS = path.join(REPOSITORY, 'tools', 'system-tools.sh');
const RUN_TESTS = path.join(REPOSITORY, 'tools', 'run-tests.sh');
const TIMEOUT_MS = 60_000;

function bash(args, env) {
  // The scripts load no add-on: under a sanitizer run, bash and its tools run without the preload
  // (they would report their own leaks).
  const { CI, DIRTALLY_SKIP_STATUS, LD_PRELOAD, ...inherited } = process.env;
  return new Promise((resolve) => {
    execFile(
      'bash',
      args,
      { cwd: REPOSITORY, env: { ...inherited, ...env }, timeout: TIMEOUT_MS },
      (error, stdout, stderr) => resolve({ status: error ? error.code : 0, stdout, stderr }),
    );
  });
}

const needs = (stage, ...tools) => [
  '-c',
  `source ${JSON.stringify(SYSTEM_TOOLS)}; need_tools ${stage} ${tools.join(' ')}; echo ran`,
];

describe('a stage whose tool is missing', () => {
  const cases = [
    {
      name: 'is skipped with one line naming the package',
      env: {},
      status: 0,
      stdout: 'fuzz: skipped: needs libfuzzer-14 (Debian libclang-rt-14-dev); apt-get install libclang-rt-14-dev\n',
      stderr: '',
    },
    {
      name: 'tells the runner it was skipped',
      env: { DIRTALLY_SKIP_STATUS: '77' },
      status: 77,
      stdout: 'fuzz: skipped: needs libfuzzer-14 (Debian libclang-rt-14-dev); apt-get install libclang-rt-14-dev\n',
      stderr: '',
    },
    {
      name: 'fails under CI',
      env: { CI: 'true' },
      status: 1,
      stdout: '',
      stderr: 'fuzz: failed: needs libfuzzer-14 (Debian libclang-rt-14-dev); apt-get install libclang-rt-14-dev\n',
    },
  ];
  for (const { name, env, status, stdout, stderr } of cases) {
    it(name, async () => {
      const result = await bash(needs('fuzz', 'cmake', 'libfuzzer-14'), {
        DIRTALLY_ASSUME_MISSING: 'libfuzzer-14',
        ...env,
      });
      assert.deepEqual(result, { status, stdout, stderr });
    });
  }

  it('names every missing tool and each package once', async () => {
    const missing = 'aarch64-linux-gnu-g++ qemu-aarch64 clang-tidy-14 run-clang-tidy-14';
    const result = await bash(needs('lint', 'g++', ...missing.split(' ')), { DIRTALLY_ASSUME_MISSING: missing });
    assert.equal(
      result.stdout,
      'lint: skipped: needs aarch64-linux-gnu-g++ (Debian g++-aarch64-linux-gnu), qemu-aarch64 (Debian qemu-user), ' +
        'clang-tidy-14 (Debian clang-tidy-14), run-clang-tidy-14 (Debian clang-tidy-14); ' +
        'apt-get install clang-tidy-14 g++-aarch64-linux-gnu qemu-user\n',
    );
  });

  it('runs when nothing is missing', async () => {
    assert.deepEqual(await bash(needs('unit', 'g++')), { status: 0, stdout: 'ran\n', stderr: '' });
  });

  it('is reported by the runner as skipped, and fails its run under CI', async (t) => {
    // Logs of its own: the stages of an enclosing npm test write theirs to build-test/.
    const logs = fs.mkdtempSync(path.join(os.tmpdir(), 'dirtally-run-tests-'));
    t.after(() => fs.rmSync(logs, { recursive: true, force: true }));
    const env = { DIRTALLY_ASSUME_MISSING: 'libfuzzer-14', DIRTALLY_TEST_LOGS: logs };
    const local = await bash([RUN_TESTS, 'fuzz'], env);
    assert.equal(local.status, 0, local.stdout);
    // Other tools of the stage may be missing too on this machine (clang-14 on a new one).
    assert.match(local.stdout, /^fuzz: skipped: needs (.*, )?libfuzzer-14 \(Debian libclang-rt-14-dev\)/m);
    assert.match(local.stdout, /\ntest: 0 passed, 0 failed, 1 skipped\n$/);
    const ci = await bash([RUN_TESTS, 'fuzz'], { ...env, CI: 'true' });
    assert.equal(ci.status, 1, ci.stdout);
    assert.match(ci.stdout, /\ntest: 0 passed, 1 failed, 0 skipped\n$/);
  });
});

describe('the table of system tools', () => {
  it('holds every tool .ci/run installs, and gives the packages of the missing ones', async () => {
    const ciRun = fs.readFileSync(path.join(REPOSITORY, '.ci', 'run'), 'utf8');
    const ciTools = /ci_tools=\(([^)]*)\)/.exec(ciRun)[1].split(/\s+/).filter(Boolean);
    const all = await bash(['-c', `source ${JSON.stringify(SYSTEM_TOOLS)}; system_tool_table | cut -d'|' -f1`]);
    assert.deepEqual(
      ciTools.filter((tool) => !all.stdout.split('\n').includes(tool)),
      [],
    );
    const result = await bash([SYSTEM_TOOLS, 'packages', 'gdu', 'g++', 'qemu-aarch64'], {
      DIRTALLY_ASSUME_MISSING: 'gdu qemu-aarch64',
    });
    assert.deepEqual(result, { status: 0, stdout: 'gdu qemu-user\n', stderr: '' });
  });
});

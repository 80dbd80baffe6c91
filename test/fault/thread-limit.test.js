'use strict';

// A user's thread limit (RLIMIT_NPROC) close to what Node.js itself needs: loading the add-on
// leaves the host the threads it starts later (libuv's pool at the first fs call), with fewer
// workers and a line on standard error, or fails with an Error when not even one worker fits;
// Node.js never goes down. The limit counts every thread of the user, so the children run one
// after another as a user that runs nothing else.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const { spawn } = require('node:child_process');
const { makeTempDir, buildTree } = require('../js/support/fixture-tree');
const { addonForOtherUsers } = require('../js/support/child-process');

const asRoot = process.getuid?.() === 0;
// A sanitizer's runtime starts threads of its own (LeakSanitizer's at exit), which the limit counts.
const sanitized = /[at]san/.test(process.env.LD_PRELOAD ?? '');

// A user id that no process runs as, so that only the child's threads count against its limit.
function unusedUid() {
  const used = new Set();
  for (const pid of fs.readdirSync('/proc').filter((name) => /^\d+$/.test(name))) {
    try {
      used.add(Number(/^Uid:\s+(\d+)/m.exec(fs.readFileSync(`/proc/${pid}/status`, 'utf8'))[1]));
    } catch {
      // The process has ended.
    }
  }
  for (let uid = 47_113; ; uid++) if (!used.has(uid)) return uid;
}

const childCode = (addonPath, root) => `
  const fs = require('node:fs');
  const workers = () =>
    fs.readdirSync('/proc/self/task')
      .filter((task) => fs.readFileSync('/proc/self/task/' + task + '/comm', 'utf8').startsWith('dirtally-walk'))
      .length;
  const threads = () => fs.readdirSync('/proc/self/task').length;
  let addon;
  let loadError = null;
  const before = threads();
  try {
    addon = require(${JSON.stringify(addonPath)});
  } catch (error) {
    loadError = { code: error.code, message: error.message };
  }
  // The threads the add-on started; each names itself once it runs, which under load may be a
  // while after its start.
  const started = threads() - before;
  (async () => {
    const total = addon ? String(await addon.getFolderSize(${JSON.stringify(root)})) : null;
    const statted = (await fs.promises.stat(${JSON.stringify(root)})).isDirectory();
    while (workers() < started) await new Promise((resolve) => setImmediate(resolve));
    console.log(JSON.stringify({ loadError, total, statted, workers: workers() }));
  })();
`;

function runLimited(nproc, uid, code) {
  return new Promise((resolve, reject) => {
    const env = { ...process.env };
    delete env.NODE_OPTIONS;
    delete env.NODE_TEST_CONTEXT;
    delete env.DIRTALLY_WORKER_THREADS;
    delete env.UV_THREADPOOL_SIZE;
    const child = spawn('prlimit', [`--nproc=${nproc}`, process.execPath, '-e', code], {
      uid,
      gid: uid,
      cwd: os.tmpdir(),
      env,
      stdio: ['ignore', 'pipe', 'pipe'],
      timeout: 60_000,
    });
    let stdout = '';
    let stderr = '';
    child.stdout.on('data', (chunk) => (stdout += chunk));
    child.stderr.on('data', (chunk) => (stderr += chunk));
    child.once('error', reject);
    child.once('close', (status, signal) => resolve({ status, signal, stdout, stderr }));
  });
}

const notice =
  /^dirtally: (\d+) of (\d+) worker threads: RLIMIT_NPROC allows this user (\d+) threads; it runs (\d+) and libuv's pool needs 4\n$/;
const noRoom =
  /^OS can't spawn worker thread: RLIMIT_NPROC allows this user (\d+) threads; it runs (\d+) and libuv's pool needs 4, which leaves no room for one$/;

test(
  'a thread limit near what Node.js needs takes Node.js down at no point',
  { skip: (!asRoot && 'needs root') || (sanitized && 'under a sanitizer') },
  async (t) => {
    const addonPath = addonForOtherUsers();
    const root = makeTempDir(t, 'dirtally-fault-');
    const expected = String(buildTree(root, { a: 10, b: { c: 20 } }));
    const uid = unusedUid();
    // Node.js runs 7 threads before its first fs call and 11 after it, so below 11 it fails alone.
    for (const nproc of [11, 12, 13, 16, 22]) {
      await t.test(`--nproc=${nproc}`, async () => {
        const result = await runLimited(nproc, uid, childCode(addonPath, root));
        const context = `status ${result.status}, signal ${result.signal}\n${result.stdout}\n${result.stderr.slice(0, 2000)}`;
        assert.equal(result.signal, null, context);
        assert.equal(result.status, 0, context);
        const report = JSON.parse(result.stdout);
        assert.equal(report.statted, true);
        if (report.loadError !== null) {
          const [, limit, running] = noRoom.exec(report.loadError.message) ?? assert.fail(context);
          assert.equal(report.loadError.code, 'GenericFailure');
          assert.equal(Number(limit), nproc);
          assert.ok(Number(running) + 4 >= nproc, context);
          assert.equal(result.stderr, `${report.loadError.message}\n`);
          return;
        }
        assert.equal(report.total, expected);
        if (result.stderr === '') {
          assert.ok(report.workers >= 1);
          return;
        }
        const [, fitting, wanted, limit, running] = notice.exec(result.stderr) ?? assert.fail(context);
        assert.equal(Number(limit), nproc);
        assert.equal(Number(fitting), nproc - Number(running) - 4);
        assert.ok(Number(fitting) < Number(wanted));
        assert.equal(report.workers, Number(fitting));
      });
    }
  },
);

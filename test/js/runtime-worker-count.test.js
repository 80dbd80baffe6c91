'use strict';

// How many worker threads the add-on starts: from the DIRTALLY_WORKER_THREADS variable, whose
// every rejected value makes loading fail with an exact text, or else from the processors the
// process may run on. Each case loads the add-on in a child process of its own.
const { describe, it, before } = require('node:test');
const assert = require('node:assert/strict');

const { runFixture } = require('./fixtures/runtime-run-child');
const { ownProcessors } = require('./fixtures/runtime-processors');
const { WORKER_THREAD_NAME } = require('./fixtures/runtime-threads');

const NAME = '"DIRTALLY_WORKER_THREADS"';
const notANumber = (reason, value) => `${NAME} must be usize, error: ${reason}, value: ${value}`;
const invalidDigit = (value) => notANumber('invalid digit found in string', value);

// The child runs on one processor, so that a count taken from the variable differs from the one
// taken from the processors.
const ONE_PROCESSOR = [ownProcessors()[0]];

async function loadWithVariable(variable) {
  const run = await runFixture('runtime-load-report.js', { variable, cpus: ONE_PROCESSOR });
  assert.equal(run.signal, null, run.stderr);
  assert.equal(run.status, 0, run.stderr);
  assert.equal(run.reports.length, 1, run.stdout);
  return { ...run.reports[0], stderr: run.stderr };
}

describe('DIRTALLY_WORKER_THREADS', () => {
  const accepted = [
    { value: '4', workers: 4 },
    { value: '+4', workers: 4 },
    { value: '0004', workers: 4 },
    { value: '1', workers: 1 },
    { value: '3', workers: 3 },
  ];
  for (const { value, workers } of accepted) {
    it(`${JSON.stringify(value)} starts ${workers} worker threads`, async () => {
      const loaded = await loadWithVariable(value);
      assert.equal(loaded.error, null);
      assert.equal(loaded.stderr, '');
      assert.deepEqual(loaded.startedThreadNames, Array(workers).fill(WORKER_THREAD_NAME));
    });
  }

  const rejected = [
    { value: ' 4', text: invalidDigit(' 4') },
    { value: '4 ', text: invalidDigit('4 ') },
    { value: '-4', text: invalidDigit('-4') },
    { value: '4.0', text: invalidDigit('4.0') },
    { value: '+', text: invalidDigit('+') },
    { value: '-', text: invalidDigit('-') },
    { value: '++4', text: invalidDigit('++4') },
    { value: '0x4', text: invalidDigit('0x4') },
    { value: '４', text: invalidDigit('４') },
    { value: '', text: notANumber('cannot parse integer from empty string', '') },
    { value: '0', text: `${NAME} cannot be set to 0` },
    { value: '0000', text: `${NAME} cannot be set to 0` },
    {
      value: '18446744073709551616',
      text: notANumber('number too large to fit in target type', '18446744073709551616'),
    },
    {
      value: '99999999999999999999999',
      text: notANumber('number too large to fit in target type', '99999999999999999999999'),
    },
    { value: Buffer.from([0xff]), text: `${NAME} must be valid unicode, error: "\\xFF"` },
    { value: Buffer.from([0x34, 0xff]), text: `${NAME} must be valid unicode, error: "4\\xFF"` },
    { value: Buffer.from('"\\\xff', 'latin1'), text: `${NAME} must be valid unicode, error: "\\"\\\\\\xFF"` },
    {
      value: Buffer.concat([Buffer.from('é'), Buffer.from([0xe2, 0x82])]),
      text: `${NAME} must be valid unicode, error: "é\\xE2\\x82"`,
    },
  ];
  for (const { value, text } of rejected) {
    const shown = Buffer.isBuffer(value) ? `bytes ${value.toString('hex')}` : JSON.stringify(value);
    it(`${shown} fails the load with its text, on standard error too, and starts no thread`, async () => {
      const loaded = await loadWithVariable(value);
      assert.deepEqual(loaded.error, { code: 'GenericFailure', message: text });
      assert.equal(loaded.stderr, `${text}\n`);
      assert.deepEqual(loaded.startedThreadNames, []);
    });
  }

  it('a load after a failed one creates the runtime with the value it then finds', async () => {
    const run = await runFixture('runtime-load-twice.js', { args: ['2'], variable: '-1', cpus: ONE_PROCESSOR });
    assert.equal(run.status, 0, run.stderr);
    assert.deepEqual(run.reports, [
      {
        firstError: { code: 'GenericFailure', message: invalidDigit('-1') },
        secondError: null,
        workerThreads: 2,
      },
    ]);
    assert.equal(run.stderr, `${invalidDigit('-1')}\n`);
  });
});

describe('worker count without the variable', () => {
  const processors = ownProcessors();

  async function workersOn(cpus) {
    const run = await runFixture('runtime-load-report.js', { cpus });
    assert.equal(run.status, 0, run.stderr);
    assert.equal(run.stderr, '');
    const [{ error, startedThreadNames }] = run.reports;
    assert.equal(error, null);
    assert.ok(
      startedThreadNames.every((name) => name === WORKER_THREAD_NAME),
      String(startedThreadNames),
    );
    return startedThreadNames.length;
  }

  // A CPU quota on the process's cgroup may set a lower ceiling than the processors; an unpinned
  // child shows it.
  let ceiling;
  before(async () => {
    ceiling = await workersOn(undefined);
  });

  it('an unpinned process runs at least one and at most its processors of worker threads', () => {
    assert.ok(ceiling >= 1 && ceiling <= processors.length, `unpinned: ${ceiling} of ${processors.length}`);
  });

  // Processors picked from the process's own mask: the first ones, or the first and the last.
  const cases = [
    { count: 1, pick: () => processors.slice(0, 1) },
    { count: 2, pick: () => [processors[0], processors[processors.length - 1]] },
    { count: 3, pick: () => processors.slice(0, 3) },
  ];
  for (const { count, pick } of cases) {
    const skip = processors.length < count ? `only ${processors.length} processors` : false;
    it(`pinned to ${count} processors of its mask, a process runs as many worker threads`, { skip }, async () => {
      assert.equal(await workersOn(pick()), Math.min(count, ceiling));
    });
  }
});

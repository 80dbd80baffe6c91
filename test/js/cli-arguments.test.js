'use strict';

// The command's arguments: du's options mean what they mean to du, and a mistake is told in
// du's words, lines and exit status (1), "Try 'dirtally --help'" where du has its Try line.
// Mistakes are checked beside GNU du running the same arguments.
const { describe, it } = require('node:test');
const assert = require('node:assert/strict');
const { parseCommandLine } = require('../../bin/cli/command-line.js');
const { usageText } = require('../../bin/cli/help-text.js');
const { HUMAN, SI, blocksOf, parseBlockSize } = require('../../bin/cli/size-text.js');
const { runCommand, runDuCommand, runDu } = require('./support/command.js');
const { version } = require('../../package.json');

describe('du options read as du reads them', () => {
  // Each case: the arguments and the settings they must give (only the fields named).
  const cases = [
    { args: [], expect: { operands: ['.'], format: HUMAN, maxDepth: 0, apparent: false } },
    { args: ['-sh', 'x'], expect: { operands: ['x'], format: HUMAN, maxDepth: 0 } },
    { args: ['-shc', 'x', 'y'], expect: { operands: ['x', 'y'], total: true } },
    { args: ['x', '-d1', 'y'], expect: { operands: ['x', 'y'], maxDepth: 1 } },
    { args: ['-d', '2', 'x'], expect: { operands: ['x'], maxDepth: 2 } },
    { args: ['--max-depth=3'], expect: { maxDepth: 3 } },
    { args: ['--max-depth', '0x10'], expect: { maxDepth: 16 } },
    { args: ['--max=1', '--max-depth=4'], expect: { maxDepth: 4 } },
    { args: ['-sd0'], expect: { maxDepth: 0, warnings: ['warning: summarizing is the same as using --max-depth=0'] } },
    { args: ['-b'], expect: { apparent: true, format: blocksOf(1n) } },
    { args: ['-b', '-h'], expect: { apparent: true, format: HUMAN } },
    { args: ['--si'], expect: { format: SI } },
    { args: ['-k'], expect: { format: blocksOf(1024n) } },
    { args: ['-m'], expect: { format: blocksOf(1048576n) } },
    { args: ['-BM'], expect: { format: parseBlockSize('M') } },
    { args: ['-B', '1K'], expect: { format: blocksOf(1024n) } },
    { args: ['--block-size=KB'], expect: { format: parseBlockSize('KB') } },
    { args: ['--appar'], expect: { apparent: true } },
    { args: ['-xlD'], expect: { oneFileSystem: true, countLinks: true, dereferenceArgs: true } },
    { args: ['-H', '-P'], expect: { dereferenceArgs: false } },
    { args: ['--exclude=*.o', '--exclude', 'node_modules'], expect: { excludes: ['*.o', 'node_modules'] } },
    { args: ['-X', 'list', '--exclude-from=more'], expect: { excludeFiles: ['list', 'more'] } },
    { args: ['-t', '-1M'], expect: { threshold: -1048576n } },
    { args: ['-t1KB'], expect: { threshold: 1000n } },
    { args: ['-0', '--', '-s', '--'], expect: { nullLines: true, operands: ['-s', '--'] } },
    { args: ['-'], expect: { operands: ['-'] } },
    { args: ['--files0-from=-'], expect: { files0From: '-', operands: [] } },
    { args: ['--tree'], expect: { view: 'tree', maxDepth: 1 } },
    { args: ['--tree', '-d3', '--rows=5'], expect: { view: 'tree', maxDepth: 3, top: 5 } },
    { args: ['--tree', '-s'], expect: { view: 'tree', maxDepth: 0 } },
    { args: ['--json', '-d1'], expect: { view: 'json', maxDepth: 1 } },
    { args: ['--highlight'], expect: { color: 'always' } },
    { args: ['--highlight=n'], expect: { color: 'never' } },
    { args: ['-j', '3'], expect: { threads: 3 } },
    { args: ['--jobs=4'], expect: { threads: 4 } },
    { args: ['--linear'], expect: { threads: 1 } },
    { args: ['--strict', '--progress=never'], expect: { strict: true, progress: false } },
    { args: ['-aS', '--inodes'], expect: { all: true, separateDirs: true, inodes: true } },
    { args: ['--time'], expect: { time: 'mtime', timeStyle: { kind: 'long-iso' } } },
    { args: ['--time=use', '--time-style=full'], expect: { time: 'atime', timeStyle: { kind: 'full-iso' } } },
    {
      args: ['--time=status', '--time-style=+%s'],
      expect: { time: 'ctime', timeStyle: { kind: 'format', format: '%s' } },
    },
    { args: ['-L'], expect: { dereference: true } },
    { args: ['-L', '-P'], expect: { dereference: false } },
    { args: ['--exclude=a/b', '--exclude=[^/]*'], expect: { excludes: ['a/b', '[^/]*'] } },
    { args: ['--help', '--no-such-option'], expect: { action: 'help' } },
    { args: ['--vers'], expect: { action: 'version' } },
  ];
  for (const { args, expect } of cases) {
    it(args.join(' ') || '(no arguments)', () => {
      const settings = parseCommandLine(args);
      for (const [field, value] of Object.entries(expect)) assert.deepEqual(settings[field], value, field);
    });
  }
});

describe('mistakes in the arguments', () => {
  // Told in du's words and lines, with du's status, the command's name for du's.
  const asDuSays = [
    ['-v'],
    ['--foo=bar'],
    ['-d'],
    ['--max-depth'],
    ['--bytes=3'],
    ['--excl=x'],
    ['--exclude'],
    ['-d', 'x'],
    ['--max-depth=1x'],
    ['-s', '-d1'],
    ['-B', 'foo'],
    ['--block-size=3Q'],
    ['-B', '1Y'],
    ['-B0'],
    ['-B', '1e'],
    ['-B', '18446744073709551616'],
    ['-t', 'foo'],
    ['-t', '-0'],
    ['-t', '1b'],
    ['--threshold=9223372036854775808'],
    ['--t', { duOnly: 'dirtally lists its --tree too' }],
    ['--s', { duOnly: 'dirtally lists its --strict too' }],
    ['--d'],
    ['--a'],
    ['--th=x'],
    ['--se=1'],
    ['--n=1'],
    ['--c=1'],
    ['--time=xx'],
    ['--time='],
    ['--time-style=nonsense', '--time'],
    ['--time-style=posix-iso', '--time'],
    ['-X', '/nonexistent/list'],
    ['--files0-from=-', 'x'],
    ['--files0-from=/nonexistent/list'],
    [''],
    ['--foo', '-d', 'x', '-qz', '--excl'],
    ['-d', 'x', '--foo', '-B', 'x'],
    ['--foo', '--time=xx'],
    ['-s', '-d', '18446744073709551615'],
    ['-d', '18446744073709551616'],
    ['-d', '-0'],
    ['-s', '-d', '0xffffffffffffffff'],
    ['-j2', { duOnly: 'dirtally has -j' }],
    ['--foo', '-X', '/nonexistent/list', '-X'],
  ];
  for (const entry of asDuSays) {
    const args = entry.filter((arg) => typeof arg === 'string');
    const { duOnly } = entry.find((arg) => typeof arg === 'object') ?? {};
    it(`${args.join(' ')}: as du says it, from dirtally-du and dirtally`, async () => {
      const [ours, oursAsDu, du] = await Promise.all([runCommand(args), runDuCommand(args), runDu(args)]);
      assert.notEqual(du.status, 0);
      for (const [result, name] of [[oursAsDu, 'du'], ...(duOnly ? [] : [[ours, 'dirtally']])]) {
        assert.equal(result.stderr.toString(), du.stderr.toString().replace(/\bdu\b/g, name), name);
        assert.equal(result.stdout.length, 0);
        assert.equal(result.status, du.status);
      }
    });
  }

  // The command's own.
  const TRY = "Try 'dirtally --help' for more information.\n";
  const ownWords = [
    [['--tree', '--json'], 'options --json and --tree cannot be combined'],
    [['--json', '-c'], 'options --total and --json cannot be combined'],
    [['--tree', '-0'], 'options --null and --tree cannot be combined'],
    [['--tree', '--inodes'], 'options --inodes and --tree cannot be combined'],
    [['--rows=3'], 'option --rows needs --tree'],
    [['--tree', '--rows=0'], "invalid number of rows '0'"],
    [['-j0'], "invalid number of jobs '0'"],
    [['--jobs=two'], "invalid number of jobs 'two'"],
    [['-j2', '--linear'], 'options --linear and --jobs cannot be combined'],
    [
      ['--highlight=sometimes'],
      'invalid argument \u2018sometimes\u2019 for \u2018--highlight\u2019\nValid arguments are:\n' +
        '  - \u2018always\u2019\n  - \u2018never\u2019\n  - \u2018auto\u2019',
    ],
  ];
  for (const [args, message] of ownWords) {
    it(`${args.join(' ')}: ${message}`, async () => {
      const ours = await runCommand(args);
      assert.equal(ours.stderr.toString(), `dirtally: ${message}\n${TRY}`);
      assert.equal(ours.stdout.length, 0);
      assert.equal(ours.status, 1);
    });
  }
});

describe('--help and --version', () => {
  it('--help prints the usage on standard output and exits 0', async () => {
    const result = await runCommand(['--help', '/nonexistent']);
    assert.equal(result.stdout.toString(), usageText('dirtally', 'dirtally'));
    assert.equal(result.stderr.length, 0);
    assert.equal(result.status, 0);
  });

  it('the usage names every option it reads, and the notes on names and status', () => {
    const USAGE = usageText('dirtally', 'dirtally');
    const spelled = [
      '--all',
      '--inodes',
      '--separate-dirs',
      '--dereference',
      '--time[=WORD]',
      '--time-style=STYLE',
      '--apparent-size',
      '--count-links',
      '--dereference-args',
      '--no-dereference',
      '--one-file-system',
      '--exclude=PATTERN',
      '--exclude-from=F',
      '--files0-from=F',
      '--summarize',
      '--max-depth=N',
      '--total',
      '--human-readable',
      '--si',
      '--block-size=SIZE',
      '--bytes',
      '--threshold=SIZE',
      '--null',
      '--tree',
      '--rows=N',
      '--highlight[=WHEN]',
      '--json',
      '--progress=WHEN',
      '--jobs=N',
      '--linear',
      '--strict',
      '--help',
      '--version',
      '-k ',
      '-m ',
      '-D, -H',
      '-P,',
      '-x,',
      '-X,',
      '-s,',
      '-d,',
      '-c,',
      '-h,',
      '-B,',
      '-b,',
      '-t,',
      '-0,',
      '-j,',
      '-l,',
    ];
    for (const option of spelled) assert.ok(USAGE.includes(option), option);
    assert.match(USAGE, /not valid UTF-8 cannot come through the command line/);
    assert.match(USAGE, /--files0-from=-/);
    assert.match(
      USAGE,
      /^Exit status: 0 when everything was measured; 1 when something could not be read or\nwritten, or the arguments are wrong/m,
    );
  });

  it('--version prints the name and version', async () => {
    const result = await runCommand(['--version']);
    assert.equal(result.stdout.toString(), `dirtally ${version}\n`);
    assert.equal(result.status, 0);
  });
});

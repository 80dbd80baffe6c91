'use strict';

// The command's arguments: du's options mean what they mean to du, and a mistake is told in
// du's words, on one line, followed by "Try 'dirtally --help'", with exit status 2 (du's own
// status for them is 1). Mistakes are checked beside GNU du running the same arguments.
const { describe, it } = require('node:test');
const assert = require('node:assert/strict');
const { parseCommandLine, USAGE } = require('../../bin/cli/command-line.js');
const { HUMAN, SI, blocksOf, parseBlockSize } = require('../../bin/cli/size-text.js');
const { runCommand, runDu } = require('./support/command.js');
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
    { args: ['--tree', '-d3', '--top=5'], expect: { view: 'tree', maxDepth: 3, top: 5 } },
    { args: ['--tree', '-s'], expect: { view: 'tree', maxDepth: 0 } },
    { args: ['--json', '-d1'], expect: { view: 'json', maxDepth: 1 } },
    { args: ['--color'], expect: { color: 'always' } },
    { args: ['--color=n'], expect: { color: 'never' } },
    { args: ['-j', '3'], expect: { threads: 3 } },
    { args: ['--sequential'], expect: { threads: 1 } },
    { args: ['--strict', '--no-progress'], expect: { strict: true, progress: false } },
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
  const TRY = "Try 'dirtally --help' for more information.\n";

  // Told in du's words: the first line of du's complaint, with the command's name.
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
  ];
  for (const args of asDuSays) {
    it(`${args.join(' ')}: as du says it`, async () => {
      const [ours, du] = await Promise.all([runCommand(args), runDu(args)]);
      const duFirstLine = du.stderr.toString().split('\n')[0].replace(/^du: /, 'dirtally: ').replace(/[‘’]/g, "'");
      assert.notEqual(du.status, 0);
      assert.equal(ours.stderr.toString(), `${duFirstLine}\n${TRY}`);
      assert.equal(ours.stdout.length, 0);
      assert.equal(ours.status, 2);
    });
  }

  // The command's own, and du's where the command says it on one line.
  const ownWords = [
    [
      ['--s'],
      "option '--s' is ambiguous; possibilities: '--si' '--separate-dirs' '--summarize' '--sequential' '--strict'",
    ],
    [['--tree', '--json'], 'options --json and --tree cannot be combined'],
    [['--json', '-c'], 'options --total and --json cannot be combined'],
    [['--tree', '-0'], 'options --null and --tree cannot be combined'],
    [['--top=3'], 'option --top needs --tree'],
    [['--tree', '--top=0'], "invalid number of rows '0'"],
    [['-j0'], "invalid number of threads '0'"],
    [['--threads=two'], "invalid number of threads 'two'"],
    [['-j2', '--sequential'], 'options --sequential and --threads cannot be combined'],
    [['--color=sometimes'], "invalid argument 'sometimes' for '--color' (valid: 'always', 'never', 'auto')"],
    [['--exclude=a/b'], "exclude pattern 'a/b' contains '/': patterns are matched against names"],
    [['-a'], "option '-a' is not supported: sizes are kept per directory, not per file"],
    [['--inodes'], "option '--inodes' is not supported: sizes are kept per directory, not per file"],
    [['-X', '/nonexistent/list'], '/nonexistent/list: No such file or directory'],
    [['--files0-from=-', 'x'], "extra operand 'x': file operands cannot be combined with --files0-from"],
  ];
  for (const [args, message] of ownWords) {
    it(`${args.join(' ')}: ${message}`, async () => {
      const ours = await runCommand(args);
      assert.equal(ours.stderr.toString(), `dirtally: ${message}\n${TRY}`);
      assert.equal(ours.stdout.length, 0);
      assert.equal(ours.status, 2);
    });
  }
});

describe('--help and --version', () => {
  it('--help prints the usage on standard output and exits 0', async () => {
    const result = await runCommand(['--help', '/nonexistent']);
    assert.equal(result.stdout.toString(), USAGE);
    assert.equal(result.stderr.length, 0);
    assert.equal(result.status, 0);
  });

  it('the usage names every option it reads, and the notes on names and status', () => {
    const spelled = [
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
      '--top=N',
      '--color[=WHEN]',
      '--json',
      '--no-progress',
      '--threads=N',
      '--sequential',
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
      /^Exit status: 0 when everything was measured; 1 when something could not be read or\nwritten .*; 2 when\nthe arguments are wrong\.\n$/m,
    );
  });

  it('--version prints the name and version', async () => {
    const result = await runCommand(['--version']);
    assert.equal(result.stdout.toString(), `dirtally ${version}\n`);
    assert.equal(result.status, 0);
  });
});

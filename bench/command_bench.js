'use strict';

// The commands against GNU du as whole processes, with peak RSS: for each tree (/usr and the
// 1M-file tree), du and the package's commands with -s, with no option (every directory) and with
// -a (every file), each group paired round by round with du's same form; --inodes and --time
// against the same command without them; on two cores (taskset -c 0,1) `dirtally -sb` against
// `du -sb`; and `-a | head -1`, how long a reader that stops at the first line waits for the whole
// pipeline to end. Output goes to /dev/null, as `du -a > /dev/null` writes it: a reader in this
// process would set the pace of every row. A command or an option the tree being benchmarked
// lacks is skipped, and said so.
const { timeCommands } = require('./process_rounds');
const { commandPath, commandAccepts } = require('./commands');

const FORMS = [
  { name: '-s', options: ['-s'] },
  { name: 'default', options: [] },
  { name: '-a', options: ['-a'] },
];

// The command with its standard output on /dev/null; exec keeps the timed process the command's.
const toNull = (argv) => ['sh', '-c', 'exec "$@" > /dev/null', 'sh', ...argv];
// The pipeline `command | head -1`, timed as a whole.
const firstLine = (argv) => ['sh', '-c', '"$@" | head -1 > /dev/null', 'sh', ...argv];

async function benchCommands({ timerBinary, modulePath, trees, twoCoreTree, emptyDir, rounds, warm, log }) {
  const node = process.execPath;
  const skipped = new Set();
  const scripts = ['dirtally', 'dirtally-du']
    .map((name) => ({ name, script: commandPath(modulePath, name) }))
    .filter(({ name, script }) => {
      if (script === null) {
        log(`  ${name}: not in this tree, its rows are skipped`);
        skipped.add(`${name} (no such command)`);
      }
      return script !== null;
    });
  const groups = [];
  const errors = [];
  for (const tree of trees) {
    for (const form of FORMS) {
      const commands = [
        {
          name: 'du',
          label: `du ${form.options.join(' ')}`.trim(),
          argv: toNull(['du', ...form.options, tree.root]),
        },
      ];
      for (const { name, script } of scripts) {
        if (!commandAccepts(script, form.options, emptyDir)) {
          skipped.add(`${name} ${form.name} (not accepted)`);
          continue;
        }
        commands.push({
          name,
          label: `${name} ${form.options.join(' ')}`.trim(),
          argv: toNull([node, script, ...form.options, tree.root]),
        });
      }
      if (commands.length > 1) groups.push({ tree: tree.name, form: form.name, commands, tree_: tree });
    }
    const du = scripts.find(({ name }) => name === 'dirtally-du');
    if (du && commandAccepts(du.script, ['-a'], emptyDir)) {
      groups.push({
        tree: tree.name,
        form: '-a | head -1',
        tree_: tree,
        commands: [
          { name: 'du', label: 'du -a | head -1', argv: firstLine(['du', '-a', tree.root]) },
          {
            name: 'dirtally-du',
            label: 'dirtally-du -a | head -1',
            argv: firstLine([node, du.script, '-a', tree.root]),
          },
        ],
      });
    }
    for (const { name, script } of scripts) {
      for (const option of ['--inodes', '--time']) {
        if (!commandAccepts(script, [option, '-s'], emptyDir)) {
          skipped.add(`${name} ${option} (not accepted)`);
          continue;
        }
        groups.push({
          tree: tree.name,
          form: `${option} cost`,
          tree_: tree,
          commands: [
            { name, label: `${name} -s`, argv: toNull([node, script, '-s', tree.root]) },
            {
              name: `${name} ${option}`,
              label: `${name} ${option} -s`,
              argv: toNull([node, script, option, '-s', tree.root]),
            },
          ],
        });
      }
    }
  }
  const dirtally = scripts.find(({ name }) => name === 'dirtally');
  if (dirtally && twoCoreTree) {
    groups.push({
      tree: twoCoreTree.name,
      form: 'two cores',
      tree_: twoCoreTree,
      commands: [
        { name: 'du', label: 'taskset -c 0,1 du -sb', argv: ['taskset', '-c', '0,1', 'du', '-sb', twoCoreTree.root] },
        {
          name: 'dirtally',
          label: 'taskset -c 0,1 dirtally -sb',
          argv: ['taskset', '-c', '0,1', node, dirtally.script, '-sb', twoCoreTree.root],
        },
      ],
    });
  }
  for (const group of groups) {
    await warm(group.tree_);
    const result = await timeCommands({
      timerBinary,
      commands: group.commands,
      rounds: group.tree_.commandRounds ?? rounds,
    });
    errors.push(...result.errors);
    group.rows = result.rows;
    delete group.tree_;
    delete group.commands;
    for (const row of group.rows) {
      log(
        `  ${group.tree} ${group.form}: ${row.label.padEnd(30)} ${(Number(row.medianNs) / 1e6).toFixed(1)} ms, x${row.ratioToFirst.toFixed(2)} of the first, peak RSS ${(row.maxRssKiB / 1024).toFixed(1)} MiB`,
      );
    }
  }
  if (skipped.size > 0) log(`  skipped: ${[...skipped].join(', ')}`);
  return { groups, skipped: [...skipped], errors };
}

module.exports = { benchCommands };

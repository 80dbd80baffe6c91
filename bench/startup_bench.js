'use strict';

// Start-up: whole processes in a clean environment against `node -e 0`, paired round by round:
// require() of the package, require() of the add-on file alone (what loading the package cannot go
// below: the library and its worker threads, which start at the first load), the commands on an
// empty directory, and `dirtally --version`, which loads the command's modules but not the
// add-on (what the command's JavaScript costs before it measures anything).
const fs = require('node:fs');
const path = require('node:path');
const { timeCommands } = require('./process_rounds');
const { commandPath } = require('./commands');

async function benchStartup({ timerBinary, modulePath, emptyDir, rounds, log }) {
  const node = process.execPath;
  const addon = require(path.join(modulePath, 'lib', 'load-addon.js')).resolveAddon();
  const commands = [
    { name: 'node', label: 'node -e 0', argv: [node, '-e', '0'] },
    {
      name: 'require',
      label: 'node -e "require(\'dirtally\')"',
      argv: [node, '-e', `require(${JSON.stringify(modulePath)})`],
    },
    {
      name: 'addon',
      label: 'node -e "require(the add-on file)"',
      argv: [node, '-e', `require(${JSON.stringify(addon)})`],
    },
  ];
  for (const name of ['dirtally', 'dirtally-du']) {
    const bin = commandPath(modulePath, name);
    if (bin !== null) commands.push({ name, label: `${name} -sb EMPTY`, argv: [node, bin, '-sb', emptyDir] });
  }
  const command = commandPath(modulePath, 'dirtally');
  if (command !== null)
    commands.push({ name: 'version', label: 'dirtally --version', argv: [node, command, '--version'] });
  if (!fs.existsSync(addon)) throw new Error(`no add-on at ${addon}`);
  const { rows, errors } = await timeCommands({ timerBinary, commands, rounds });
  for (const row of rows) {
    log(
      `  ${row.label.padEnd(40)} ${(Number(row.medianNs) / 1e6).toFixed(1)} ms, x${row.ratioToFirst.toFixed(2)} node -e 0, peak RSS ${(row.maxRssKiB / 1024).toFixed(1)} MiB`,
    );
  }
  return { rounds, rows, errors };
}

module.exports = { benchStartup };

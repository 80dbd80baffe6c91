'use strict';

// The run's temporary directory: made under os.tmpdir() and removed at the end, also when the
// run fails or is interrupted (SIGINT, SIGTERM). A million files take a minute to remove one by
// one: rm -rf runs on the directories two levels down in parallel first, then on what is left.
const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

function createScratchDir() {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'dirtally-bench-'));
  let removed = false;
  const remove = () => {
    if (removed) return;
    removed = true;
    spawnSync(
      'sh',
      [
        '-c',
        `find "$1" -mindepth 2 -maxdepth 2 -print0 | xargs -0 -r -n 8 -P ${os.availableParallelism()} rm -rf`,
        'sh',
        dir,
      ],
      { stdio: 'ignore' },
    );
    fs.rmSync(dir, { recursive: true, force: true });
  };
  const onSignal = (signal) => {
    process.stderr.write(`bench: ${signal}, removing ${dir}\n`);
    remove();
    process.exit(130);
  };
  process.once('SIGINT', onSignal);
  process.once('SIGTERM', onSignal);
  process.once('exit', remove);
  return { dir, remove };
}

module.exports = { createScratchDir };

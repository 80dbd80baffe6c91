'use strict';

// A slow disk: a device-mapper `delay` target over the loop device, which holds every request for
// a few milliseconds, as a network file system or a busy disk would. Needs the kernel's
// device-mapper with its delay target and `dmsetup` (Debian package dmsetup); where either is
// missing, `unavailableReason` says which, and the slow-disk rows are skipped.
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');

const NAME = 'dirtally-bench-delay';
const run = (command, args) =>
  execFileSync(command, args, { encoding: 'utf8', stdio: ['ignore', 'pipe', 'pipe'] }).trim();

function unavailableReason() {
  try {
    run('sh', ['-c', 'command -v dmsetup']);
  } catch {
    return 'needs dmsetup (Debian package dmsetup)';
  }
  let targets;
  try {
    targets = run('dmsetup', ['targets']);
  } catch (error) {
    const text = String(error.stderr ?? error.message).split('\n')[0];
    return `this kernel has no device-mapper (dmsetup targets: ${text})`;
  }
  if (!/^delay\s/m.test(targets)) return "this kernel's device-mapper has no delay target (dm-delay)";
  return null;
}

/** Puts a delay of `delayMs` on every read and write of `device`; returns the mapped device. */
function createDelayed(device, delayMs) {
  const sectors = run('blockdev', ['--getsz', device]);
  run('dmsetup', ['create', NAME, '--table', `0 ${sectors} delay ${device} 0 ${delayMs}`]);
  const mapped = `/dev/mapper/${NAME}`;
  // /sys/block names the mapped device dm-N: the link's target says which.
  const node = fs.realpathSync(mapped).split('/').pop();
  return { mapped, statName: node };
}

function removeDelayed() {
  try {
    run('dmsetup', ['remove', NAME]);
  } catch {
    // Not created, or already gone.
  }
}

module.exports = { unavailableReason, createDelayed, removeDelayed };

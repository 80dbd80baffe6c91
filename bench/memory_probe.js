'use strict';

// Run in a fresh process by memory_bench.js: node --expose-gc memory_probe.js PEER DIR WARM_DIR
// Loads PEER, warms it on WARM_DIR, resets the kernel's peak-RSS mark ("5" into
// /proc/self/clear_refs), makes one call on DIR, and prints as JSON the resident set before the call
// and the peak during it, read from /proc/self/status (VmRSS, VmHWM).
const { importPeer } = require('./peer_modules');
const fs = require('node:fs');
const { loadSubject, loadScanFolder } = require('./load_subject');

function statusKiB(field) {
  const match = new RegExp(`^${field}:\\s+(\\d+) kB$`, 'm').exec(fs.readFileSync('/proc/self/status', 'utf8'));
  return Number(match[1]);
}

async function loadPeer(name) {
  if (name === 'dirtally') return loadSubject();
  if (name === 'dirtally-scan') {
    const scanFolder = loadScanFolder();
    return async (dir) => (await scanFolder(dir)).bytes;
  }
  if (name === 'get-folder-size') {
    const { default: getFolderSize } = await importPeer('get-folder-size');
    return (dir) => getFolderSize.strict(dir, { bigint: true });
  }
  throw new Error(`unknown peer ${name}`);
}

async function main() {
  const [peerName, dir, warmDir] = process.argv.slice(2);
  const call = await loadPeer(peerName);
  for (let i = 0; i < 3; i += 1) await call(warmDir);
  globalThis.gc();
  fs.writeFileSync('/proc/self/clear_refs', '5');
  const baselineKiB = statusKiB('VmRSS');
  const total = await call(dir);
  const peakKiB = statusKiB('VmHWM');
  process.stdout.write(
    `${JSON.stringify({ baselineKiB, peakKiB, growthKiB: peakKiB - baselineKiB, total: String(total) })}\n`,
  );
}

main().catch((error) => {
  process.stderr.write(`${error.stack}\n`);
  process.exit(1);
});

'use strict';

// Requests in flight on a block device, from /sys/block/<name>/stat: its 11th field is the time
// requests spent in the queue, in milliseconds, summed over the requests (the kernel's
// "weighted time in queue"); over a wall-clock window its growth divided by the window is the
// average number of requests in flight. The 1st field counts the reads completed.
const fs = require('node:fs');
const path = require('node:path');

function readBlockStat(device) {
  const fields = fs
    .readFileSync(`/sys/block/${path.basename(device)}/stat`, 'utf8')
    .trim()
    .split(/\s+/)
    .map(Number);
  return { reads: fields[0], queueMs: fields[10] };
}

/** Average requests in flight and reads between two readings over `windowNs`. */
function inFlightBetween(before, after, windowNs) {
  const windowMs = Number(windowNs) / 1e6;
  return {
    inFlight: windowMs > 0 ? (after.queueMs - before.queueMs) / windowMs : 0,
    reads: after.reads - before.reads,
  };
}

module.exports = { readBlockStat, inFlightBetween };

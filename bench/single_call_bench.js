'use strict';

// One call at a time on one tree, every peer in turn. An untimed pass first warms the caches;
// then each round runs every peer once, in the same order, so that drift hits all alike. A peer's
// ratio to the add-on is the median of its per-round ratios. A slow peer may be limited to fewer
// rounds (`slowPeers`: name -> rounds; with a limit it makes no warm pass of its own, the others'
// have warmed the tree); a peer that cannot run here (no scanFolder yet) gets a row saying so.
const { checkTotal } = require('./check_total');
const { medianNs, medianPairedRatio } = require('./statistics');

function checkApparent(apparents, tree) {
  if (apparents.size === 0) return null;
  const expected = tree.totalBytes + tree.directoryBytes;
  const values = [...apparents];
  if (values.length === 1 && values[0] === expected) return { verdict: 'ok', note: 'apparentBytes = du -sb' };
  return { verdict: 'error', note: `apparentBytes ${values.join(', ')}, expected ${expected} (du -sb)` };
}

async function benchSingleCalls(allPeers, tree, settings, log) {
  const { rounds, slowPeers = {} } = settings;
  const wanted = new Set(settings.peers);
  const peers = allPeers.filter((peer) => wanted.has(peer.name) && peer.available);
  const missing = allPeers.filter((peer) => wanted.has(peer.name) && !peer.available);
  const samples = new Map(
    peers.map((peer) => [peer.name, { ns: [], walkNs: [], totals: new Set(), apparents: new Set() }]),
  );
  const record = (peer, measurement) => {
    const entry = samples.get(peer.name);
    entry.ns.push(measurement.ns);
    if (measurement.walkNs !== undefined) entry.walkNs.push(measurement.walkNs);
    entry.totals.add(measurement.total);
    if (measurement.apparent !== undefined) entry.apparents.add(measurement.apparent);
  };
  for (const peer of peers) {
    if (slowPeers[peer.name] === undefined) samples.get(peer.name).totals.add((await peer.run(tree.root)).total);
  }
  for (let round = 0; round < rounds; round += 1) {
    for (const peer of peers) {
      if (round < (slowPeers[peer.name] ?? rounds)) record(peer, await peer.run(tree.root));
    }
  }
  const subjectSamples = samples.get('dirtally').ns;
  const rows = peers.map((peer) => {
    const entry = samples.get(peer.name);
    const totals = [...entry.totals];
    let check =
      totals.length === 1
        ? checkTotal(peer, totals[0], tree)
        : { verdict: 'error', note: `totals changed between rounds: ${totals.join(', ')}` };
    const apparentCheck = checkApparent(entry.apparents, tree);
    if (apparentCheck !== null && check.verdict === 'ok') {
      check =
        apparentCheck.verdict === 'ok'
          ? { verdict: 'ok', note: `${check.note}; ${apparentCheck.note}` }
          : apparentCheck;
    }
    const median = medianNs(entry.ns);
    const row = {
      peer: peer.name,
      label: peer.label,
      medianNs: median,
      samplesNs: entry.ns,
      ratioToDirtally: medianPairedRatio(entry.ns, subjectSamples),
      total: totals[0],
      check,
    };
    if (entry.walkNs.length > 0) {
      row.walkMedianNs = medianNs(entry.walkNs);
      row.walkSamplesNs = entry.walkNs;
      row.walkRatioToDirtally = medianPairedRatio(entry.walkNs, subjectSamples);
    }
    return row;
  });
  for (const peer of missing) rows.push({ peer: peer.name, label: peer.label, unavailable: peer.unavailable });
  for (const row of rows) {
    const figure = row.unavailable
      ? 'not available'
      : `${(Number(row.medianNs) / 1e6).toFixed(2).padStart(10)} ms  ${row.check.verdict}`;
    log(`  ${row.peer.padEnd(17)} ${figure}`);
  }
  return { tree: tree.name, files: tree.files, directories: tree.directories, rounds, slowPeers, rows };
}

module.exports = { benchSingleCalls };

'use strict';

// The cold thread curve: one walk of the cold tree (a fresh mount each run) against threads, for
// scanFolder and the work-stealing C floor; `what` picks the time in ms or the average requests in
// flight the device saw.
const { renderLineChart } = require('./render_line_chart');

function renderColdSvg(curve, what, caption) {
  const value = (entry) => (what === 'time' ? Number(entry.medianNs) / 1e6 : entry.inFlight);
  const series = [];
  const scanRows = curve.rows.filter((row) => row.scan && !row.scan.unavailable);
  if (scanRows.length > 0) {
    series.push({
      label: 'dirtally scanFolder (threads up to the workers; all workers adds helpers while it waits)',
      color: '#1f77b4',
      points: scanRows.map((row) => [row.threads, value(row.scan)]),
    });
  }
  series.push({
    label: 'C floor, work stealing',
    color: '#ff7f0e',
    points: curve.rows.filter((row) => row.floor).map((row) => [row.threads, value(row.floor)]),
  });
  return renderLineChart({
    title:
      what === 'time'
        ? `Cold cache: one walk of the ${curve.tree} tree with threads`
        : `Cold cache: requests in flight during one walk of the ${curve.tree} tree`,
    caption,
    xLabel: 'threads',
    yLabel: what === 'time' ? 'ms (median)' : 'average requests in flight (/sys/block stat)',
    xScale: 'log',
    yScale: what === 'time' ? 'log' : 'linear',
    xTicks: curve.rows.map((row) => row.threads),
    series,
  });
}

module.exports = { renderColdSvg };

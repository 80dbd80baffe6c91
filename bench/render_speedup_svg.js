'use strict';

// The speed-up curve of one walk: time with one thread over time with N, for scanFolder and the
// work-stealing C floor, beside the reference C walker's curve and the ideal.
const { renderLineChart } = require('./render_line_chart');

function renderSpeedupSvg(speedup, caption) {
  const counts = speedup.rows.map((row) => row.threads);
  const most = Math.max(...counts);
  const series = [];
  const scanRows = speedup.rows.filter((row) => row.scan !== null);
  if (scanRows.length > 0) {
    series.push({
      label: 'dirtally scanFolder',
      color: '#1f77b4',
      points: scanRows.map((row) => [row.threads, row.scan.speedup]),
    });
  }
  series.push({
    label: 'C floor, work stealing',
    color: '#ff7f0e',
    points: speedup.rows.map((row) => [row.threads, row.floor.speedup]),
  });
  series.push({
    label: 'reference C walker (15 cores)',
    color: '#2ca02c',
    dashed: true,
    points: speedup.referenceSpeedups.filter(([threads]) => threads <= most),
  });
  series.push({
    label: 'ideal',
    color: '#999999',
    dashed: true,
    points: [
      [1, 1],
      [most, most],
    ],
  });
  return renderLineChart({
    title: `Speed-up of one walk of the ${speedup.tree} tree with threads`,
    caption,
    xLabel: 'threads',
    yLabel: 'time with 1 thread / time with N',
    xTicks: counts,
    series,
  });
}

module.exports = { renderSpeedupSvg };

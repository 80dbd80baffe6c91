'use strict';

// The parallel-scaling chart, written by hand as SVG: wall time of K calls at once divided by the
// time of one, for the add-on and for the floor, with the ideal (1.0) and the goal (1.5) as lines.
const width = 640;
const height = 420;
const margin = { left: 64, right: 170, top: 48, bottom: 76 };
const series = [
  { key: 'dirtally', label: 'dirtally (K calls)', color: '#1f77b4' },
  { key: 'floor', label: 'C floor (K threads)', color: '#ff7f0e' },
];

function escapeXml(text) {
  return String(text).replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;');
}

function renderScalingSvg(parallel, caption) {
  const ks = parallel.rows.map((row) => row.k);
  const maxK = Math.max(...ks);
  const ratios = parallel.rows.flatMap((row) => series.map((s) => row[s.key].ratioToOne));
  const maxY = Math.max(2, Math.ceil(Math.max(...ratios) * 2) / 2);
  const plotWidth = width - margin.left - margin.right;
  const plotHeight = height - margin.top - margin.bottom;
  const x = (k) => margin.left + (maxK === 1 ? 0 : ((k - 1) / (maxK - 1)) * plotWidth);
  const y = (value) => margin.top + plotHeight - (value / maxY) * plotHeight;
  const parts = [];
  parts.push(
    `<svg xmlns="http://www.w3.org/2000/svg" width="${width}" height="${height}" viewBox="0 0 ${width} ${height}" font-family="sans-serif" font-size="12">`,
  );
  parts.push(`<rect width="${width}" height="${height}" fill="#ffffff"/>`);
  parts.push(
    `<text x="${margin.left}" y="20" font-size="15" font-weight="bold">Parallel calls: wall time of K at once / one call</text>`,
  );
  parts.push(`<text x="${margin.left}" y="36" fill="#555">${escapeXml(caption)}</text>`);
  for (let tick = 0; tick <= maxY + 1e-9; tick += 0.5) {
    parts.push(
      `<line x1="${margin.left}" y1="${y(tick)}" x2="${margin.left + plotWidth}" y2="${y(tick)}" stroke="#eeeeee"/>`,
    );
    parts.push(`<text x="${margin.left - 8}" y="${y(tick) + 4}" text-anchor="end">${tick.toFixed(1)}</text>`);
  }
  for (const k of ks) {
    parts.push(
      `<line x1="${x(k)}" y1="${margin.top + plotHeight}" x2="${x(k)}" y2="${margin.top + plotHeight + 5}" stroke="#333"/>`,
    );
    parts.push(`<text x="${x(k)}" y="${margin.top + plotHeight + 18}" text-anchor="middle">${k}</text>`);
  }
  parts.push(
    `<line x1="${margin.left}" y1="${margin.top + plotHeight}" x2="${margin.left + plotWidth}" y2="${margin.top + plotHeight}" stroke="#333"/>`,
  );
  parts.push(
    `<line x1="${margin.left}" y1="${margin.top}" x2="${margin.left}" y2="${margin.top + plotHeight}" stroke="#333"/>`,
  );
  parts.push(
    `<text x="${margin.left + plotWidth / 2}" y="${height - 36}" text-anchor="middle">K, calls at once (worker count ${parallel.workerCount})</text>`,
  );
  parts.push(
    `<text transform="translate(18 ${margin.top + plotHeight / 2}) rotate(-90)" text-anchor="middle">time ratio to K = 1</text>`,
  );
  const reference = (value, label, dash) => {
    parts.push(
      `<line x1="${margin.left}" y1="${y(value)}" x2="${margin.left + plotWidth}" y2="${y(value)}" stroke="#888" stroke-dasharray="${dash}"/>`,
    );
    parts.push(`<text x="${margin.left + plotWidth + 6}" y="${y(value) + 4}" fill="#555">${escapeXml(label)}</text>`);
  };
  reference(1, 'ideal 1.0', '2 3');
  reference(1.5, 'goal 1.5 (K <= workers)', '6 4');
  series.forEach((s, index) => {
    const points = parallel.rows.map((row) => `${x(row.k).toFixed(1)},${y(row[s.key].ratioToOne).toFixed(1)}`);
    parts.push(`<polyline points="${points.join(' ')}" fill="none" stroke="${s.color}" stroke-width="2"/>`);
    for (const row of parallel.rows) {
      parts.push(
        `<circle cx="${x(row.k).toFixed(1)}" cy="${y(row[s.key].ratioToOne).toFixed(1)}" r="3.5" fill="${s.color}"><title>K = ${row.k}: ${row[s.key].ratioToOne.toFixed(2)}</title></circle>`,
      );
    }
    // The legend runs along the bottom, where no reference label can be.
    const legendX = margin.left + index * 200;
    const legendY = height - 12;
    parts.push(
      `<line x1="${legendX}" y1="${legendY - 4}" x2="${legendX + 20}" y2="${legendY - 4}" stroke="${s.color}" stroke-width="2"/>`,
    );
    parts.push(`<text x="${legendX + 24}" y="${legendY}">${escapeXml(s.label)}</text>`);
  });
  parts.push('</svg>');
  return `${parts.join('\n')}\n`;
}

module.exports = { renderScalingSvg };

'use strict';

// A line chart written by hand as SVG: series of (x, y) points on linear or logarithmic axes,
// with dashed reference series, a legend along the bottom and each point's value in its title.
const palette = [
  '#1f77b4',
  '#ff7f0e',
  '#2ca02c',
  '#d62728',
  '#9467bd',
  '#8c564b',
  '#e377c2',
  '#7f7f7f',
  '#bcbd22',
  '#17becf',
  '#393b79',
];

function escapeXml(text) {
  return String(text).replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;');
}

function axis(values, scale) {
  const finite = values.filter((value) => Number.isFinite(value) && (scale !== 'log' || value > 0));
  let low = Math.min(...finite);
  let high = Math.max(...finite);
  if (scale === 'log') {
    low = 10 ** Math.floor(Math.log10(low));
    high = 10 ** Math.ceil(Math.log10(high));
    if (low === high) high *= 10;
    const ticks = [];
    for (let tick = low; tick <= high * 1.0001; tick *= 10) ticks.push(tick);
    return { position: (value) => (Math.log10(value) - Math.log10(low)) / (Math.log10(high) - Math.log10(low)), ticks };
  }
  low = Math.min(0, low);
  if (high === low) high = low + 1;
  const step = 10 ** Math.floor(Math.log10((high - low) / 4));
  const niceStep = [1, 2, 5, 10].map((multiple) => multiple * step).find((candidate) => (high - low) / candidate <= 8);
  high = Math.ceil(high / niceStep) * niceStep;
  const ticks = [];
  for (let tick = low; tick <= high + 1e-9; tick += niceStep) ticks.push(Math.round(tick * 1e6) / 1e6);
  return { position: (value) => (value - low) / (high - low), ticks };
}

const tickLabel = (value) => (value >= 1000 ? `${value / 1000}k`.replace('000k', 'M') : String(value));

function renderLineChart({ title, caption, xLabel, yLabel, xScale = 'linear', yScale = 'linear', xTicks, series }) {
  const width = 720;
  const legendRows = Math.ceil(series.length / 3);
  const height = 440 + legendRows * 18;
  const margin = { left: 72, right: 24, top: 52, bottom: 70 + legendRows * 18 };
  const plotWidth = width - margin.left - margin.right;
  const plotHeight = height - margin.top - margin.bottom;
  const xs = series.flatMap((s) => s.points.map(([x]) => x));
  const ys = series.flatMap((s) => s.points.map(([, y]) => y));
  const xAxis = axis(xTicks ?? xs, xScale);
  const yAxis = axis(ys, yScale);
  const x = (value) => margin.left + xAxis.position(value) * plotWidth;
  const y = (value) => margin.top + plotHeight - yAxis.position(value) * plotHeight;
  const parts = [];
  parts.push(
    `<svg xmlns="http://www.w3.org/2000/svg" width="${width}" height="${height}" viewBox="0 0 ${width} ${height}" font-family="sans-serif" font-size="12">`,
  );
  parts.push(`<rect width="${width}" height="${height}" fill="#ffffff"/>`);
  parts.push(`<text x="${margin.left}" y="20" font-size="15" font-weight="bold">${escapeXml(title)}</text>`);
  parts.push(`<text x="${margin.left}" y="38" fill="#555">${escapeXml(caption)}</text>`);
  for (const tick of yAxis.ticks) {
    parts.push(
      `<line x1="${margin.left}" y1="${y(tick).toFixed(1)}" x2="${margin.left + plotWidth}" y2="${y(tick).toFixed(1)}" stroke="#eeeeee"/>`,
    );
    parts.push(
      `<text x="${margin.left - 8}" y="${(y(tick) + 4).toFixed(1)}" text-anchor="end">${tickLabel(tick)}</text>`,
    );
  }
  for (const tick of xTicks ?? xAxis.ticks) {
    parts.push(
      `<line x1="${x(tick).toFixed(1)}" y1="${margin.top + plotHeight}" x2="${x(tick).toFixed(1)}" y2="${margin.top + plotHeight + 5}" stroke="#333"/>`,
    );
    parts.push(
      `<text x="${x(tick).toFixed(1)}" y="${margin.top + plotHeight + 18}" text-anchor="middle">${tickLabel(tick)}</text>`,
    );
  }
  parts.push(
    `<line x1="${margin.left}" y1="${margin.top + plotHeight}" x2="${margin.left + plotWidth}" y2="${margin.top + plotHeight}" stroke="#333"/>`,
  );
  parts.push(
    `<line x1="${margin.left}" y1="${margin.top}" x2="${margin.left}" y2="${margin.top + plotHeight}" stroke="#333"/>`,
  );
  parts.push(
    `<text x="${margin.left + plotWidth / 2}" y="${margin.top + plotHeight + 38}" text-anchor="middle">${escapeXml(xLabel)}</text>`,
  );
  parts.push(
    `<text transform="translate(18 ${margin.top + plotHeight / 2}) rotate(-90)" text-anchor="middle">${escapeXml(yLabel)}</text>`,
  );
  series.forEach((s, index) => {
    const color = s.color ?? palette[index % palette.length];
    const dash = s.dashed ? ' stroke-dasharray="6 4"' : '';
    const points = s.points.map(([px, py]) => `${x(px).toFixed(1)},${y(py).toFixed(1)}`);
    parts.push(`<polyline points="${points.join(' ')}" fill="none" stroke="${color}" stroke-width="2"${dash}/>`);
    if (!s.dashed) {
      for (const [px, py] of s.points) {
        parts.push(
          `<circle cx="${x(px).toFixed(1)}" cy="${y(py).toFixed(1)}" r="3.5" fill="${color}"><title>${escapeXml(`${s.label}: ${tickLabel(px)} -> ${py.toFixed(2)}`)}</title></circle>`,
        );
      }
    }
    const legendX = margin.left + (index % 3) * 220;
    const legendY = margin.top + plotHeight + 62 + Math.floor(index / 3) * 18;
    parts.push(
      `<line x1="${legendX}" y1="${legendY - 4}" x2="${legendX + 20}" y2="${legendY - 4}" stroke="${color}" stroke-width="2"${dash}/>`,
    );
    parts.push(`<text x="${legendX + 24}" y="${legendY}">${escapeXml(s.label)}</text>`);
  });
  parts.push('</svg>');
  return `${parts.join('\n')}\n`;
}

module.exports = { renderLineChart };

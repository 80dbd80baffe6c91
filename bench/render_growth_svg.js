'use strict';

// How cost grows with the tree: each peer's median time of one call on the trees of the growth
// series (10k, 100k and 1M files), on logarithmic axes; a slope of one is linear growth.
const { renderLineChart } = require('./render_line_chart');

function renderGrowthSvg(single, growthTrees, caption) {
  const trees = growthTrees.map((name) => single.find((tree) => tree.tree === name));
  const peerNames = [
    ...new Set(trees.flatMap((tree) => tree.rows.filter((row) => !row.unavailable).map((row) => row.peer))),
  ];
  const series = peerNames.map((peer) => {
    const rows = trees
      .map((tree) => [tree, tree.rows.find((row) => row.peer === peer && !row.unavailable)])
      .filter(([, row]) => row);
    return {
      label: rows[0][1].label.replace(/ \((spawned|in-process)[^)]*\)$/, ''),
      points: rows.map(([tree, row]) => [tree.files, Number(row.medianNs) / 1e6]),
    };
  });
  return renderLineChart({
    title: 'One call: median time against the number of files',
    caption,
    xLabel: 'files in the tree (about 15 a directory)',
    yLabel: 'median ms (log)',
    xScale: 'log',
    yScale: 'log',
    xTicks: trees.map((tree) => tree.files),
    series,
  });
}

module.exports = { renderGrowthSvg };

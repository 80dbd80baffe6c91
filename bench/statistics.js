'use strict';

// Medians of nanosecond samples (BigInt) and conversions for the reports.
function medianNs(samples) {
  const sorted = [...samples].sort((a, b) => (a < b ? -1 : a > b ? 1 : 0));
  const middle = Math.floor(sorted.length / 2);
  return sorted.length % 2 === 1 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2n;
}

function nsToMs(ns) {
  return Number(ns) / 1e6;
}

function ratio(numeratorNs, denominatorNs) {
  return Number(numeratorNs) / Number(denominatorNs);
}

// The median of the ratios of samples taken in the same round: a paired ratio, which load that
// drifts from round to round skews less than the ratio of two medians does.
function medianPairedRatio(numeratorSamples, denominatorSamples) {
  const ratios = numeratorSamples
    .map((sample, index) => ratio(sample, denominatorSamples[index]))
    .sort((a, b) => a - b);
  const middle = Math.floor(ratios.length / 2);
  return ratios.length % 2 === 1 ? ratios[middle] : (ratios[middle - 1] + ratios[middle]) / 2;
}

module.exports = { medianNs, nsToMs, ratio, medianPairedRatio };

'use strict';

// The squarified treemap layout (Bruls, Huizing, van Wijk, 2000): boxes of areas in proportion
// to the sizes, laid in rows along the shorter side of what is left, a row growing while that
// makes its worst aspect ratio better. Self-contained (no closure, no require) because the page
// carries this very function's text.

/**
 * @param {number[]} sizes largest first, none negative
 * @param {number} x
 * @param {number} y
 * @param {number} width
 * @param {number} height
 * @returns {number[][]} [x, y, width, height] of each size, in the order given
 */
function squarify(sizes, x, y, width, height) {
  const count = sizes.length;
  const rects = new Array(count);
  let total = 0;
  for (let i = 0; i < count; i++) total += sizes[i];
  if (total <= 0 || width <= 0 || height <= 0) {
    for (let i = 0; i < count; i++) rects[i] = [x, y, 0, 0];
    return rects;
  }
  const scale = (width * height) / total;
  const area = sizes.map((size) => size * scale);
  const worst = (sum, smallest, largest, side) => {
    const sideSquared = side * side;
    const sumSquared = sum * sum;
    return Math.max((sideSquared * largest) / sumSquared, sumSquared / (sideSquared * smallest));
  };
  // Sizes of 0 (the last ones) take no room.
  let positive = 0;
  while (positive < count && area[positive] > 0) positive += 1;
  for (let k = positive; k < count; k++) rects[k] = [x, y, 0, 0];
  let i = 0;
  while (i < positive) {
    const side = Math.min(width, height);
    let end = i + 1;
    let sum = area[i];
    let smallest = area[i];
    let largest = area[i];
    let ratio = worst(sum, smallest, largest, side);
    while (end < positive) {
      const nextSum = sum + area[end];
      const nextRatio = worst(nextSum, Math.min(smallest, area[end]), Math.max(largest, area[end]), side);
      if (nextRatio > ratio) break;
      sum = nextSum;
      smallest = Math.min(smallest, area[end]);
      largest = Math.max(largest, area[end]);
      ratio = nextRatio;
      end += 1;
    }
    if (width >= height) {
      const columnWidth = sum / height;
      let at = y;
      for (let k = i; k < end; k++) {
        const boxHeight = area[k] / columnWidth;
        rects[k] = [x, at, columnWidth, boxHeight];
        at += boxHeight;
      }
      x += columnWidth;
      width -= columnWidth;
    } else {
      const rowHeight = sum / width;
      let at = x;
      for (let k = i; k < end; k++) {
        const boxWidth = area[k] / rowHeight;
        rects[k] = [at, y, boxWidth, rowHeight];
        at += boxWidth;
      }
      y += rowHeight;
      height -= rowHeight;
    }
    i = end;
  }
  return rects;
}

module.exports = { squarify };

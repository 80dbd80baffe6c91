'use strict';

// Sizes as ncdu shows them, so its users read them at a glance: three significant figures and
// a binary unit ("4.0 KiB", "123.4 MiB"), always nine columns wide.
const UNITS = ['B', 'KiB', 'MiB', 'GiB', 'TiB', 'PiB', 'EiB'];

/** @param {number} bytes */
function sizeLabel(bytes) {
  let value = bytes;
  let unit = 0;
  while (value >= 1000 && unit < UNITS.length - 1) {
    value /= 1024;
    unit += 1;
  }
  const text = unit === 0 ? `${value}   B` : `${value.toFixed(1)} ${UNITS[unit]}`;
  return text.padStart(9);
}

module.exports = { sizeLabel };

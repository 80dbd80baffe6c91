'use strict';

// A small deterministic generator (mulberry32), so a failing run can be repeated from its seed.
// Returns random(n): a whole number from 0 to n - 1.
function seededRandom(seed) {
  let state = seed >>> 0;
  return function random(n) {
    state = (state + 0x6d2b79f5) >>> 0;
    let x = state;
    x = Math.imul(x ^ (x >>> 15), x | 1);
    x ^= x + Math.imul(x ^ (x >>> 7), x | 61);
    return ((x ^ (x >>> 14)) >>> 0) % n;
  };
}

module.exports = { seededRandom };

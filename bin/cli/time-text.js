'use strict';

// Times as du --time writes them, in local time (TZ applies): long-iso "2026-12-21 05:56"
// (the default), full-iso "2026-12-21 05:56:55.772231201 +0000", iso "2026-12-21", or a
// +FORMAT read as date(1) reads one.

/** @typedef {{ kind: 'full-iso' | 'long-iso' | 'iso' } | { kind: 'format', format: string }} TimeStyle */

const FORMATS = {
  'full-iso': '%Y-%m-%d %H:%M:%S.%N %z',
  'long-iso': '%Y-%m-%d %H:%M',
  iso: '%Y-%m-%d',
};

const DAYS = ['Sunday', 'Monday', 'Tuesday', 'Wednesday', 'Thursday', 'Friday', 'Saturday'];
const MONTHS = [
  'January',
  'February',
  'March',
  'April',
  'May',
  'June',
  'July',
  'August',
  'September',
  'October',
  'November',
  'December',
];

const pad = (number, width, fill = '0') => String(number).padStart(width, fill);

/**
 * @param {bigint} nanoseconds since the epoch
 * @param {TimeStyle} style
 * @returns {string}
 */
function formatTime(nanoseconds, style) {
  const format = style.kind === 'format' ? style.format : FORMATS[style.kind];
  const seconds = nanoseconds / 1_000_000_000n - (nanoseconds < 0n && nanoseconds % 1_000_000_000n !== 0n ? 1n : 0n);
  const fraction = nanoseconds - seconds * 1_000_000_000n;
  const date = new Date(Number(seconds) * 1000);
  const offsetMinutes = -date.getTimezoneOffset();
  const zone = () => {
    const sign = offsetMinutes < 0 ? '-' : '+';
    const magnitude = Math.abs(offsetMinutes);
    return `${sign}${pad(Math.floor(magnitude / 60), 2)}${pad(magnitude % 60, 2)}`;
  };
  const hour12 = () => ((date.getHours() + 11) % 12) + 1;
  const dayOfYear = () => {
    const start = new Date(date.getFullYear(), 0, 1);
    return Math.round((date.getTime() - start.getTime()) / 86_400_000) + 1;
  };
  const conversions = {
    Y: () => String(date.getFullYear()),
    C: () => pad(Math.floor(date.getFullYear() / 100), 2),
    y: () => pad(date.getFullYear() % 100, 2),
    m: () => pad(date.getMonth() + 1, 2),
    d: () => pad(date.getDate(), 2),
    e: () => pad(date.getDate(), 2, ' '),
    H: () => pad(date.getHours(), 2),
    k: () => pad(date.getHours(), 2, ' '),
    I: () => pad(hour12(), 2),
    l: () => pad(hour12(), 2, ' '),
    M: () => pad(date.getMinutes(), 2),
    S: () => pad(date.getSeconds(), 2),
    N: () => pad(fraction, 9),
    s: () => String(seconds),
    z: zone,
    Z: () => zoneName(date),
    j: () => pad(dayOfYear(), 3),
    a: () => DAYS[date.getDay()].slice(0, 3),
    A: () => DAYS[date.getDay()],
    b: () => MONTHS[date.getMonth()].slice(0, 3),
    h: () => MONTHS[date.getMonth()].slice(0, 3),
    B: () => MONTHS[date.getMonth()],
    p: () => (date.getHours() < 12 ? 'AM' : 'PM'),
    P: () => (date.getHours() < 12 ? 'am' : 'pm'),
    u: () => String(date.getDay() === 0 ? 7 : date.getDay()),
    w: () => String(date.getDay()),
    F: () => `${conversions.Y()}-${conversions.m()}-${conversions.d()}`,
    D: () => `${conversions.m()}/${conversions.d()}/${conversions.y()}`,
    T: () => `${conversions.H()}:${conversions.M()}:${conversions.S()}`,
    R: () => `${conversions.H()}:${conversions.M()}`,
    n: () => '\n',
    t: () => '\t',
    '%': () => '%',
  };
  return format.replace(/%([A-Za-z%])/g, (whole, letter) => (conversions[letter] ? conversions[letter]() : whole));
}

function zoneName(date) {
  const part = new Intl.DateTimeFormat('en-US', { timeZoneName: 'short' })
    .formatToParts(date)
    .find((piece) => piece.type === 'timeZoneName');
  const name = part ? part.value : 'UTC';
  return name === 'GMT' ? 'UTC' : name;
}

module.exports = { formatTime };

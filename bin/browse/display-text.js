'use strict';

// Names as a terminal can show them without being garbled: a byte that is not part of valid
// UTF-8 is written \xFF, a control or format character (a newline, an escape, a bidirectional
// override, a zero-width space) as \n, \t or \u{202E}, so a name never moves the cursor, changes
// colours or reorders the line. Widths count what the terminal draws: two columns for the wide
// characters of East Asian scripts and emoji, none for combining marks.

const decoder = new TextDecoder('utf-8', { fatal: true });
const NAMED = { '\n': '\\n', '\t': '\\t', '\r': '\\r' };
const ESCAPED = /[\p{Cc}\p{Cf}\p{Zl}\p{Zp}\u{FFFD}]/u;
const ZERO_WIDTH = /[\p{Mn}\p{Me}]/u;

/** The UTF-8 length of a lead byte's sequence, or 0 when it cannot lead one. */
function sequenceLength(byte) {
  if (byte < 0x80) return 1;
  if (byte >= 0xc2 && byte <= 0xdf) return 2;
  if (byte >= 0xe0 && byte <= 0xef) return 3;
  if (byte >= 0xf0 && byte <= 0xf4) return 4;
  return 0;
}

function hexByte(byte) {
  return `\\x${byte.toString(16).toUpperCase().padStart(2, '0')}`;
}

function escapeCharacter(character) {
  if (NAMED[character]) return NAMED[character];
  if (character === '\u{FFFD}') return character;
  return `\\u{${character.codePointAt(0).toString(16).toUpperCase()}}`;
}

/**
 * A name's bytes as text safe to draw.
 * @param {Buffer} bytes
 * @returns {string}
 */
function displayName(bytes) {
  let text = '';
  let i = 0;
  while (i < bytes.length) {
    const length = sequenceLength(bytes[i]);
    let character;
    if (length > 0 && i + length <= bytes.length) {
      try {
        character = decoder.decode(bytes.subarray(i, i + length));
      } catch {
        character = undefined;
      }
    }
    if (character === undefined) {
      text += hexByte(bytes[i]);
      i += 1;
      continue;
    }
    text += ESCAPED.test(character) ? escapeCharacter(character) : character;
    i += length;
  }
  return text;
}

function isWide(code) {
  return (
    (code >= 0x1100 && code <= 0x115f) ||
    (code >= 0x2e80 && code <= 0x303e) ||
    (code >= 0x3041 && code <= 0x33ff) ||
    (code >= 0x3400 && code <= 0x4dbf) ||
    (code >= 0x4e00 && code <= 0x9fff) ||
    (code >= 0xa000 && code <= 0xa4cf) ||
    (code >= 0xac00 && code <= 0xd7a3) ||
    (code >= 0xf900 && code <= 0xfaff) ||
    (code >= 0xfe30 && code <= 0xfe4f) ||
    (code >= 0xff00 && code <= 0xff60) ||
    (code >= 0xffe0 && code <= 0xffe6) ||
    (code >= 0x1f300 && code <= 0x1f64f) ||
    (code >= 0x1f900 && code <= 0x1f9ff) ||
    (code >= 0x20000 && code <= 0x3fffd)
  );
}

function characterWidth(character) {
  if (ZERO_WIDTH.test(character)) return 0;
  return isWide(character.codePointAt(0)) ? 2 : 1;
}

/** The columns a safe text takes. */
function textWidth(text) {
  let width = 0;
  for (const character of text) width += characterWidth(character);
  return width;
}

/**
 * A safe text cut to at most `width` columns: the middle goes, replaced by '...', so the start
 * and the end (often the extension) stay; padded with spaces to `width` when `pad` is set.
 */
function fitText(text, width, pad = false) {
  if (width <= 0) return '';
  const total = textWidth(text);
  if (total <= width) return pad ? text + ' '.repeat(width - total) : text;
  if (width <= 3) return '.'.repeat(width);
  const characters = Array.from(text);
  const keep = width - 3;
  const headWidth = Math.ceil(keep / 2);
  let head = '';
  let used = 0;
  let i = 0;
  while (i < characters.length && used + characterWidth(characters[i]) <= headWidth) {
    used += characterWidth(characters[i]);
    head += characters[i++];
  }
  let tail = '';
  let tailUsed = 0;
  let j = characters.length - 1;
  while (j >= i && tailUsed + characterWidth(characters[j]) <= keep - used) {
    tailUsed += characterWidth(characters[j]);
    tail = characters[j--] + tail;
  }
  const cut = `${head}...${tail}`;
  const shown = used + 3 + tailUsed;
  return pad && shown < width ? cut + ' '.repeat(width - shown) : cut;
}

/**
 * The part of a safe text between two columns, a wide character cut by either edge replaced by
 * spaces, so that text laid over a line keeps every column where it was.
 */
function columnSlice(text, from, to) {
  let out = '';
  let column = 0;
  for (const character of text) {
    const width = characterWidth(character);
    const end = column + width;
    if (column >= from && end <= to) out += character;
    else if (end > from && column < to) out += ' '.repeat(Math.min(end, to) - Math.max(column, from));
    column = end;
    if (column >= to) break;
  }
  return out;
}

module.exports = { displayName, textWidth, fitText, columnSlice };

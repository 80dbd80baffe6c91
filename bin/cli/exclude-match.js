'use strict';

// du's --exclude matching, for the FILEs the command measures itself (a symbolic link given
// as FILE, measured as a link): a pattern is matched by fnmatch(3) without FNM_PATHNAME or
// FNM_PERIOD ('*' matches '/' and a leading '.') against the whole name and every tail of it
// that follows a '/'. Below a FILE the engine matches.

// Character classes of bracket expressions, as regular-expression classes.
const CLASSES = {
  alpha: '\\p{L}',
  digit: '0-9',
  alnum: '\\p{L}0-9',
  upper: '\\p{Lu}',
  lower: '\\p{Ll}',
  space: '\\s',
  blank: ' \\t',
  punct: '!-\\/:-@\\[-`{-~',
  print: '\\P{Cc}',
  graph: '!-~\\u00a1-\\u{10ffff}',
  cntrl: '\\p{Cc}',
  xdigit: '0-9A-Fa-f',
};

function escapeChar(c) {
  return /[\\^$.*+?()[\]{}|/-]/.test(c) ? `\\${c}` : c;
}

function escapeClassChar(c) {
  return /[\\\]^[-]/.test(c) ? `\\${c}` : c;
}

// A bracket expression at `start`, or undefined when it is not closed (then '[' is itself).
function readBracket(pattern, start) {
  let i = start + 1;
  let negate = false;
  if (pattern[i] === '!' || pattern[i] === '^') {
    negate = true;
    i += 1;
  }
  let body = '';
  let first = true;
  for (; i < pattern.length; i++) {
    const c = pattern[i];
    if (c === ']' && !first) return { source: `[${negate ? '^' : ''}${body}]`, end: i };
    first = false;
    if (c === '[' && pattern[i + 1] === ':') {
      const close = pattern.indexOf(':]', i + 2);
      const name = close === -1 ? undefined : pattern.slice(i + 2, close);
      if (name !== undefined && CLASSES[name] !== undefined) {
        body += CLASSES[name];
        i = close + 1;
        continue;
      }
    }
    if (c === '\\' && i + 1 < pattern.length) body += escapeClassChar(pattern[++i]);
    else if (c === '-' && body !== '' && pattern[i + 1] !== ']') body += '-';
    else body += escapeClassChar(c);
  }
  return undefined;
}

function patternRegExp(pattern) {
  let source = '';
  for (let i = 0; i < pattern.length; i++) {
    const c = pattern[i];
    if (c === '*') source += '[^]*';
    else if (c === '?') source += '[^]';
    else if (c === '\\' && i + 1 < pattern.length) source += escapeChar(pattern[++i]);
    else if (c === '[') {
      const bracket = readBracket(pattern, i);
      if (bracket === undefined) source += '\\[';
      else {
        source += bracket.source;
        i = bracket.end;
      }
    } else source += escapeChar(c);
  }
  return new RegExp(`^(?:${source})$`, 'u');
}

/**
 * @param {string[]} patterns
 * @returns {(name: Buffer) => boolean} whether du would exclude the name
 */
function excluder(patterns) {
  const expressions = patterns.map(patternRegExp);
  return (name) => {
    if (expressions.length === 0) return false;
    const utf8 = name.toString('utf8');
    const text = Buffer.from(utf8, 'utf8').equals(name) ? utf8 : name.toString('latin1');
    const tails = [text];
    for (let i = text.indexOf('/'); i !== -1; i = text.indexOf('/', i + 1)) tails.push(text.slice(i + 1));
    return tails.some((tail) => expressions.some((expression) => expression.test(tail)));
  };
}

module.exports = { excluder };

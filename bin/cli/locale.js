'use strict';

// Whether the command writes as in a UTF-8 locale, as du would in the same environment: then
// words in messages are quoted ‘so’ and names keep their printable non-ASCII characters;
// otherwise (the C locale, or a locale the system does not have, which the C library replaces
// by C) quotes are 'plain' and every byte above 127 is written in octal. Set once per run
// from the environment; read by the quoting of messages.
const fs = require('node:fs');

let utf8 = true;

/** @param {Record<string, string | undefined>} env */
function useLocaleOf(env) {
  const name = [env.LC_ALL, env.LC_CTYPE, env.LANG].find((value) => value !== undefined && value !== '') ?? 'C';
  utf8 = /\.utf-?8(@.*)?$/i.test(name) && localeExists(name);
}

function localeExists(name) {
  const normalized = name.replace(/\.utf-?8/i, '.utf8');
  if (/^C\.utf8/.test(normalized)) return true;
  return fs.existsSync(`/usr/lib/locale/${normalized}`) || fs.existsSync('/usr/lib/locale/locale-archive');
}

function localeIsUtf8() {
  return utf8;
}

/** A word quoted for a message, as du quotes one. */
function quoteWord(text) {
  return utf8 ? `\u2018${text}\u2019` : `'${text}'`;
}

module.exports = { useLocaleOf, localeIsUtf8, quoteWord };

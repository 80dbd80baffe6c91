'use strict';

// The peer packages the bench measures against (fast-folder-size, get-folder-size) may be installed
// in bench/node_modules (bench/package.json) or in the root package's node_modules: each is taken
// from the first of those that holds it. Loading goes through the found package's own directory, so
// its "exports" and "main" are read by Node.js itself.
const fs = require('node:fs');
const path = require('node:path');
const { createRequire } = require('node:module');
const { pathToFileURL } = require('node:url');

const SEARCHED = [path.join(__dirname, 'node_modules'), path.join(__dirname, '..', 'node_modules')];

/** The node_modules directory that holds `name`, or null. */
function peerHome(name) {
  return SEARCHED.find((dir) => fs.existsSync(path.join(dir, name, 'package.json'))) ?? null;
}

function missing(name) {
  return new Error(
    `bench peer ${name} is not installed (looked in ${SEARCHED.join(' and ')}): run npm install in the package or in bench/`,
  );
}

/** require() of a CommonJS peer. */
function requirePeer(name) {
  const home = peerHome(name);
  if (home === null) throw missing(name);
  return createRequire(path.join(home, 'peer-resolution-base.js'))(name);
}

/** import() of a peer that is an ES module; resolves to its namespace. */
async function importPeer(name) {
  const home = peerHome(name);
  if (home === null) throw missing(name);
  const manifest = JSON.parse(fs.readFileSync(path.join(home, name, 'package.json'), 'utf8'));
  const exported = manifest.exports?.['.'] ?? manifest.exports;
  const entry =
    typeof exported === 'string' ? exported : (exported?.import ?? exported?.default ?? manifest.main ?? 'index.js');
  return import(pathToFileURL(path.join(home, name, entry)).href);
}

module.exports = { peerHome, requirePeer, importPeer };

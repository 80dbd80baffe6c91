'use strict';

// The module under test: this repository's add-on, or another build of it named by
// DIRTALLY_BENCH_MODULE (a path that require() accepts), e.g. to compare two builds. scanFolder is
// measured where the module has it; where it has not, its rows say "not available".
const path = require('node:path');

function subjectModulePath() {
  return path.resolve(process.env.DIRTALLY_BENCH_MODULE || path.join(__dirname, '..'));
}

function loadModule() {
  const subject = require(subjectModulePath());
  if (typeof subject.getFolderSize !== 'function')
    throw new Error(`${subjectModulePath()} exports no getFolderSize function`);
  return subject;
}

function loadSubject() {
  return loadModule().getFolderSize;
}

// The module's scanFolder, or null.
function loadScanFolder() {
  const { scanFolder } = loadModule();
  return typeof scanFolder === 'function' ? scanFolder : null;
}

// The module's createSeenSet, or null.
function loadCreateSeenSet() {
  const { createSeenSet } = loadModule();
  return typeof createSeenSet === 'function' ? createSeenSet : null;
}

module.exports = { loadSubject, loadScanFolder, loadCreateSeenSet, subjectModulePath };

'use strict';

// Compiles the bench's C programs into the run's scratch directory: the floor walkers (one
// thread a tree, and work stealing over one tree) and the process timer.
const { execFileSync } = require('node:child_process');
const path = require('node:path');

function compile(scratchDir, name) {
  const binary = path.join(scratchDir, name);
  const compiler = process.env.CC || 'cc';
  execFileSync(compiler, ['-O2', '-pthread', '-o', binary, path.join(__dirname, `${name}.c`)], { stdio: 'inherit' });
  return binary;
}

function buildHelpers(scratchDir) {
  return {
    floorBinary: compile(scratchDir, 'floor_walk'),
    parallelFloorBinary: compile(scratchDir, 'parallel_floor'),
    timerBinary: compile(scratchDir, 'time_process'),
  };
}

module.exports = { buildHelpers };

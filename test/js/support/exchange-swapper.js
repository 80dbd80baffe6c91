'use strict';

// A process that keeps exchanging pairs of names with renameat2(RENAME_EXCHANGE): each exchange is
// atomic, so a walker sees at any moment either the directory or the link in its place. Node.js
// has no such call, so a small C++ program is compiled for it (g++ is what builds the add-on).
const { execFileSync, spawn } = require('node:child_process');
const path = require('node:path');
const { toolEnv } = require('./tool-env');

const SOURCE = `
#include <fcntl.h>
#include <linux/fs.h>
#include <stdio.h>
#include <unistd.h>
int main(int argc, char** argv) {
  unsigned long swaps = 0;
  for (;;) {
    for (int i = 1; i + 1 < argc; i += 2) {
      if (renameat2(AT_FDCWD, argv[i], AT_FDCWD, argv[i + 1], RENAME_EXCHANGE) == 0) ++swaps;
    }
    if ((swaps & 1023) == 0) usleep(50);
  }
}
`;

// Compiles the swapper into `directory`; returns its path.
function buildSwapper(directory) {
  const binary = path.join(directory, 'exchange-swapper');
  execFileSync('g++', ['-O2', '-x', 'c++', '-', '-o', binary], { input: SOURCE, env: toolEnv() });
  return binary;
}

// Starts exchanging each pair of paths; `stop()` kills the process.
function startSwapping(binary, pairs) {
  const child = spawn(binary, pairs.flat(), { stdio: 'ignore', env: toolEnv() });
  return { stop: () => child.kill('SIGKILL') };
}

module.exports = { buildSwapper, startSwapping };

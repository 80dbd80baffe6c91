'use strict';

// Trees where following symbolic links (du -L) reaches one directory by several ways, each a
// FILE of its own below `follow/`: which way is credited is what du's walk order decides. Files
// of distinct sizes, so a directory credited in the wrong place shows in the sizes.
const fs = require('node:fs');
const path = require('node:path');
const { writeSizedFile } = require('./fixture-tree.js');

function makeDirs(root, dirs) {
  for (const dir of dirs) fs.mkdirSync(path.join(root, dir), { recursive: true });
}

// name: the FILE below follow/; build(dir, follow): makes it in `dir`.
const LINK_FIXTURES = [
  {
    // Eight ways to `real` beside it: whatever order the listing gives, some links come before
    // the real place and some after; and `real` leads back into one of them, so the places below
    // a directory reached twice move with it.
    name: 'manyways',
    build(dir) {
      const holders = ['a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'];
      makeDirs(dir, ['real/s1', 'real/s2/deep', ...holders]);
      writeSizedFile(path.join(dir, 'real/top'), 3000);
      writeSizedFile(path.join(dir, 'real/s1/one'), 11_000);
      writeSizedFile(path.join(dir, 'real/s2/deep/two'), 70_000);
      holders.forEach((holder, i) => {
        fs.symlinkSync('../real', path.join(dir, holder, 'way'));
        writeSizedFile(path.join(dir, holder, 'own'), 1000 * (i + 1));
      });
      fs.symlinkSync('../../c', path.join(dir, 'real/s1/back'));
    },
  },
  {
    // Links to an ancestor, to the directory itself, and a pair that loops.
    name: 'loop',
    build(dir) {
      makeDirs(dir, ['a/b/c']);
      writeSizedFile(path.join(dir, 'a/b/c/f'), 5000);
      fs.symlinkSync('..', path.join(dir, 'a/b/c/up'));
      fs.symlinkSync('../..', path.join(dir, 'a/b/top'));
      fs.symlinkSync('.', path.join(dir, 'a/self'));
      fs.symlinkSync('pong', path.join(dir, 'ping'));
      fs.symlinkSync('ping', path.join(dir, 'pong'));
    },
  },
  {
    // Links to links to a directory, and to a file.
    name: 'chain',
    build(dir) {
      makeDirs(dir, ['target/inner']);
      writeSizedFile(path.join(dir, 'target/inner/g'), 9000);
      writeSizedFile(path.join(dir, 'file'), 2000);
      fs.symlinkSync('l2', path.join(dir, 'l1'));
      fs.symlinkSync('l3', path.join(dir, 'l2'));
      fs.symlinkSync('target', path.join(dir, 'l3'));
      fs.symlinkSync('f2', path.join(dir, 'f1'));
      fs.symlinkSync('file', path.join(dir, 'f2'));
    },
  },
  {
    // Two links to a directory outside the FILE: followed and counted once, as du counts it.
    name: 'outside',
    build(dir, follow) {
      makeDirs(follow, ['elsewhere/sub']);
      writeSizedFile(path.join(follow, 'elsewhere/sub/far'), 40_000);
      makeDirs(dir, ['x', 'y']);
      fs.symlinkSync('../../elsewhere', path.join(dir, 'x/there'));
      fs.symlinkSync('../../elsewhere/sub', path.join(dir, 'y/sub'));
      writeSizedFile(path.join(dir, 'y/near'), 6000);
    },
  },
  {
    // Links below the root to the root itself, by a relative and an absolute path.
    name: 'toroot',
    build(dir) {
      makeDirs(dir, ['below/further', 'beside']);
      writeSizedFile(path.join(dir, 'beside/f'), 8000);
      fs.symlinkSync('../..', path.join(dir, 'below/further/root'));
      fs.symlinkSync(path.resolve(dir), path.join(dir, 'below/absolute'));
    },
  },
  {
    // Hard links across directories, a link to one of their names and a link to a directory
    // holding one.
    name: 'hard',
    build(dir) {
      makeDirs(dir, ['x', 'y', 'z']);
      writeSizedFile(path.join(dir, 'x/first'), 50_000);
      fs.linkSync(path.join(dir, 'x/first'), path.join(dir, 'y/second'));
      fs.symlinkSync('../x/first', path.join(dir, 'z/to-first'));
      fs.symlinkSync('y', path.join(dir, 'to-y'));
      writeSizedFile(path.join(dir, 'z/plain'), 7000);
    },
  },
];

// Makes `follow/` below `root` with every fixture; returns the FILE of each, relative to root.
function buildLinkFixtures(root) {
  const follow = path.join(root, 'follow');
  fs.mkdirSync(follow, { recursive: true });
  for (const fixture of LINK_FIXTURES) {
    const dir = path.join(follow, fixture.name);
    fs.mkdirSync(dir);
    fixture.build(dir, follow);
  }
  return LINK_FIXTURES.map((fixture) => `follow/${fixture.name}`);
}

module.exports = { LINK_FIXTURES, buildLinkFixtures };

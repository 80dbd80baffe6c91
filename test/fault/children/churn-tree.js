'use strict';

// Keeps changing a tree while another process walks it. In each churn area the slots s0..s7 are
// created, filled, emptied, renamed into each other, replaced by a file, removed, and swapped for
// a symbolic link to their own contents (moved to sN.away) and back; at every step the area's
// `swing` is moved aside to swing.away and replaced by a symbolic link to `trap`, or back (`trap`
// lies outside the walked tree: its huge sparse file shows up in any total that went through a
// link); a `bulk` directory of many files makes walks linger between listing a name and opening
// it. `flip` cycles through directory, regular file, missing and symbolic link to a directory.
// Runs until the parent says 'stop' (or goes away), then reports how many changes it made.
const fs = require('node:fs');
const path = require('node:path');
const { seededRandom } = require('../support/seeded-random.js');

const { areas, flip, flipTarget, trap, seed } = JSON.parse(process.argv[2]);
const slotCount = 8;

const random = seededRandom(seed);

function kindOf(target) {
  try {
    const status = fs.lstatSync(target);
    if (status.isSymbolicLink()) return 'link';
    return status.isDirectory() ? 'directory' : 'file';
  } catch {
    return 'missing';
  }
}

function filesIn(directory) {
  try {
    return fs.readdirSync(directory).filter((name) => name.startsWith('f'));
  } catch {
    return [];
  }
}

function populate(directory) {
  fs.mkdirSync(directory);
  for (let i = 0; i < 3; i++) fs.writeFileSync(path.join(directory, `f${random(1000)}`), Buffer.alloc(1 + random(64)));
  fs.mkdirSync(path.join(directory, 'sub'));
  fs.writeFileSync(path.join(directory, 'sub', 'f0'), Buffer.alloc(random(64)));
}

function changeDirectory(area, slot) {
  const other = path.join(area, `s${random(slotCount)}`);
  switch (random(8)) {
    case 0:
    case 1:
      fs.writeFileSync(path.join(slot, `f${random(1000)}`), Buffer.alloc(random(64)));
      break;
    case 2: {
      const files = filesIn(slot);
      if (files.length > 0) fs.unlinkSync(path.join(slot, files[random(files.length)]));
      break;
    }
    case 3: {
      const files = filesIn(slot);
      if (files.length > 0 && kindOf(other) === 'directory') {
        fs.renameSync(path.join(slot, files[random(files.length)]), path.join(other, `f${random(1000)}`));
      }
      break;
    }
    case 4:
      if (kindOf(other) === 'missing') fs.renameSync(slot, other);
      break;
    case 5:
      fs.renameSync(slot, `${slot}.away`);
      fs.symlinkSync(`${path.basename(slot)}.away`, slot);
      break;
    case 6:
      fs.rmSync(slot, { recursive: true });
      fs.writeFileSync(slot, Buffer.alloc(random(64)));
      break;
    default:
      fs.rmSync(slot, { recursive: true });
  }
}

function changeSlot(area) {
  const slot = path.join(area, `s${random(slotCount)}`);
  switch (kindOf(slot)) {
    case 'missing':
      populate(slot);
      break;
    case 'link':
      fs.unlinkSync(slot);
      fs.renameSync(`${slot}.away`, slot);
      break;
    case 'file':
      fs.unlinkSync(slot);
      break;
    default:
      changeDirectory(area, slot);
  }
}

const flipSteps = [
  () => {
    fs.mkdirSync(flip);
    fs.writeFileSync(path.join(flip, 'f'), Buffer.alloc(5));
  },
  () => {
    fs.rmSync(flip, { recursive: true });
    fs.writeFileSync(flip, Buffer.alloc(7));
  },
  () => fs.unlinkSync(flip),
  () => fs.symlinkSync(flipTarget, flip),
  () => fs.unlinkSync(flip),
];

function swing(area) {
  const directory = path.join(area, 'swing');
  if (kindOf(directory) === 'link') {
    fs.unlinkSync(directory);
    fs.renameSync(`${directory}.away`, directory);
  } else {
    fs.renameSync(directory, `${directory}.away`);
    fs.symlinkSync(trap, directory);
  }
}

for (const area of areas) {
  populate(path.join(area, 'swing'));
  fs.mkdirSync(path.join(area, 'bulk'));
  for (let i = 0; i < 200; i++) fs.writeFileSync(path.join(area, 'bulk', `f${i}`), Buffer.alloc(i % 7));
}

let changes = 0;
let stopping = false;
process.on('message', (message) => {
  if (message === 'stop') stopping = true;
});
process.on('disconnect', () => {
  stopping = true;
});

function burst() {
  for (let i = 0; i < 50; i++) {
    changeSlot(areas[random(areas.length)]);
    flipSteps[changes % flipSteps.length]();
    for (const area of areas) swing(area);
    changes++;
  }
  if (changes === 50) process.send('ready');
  if (stopping) {
    if (process.connected) {
      process.send({ changes });
      process.disconnect();
    }
    return;
  }
  setImmediate(burst);
}

burst();

'use strict';

// Sorts the entries of a large directory off the JavaScript thread the browser draws on: given
// each entry's key (a size or a count) and its name's bytes, gives back the order as indices.
// Largest first, ties by name bytes; by name in byte order.
const { parentPort } = require('node:worker_threads');

// The names of the last directories sorted, sent once each: a million names are megabytes.
const namesOf = new Map();
const KEPT = 4;

parentPort.on('message', ({ id, directory, by, keys, names: bytes, offsets: sentOffsets }) => {
  if (bytes) {
    namesOf.set(directory, {
      names: Buffer.from(bytes.buffer, bytes.byteOffset, bytes.byteLength),
      offsets: sentOffsets,
    });
    if (namesOf.size > KEPT) namesOf.delete(namesOf.keys().next().value);
  }
  const { names, offsets } = namesOf.get(directory);
  const count = offsets.length - 1;
  const order = new Array(count);
  for (let i = 0; i < count; i++) order[i] = i;
  const byName = (a, b) => names.compare(names, offsets[b], offsets[b + 1], offsets[a], offsets[a + 1]);
  order.sort(by === 'name' ? byName : (a, b) => keys[b] - keys[a] || byName(a, b));
  const result = Uint32Array.from(order);
  parentPort.postMessage({ id, order: result }, [result.buffer]);
});

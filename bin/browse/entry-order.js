'use strict';

// The order of a directory's entries as the browser shows them, cached per directory and per
// order until the directory changes. A small directory is sorted at once; a large one (a million
// entries takes longer than a key may) is sorted by a worker thread while the screen keeps
// answering keys with the order it has, marked as pending, and is redrawn when the order comes.
// A reversed order is the cached one read backwards.
const path = require('node:path');
const { Worker } = require('node:worker_threads');
const { sortedChildren } = require('./entry-tree.js');

const AT_ONCE = 30000;
const NATIVE_ORDERS = { dsize: 'diskBytes', asize: 'apparentBytes', items: 'items', name: 'name' };
// As many directories' names as sort-worker.js keeps.
const KEPT = 4;

class EntryOrder {
  /** @param {(node: object) => void} onReady called when a directory's pending order has come */
  constructor(onReady) {
    this.onReady = onReady;
    this.worker = undefined;
    this.jobs = new Map();
    this.serial = 0;
    this.workerHas = [];
  }

  /**
   * @param {object} node a directory
   * @param {{ by: 'size' | 'name' | 'items', apparent: boolean, reverse: boolean }} order
   * @returns {{ list: object[] | import('./native-tree.js').OrderedChildren, pending: boolean }} read with
   *   `length`, `at()` and `indexOf()`
   */
  entries(node, order) {
    const base = `${order.by === 'size' ? (order.apparent ? 'asize' : 'dsize') : order.by}`;
    if ((node.childCount ?? node.children.length) > AT_ONCE && node.orderedView) {
      // A large directory of a scan kept native, as the scan left it, is ordered there.
      const view = node.orderedView(NATIVE_ORDERS[base], order.reverse);
      if (view) return { list: view, pending: false };
    }
    if (node.children.length <= AT_ONCE) return { list: sortedChildren(node, order), pending: false };
    const cache = this.cacheOf(node);
    const forward = cache.get(base);
    if (forward) {
      if (!order.reverse) return { list: forward, pending: false };
      let backward = cache.get(`${base} reversed`);
      if (!backward) {
        backward = forward.slice().reverse();
        cache.set(`${base} reversed`, backward);
      }
      return { list: backward, pending: false };
    }
    this.request(node, base);
    return { list: cache.get('dsize') ?? cache.get('asize') ?? cache.get('name') ?? node.children, pending: true };
  }

  cacheOf(node) {
    if (!node.orders || node.orders.children !== node.children || node.orders.length !== node.children.length) {
      node.orders = { children: node.children, length: node.children.length, map: new Map(), packed: undefined };
    }
    return node.orders.map;
  }

  request(node, base) {
    const key = `${base}`;
    for (const job of this.jobs.values()) if (job.node === node && job.base === key) return;
    const children = node.children;
    const orders = node.orders;
    if (!orders.packed) {
      const offsets = new Uint32Array(children.length + 1);
      let total = 0;
      children.forEach((child, i) => {
        offsets[i] = total;
        total += child.name.length;
      });
      offsets[children.length] = total;
      const names = Buffer.allocUnsafeSlow(total);
      children.forEach((child, i) => child.name.copy(names, offsets[i]));
      this.serial += 1;
      orders.packed = { names, offsets, directory: this.serial };
    }
    const keys = new Float64Array(children.length);
    if (base !== 'name') for (let i = 0; i < children.length; i++) keys[i] = children[i][base];
    this.serial += 1;
    this.jobs.set(this.serial, { node, base: key, children });
    const packed = orders.packed;
    // The worker keeps the names of the last KEPT directories sent, as this list does.
    const send = !this.workerHas.includes(packed.directory);
    if (send) {
      this.workerHas.push(packed.directory);
      if (this.workerHas.length > KEPT) this.workerHas.shift();
    }
    this.workerOf().postMessage(
      {
        id: this.serial,
        directory: packed.directory,
        by: base === 'name' ? 'name' : 'key',
        keys,
        ...(send && { names: packed.names, offsets: packed.offsets }),
      },
      [keys.buffer],
    );
  }

  workerOf() {
    if (!this.worker) {
      this.worker = new Worker(path.join(__dirname, 'sort-worker.js'));
      this.worker.unref();
      this.worker.on('message', ({ id, order }) => {
        const job = this.jobs.get(id);
        this.jobs.delete(id);
        if (!job || job.node.children !== job.children || job.children.length !== order.length) return;
        const list = new Array(order.length);
        for (let i = 0; i < order.length; i++) list[i] = job.children[order[i]];
        this.cacheOf(job.node).set(job.base, list);
        this.onReady(job.node);
      });
    }
    return this.worker;
  }

  close() {
    this.worker?.terminate();
  }
}

module.exports = { EntryOrder, AT_ONCE };

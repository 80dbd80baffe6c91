'use strict';

// The CommonJS entry. Everything a user imports goes through here, and the add-on is loaded once,
// here, by the require() itself. The JavaScript sides of scanFolder, createSeenSet and
// streamEntries are loaded when a property is first read: a program that only calls
// getFolderSize never pays for them. They are ordinary properties once read (or assigned), and
// enumerable throughout, so that Object.keys, spreading and ES module imports see every name.
const { loadAddon } = require('./lib/load-addon.js');

const addon = loadAddon();

module.exports = { getFolderSize: addon.getFolderSize };

/** @param {PropertyKey} name @param {unknown} value */
function settle(name, value) {
  Object.defineProperty(module.exports, name, { value, enumerable: true, configurable: true, writable: true });
}

/** @param {string} name @param {() => unknown} load */
function loadedWhenRead(name, load) {
  Object.defineProperty(module.exports, name, {
    enumerable: true,
    configurable: true,
    get() {
      const value = load();
      settle(name, value);
      return value;
    },
    set(value) {
      settle(name, value);
    },
  });
}

loadedWhenRead('scanFolder', () => require('./lib/scan-folder').scanFolder);
loadedWhenRead('createSeenSet', () => require('./lib/scan-folder').createSeenSet);
loadedWhenRead('streamEntries', () => require('./lib/stream-entries').streamEntries);

'use strict';

// The CommonJS entry. Everything a user imports goes through here, and the add-on is loaded once.
const { loadAddon } = require('./lib/load-addon.js');

const addon = loadAddon();

const { scanFolder, createSeenSet } = require('./lib/scan-folder');
const { streamEntries } = require('./lib/stream-entries');

module.exports = { getFolderSize: addon.getFolderSize, scanFolder, createSeenSet, streamEntries };

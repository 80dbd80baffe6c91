'use strict';

// The CommonJS entry. Everything a user imports goes through here, and the add-on is loaded once.
const { loadAddon } = require('./lib/load-addon.js');

const addon = loadAddon();

module.exports = { getFolderSize: addon.getFolderSize };

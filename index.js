'use strict';

// The one place that loads the native add-on. Everything a user imports goes through here.
const path = require('node:path');

const addonPath = path.join(__dirname, 'build', 'Release', 'dirtally.node');

function loadAddon() {
  try {
    return require(addonPath);
  } catch (error) {
    if (error && error.code === 'MODULE_NOT_FOUND') {
      const hint = new Error(
        `dirtally: the native add-on is missing; looked for ${addonPath}. ` +
          `Build it with \`npm install\` (or \`npx cmake-js compile\`) in ${__dirname}; ` +
          'it needs cmake and a C++20 compiler.',
      );
      hint.code = 'DIRTALLY_ADDON_MISSING';
      throw hint;
    }
    throw error;
  }
}

const addon = loadAddon();

const { scanFolder, createSeenSet } = require('./lib/scan-folder');

module.exports = { getFolderSize: addon.getFolderSize, scanFolder, createSeenSet };

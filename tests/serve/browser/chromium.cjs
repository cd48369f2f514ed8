// Headless Chromium for the dashboard's scripts: the one on PATH (or $HALVO_CHROMIUM), never
// a browser that a test tool downloads; a fresh profile, nothing reaching out to the network.
'use strict';
const fs = require('node:fs');
const path = require('node:path');

function findChromium() {
  if (process.env.HALVO_CHROMIUM) return process.env.HALVO_CHROMIUM;
  for (const dir of (process.env.PATH || '').split(path.delimiter)) {
    for (const name of ['chromium', 'chromium-browser']) {
      const candidate = path.join(dir, name);
      try {
        fs.accessSync(candidate, fs.constants.X_OK);
        return candidate;
      } catch (error) { /* next */ }
    }
  }
  return null;
}

// A browser context on a new profile in `profileDir`.
function launch(playwright, executablePath, profileDir, viewport) {
  const isRoot = typeof process.getuid === 'function' && process.getuid() === 0;
  return playwright.chromium.launchPersistentContext(profileDir, {
    executablePath,
    headless: true,
    chromiumSandbox: !isRoot,  // Chromium refuses to start as root with its sandbox
    args: ['--disable-gpu', '--no-first-run', '--disable-background-networking', '--disable-component-update',
           '--disable-sync', '--disable-quic'],
    viewport,
    timeout: 30000,
  });
}

module.exports = { findChromium, launch };

// The dashboard in headless Chromium while the device or the server is not simply there: a
// restart, an unplugged device, a page beyond the server's live views.
//   node states.test.cjs HALVOCTL OUTPUT_DIR
'use strict';
const fs = require('node:fs');
const http = require('node:http');
const path = require('node:path');
const { startServer, stopServer, until, check, runBrowserTest } = require('./harness.cjs');

function profile(dir, name, device) {
  const file = path.join(dir, name + '.json');
  fs.writeFileSync(file, JSON.stringify({ devices: [device] }));
  return '--sim=' + file;
}

const pillSays = (page, words) => page.locator('#pill-text').filter({ hasText: new RegExp('^' + words + '$') }).waitFor();

async function restart(page, { halvoctl, outputDir }) {
  const server = startServer(halvoctl, [profile(outputDir, 'restart', { restart_delay_ms: 1500 }), '--device', '0', 'serve', '--port', '0',
                                        '--interval', '100']);
  try {
    await page.goto(await server.ready);
    await pillSays(page, 'answering');
    page.once('dialog', (dialog) => dialog.accept());
    await page.getByRole('button', { name: 'Restart' }).click();
    await pillSays(page, 'restarting');
    const banner = page.locator('#banner');
    check(await banner.getAttribute('class') === 'info' && /restarting/.test(await banner.textContent()),
          'a restart shows as a restart: a grey banner, not an error');
    check(await page.locator('#identity-age').isVisible(), 'the identity is marked "last known" while the device is away');
    await until('a grey band on the chart', async () => (await page.locator('#chart rect[data-kind=restarting]').count()) > 0);
    check(await page.locator('#chart rect[data-kind=failed]').count() === 0, 'its readings are a grey band "restarting", not red');
    await pillSays(page, 'answering');
    check(await banner.isHidden() && await page.locator('#identity-age').isHidden(), 'back again: no banner, no "last known"');
    await page.screenshot({ path: path.join(outputDir, 'restart.png'), fullPage: true });
  } finally {
    await stopServer(server);
  }
}

async function unplugged(page, { halvoctl, outputDir }) {
  // Connecting takes two commands, each reading two: it goes away after two readings.
  const server = startServer(halvoctl, [profile(outputDir, 'unplug', { faults: { unplug_after: 6 } }), '--device', '0', 'serve', '--port', '0',
                                        '--interval', '50']);
  try {
    await page.goto(await server.ready);
    await page.locator('#banner').filter({ hasText: 'No device connected' }).waitFor();
    check(!(await page.locator('body').innerText()).includes('--device'), 'a browser user is not told to "check --device"');
    check(await page.locator('#info-id').textContent() === '305419896' && await page.locator('#identity-age').isVisible(),
          'the identity of the device that went away is shown as last known');
    await page.screenshot({ path: path.join(outputDir, 'unplugged.png'), fullPage: true });
  } finally {
    await stopServer(server);
  }
}

// Holds a live view of the server open, with the token of the address the server printed
// (a client without it gets only two); resolves once its first bytes came.
function holdView(url) {
  const token = (new URL(url).hash.match(/token=(\w+)/) || [])[1];
  const headers = token ? { Authorization: 'Bearer ' + token } : {};
  return new Promise((resolve, reject) => {
    const request = http.get(new URL('/api/stream', url), { headers }, (response) => {
      response.once('data', () => resolve(request));
    });
    request.on('error', reject);
  });
}

async function tooManyViews(page, { halvoctl }) {
  const server = startServer(halvoctl, ['--sim', '--device', '0', 'serve', '--port', '0', '--interval', '200']);
  const held = [];
  try {
    const url = await server.ready;
    for (let i = 0; i < 8; i++) held.push(await holdView(url));
    await page.goto(url);
    await page.locator('#banner').filter({ hasText: 'too many open views (8): close one' }).waitFor();
    check((await page.locator('#pill-text').textContent()) !== 'no server',
          'a ninth view says "too many open views (8): close one", not "no server"');
    for (const request of held.splice(0)) request.destroy();
    await pillSays(page, 'answering');
    check(await page.locator('#banner').isHidden(), 'once a view is closed the page gets its own by itself');
  } finally {
    for (const request of held) request.destroy();
    await stopServer(server);
  }
}

runBrowserTest({ width: 1280, height: 800 }, async (context, page, dirs) => {
  await restart(page, dirs);
  await unplugged(page, dirs);
  await tooManyViews(page, dirs);
});

// The dashboard in a real browser: halvoctl serve against the simulated device, driven in
// headless Chromium the way a bench engineer uses it. Exit 0 passed, 1 failed, 77 skipped
// (only where Chromium cannot run here).
//   node dashboard.test.cjs HALVOCTL OUTPUT_DIR
// playwright-core comes from `npm ci` in a folder of the build (NODE_PATH); it drives the
// Chromium found on PATH (or in $HALVO_CHROMIUM) and never downloads a browser of its own.
'use strict';
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { findChromium, launch } = require('./chromium.cjs');
const { startServer, until, check } = require('./harness.cjs');

const SKIP = 77;
const [halvoctl, outputDir] = process.argv.slice(2);
if (!halvoctl || !outputDir) {
  console.error('usage: node dashboard.test.cjs HALVOCTL OUTPUT_DIR');
  process.exit(2);
}

async function main() {
  const chromium = findChromium();
  if (!chromium) {
    console.log('SKIP: no chromium on PATH (scripts/install-deps --all installs it; or set HALVO_CHROMIUM)');
    return SKIP;
  }
  let playwright;
  try {
    playwright = require('playwright-core');
  } catch (error) {
    console.error('playwright-core is not installed: run npm ci in the folder of NODE_PATH (' + error.message + ')');
    return 1;
  }

  fs.mkdirSync(outputDir, { recursive: true });
  const trace = path.join(outputDir, 'dashboard.trace');
  const server = startServer(halvoctl, ['--sim', '--trace=' + trace, 'serve', '--port', '0', '--interval', '200']);
  const url = await server.ready;
  console.log('serving ' + url.replace(/token=\w+/, 'token=...'));

  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'halvo-chromium-'));
  let context;
  try {
    context = await launch(playwright, chromium, profile, { width: 1280, height: 800 });
  } catch (error) {
    server.child.kill('SIGINT');
    await server.exited;
    fs.rmSync(profile, { recursive: true, force: true });
    console.log('SKIP: Chromium (' + chromium + ') cannot run here: ' + error.message.split('\n')[0]);
    return SKIP;
  }

  try {
    const page = context.pages()[0] || await context.newPage();
    const problems = [];
    page.on('pageerror', (error) => problems.push(error.message));
    page.on('console', (message) => { if (message.type() === 'error') problems.push(message.text()); });
    await page.goto(url);
    check(!page.url().includes('token'), 'the token is taken out of the address bar once read');

    // The identity card.
    await page.locator('#info-name').filter({ hasText: 'Inductance' }).waitFor({ timeout: 10000 });
    check(await page.locator('#info-id').textContent() === '305419896', 'the identity card shows the device and its ID');
    await page.locator('#pill-text').filter({ hasText: 'answering' }).waitFor();
    check(await page.locator('#banner').isHidden(), 'no banner while the device answers');

    // Readings arrive on the chart.
    const drawn = async () => Number(await page.locator('#chart').getAttribute('data-readings'));
    const before = await drawn();
    await until('two more readings on the chart', async () => (await drawn()) >= before + 2);
    check(await page.locator('#chart path').count() >= 3, 'readings arrive on the chart (' + (await drawn()) + ' drawn)');
    check(await page.locator('#now-t1').textContent() === '10,000', 'the current temperature is shown');

    // Off reaches the device: its command on the wire.
    await page.getByRole('button', { name: 'Off', exact: true }).click();
    await page.locator('#log').filter({ hasText: 'Off: done' }).waitFor();
    await until('the off command in the trace', () => /^> d8 00 /m.test(fs.readFileSync(trace, 'utf8')));
    check(true, 'pressing Off sends d8 00 to the simulated device');
    await page.locator('#known-power').filter({ hasText: 'off (last command)' }).waitFor();
    check(true, 'the device card shows the last power command');

    // Set does not write to the device's storage unless asked to.
    check(!(await page.locator('#write').isChecked()), 'Set does not write by default');
    await page.locator('#value').fill('5');
    const [setRequest] = await Promise.all([
      page.waitForRequest((request) => request.url().endsWith('/api/set')),
      page.getByRole('button', { name: 'Set', exact: true }).click(),
    ]);
    check(JSON.parse(setRequest.postData()).write === false, 'a Set left as it is asks for no write');
    await page.locator('#value-result').filter({ hasText: 'Set to 5, not stored' }).waitFor();

    // A value set, stored and read back.
    await page.locator('#value').fill('-2');
    await page.locator('#write').check();
    await page.getByRole('button', { name: 'Set', exact: true }).click();
    await page.locator('#value-result').filter({ hasText: 'Set to -2' }).waitFor();
    await page.locator('#value').fill('');
    await page.getByRole('button', { name: 'Read back' }).click();
    await page.locator('#value-result').filter({ hasText: 'Stored value -2' }).waitFor();
    check(await page.locator('#value').inputValue() === '-2', 'the value -2 is set and read back');
    check(await page.locator('#known-value').textContent() === '-2', 'the device card shows the stored value as read back');

    // A reload keeps the token for this tab, though the address no longer has it.
    await page.reload();
    await page.locator('#pill-text').filter({ hasText: 'answering' }).waitFor();
    await page.getByRole('button', { name: 'Protection on' }).click();
    await page.locator('#log').filter({ hasText: 'Protection on: done' }).waitFor();
    await page.locator('#known-protect').filter({ hasText: 'on (1)' }).waitFor();
    check(true, 'after a reload the page still controls the device, and shows the protection state');

    const shot = path.join(outputDir, 'dashboard.png');
    await page.screenshot({ path: shot, fullPage: true });
    console.log('screenshot: ' + shot);

    check(problems.length === 0, 'no script errors in the page' + (problems.length ? ': ' + problems.join('; ') : ''));

    // The server going away shows.
    server.child.kill('SIGINT');
    const exit = await server.exited;
    check(exit.code === 0, 'Ctrl-C stops the server with exit code 0' + (exit.code === 0 ? '' : ': ' + exit.err));
    await page.locator('#banner').filter({ hasText: 'Lost the connection to halvoctl' }).waitFor();
    check(true, 'the page says when halvoctl is gone');

    // A page of its own: the stopped server's stream ended mid-chunk, which this one logs, rightly.
    await page.close();
    await failingDevice(await context.newPage(), outputDir);
  } finally {
    await context.close();
    if (server.child.exitCode === null) server.child.kill('SIGKILL');
    fs.rmSync(profile, { recursive: true, force: true });
  }
  return 0;
}

// A device whose readings and power commands get no reply: the banner, the log and the chart
// say why, in the library's words.
async function failingDevice(page, outputDir) {
  const simProfile = path.join(outputDir, 'silent.json');
  fs.writeFileSync(simProfile, JSON.stringify({ devices: [{ silent: ['0xD6', '0xD8'] }] }));
  const server = startServer(halvoctl, ['--sim=' + simProfile, '--timeout', '50', 'serve', '--port', '0', '--interval', '100']);
  const problems = [];
  page.on('pageerror', (error) => problems.push(error.message));
  page.on('console', (message) => { if (message.type() === 'error') problems.push(message.text()); });
  try {
    await page.goto(await server.ready);
    const reason = 'no reply within 50 ms: check that the device is powered and connected';
    await page.locator('#banner').filter({ hasText: 'Readings fail: ' + reason }).waitFor();
    check(true, 'the banner says why the readings fail');
    await page.getByRole('button', { name: 'Off', exact: true }).click();
    await page.locator('#log').filter({ hasText: 'Off: ' + reason }).waitFor();
    check(true, 'a failed command is logged with its reason');
    const banner = await page.locator('#banner').textContent();
    check(banner.split(reason).length === 2 && !/--\w/.test(banner), 'the banner says it once, with no command-line option');
    check(await page.locator('#info-status').textContent() === 'not answering', 'the connection line does not repeat the banner');
    await until('a failed reading on the chart', async () => (await page.locator('#chart rect title').count()) > 0);
    check((await page.locator('#chart rect title').first().textContent()).startsWith(reason),
          'a failed reading\'s band tells why');
    check(problems.length === 0, 'no script errors in the page' + (problems.length ? ': ' + problems.join('; ') : ''));
  } finally {
    server.child.kill('SIGINT');
    await server.exited;
  }
}

main().then((code) => process.exit(code), (error) => {
  console.error('FAILED: ' + error.message);
  process.exit(1);
});

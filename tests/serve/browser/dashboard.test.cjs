// The dashboard in a real browser: halvoctl serve against simulated devices, driven in
// headless Chromium the way a bench engineer uses it. Exit 0 passed, 1 failed, 77 skipped
// (only where Chromium cannot run here).
//   node dashboard.test.cjs HALVOCTL OUTPUT_DIR
// playwright-core comes from `npm ci` in a folder of the build (NODE_PATH); it drives the
// Chromium found on PATH (or in $HALVO_CHROMIUM) and never downloads a browser of its own.
'use strict';
const { spawn } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { findChromium, launch } = require('./chromium.cjs');

const SKIP = 77;
const [halvoctl, outputDir] = process.argv.slice(2);
if (!halvoctl || !outputDir) {
  console.error('usage: node dashboard.test.cjs HALVOCTL OUTPUT_DIR');
  process.exit(2);
}

// Starts the server; resolves with its printed address once it is listening.
function startServer(args) {
  const child = spawn(halvoctl, args, { stdio: ['ignore', 'pipe', 'pipe'] });
  let out = '', err = '';
  child.stderr.on('data', (chunk) => { err += chunk; });
  const ready = new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error('halvoctl printed no address: ' + err)), 15000);
    child.stdout.on('data', (chunk) => {
      out += chunk;
      const match = out.match(/open (http:\/\/\S+)/);
      if (match) { clearTimeout(timer); resolve(match[1]); }
    });
    child.on('exit', (code) => { clearTimeout(timer); reject(new Error('halvoctl exited with ' + code + ': ' + err)); });
  });
  const exited = new Promise((resolve) => child.on('exit', (code, signal) => resolve({ code, signal, err })));
  return { child, ready, exited };
}

async function until(what, test, timeoutMs = 10000) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    const value = await test();
    if (value) return value;
    if (Date.now() > deadline) throw new Error('timed out waiting for ' + what);
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
}

function check(condition, message) {
  if (!condition) throw new Error(message);
  console.log('ok: ' + message);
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
  const server = startServer(['--sim', '--trace=' + trace, 'serve', '--port', '0', '--interval', '200']);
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

    // A value set, stored and read back.
    await page.locator('#value').fill('-2');
    await page.locator('#write').check();
    await page.getByRole('button', { name: 'Set', exact: true }).click();
    await page.locator('#value-result').filter({ hasText: 'Set to -2' }).waitFor();
    await page.locator('#value').fill('');
    await page.getByRole('button', { name: 'Read back' }).click();
    await page.locator('#value-result').filter({ hasText: 'Stored value -2' }).waitFor();
    check(await page.locator('#value').inputValue() === '-2', 'the value -2 is set and read back');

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
  await lab(playwright, chromium, outputDir);
  return 0;
}

// The rows of a recording file: its lines after the header, which must be first.
function recorded(dir, key) {
  const name = fs.readdirSync(dir).find((file) => file.startsWith(key + '-'));
  if (!name) return [];
  const lines = fs.readFileSync(path.join(dir, name), 'utf8').split('\n').filter((line) => line);
  if (lines[0] !== 'time,event,ok,t1,t2,t3,input,command,error,message') throw new Error(name + ' has no header');
  return lines.slice(1);
}

// A bench of three devices in one dashboard, one of which comes and goes; recorded, and the
// recording outlives the browser and ends complete on Ctrl-C.
async function lab(playwright, chromium, outputDir) {
  const simProfile = path.join(outputDir, 'bench.json');
  fs.writeFileSync(simProfile, JSON.stringify({ devices: [
    { param: { id: 1001 }, temperatures: [2150, 2230, 2410] },
    { param: { id: 1002 }, temperatures: [3020, 3110, 2980], input: false },
    // gone after its fourth reading, back 2.5 s later, and so on
    { param: { id: 1003 }, faults: { unplug_after: 10, replug_after_ms: 2500 } },
  ] }));
  const recording = fs.mkdtempSync(path.join(os.tmpdir(), 'halvo-recording-'));
  const server = startServer(['--sim=' + simProfile, 'serve', '--port', '0', '--interval', '200',
                              '--record=' + recording]);
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'halvo-chromium-'));
  const context = await launch(playwright, chromium, profile, { width: 1280, height: 800 });
  try {
    const page = context.pages()[0] || await context.newPage();
    const problems = [];
    page.on('pageerror', (error) => problems.push(error.message));
    await page.goto(await server.ready);
    const button = (key) => page.locator('#devices button[data-key="' + key + '"]');
    await until('three devices listed', async () => (await page.locator('#devices button').count()) === 3);
    check(true, 'every device of the bench is listed');
    check(await button('1001').getAttribute('aria-current') === 'true', 'the first device is shown at first');

    await button('1002').click();
    await page.locator('#info-id').filter({ hasText: '1002' }).waitFor();
    await page.locator('#now-t1').filter({ hasText: '3,020' }).waitFor();
    check(true, 'selecting a device shows its identity and its readings');

    await until('the unplugged device leaving the list', async () => (await button('1003').count()) === 0);
    await until('the device plugged in again', async () => (await button('1003').count()) === 1);
    check(true, 'a device unplugged and plugged in again leaves the list and comes back');

    await page.getByRole('button', { name: 'Off', exact: true }).click();
    await page.locator('#log').filter({ hasText: 'Off: done' }).waitFor();
    const csv = await page.evaluate(async () => (await fetch(document.getElementById('csv').href)).text());
    check(csv.startsWith('time,event,ok,t1,t2,t3,input,command,error,message\n') && csv.includes(',reading,true,3020,3110,2980,false,'),
          'Download CSV gives the shown device\'s readings');
    check(problems.length === 0, 'no script errors in the page' + (problems.length ? ': ' + problems.join('; ') : ''));
  } finally {
    await context.close();  // the browser goes away; the recording does not depend on it
    fs.rmSync(profile, { recursive: true, force: true });
  }
  const before = recorded(recording, '1002').length;
  await until('rows recorded after the browser went away', () => recorded(recording, '1002').length >= before + 3);
  check(true, 'recording goes on without the browser');
  server.child.kill('SIGINT');
  const exit = await server.exited;
  check(exit.code === 0, 'Ctrl-C stops the recording server with exit code 0' + (exit.code === 0 ? '' : ': ' + exit.err));
  const rows = recorded(recording, '1002');
  check(rows.some((row) => /,command,true,,,,,off,,$/.test(row)) && rows.filter((row) => row.includes(',reading,true,')).length >= 5,
        'the recording holds the readings and the command (' + rows.length + ' rows)');
  check(recorded(recording, '1003').some((row) => row.includes(',state,false,')), 'the recording shows the unplugs');
  fs.rmSync(recording, { recursive: true, force: true });
}

// A device whose readings and power commands get no reply: the banner, the log and the chart
// say why, in the library's words.
async function failingDevice(page, outputDir) {
  const simProfile = path.join(outputDir, 'silent.json');
  fs.writeFileSync(simProfile, JSON.stringify({ devices: [{ silent: ['0xD6', '0xD8'] }] }));
  const server = startServer(['--sim=' + simProfile, '--timeout', '50', 'serve', '--port', '0', '--interval', '100']);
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

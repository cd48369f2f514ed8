// What the dashboard's browser tests share: the server as a child process, waiting, checking.
'use strict';
const { spawn } = require('node:child_process');

// Starts the server; resolves with its printed address once it is listening.
function startServer(halvoctl, args) {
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


// Runs `body(context, page, dirs)` in a fresh headless Chromium and exits: 0 passed, 1 failed,
// 77 skipped (no Chromium that runs here). Script errors in the page fail the test.
//   node TEST.cjs HALVOCTL OUTPUT_DIR
function runBrowserTest(viewport, body) {
  const fs = require('node:fs');
  const os = require('node:os');
  const path = require('node:path');
  const { findChromium, launch } = require('./chromium.cjs');
  const [halvoctl, outputDir] = process.argv.slice(2);
  const main = async () => {
    if (!halvoctl || !outputDir) throw new Error('usage: node TEST.cjs HALVOCTL OUTPUT_DIR');
    const chromium = findChromium();
    if (!chromium) {
      console.log('SKIP: no chromium on PATH (scripts/install-deps --all installs it; or set HALVO_CHROMIUM)');
      return 77;
    }
    const playwright = require('playwright-core');
    fs.mkdirSync(outputDir, { recursive: true });
    const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'halvo-chromium-'));
    let context;
    try {
      context = await launch(playwright, chromium, profile, viewport);
    } catch (error) {
      fs.rmSync(profile, { recursive: true, force: true });
      console.log('SKIP: Chromium (' + chromium + ') cannot run here: ' + error.message.split('\n')[0]);
      return 77;
    }
    try {
      const page = context.pages()[0] || await context.newPage();
      const problems = [];
      page.on('pageerror', (error) => problems.push(error.message));
      await body(context, page, { halvoctl, outputDir });
      check(problems.length === 0, 'no script errors in the page' + (problems.length ? ': ' + problems.join('; ') : ''));
    } finally {
      await context.close();
      fs.rmSync(profile, { recursive: true, force: true });
    }
    return 0;
  };
  main().then((code) => process.exit(code), (error) => {
    console.error('FAILED: ' + error.message);
    process.exit(1);
  });
}

// Stops a server started by startServer and waits for it.
async function stopServer(server) {
  if (server.child.exitCode === null) server.child.kill('SIGINT');
  return server.exited;
}

module.exports = { startServer, stopServer, until, check, runBrowserTest };

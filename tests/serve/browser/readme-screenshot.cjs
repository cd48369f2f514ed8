// Makes the documents' picture of the dashboard (docs/serve.png): a simulated device that
// replays a made-up session with temperatures that drift and a short spell without answers,
// a minute of readings, then Off, a value set (and stored) and read back.
//   NODE_PATH=build/tests/serve/browser/node_modules node tests/serve/browser/readme-screenshot.cjs \
//       build/tools/halvoctl docs/serve.png
// (the browser test's `npm ci` puts playwright-core there).
'use strict';
const { spawn } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const playwright = require('playwright-core');
const { findChromium, launch } = require('./chromium.cjs');

const [halvoctl, output] = process.argv.slice(2);
const READINGS = 2000;

function packet(bytes) {
  const all = bytes.concat(new Array(64 - bytes.length).fill(0));
  return all.map((b) => b.toString(16).padStart(2, '0')).join(' ');
}
const le16 = (v) => [v & 0xff, (v >> 8) & 0xff];

// A trace as --trace=FILE writes it: each command, then its reply.
function session() {
  const lines = [];
  const exchange = (command, reply) => { lines.push('> ' + packet(command), reply); };
  exchange([0x20], '< ' + packet([0x21, 0x93, 0x01, 0x03, 0x02, 0x00, 0x02]));
  exchange([0x24], '< ' + packet([0x25, 0x78, 0x56, 0x34, 0x12, 0x2a, 0, 0, 0, 0x10, 0x0e, 0, 0]));
  for (let i = 0; i < READINGS; ++i) {
    const t1 = Math.round(24000 + 2600 * Math.sin(i / 60) + 300 * Math.sin(i / 7));
    const t2 = Math.round(31000 + 12 * i + 500 * Math.sin(i / 23));
    const t3 = Math.round(14500 + 900 * Math.cos(i / 45));
    const input = Math.floor(i / 70) % 3 !== 0 ? 1 : 0;
    // A reading asks twice (temperatures, then input), once when the first gets no answer.
    if (i >= 150 && i < 158) {
      exchange([0xd6], '< timeout');
    } else {
      const reply = '< ' + packet([0xd7, ...le16(t1), ...le16(t2), ...le16(t3), input]);
      exchange([0xd6], reply);
      exchange([0xd6], reply);
    }
  }
  exchange([0xd8, 0x00], '< ' + packet([0xd9]));
  exchange([0xd0], '< ' + packet([0xd1]));
  exchange([0xd2], '< ' + packet([0xd3, 0xfe, 0xff, 0xff, 0xff, 0x00, 0x01]));
  return lines.join('\n') + '\n';
}

async function main() {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'halvo-screenshot-'));
  fs.writeFileSync(path.join(dir, 'session.trace'), session());
  fs.writeFileSync(path.join(dir, 'profile.json'), JSON.stringify({ devices: [{ replay: 'session.trace' }] }));
  const server = spawn(halvoctl, ['--sim=' + path.join(dir, 'profile.json'), '--timeout', '100', 'serve', '--port', '0',
                                  '--interval', '250'], { stdio: ['ignore', 'pipe', 'inherit'] });
  const url = await new Promise((resolve) => {
    let out = '';
    server.stdout.on('data', (chunk) => {
      out += chunk;
      const match = out.match(/open (http:\/\/\S+)/);
      if (match) resolve(match[1]);
    });
  });
  const context = await launch(playwright, findChromium(), path.join(dir, 'profile'), { width: 1200, height: 760 });
  const page = context.pages()[0] || await context.newPage();
  await page.goto(url);
  await page.waitForTimeout(65000);
  await page.getByRole('button', { name: 'Off', exact: true }).click();
  await page.locator('#value').fill('-2');
  await page.locator('#write').check();
  await page.getByRole('button', { name: 'Set', exact: true }).click();
  await page.locator('#value-result').filter({ hasText: 'Set to -2' }).waitFor();
  await page.getByRole('button', { name: 'Read back' }).click();
  await page.locator('#value-result').filter({ hasText: 'Stored value -2' }).waitFor();
  await page.waitForTimeout(500);
  await page.screenshot({ path: output, fullPage: true });
  await context.close();
  server.kill('SIGINT');
  fs.rmSync(dir, { recursive: true, force: true });
}

main().catch((error) => { console.error(error); process.exit(1); });

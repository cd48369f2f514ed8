// The dashboard's chart in headless Chromium at a phone's width (420 px): what it draws stays
// inside the plot, no labels collide, and the history holds the chosen window at any interval.
//   node drawing.test.cjs HALVOCTL OUTPUT_DIR
'use strict';
const fs = require('node:fs');
const path = require('node:path');
const { startServer, stopServer, until, check, runBrowserTest } = require('./harness.cjs');

function packet(bytes) {
  const all = bytes.concat(new Array(64 - bytes.length).fill(0));
  return all.map((b) => b.toString(16).padStart(2, '0')).join(' ');
}

// A device whose readings answer a while, with the input on and off, then no more: a failed
// band and an input run reach the chart's right edge. Temperatures 10000, 65535 and 0: the top
// label (65,535) sits close to the step below it.
function session() {
  const lines = [];
  const exchange = (command, reply) => { lines.push('> ' + packet(command), '< ' + packet(reply)); };
  exchange([0x20], [0x21, 0x93, 0x01, 0x03, 0x02, 0x00, 0x02]);
  exchange([0x24], [0x25, 0x78, 0x56, 0x34, 0x12, 0x2a, 0, 0, 0, 0x10, 0x0e, 0, 0]);
  for (let i = 0; i < 60; ++i) {
    const reply = [0xd7, 0x10, 0x27, 0xff, 0xff, 0, 0, Math.floor(i / 10) % 2];
    exchange([0xd6], reply);
    exchange([0xd6], reply);
  }
  return lines.join('\n') + '\n';
}

function overlaps(boxes) {
  for (let i = 0; i < boxes.length; i++)
    for (let j = i + 1; j < boxes.length; j++) {
      const a = boxes[i], b = boxes[j];
      if (a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height) return true;
    }
  return false;
}

runBrowserTest({ width: 420, height: 900 }, async (context, page, { halvoctl, outputDir }) => {
  fs.writeFileSync(path.join(outputDir, 'drawing.trace'), session());
  const simProfile = path.join(outputDir, 'drawing.json');
  fs.writeFileSync(simProfile, JSON.stringify({ devices: [{ replay: 'drawing.trace' }] }));
  const server = startServer(halvoctl, ['--sim=' + simProfile, '--timeout', '20', 'serve', '--port', '0', '--interval', '20']);
  try {
    await page.goto(await server.ready);
    await until('failed readings after good ones', async () =>
      (await page.locator('#chart rect[data-kind=failed]').count()) > 0 && Number(await page.locator('#chart').getAttribute('data-readings')) > 20);
    await page.waitForTimeout(300);
    const drawn = await page.evaluate(() => {
      const svg = document.getElementById('chart');
      const [left, top, right, bottom] = svg.dataset.plot.split(' ').map(Number);
      const box = (node) => { const b = node.getBBox(); return { x: b.x, y: b.y, width: b.width, height: b.height }; };
      const all = (selector) => [...svg.querySelectorAll(selector)].map(box);
      return { plot: { left, top, right, bottom }, bands: all('rect[data-kind]'), input: all('.input-fill'),
               times: all('.time-label'), values: all('.value-label') };
    });
    const within = (b) => b.x >= drawn.plot.left - 0.5 && b.x + b.width <= drawn.plot.right + 0.5 &&
                          b.y >= drawn.plot.top - 0.5 && b.y + b.height <= drawn.plot.bottom + 0.5;
    check(drawn.bands.length > 0 && drawn.bands.every(within), 'the bands stay inside the plot');
    check(drawn.input.length > 0 && drawn.input.every(within), 'the input fill stays inside the plot');
    check(drawn.values.length >= 3 && !overlaps(drawn.values), 'the value labels do not collide (' + drawn.values.length + ')');
    check(drawn.times.length >= 2 && !overlaps(drawn.times), 'the time labels do not collide at 420 px (' + drawn.times.length + ')');

    const placeholder = await page.evaluate(() => {
      const input = document.getElementById('value');
      const style = getComputedStyle(input);
      const context = document.createElement('canvas').getContext('2d');
      context.font = style.font;
      const room = input.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight);
      return { text: context.measureText(input.placeholder).width, room };
    });
    check(placeholder.text <= placeholder.room, 'the value field shows its whole placeholder (' +
          Math.round(placeholder.text) + ' of ' + Math.round(placeholder.room) + ' px)');
    await page.screenshot({ path: path.join(outputDir, 'narrow.png'), fullPage: true });

    // Half an hour and more of readings at 20 ms: the page keeps the last 30 minutes of them, and
    // the 30-minute window shows all of that.
    const held = await page.evaluate(() => {
      const now = Date.now(), fake = [];
      for (let t = now - 31 * 60000; t < now - 5000; t += 20)
        fake.push({ time: new Date(t).toISOString(), ok: true, t1: 100, t2: 200, t3: 300, input: false });
      readings = []; times = [];  // as a page open for half an hour and more had gathered them
      keep(fake);
      document.getElementById('window').value = '30';
      render();
      return { span: times[times.length - 1] - times[0], words: document.getElementById('held').textContent,
               shownMs: Number(document.getElementById('chart').dataset.spanMs) };
    });
    check(held.span <= 30 * 60000 && held.span > 29.9 * 60000, 'the page holds 30 minutes at a 20 ms interval (' +
          Math.round(held.span / 1000) + ' s)');
    check(held.words.startsWith('holding 30 min'), 'the page says how much it holds: "' + held.words + '"');
    check(held.shownMs > 29.9 * 60000, 'the 30-minute window shows 30 minutes');
  } finally {
    await stopServer(server);
  }
});

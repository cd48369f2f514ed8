// A bench in the browser: halvoctl serve without --device over three simulated devices, one of
// which comes and goes, recorded; the recording outlives the browser and ends complete on Ctrl-C.
//   node lab.test.cjs HALVOCTL OUTPUT_DIR
'use strict';
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { startServer, until, check, runBrowserTest } = require('./harness.cjs');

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
async function lab(context, { halvoctl, outputDir }) {
  const simProfile = path.join(outputDir, 'bench.json');
  fs.writeFileSync(simProfile, JSON.stringify({ devices: [
    { param: { id: 1001 }, temperatures: [2150, 2230, 2410] },
    { param: { id: 1002 }, temperatures: [3020, 3110, 2980], input: false },
    // gone after its fourth reading, back 2.5 s later, and so on
    { param: { id: 1003 }, faults: { unplug_after: 10, replug_after_ms: 2500 } },
    { param: { id: 1004 }, faults: { open: 'fail' } },  // present, but never opened: no key
  ] }));
  const recording = fs.mkdtempSync(path.join(os.tmpdir(), 'halvo-recording-'));
  const server = startServer(halvoctl, ['--sim=' + simProfile, 'serve', '--port', '0', '--interval', '200',
                                        '--record=' + recording]);
  try {
    const page = context.pages()[0] || await context.newPage();
    const problems = [];
    page.on('pageerror', (error) => problems.push(error.message));
    await page.goto(await server.ready);
    const button = (key) => page.locator('#devices button[data-key="' + key + '"]');
    await until('three devices listed', async () => (await page.locator('#devices button').count()) === 3);
    check(true, 'every device of the bench is listed');
    check(await button('1001').getAttribute('aria-current') === 'true', 'the first device is shown at first');
    const refused = page.locator('#devices li.unnamed');
    await refused.filter({ hasText: 'index 3' }).filter({ hasText: 'access denied' }).waitFor();
    check(true, 'a device present that cannot be opened is listed with its index and why');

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
    // A device that leaves while shown says so.
    await button('1003').click();
    await page.locator('#info-id').filter({ hasText: '1003' }).waitFor();
    await page.locator('#banner').filter({ hasText: 'Device 1003 is no longer present' }).waitFor({ timeout: 10000 });
    check(true, 'the device shown says when it is unplugged');
    check(problems.length === 0, 'no script errors in the page' + (problems.length ? ': ' + problems.join('; ') : ''));
  } finally {
    await context.close();  // the browser goes away; the recording does not depend on it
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

runBrowserTest({ width: 1280, height: 800 }, async (context, page, dirs) => {
  await page.close();  // the scenario opens its own, and ends by closing the browser
  await lab(context, dirs);
});

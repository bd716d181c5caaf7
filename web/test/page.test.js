// The page in the system's headless Chromium, opened from disk with no network: the sample demo,
// the recordings beside the project and a damaged demo dropped on it or chosen with the file
// dialog give the Linux build's reports, traces, rewrites, listings and compiles byte for byte;
// the pictures have a point for each block with a value; long work shows its progress, leaves the
// page responsive and can be cancelled.
'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const support = require('./support');

const ReportArgs = ['--json', '-s', '-i', '--speed', '--splits', '--trace'];

const sample = { name: 'sample.dem', bytes: fs.readFileSync(support.sampleDemo) };
const recordings = [...support.recordings('real'), ...support.recordings('later'), ...support.recordings('pext')];
const haveRecordings = recordings.length > 0;
const recording = (name) => recordings.find((demo) => demo.name === name);
const missingRecordings = 'the recordings are missing: no folder ../shared/demos beside the project';

// The sample with the length of its fourth block made too large: damaged block 3.
function damagedDemo() {
  const bytes = Buffer.from(sample.bytes);
  let at = bytes.indexOf(10) + 1;
  for (let block = 0; block < 3; ++block) at += 16 + bytes.readInt32LE(at);
  bytes.writeInt32LE(70000, at);
  return { name: 'damaged.dem', bytes };
}

// A long demo: the sample's blocks again and again, about `megabytes` in all.
function longDemo(megabytes) {
  const start = sample.bytes.indexOf(10) + 1;
  const blocks = sample.bytes.subarray(start);
  const parts = [sample.bytes.subarray(0, start)];
  for (let size = 0; size < megabytes << 20; size += blocks.length) parts.push(blocks);
  return { name: 'long.dem', bytes: Buffer.concat(parts) };
}

function linuxReport(demo) {
  const run = support.runLinux([...ReportArgs, demo.name], { [demo.name]: demo.bytes });
  const lines = run.stdout.toString('latin1').split('\r\n').filter((line) => line.length);
  return { run, object: lines.pop(), trace: lines };
}

// The value at a path of the report ("end.time", "levels.0.map", "maps").
function valueAt(report, fieldPath) {
  if (fieldPath === 'maps') return (report.levels || []).map((level) => level.map).join(', ') || 'no map';
  let value = report;
  for (const key of fieldPath.split('.')) value = value === null || value === undefined ? value : value[key];
  return value;
}

function sameFigure(shown, expected) {
  if (expected === null || expected === undefined) return shown === '—' || shown === 'no player state';
  if (Array.isArray(expected)) return shown === expected.join(' ');
  if (typeof expected === 'number') return Number(shown) === expected;
  return shown === String(expected);
}

let browser;
let page;
let outsideRequests;
let pageErrors;

test.before(async () => {
  ({ browser, page, outsideRequests, pageErrors } = await support.openPage());
});

test.after(async () => {
  if (browser) await browser.close();
});

test('the reports of dropped and chosen demos are the Linux build\'s, a damaged one shows its error', async () => {
  const damaged = damagedDemo();
  await support.dropFiles(page, [sample, damaged]);
  if (haveRecordings) await support.chooseFiles(page, recordings);
  for (const demo of [sample, damaged, ...recordings]) {
    const card = await support.settled(page, demo.name);
    const expected = linuxReport(demo);
    const report = card.locator('section.report');
    assert.equal(await report.getAttribute('data-report'), expected.object, demo.name);
    assert.equal(await report.locator('.run').getAttribute('data-status'), String(expected.run.status), demo.name);
    assert.equal(await report.locator('.stderr').textContent(), expected.run.stderr, demo.name);
    assert.equal(await report.locator('.command').textContent(), `vistrim ${ReportArgs.join(' ')} ${demo.name}`);
    const object = JSON.parse(expected.object);
    const fields = await report.locator('[data-field]').evaluateAll((cells) => cells.map((cell) => [cell.dataset.field, cell.textContent]));
    assert.ok(fields.length >= (object.error ? 2 : 20), `${demo.name} shows ${fields.length} figures`);
    for (const [fieldPath, shown] of fields) {
      assert.ok(sameFigure(shown, valueAt(object, fieldPath)), `${demo.name} ${fieldPath}: ${shown} against ${JSON.stringify(valueAt(object, fieldPath))}`);
    }
  }
  // With a tag the report has the tagged texts of -x too.
  const sampleCard = page.locator('article.card[data-file="sample.dem"]');
  await sampleCard.locator('input.tag').fill('secret');
  await sampleCard.locator('.report-again').click();
  await support.settled(page, 'sample.dem');
  const tagged = support.runLinux(['--json', '-s', '-i', '--speed', '--splits', '-xsecret', '--trace', 'sample.dem'],
                                  { 'sample.dem': sample.bytes });
  assert.equal(await sampleCard.locator('section.report .command').textContent(),
               'vistrim --json -s -i --speed --splits -xsecret --trace sample.dem');
  assert.equal(await sampleCard.locator('section.report').getAttribute('data-report'),
               tagged.stdout.toString('latin1').split('\r\n').filter((line) => line).pop());
  await sampleCard.locator('input.tag').fill('');
  await sampleCard.locator('.report-again').click();
  await support.settled(page, 'sample.dem');

  const damagedCard = page.locator('article.card[data-file="damaged.dem"]');
  assert.equal(await damagedCard.locator('.report-body .error').textContent(), 'vistrim: damaged.dem: damaged block 3');
  assert.equal(await damagedCard.getAttribute('data-state'), 'failed');
  assert.equal(await page.locator('article.card[data-file="sample.dem"]').getAttribute('data-state'), 'done');
  // For review: the card of the sample, with its report and the pictures of the run.
  await page.locator('article.card[data-file="sample.dem"]').screenshot({ path: path.join(support.pageFolder, 'screenshot.png') });
});

test('the trace is the Linux build\'s and the pictures have a point for each block with a value', async (t) => {
  const demos = [sample, damagedDemo(), ...['e2m3kit.dem', 'squirt11.dem', 'a999pext.dem', 'p666hades.dem'].map(recording).filter(Boolean)];
  if (!haveRecordings) t.diagnostic(missingRecordings);
  for (const demo of demos) {
    const card = await support.settled(page, demo.name);
    const expected = linuxReport(demo);
    const saved = await support.savedBytes(page, card.locator('section.plots a.download'));
    assert.equal(saved.name, demo.name.replace(/\.dem$/, '') + '-trace.jsonl');
    assert.equal(saved.bytes.toString('latin1'), expected.trace.map((line) => line + '\r\n').join(''), demo.name);
    const lines = expected.trace.map((line) => JSON.parse(line));
    const speeds = lines.filter((line) => line.speed !== null).length;
    const places = lines.filter((line) => line.x !== null && line.y !== null).length;
    for (const [plot, count] of [['svg.speed-plot', speeds], ['svg.path-plot', places]]) {
      const svg = card.locator(plot);
      assert.equal(await svg.getAttribute('data-blocks'), String(lines.length), `${demo.name} ${plot}`);
      assert.equal(await svg.getAttribute('data-points'), String(count), `${demo.name} ${plot}`);
      const drawn = await svg.locator('polyline').evaluateAll((all) => all.reduce((sum, line) => sum + line.points.numberOfItems, 0));
      assert.equal(drawn, count, `${demo.name} ${plot} polylines`);
    }
    const levels = new Set(lines.map((line) => line.level)).size;
    assert.equal(await card.locator('svg.speed-plot line.level-start').count(), levels, demo.name);
    const ended = new Set(lines.filter((line) => line.ended).map((line) => line.level)).size;
    assert.equal(await card.locator('svg.speed-plot rect.intermission').count(), ended, demo.name);
  }
});

// Fills the rewrite form of the card: switches to tick, values by switch, a time range.
async function fillRewrite(card, form) {
  for (const name of form.flags || []) await card.locator(`.rewrite input[data-switch="${name}"]`).check();
  for (const [name, value] of Object.entries(form.values || {})) await card.locator(`.rewrite input[data-switch="${name}"]`).fill(value);
  if (form.protocol) await card.locator('.rewrite select[data-switch="--protocol"]').selectOption(form.protocol);
  if (form.range) {
    await card.locator('.rewrite .range .from').fill(form.range[0]);
    await card.locator('.rewrite .range .to').fill(form.range[1]);
  }
}

async function clearRewrite(card) {
  for (const box of await card.locator('.rewrite .flags input').all()) await box.uncheck();
  for (const input of await card.locator('.rewrite .values input, .rewrite .range input').all()) await input.fill('');
  await card.locator('.rewrite select[data-switch="--protocol"]').selectOption('');
}

test('rewrites save the Linux build\'s files byte for byte under its names', async (t) => {
  if (!haveRecordings) t.diagnostic(missingRecordings);
  const cases = [
    { demo: sample, form: { flags: ['-c', '-m'] }, args: ['-c', '-m'] },
    { demo: sample, form: { range: ['2', '6'] }, args: ['-2:6'] },
    { demo: sample, form: { values: { '-f': '10' } }, args: ['-f10'] },
    { demo: sample, form: { values: { '-o': '1', '-u': '13' }, flags: ['-n', '-d'] }, args: ['-n', '-d', '-o1', '-u13'] },
    { demo: damagedDemo(), form: { flags: ['-c'] }, args: ['-c'] },
    { demo: recording('e2m3kit.dem'), form: { flags: ['--sounds', '-v'], values: { '-V': '0.5' } }, args: ['--sounds', '-v', '-V0.5'] },
    { demo: recording('a999pext.dem'), form: { values: { '-f': '20' }, range: ['', '12'] }, args: ['-f20', '-:12'] },
    { demo: recording('squirt11.dem'), form: { flags: ['--split'] }, args: ['--split'] },
    { demo: recording('a15pext.dem'), form: { protocol: '15' }, args: ['--protocol', '15'] },
    { demo: recording('b666pext.dem'), form: { flags: ['-c'], protocol: '999', range: ['5', '10'] },
      args: ['-c', '--protocol', '999', '-5:10'] },
  ].filter((c) => c.demo);
  for (const c of cases) {
    const card = await support.settled(page, c.demo.name);
    await clearRewrite(card);
    await fillRewrite(card, c.form);
    const args = [...c.args, c.demo.name];
    assert.equal(await card.locator('.rewrite .planned').textContent(), `vistrim ${args.join(' ')}`);
    await card.locator('.rewrite-result').evaluate((result) => { result.dataset.state = ''; });
    await card.locator('.rewrite-go').click();
    await support.settled(page, c.demo.name, '.rewrite-result');
    const expected = support.runLinux(args, { [c.demo.name]: c.demo.bytes });
    const rewrite = card.locator('section.rewrite');
    assert.equal(await rewrite.locator('.run').getAttribute('data-status'), String(expected.status), args.join(' '));
    assert.equal(await rewrite.locator('.run .stderr').textContent(), expected.stderr, args.join(' '));
    assert.equal(await rewrite.locator('.rewrite-result .stdout').textContent(), expected.stdout.toString('latin1'));
    const links = rewrite.locator('.rewrite-result a.download');
    // The rewritten demo in place of its input, or the parts of --split beside it.
    const made = Object.keys(expected.files).filter((name) => !name.startsWith('tmp') &&
      (name !== c.demo.name || (expected.status === 0 && !args.includes('--split')))).sort();
    assert.deepEqual((await links.evaluateAll((all) => all.map((link) => link.dataset.name))).sort(), made, args.join(' '));
    for (const name of made) {
      const saved = await support.savedBytes(page, links.and(page.locator(`[data-name="${name}"]`)));
      assert.equal(saved.name, name);
      assert.ok(saved.bytes.equals(expected.files[name]), `${args.join(' ')}: ${name} differs`);
    }
  }
});

test('the listing is the Linux build\'s, its search finds what it holds, and it compiles back', async (t) => {
  if (!haveRecordings) t.diagnostic(missingRecordings);
  for (const demo of [sample, recording('e2m3kit.dem')].filter(Boolean)) {
    const card = await support.settled(page, demo.name);
    await card.locator('.list-go').click();
    await support.settled(page, demo.name, '.listing-result');
    const listingName = demo.name.replace(/\.dem$/, '.txt');
    assert.equal(await card.locator('section.listing .command').textContent(), `vistrim -w ${demo.name} > ${listingName}`);
    const expected = support.runLinux(['-w', demo.name], { [demo.name]: demo.bytes });
    const saved = await support.savedBytes(page, card.locator('.listing-actions a.download'));
    assert.equal(saved.name, listingName);
    assert.ok(saved.bytes.equals(expected.stdout), `${demo.name}: the listing differs`);

    // What is on screen is the start of the listing; a search finds every line that holds the text.
    const lines = expected.stdout.toString('latin1').split('\r\n');
    const shown = await card.locator('.listing-lines .line').allTextContents();
    assert.ok(shown.length > 10 && shown.length < 100, `${shown.length} lines drawn`);
    assert.deepEqual(shown, lines.slice(0, shown.length));
    const view = card.locator('.listing-view');
    await view.locator('.listing-search').fill('serverinfo');
    await view.locator('.find').click();
    await page.waitForFunction((element) => element.dataset.matches !== undefined, await view.elementHandle());
    assert.equal(await view.getAttribute('data-matches'), String(lines.filter((line) => line.includes('serverinfo')).length));
    assert.ok((await card.locator('.listing-lines .line.match').textContent()).includes('serverinfo'));

    // Compiled in a card of its own, from the page and as a dropped file.
    const compiled = support.runLinux(['--compile', listingName], { [listingName]: expected.stdout });
    assert.equal(compiled.status, 0, compiled.stderr);
    const before = await page.locator(`article.card[data-file="${listingName}"]`).count();
    await card.locator('.compile-this').click();
    await support.dropFiles(page, [{ name: listingName, bytes: saved.bytes }]);
    await page.locator(`article.card[data-file="${listingName}"]`).nth(before + 1).waitFor();
    for (const index of [before, before + 1]) {
      const compileCard = page.locator(`article.card[data-file="${listingName}"]`).nth(index);
      await compileCard.and(page.locator('[data-state="done"], [data-state="failed"]')).waitFor({ timeout: 60000 });
      assert.equal(await compileCard.locator('.command').textContent(), `vistrim --compile ${listingName}`);
      assert.equal(await compileCard.locator('.stdout').textContent(), compiled.stdout.toString('latin1'));
      const demoBytes = await support.savedBytes(page, compileCard.locator('a.download'));
      assert.equal(demoBytes.name, demo.name);
      assert.ok(demoBytes.bytes.equals(compiled.files[demo.name]), `${listingName} compiles to another demo`);
    }
  }
});

test('long work shows its progress, leaves the page responsive and can be cancelled', async () => {
  const long = longDemo(48);
  await support.chooseFiles(page, [long]);
  const card = await support.settled(page, long.name, null, 120000);
  assert.equal(await card.locator('section.report').getAttribute('data-report'), linuxReport(long).object);
  await card.locator('.list-go').click();
  const progress = card.locator('section.listing progress');
  await page.waitForFunction((bar) => bar.value > 0 && bar.value < 1, await progress.elementHandle(), { timeout: 60000 });
  // The page answers at once while the program works.
  const started = Date.now();
  assert.equal(await page.evaluate(() => document.querySelectorAll('article.card').length > 0), true);
  assert.ok(Date.now() - started < 1000, `the page took ${Date.now() - started} ms to answer`);
  assert.match(await card.locator('section.listing .state').textContent(), /^reading long\.dem: /);
  await card.locator('section.listing .cancel').click();
  await support.settled(page, long.name, '.listing-result');
  assert.equal(await card.locator('.listing-result').getAttribute('data-state'), 'cancelled');
  // The runs after it go on in a fresh worker.
  await card.locator('.report-again').click();
  await support.settled(page, long.name, null, 120000);
  assert.equal(await card.getAttribute('data-state'), 'done');
});

test('the page asked for nothing beyond its own files and raised no error', () => {
  assert.deepEqual(outsideRequests, []);
  assert.deepEqual(pageErrors, []);
});

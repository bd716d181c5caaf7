// The page's speed: runs of -s, -c and -w on a demo given as a file of the page, made by the
// page's own runner in its worker, in the system's headless Chromium, each from its start until
// its result is in the page (the rewritten demo, or every piece of the listing), in turns over
// the rounds. Prints the median seconds of each as one JSON object.
//     node bench/page_bench.js DEMO PAGE_FOLDER ROUNDS
'use strict';

const path = require('node:path');
const { chromium } = require(path.join(__dirname, '..', 'web', 'test', 'node_modules', 'playwright-core'));
const { findChromium } = require(path.join(__dirname, '..', 'web', 'test', 'support.js'));

async function main() {
  const [demo, pageFolder, rounds] = process.argv.slice(2);
  const browser = await chromium.launch({
    executablePath: findChromium(),
    args: ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
           '--disable-component-update', '--disable-sync'],
  });
  try {
    const page = await browser.newPage();
    await page.goto('file://' + path.resolve(pageFolder, 'index.html'));
    // A file input of the benchmark's own, so that the page starts no report of its own on the demo.
    await page.evaluate(() => {
      const input = document.createElement('input');
      input.type = 'file';
      input.id = 'bench-input';
      document.body.appendChild(input);
    });
    await page.setInputFiles('#bench-input', demo);
    const commands = [['-s'], ['-c', 'out.dem'], ['-w']];
    const times = commands.map(() => []);
    for (let round = 0; round < Number(rounds); ++round) {
      for (let i = 0; i < commands.length; ++i) {
        times[i].push(await page.evaluate(async (switches) => {
          const file = document.getElementById('bench-input').files[0];
          const args = [switches[0], file.name, ...switches.slice(1)];
          const parts = [];
          const started = performance.now();
          const result = await runner.run({
            args, files: [file], streamOutput: switches[0] === '-w', onOutput: (bytes) => parts.push(bytes),
          }).promise;
          if (result.status !== 0) throw new Error(`${args.join(' ')}: status ${result.status}: ${result.stderr}`);
          const made = switches[0] === '-w' ? parts.reduce((sum, part) => sum + part.length, 0)
            : result.files.filter((f) => f.name === 'out.dem').reduce((sum, f) => sum + f.bytes.length, 0);
          if (made === 0 && switches[0] !== '-s') throw new Error(`${args.join(' ')} made nothing`);
          return (performance.now() - started) / 1000;
        }, commands[i]));
      }
    }
    const median = (values) => values.slice().sort((a, b) => a - b)[Math.floor(values.length / 2)];
    const figures = {};
    commands.forEach((command, i) => { figures[command[0]] = median(times[i]); });
    process.stdout.write(JSON.stringify(figures) + '\n');
  } finally {
    await browser.close();
  }
}

main().catch((error) => { console.error(String(error && error.stack || error)); process.exit(1); });

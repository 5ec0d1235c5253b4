// The page in headless Chromium: how long it takes to load from the disk
// (navigation until the editor is up, and until the first check is shown)
// and to sweep every seed of each shipped example (inside the worker, from
// the click until the summary is shown, and until the graph is drawn). Medians of --runs runs.
//
//   node bench/web-page-bench.mjs --page build-wasm/web/page/index.html [--runs 7] [--chromium PATH]
import { createRequire } from "node:module";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";

const require = createRequire(new URL("../web/package.json", import.meta.url));
const { chromium } = require("playwright-core");

const args = process.argv.slice(2);
const option = (name, fallback) => {
  const i = args.indexOf(name);
  return i >= 0 && i + 1 < args.length ? args[i + 1] : fallback;
};
const pagePath = path.resolve(option("--page", "build-wasm/web/page/index.html"));
const runs = Number(option("--runs", "7"));
const median = (values) => {
  const v = [...values].sort((a, b) => a - b);
  return v.length % 2 ? v[(v.length - 1) / 2] : (v[v.length / 2 - 1] + v[v.length / 2]) / 2;
};

const profile = fs.mkdtempSync(path.join(os.tmpdir(), "page-bench-"));
const context = await chromium.launchPersistentContext(profile, {
  executablePath: option("--chromium", "/usr/bin/chromium"),
  headless: true,
  args: ["--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
    "--disable-background-networking", "--disable-component-update", "--disable-sync"],
  viewport: { width: 1400, height: 1000 },
});
const ready = [], checked = [];
const sweeps = {};
for (let i = 0; i < runs; i++) {
  const page = await context.newPage();
  const start = Date.now();
  await page.goto("file://" + pagePath);
  await page.waitForSelector("body[data-ready='1']");
  ready.push(Date.now() - start);
  await page.waitForFunction(() => document.getElementById("status").textContent !== "");
  checked.push(Date.now() - start);
  for (const name of ["ato-reverse.txt", "oval-crossing.txt", "station-shuttle.txt", "broken-never-home.txt"]) {
    await page.click(`button[data-example='${name}']`);
    await page.waitForFunction(() => document.getElementById("sweep-summary").textContent === "");
    const clicked = Date.now();
    await page.click("#sweep");
    await page.waitForFunction(() => /Swept in/.test(document.getElementById("sweep-summary").textContent),
      null, { timeout: 60000 });
    const wall = Date.now() - clicked;
    await page.waitForSelector("#graph svg", { timeout: 60000 });
    const graph = Date.now() - clicked;
    const inWorker = Number((await page.textContent("#sweep-summary")).match(/Swept in (\d+) ms/)[1]);
    (sweeps[name] = sweeps[name] || { wall: [], worker: [], graph: [] }).wall.push(wall);
    sweeps[name].graph.push(graph);
    sweeps[name].worker.push(inWorker);
  }
  await page.close();
}
await context.close();
fs.rmSync(profile, { recursive: true, force: true });

console.log(`page: ${pagePath} (${Math.round(fs.statSync(pagePath).size / 1024)} KB), ${runs} runs, medians`);
console.log(`load from disk: editor up ${median(ready)} ms, first check shown ${median(checked)} ms`);
console.log("sweep of every seed (65535 runs of 2 home visits):");
for (const [name, t] of Object.entries(sweeps)) {
  console.log(`  ${name.padEnd(24)} in the worker ${median(t.worker)} ms, click to summary ${median(t.wall)} ms, ` +
    `to the graph drawn ${median(t.graph)} ms`);
}

// The page in headless Chromium (the system's own, never a downloaded one),
// served by a static server on 127.0.0.1: the checker's diagnostics as a
// script is typed and fixed, the editor's colours by the engine's statement
// table and blanks, a seed's trace against layoutrun's, the sweep's
// counts against layoutcheck's, share links (good and damaged) beside the
// user's own script, bad input, the last script kept, edits during a sweep,
// the layout beside the script (its plan, its names, its errors, the train
// stepped along it, its findings under every seed), and no request beyond the
// page itself. Leaves a
// screenshot in OUT.
//
//   node page-test.mjs --page DIR --bin-dir NATIVE_BUILD --out OUT [--chromium PATH]
import { chromium } from "playwright-core";
import { execFileSync, spawnSync } from "node:child_process";
import fs from "node:fs";
import http from "node:http";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";

const here = path.dirname(fileURLToPath(import.meta.url));
const repo = path.join(here, "..", "..");
const args = process.argv.slice(2);
const option = (name, fallback) => {
  const i = args.indexOf(name);
  if (i >= 0 && i + 1 < args.length) return args[i + 1];
  if (fallback !== undefined) return fallback;
  console.error(`page-test: ${name} is required`);
  process.exit(2);
};
const pageDir = option("--page");
const binDir = option("--bin-dir");
const outDir = option("--out");
const chromiumPath = option("--chromium", "/usr/bin/chromium");

let failures = 0;
function check(ok, what, detail = "") {
  console.log(`${ok ? "ok" : "FAIL"}: ${what}${ok || !detail ? "" : "\n  " + detail}`);
  if (!ok) failures++;
}

// ------------------------------------------------------------------ server

const server = http.createServer((req, res) => {
  const url = new URL(req.url, "http://127.0.0.1");
  const file = path.resolve(pageDir, "." + path.posix.normalize(url.pathname === "/" ? "/index.html" : url.pathname));
  if (!file.startsWith(path.resolve(pageDir)) || !fs.existsSync(file)) {
    res.writeHead(404);
    res.end();
    return;
  }
  res.writeHead(200, { "Content-Type": "text/html; charset=utf-8" });
  fs.createReadStream(file).pipe(res);
});
await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
const origin = `http://127.0.0.1:${server.address().port}`;

const profile = fs.mkdtempSync(path.join(os.tmpdir(), "page-test-profile-"));
const context = await chromium.launchPersistentContext(profile, {
  executablePath: chromiumPath,
  headless: true,
  args: ["--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
    "--disable-background-networking", "--disable-component-update", "--disable-sync"],
  viewport: { width: 1400, height: 1000 },
});

// Every request the page makes: only the page itself, once.
const requests = [];
context.on("request", (r) => {
  if (!r.url().startsWith("data:") && !r.url().startsWith("blob:")) requests.push(r.url());
});
const errors = [];

async function openPage(hash = "") {
  const page = await context.newPage();
  page.on("pageerror", (e) => errors.push(e.message));
  await page.goto(`${origin}/index.html${hash}`);
  await page.waitForSelector("body[data-ready='1']");
  return page;
}

// Replaces the editor's text as typing it would.
async function typeScript(page, text) {
  await page.click(".cm-content");
  await page.keyboard.press("Control+A");
  await page.keyboard.press("Delete");
  await page.keyboard.type(text);
}

async function setScript(page, text) {
  await page.evaluate((t) => {
    const view = window.scriptEditor;
    view.dispatch({ changes: { from: 0, to: view.state.doc.length, insert: t } });
  }, text);
}

const editorText = (page) => page.evaluate(() => window.scriptEditor.state.doc.toString());
const waitText = (page, selector, pattern, timeout = 15000) =>
  page.waitForFunction(([s, p]) => new RegExp(p).test(document.querySelector(s).textContent), [selector, pattern.source], { timeout })
    .then(() => true, () => false);

const native = (program, ...rest) => execFileSync(path.join(binDir, program), rest, { encoding: "latin1", maxBuffer: 1 << 26 });

try {
  const page = await openPage();

  // A script with an error, typed: the checker's diagnostic, underlined; then fixed.
  await typeScript(page, " M 1;\n:0:\n Q 1;\n J 0;\n/\n");
  check(await waitText(page, "#diagnostics", /unknown statement 'Q'/), "a typed error is reported",
    await page.textContent("#diagnostics"));
  check(await page.locator(".cm-lintRange-error").count() > 0, "the error is underlined in the editor");
  await page.locator(".cm-lintRange-error").first().hover();
  check(await page.waitForSelector(".cm-tooltip-lint", { timeout: 5000 }).then(() => true, () => false) &&
        /unknown statement 'Q'/.test(await page.textContent(".cm-tooltip-lint")),
        "hovering the error shows the checker's message");
  await typeScript(page, " M 1;\n:0:\n S 1;\n J 0;\n/\n");
  check(await waitText(page, "#status", /^No errors, no warnings\.$/), "the fixed script checks clean",
    await page.textContent("#status"));

  // The editor's colours follow the engine's statement table (its letters, how
  // many numbers each takes) and its blanks: a row each side of every edge.
  check(await page.waitForSelector("body[data-language='1']", { timeout: 15000 }).then(() => true, () => false),
    "the engine tells the editor its language");
  const K = "keyword", N = "number", P = "punctuation", I = "invalid", C = "comment";
  const tokenRows = [
    [" M 1;", [["M", K], ["1", N], [";", P]]],
    [" M 1 2;", [["M", K], ["1", N], ["2", I], [";", P]]],
    [" X 5 4;", [["X", K], ["5", N], ["4", N], [";", P]]],
    [" X 5 4 3;", [["X", K], ["5", N], ["4", N], ["3", I], [";", P]]],
    [" R 10 1 2 3;", [["R", K], ["10", N], ["1", N], ["2", N], ["3", N], [";", P]]],
    [" U; a note", [["U", K], [";", P], [" a note", C]]],
    [" M x;", [["M", K], ["x", I], [";", P]]],
    [" Q 1;", [["Q 1;", I]]],
    ["\tS 1;", [["S", K], ["1", N], [";", P]]],
    ["\fS 1;", [["S", K], ["1", N], [";", P]]],
    ["\u00a0S 1;", [["\u00a0S 1;", I]]],
    ["S 1;", [["S 1;", I]]],
    ["  ", [["  ", I]]],
    [":1: a note", [[":1:", "labelName"], [" a note", C]]],
    [" # a comment", [["# a comment", C]]],
    ["# a comment", [["# a comment", C]]],
    ["/", [["/", K]]],
    [" Q after the end", [[" Q after the end", C]]],
  ];
  await setScript(page, tokenRows.map(([line]) => line).join("\n"));
  const tokens = await page.$$eval(".cm-line", (lines) => lines.map((line) => {
    const found = [];
    const walker = document.createTreeWalker(line, NodeFilter.SHOW_TEXT);
    let last = null;
    for (let node = walker.nextNode(); node; node = walker.nextNode()) {
      const owner = node.parentElement.closest("[class*='tok-']");
      const kind = owner && line.contains(owner) ? [...owner.classList].find((c) => c.startsWith("tok-")).slice(4) : null;
      if (kind === null) { last = null; continue; }
      if (last === owner) found[found.length - 1][0] += node.textContent;
      else found.push([node.textContent, kind]);
      last = owner;
    }
    return found;
  }));
  tokenRows.forEach(([line, want], i) => {
    check(JSON.stringify(tokens[i]) === JSON.stringify(want), `the editor colours ${JSON.stringify(line)} as the engine reads it`,
      `page ${JSON.stringify(tokens[i])}`);
  });
  // A form feed is a blank of the engine's, not a sign of a binary file; one
  // control character is.
  check(await waitText(page, "#status", /^\d+ errors?,/) && !/binary/.test(await page.textContent("#message")),
    "a script with the engine's blanks is not taken for a binary file", await page.textContent("#message"));
  await setScript(page, " M 1;\n\u0001\n/\n");
  check(await waitText(page, "#message", /holds 1 control/), "one control character is reported",
    await page.textContent("#message"));
  // An error's mark ends at the engine's blank: a vertical tab is one, a
  // no-break space is none.
  for (const [script, want] of [[" Q\v1;\n/\n", "Q"], [" Q\u00a01;\n/\n", "Q\u00a01;"]]) {
    await setScript(page, script);
    const marked = await waitText(page, "#diagnostics", /unknown statement 'Q'/) &&
      await page.waitForFunction((w) => [...document.querySelectorAll(".cm-lintRange-error")].some((e) => e.textContent === w),
        want, { timeout: 5000 }).then(() => true, () => false);
    check(marked, `an error is marked up to the engine's blank in ${JSON.stringify(script)}`,
      JSON.stringify(await page.locator(".cm-lintRange-error").allTextContents()));
  }

  // Seed 7 of the example: the trace is layoutrun's, byte for byte.
  const example = path.join(repo, "examples", "ato-reverse.txt");
  // An example over a typed script: the typed one comes back with one click.
  const typedBefore = await editorText(page);
  await page.click("button[data-example='ato-reverse.txt']");
  check(await editorText(page) === fs.readFileSync(example, "latin1"), "the example loads with one click");
  check(await page.locator("#ask:not([hidden])").count() === 1 &&
        (await page.getByRole("button", { name: /bring my script back/i }).click({ timeout: 3000 }).then(() => true, () => false)) &&
        await editorText(page) === typedBefore,
    "a script typed before an example comes back", JSON.stringify(await editorText(page)));
  await page.click("button[data-example='ato-reverse.txt']");
  check(await editorText(page) === fs.readFileSync(example, "latin1"), "the example loads again");
  await page.getByRole("button", { name: /keep the example/i }).click({ timeout: 3000 }).catch(() => {});
  await page.fill("#seed", "7");
  await page.fill("#homes", "2");
  await page.click("#run");
  await page.waitForSelector("#timeline svg .mark");
  const want = native("layoutrun", "-r", "7", "-h", "2", example);
  const trace = await page.textContent("#trace");
  check(trace === want, "the trace of seed 7 is layoutrun -r 7 -h 2's",
    `page ${JSON.stringify(trace.slice(0, 200))}\n  layoutrun ${JSON.stringify(want.slice(0, 200))}`);
  const numbered = want.split("\n").filter((l) => /^\d+ \(LINE \d+\) /.test(l));
  check(await page.locator("#timeline svg .mark").count() === numbered.length,
    "the picture has one mark per trace line");
  // Each trace line, and only those, leads to its script line: by the run's
  // events, the line of a run-until (whose event comes before its text) too.
  const links = await page.$$eval("#trace a", (items) => items.map((a) => [a.textContent, a.dataset.trace, a.dataset.line]));
  check(numbered.some((l) => / RUN-UNTIL /.test(l)) &&
        JSON.stringify(links) === JSON.stringify(numbered.map((l) => [l, ...l.match(/^(\d+) \(LINE (\d+)\) /).slice(1)])),
    "each trace line, and only those, carries its trace and script line numbers",
    JSON.stringify(links.slice(0, 3)));
  // Hovering a mark highlights its script line and its trace line.
  const mark = page.locator("#timeline svg .mark").nth(8);
  const line = Number(await mark.getAttribute("data-line"));
  await mark.hover();
  const highlighted = await page.locator(".cm-hl-line").first().textContent().catch(() => "");
  check(highlighted === fs.readFileSync(example, "latin1").split("\n")[line - 1],
    "hovering a mark highlights its script line", `line ${line}: ${JSON.stringify(highlighted)}`);
  check(/^9 \(LINE /.test(await page.locator("#trace a.hl").textContent().catch(() => "")),
    "hovering a mark highlights its trace line");
  // Each draw is shown beside the trace line it follows, as --explain annotates it.
  const explained = native("layoutcheck", "--explain", "7", "--homes", "2", example).split("\n").slice(0, -1);
  const wantDraws = [];
  explained.forEach((l, i) => {
    if (!l.startsWith("  > ")) return;
    let j = i - 1;
    while (explained[j].startsWith("  > ")) j--;
    if (wantDraws.length && wantDraws[wantDraws.length - 1][0] === j) wantDraws[wantDraws.length - 1][2].push(l.slice(4));
    else wantDraws.push([j, explained[j], [l.slice(4)]]);
  });
  const pageDraws = await page.$$eval("#trace [data-draws]", (items) =>
    items.map((e) => [e.textContent, e.dataset.draws.split("  |  "), getComputedStyle(e, "::after").content]));
  check(wantDraws.length > 0 && JSON.stringify(pageDraws.map(([t, d]) => [t, d])) ===
        JSON.stringify(wantDraws.map(([, t, d]) => [t, d])),
    "each draw stands beside its trace line as layoutcheck --explain 7 shows it",
    `page ${JSON.stringify(pageDraws.slice(0, 2))}\n  explain ${JSON.stringify(wantDraws.slice(0, 2))}`);
  check(pageDraws.length > 0 && pageDraws[0][2].includes(wantDraws[0][2][0]), "the draws are shown on the page",
    pageDraws.length ? pageDraws[0][2] : "");

  // A trace line leads to its script line.
  await page.locator("#trace a[data-trace='12']").click();
  const cursorLine = await page.evaluate(() => {
    const view = window.scriptEditor;
    return view.state.doc.lineAt(view.state.selection.main.head).number;
  });
  check(cursorLine === Number(numbered[11].match(/LINE (\d+)/)[1]), "a trace line leads to its script line");

  // The sweep of an example that does not always come home: layoutcheck's counts.
  const broken = path.join(repo, "examples", "broken-never-home.txt");
  await page.click("button[data-example='broken-never-home.txt']");
  await page.waitForTimeout(500);
  await page.click("#sweep");
  check(await waitText(page, "#sweep-summary", /Swept in/, 30000), "the sweep finishes");
  const cells = await page.locator("#classes tr:nth-child(2) td").allTextContents();
  // layoutcheck's status is 1 here: seeds that never come home.
  const report = JSON.parse(spawnSync(path.join(binDir, "layoutcheck"), ["--json", broken], { encoding: "utf8" }).stdout);
  const s = report.files[0].sweep;
  const counts = [s.seeds.count, s.classes.home.count, s.classes.never_home.count, s.classes.fatal.count,
    s.classes.budget.count].map(String);
  check(JSON.stringify(cells) === JSON.stringify(counts), "the sweep's counts are layoutcheck's",
    `page ${cells} layoutcheck ${counts}`);
  check(await page.locator(".cm-line[title*='seeds run this line']").count() > 0, "lines are shaded by the seeds that ran them");
  check(await waitText(page, "#graph", /.+/, 30000) && await page.locator("#graph svg").count() === 1,
    "the control-flow graph is drawn");
  // The sweep's findings are diagnostics: the never-home loop is an error
  // over its lines, counted in the status.
  const brokenLines = fs.readFileSync(broken, "latin1").split("\n");
  const loop = s.loops[0].lines;
  check(await waitText(page, "#status", /^1 error, \d+ warnings?\.$/) &&
        /never come home/.test(await page.textContent("#diagnostics")) &&
        /\n\s*smallest seeds that never come home: \d/.test(await page.textContent("#diagnostics")),
    "the never-home loop is an error among the diagnostics", await page.textContent("#status"));
  const marked = await page.$$eval(".cm-lintRange-error", (ranges) => ranges.map((r) => r.closest(".cm-line").textContent));
  check(marked.includes(brokenLines[loop[0] - 1]) && marked.includes(brokenLines[loop[loop.length - 1] - 1]),
    "the editor marks the loop from its first line to its last", JSON.stringify(marked));
  // The report names no file the user never named and fits its box.
  const reportBox = page.locator("#sweep-summary pre");
  check(!/script\.txt/.test(await page.textContent("#sweep-summary")) &&
        await reportBox.evaluate((e) => e.scrollWidth <= e.clientWidth),
    "the sweep report is not cut at the right and names no file");
  // No text of the graph runs into another, and the loop is framed as such.
  const graphOverlaps = () => page.$$eval("#graph svg text", (texts) => {
    const boxes = texts.map((t) => [t.textContent, t.getBoundingClientRect()]);
    const found = [];
    for (let i = 0; i < boxes.length; i++) {
      for (let j = i + 1; j < boxes.length; j++) {
        const [a, p] = boxes[i];
        const [b, q] = boxes[j];
        const dx = Math.min(p.right, q.right) - Math.max(p.left, q.left);
        const dy = Math.min(p.bottom, q.bottom) - Math.max(p.top, q.top);
        if (dx > 0.5 && dy > 3) found.push(`'${a}' on '${b}'`);
      }
    }
    return found;
  });
  const overlapping = await graphOverlaps();
  check(overlapping.length === 0, "no text of the graph overlaps another", overlapping.join(", "));
  check(/never home: \d+ seeds/.test(await page.locator("#graph svg g.cluster").allTextContents().then((t) => t.join(" "))),
    "the graph frames the never-home loop");
  const loopButton = page.locator("#sweep-summary button[data-seed]").first();
  const loopSeed = await loopButton.getAttribute("data-seed");
  check(loopSeed === String(s.loops[0].first_seed), "the never-home loop names its first seed");
  await loopButton.click();
  check(await waitText(page, "#message", /never comes home|not come home/) && await page.inputValue("#seed") === loopSeed,
    "the loop's button runs its seed");

  // Share: the address holds the script and the seed; a new page opens them.
  await page.click("#share");
  const link = page.url();
  const shared = await openPage(link.slice(link.indexOf("#")));
  check(await editorText(shared) === fs.readFileSync(broken, "latin1") && await shared.inputValue("#seed") === loopSeed,
    "a share link opens the same script and seed");
  await shared.close();

  // A damaged share link: said so, and the last script stays.
  const damaged = await openPage("#seed=1&script=%%%not-base64");
  check(await waitText(damaged, "#message", /damaged/), "a damaged share link is reported");
  check(await editorText(damaged) === fs.readFileSync(broken, "latin1"), "the last script is kept (local storage)");

  // A binary file pasted, and a 100 KB script: a message, and the page still answers.
  const binary = Array.from({ length: 600 }, (_, i) => String.fromCharCode((i * 37) % 256)).join("");
  await setScript(damaged, binary);
  check(await waitText(damaged, "#message", /binary file/), "pasted binary data is reported");
  check(await waitText(damaged, "#status", /error/), "the checker still answers on binary data");
  const large = (" S 1;\n").repeat(100 * 1024 / 6);
  await setScript(damaged, large);
  check(await waitText(damaged, "#message", /large/), "a 100 KB script is reported");
  check(await waitText(damaged, "#status", /warning|error/, 30000), "the checker answers on a 100 KB script");
  await damaged.fill("#seed", "0");
  await damaged.click("#run");
  check(await waitText(damaged, "#trace", /EXECUTION|FATAL/, 30000), "a 100 KB script runs");
  await damaged.close();

  // Share links never take what the user typed: a link's script opens beside
  // the user's own, its edits are kept, and a reload shows what was on show.
  const mine = " S 1;\n:0:\n S 2;\n J 0;\n/\n";
  const linkOf = (text) => `#seed=3&homes=2&script=${Buffer.from(text).toString("base64url")}`;
  const showScript = (p, which) => p.locator(`#script-${which}`).click({ timeout: 3000 }).then(() => true, () => false);
  const reload = async (p) => { await p.reload(); await p.waitForSelector("body[data-ready='1']"); };
  const own = await openPage();
  await showScript(own, "own");
  await typeScript(own, mine);
  await own.waitForTimeout(500);
  await own.close();
  const fromLink = await openPage(linkOf(" M 1;\n:0:\n J 0;\n/\n"));
  check(await editorText(fromLink) === " M 1;\n:0:\n J 0;\n/\n", "a share link shows its script");
  await fromLink.close();
  const later = await openPage();
  check(await showScript(later, "own") && await editorText(later) === mine,
    "the user's own script is kept when a share link was opened", JSON.stringify(await editorText(later)));
  await later.close();

  // Edits of a shared script survive a reload at once after the last key.
  const edits = await openPage(linkOf(" M 2;\n:0:\n J 0;\n/\n"));
  await edits.click(".cm-content");
  await edits.keyboard.press("Control+End");
  await edits.keyboard.type("# mine now\n");
  const edited = " M 2;\n:0:\n J 0;\n/\n# mine now\n";
  await reload(edits);
  check(await editorText(edits) === edited, "a reload keeps the edits of a shared script",
    JSON.stringify(await editorText(edits)));
  // A link arriving in the open tab asks before it replaces an edited shared script.
  const third = " M 3;\n:0:\n J 0;\n/\n";
  await edits.evaluate((h) => { location.hash = h; }, linkOf(third));
  const asked = await edits.waitForSelector("#ask:not([hidden])", { timeout: 3000 }).then(() => true, () => false);
  check(asked && await editorText(edits) === edited, "a link in an open tab asks before replacing edits",
    JSON.stringify(await editorText(edits)));
  if (asked) await edits.getByRole("button", { name: /keep/i }).click();
  check(await editorText(edits) === edited, "declining the link keeps the edited script");
  await edits.evaluate((h) => { location.hash = h; }, linkOf(third) + "&again");
  if (await edits.waitForSelector("#ask:not([hidden])", { timeout: 3000 }).then(() => true, () => false)) {
    await edits.getByRole("button", { name: /open/i }).click();
  }
  check(await editorText(edits) === third, "accepting the link opens its script");
  await reload(edits);
  check(await editorText(edits) === third, "a reload shows the shared script last shown");
  check(await showScript(edits, "own") && await editorText(edits) === mine, "the own script is one click away");
  // With the own script on show and the shared one unedited, a link opens without asking.
  const fourth = " M 4;\n:0:\n J 0;\n/\n";
  await edits.evaluate((h) => { location.hash = h; }, linkOf(fourth));
  await edits.waitForFunction((t) => window.scriptEditor.state.doc.toString() === t, fourth, { timeout: 3000 }).catch(() => {});
  check(await editorText(edits) === fourth && await edits.locator("#ask:not([hidden])").count() === 0,
    "a link in an open tab opens beside the own script");
  check(await showScript(edits, "own") && await editorText(edits) === mine, "and the own script stays");
  await reload(edits);
  check(await editorText(edits) === mine, "a reload shows the own script when it was on show");
  await edits.close();

  // An edit during a long sweep: checking answers at once, the sweep stops.
  await page.click("button[data-example='ato-reverse.txt']");
  await page.fill("#homes", "1000");
  await page.click("#sweep");
  await page.waitForTimeout(1000);
  await page.click(".cm-content");
  await page.keyboard.press("Control+Home");
  const typed = Date.now();
  await page.keyboard.type(" Q 1;\n");
  const answered = await waitText(page, "#diagnostics", /unknown statement 'Q'/, 15000);
  const waited = Date.now() - typed;
  check(answered && waited < 4000, "checking does not wait for a sweep", `the diagnostic came after ${waited} ms`);
  check(await waitText(page, "#sweep-summary", /stopped/, 5000) &&
        await page.locator("#sweep-summary button[data-seed]").count() === 0,
    "an edit stops a running sweep", await page.textContent("#sweep-summary"));
  // A finished sweep, then an edit: the sweep is said to be of the earlier text.
  await page.click("button[data-example='broken-never-home.txt']");
  await page.fill("#homes", "2");
  await page.waitForTimeout(500);
  await page.click("#sweep");
  check(await waitText(page, "#sweep-summary", /Swept in/, 30000), "a sweep after a stopped one finishes");
  await page.click(".cm-content");
  await page.keyboard.press("Control+End");
  await page.keyboard.type("# later\n");
  check(await waitText(page, "#sweep-summary", /before your last edit/, 3000) &&
        await page.locator("#sweep-summary button[data-seed]:enabled").count() === 0,
    "a sweep of the earlier text is marked so after an edit", await page.textContent("#sweep-summary"));


  // The layout: an example opens with its own; the plan is drawn beside the
  // script; the check names the layout's parts; a run steps the train along
  // the plan; the layout's errors are marked at their lines; the sweep's
  // findings on the layout are diagnostics.
  const lay = await openPage();
  const layoutText = (p) => p.evaluate(() => window.layoutEditor.state.doc.toString());
  const setLayout = (p, text) => p.evaluate((t) => {
    const v = window.layoutEditor;
    v.dispatch({ changes: { from: 0, to: v.state.doc.length, insert: t } });
  }, text);
  const atoLayout = fs.readFileSync(path.join(repo, "examples", "ato-reverse.layout.toml"), "utf8");
  await lay.click("button[data-example='ato-reverse.txt']");
  await lay.getByRole("button", { name: /keep the example/i }).click({ timeout: 2000 }).catch(() => {});
  check(await layoutText(lay) === atoLayout, "an example opens with its layout");
  check(await waitText(lay, "#layout-status", /^Layout 'ATO reverse loop': no errors\.$/), "the example's layout reads without errors",
    await lay.textContent("#layout-status"));
  check(await lay.waitForSelector("#plan svg", { timeout: 15000 }).then(() => true, () => false) &&
        await lay.$eval("#plan svg", (svg) => ["station_stop", "loop_halt", "junction", "loop_far"].every((n) => svg.textContent.includes(n))),
    "the layout's plan is drawn beside the script with its parts named");

  // The script against its layout: a part the layout lacks is an error with
  // the layout's names; one it declares is none; with no layout, neither.
  const exampleText = await editorText(lay);
  for (const [first, layout, want, what] of [
    [" T 9 1;\n", atoLayout, /^1:4: error: turnout 9 is not in the layout\n\s+the layout's turnouts, nearest first: junction \(1\)/,
      "a turnout the layout lacks is an error with the layout's names"],
    [" T 1 1;\n", atoLayout, /^(?![\s\S]*not in the layout)/, "a turnout the layout declares is no error"],
    [" T 9 1;\n", "", /^(?![\s\S]*not in the layout)/, "without a layout no part is missing"],
  ]) {
    await setLayout(lay, layout);
    await setScript(lay, first + exampleText);
    await lay.waitForTimeout(200);
    const settled = await lay.waitForFunction(([p]) => {
      const d = document.querySelector("#diagnostics").textContent;
      return new RegExp(p).test(d) && /^(No errors|\d+ error)/.test(document.querySelector("#status").textContent);
    }, [want.source], { timeout: 10000 }).then(() => true, () => false);
    check(settled, what, await lay.textContent("#diagnostics"));
  }
  check(await waitText(lay, "#layout-status", /^No layout/), "an empty layout is said to be none", await lay.textContent("#layout-status"));
  await setLayout(lay, atoLayout);
  await setScript(lay, exampleText);

  // Hovering a number that names a part shows its name.
  const stopPos = await lay.evaluate(() => {
    const v = window.scriptEditor;
    for (let n = 1; n <= v.state.doc.lines; n++) {
      const line = v.state.doc.line(n);
      if (line.text.startsWith(" R 16 1 4 5;")) {
        const pos = line.from + line.text.indexOf("5;");
        v.dispatch({ selection: { anchor: pos }, scrollIntoView: true });
        return pos;
      }
    }
    return null;
  });
  await waitText(lay, "#status", /^No errors/);
  await lay.waitForTimeout(500);
  const stopAt = stopPos === null ? null : await lay.evaluate((pos) => window.scriptEditor.coordsAtPos(pos), stopPos);
  if (stopAt) await lay.mouse.move(stopAt.left + 2, (stopAt.top + stopAt.bottom) / 2);
  check(stopAt !== null && await waitText(lay, "body", /sensor loop_halt \(5\)/, 5000) &&
        /^sensor loop_halt \(5\)$/.test(await lay.textContent(".cm-part-tooltip").catch(() => "")),
    "hovering a sensor's number shows its name", await lay.textContent(".cm-part-tooltip").catch(() => "no tooltip"));

  // A run on the layout: its trace is still layoutrun's text, each line names
  // its parts, and stepping through it moves the train along the plan.
  await lay.fill("#seed", "7");
  await lay.fill("#homes", "2");
  await lay.click("#run");
  await lay.waitForSelector("#plan #train-marker", { timeout: 15000 });
  check(await lay.textContent("#trace") === want, "a run on the layout prints layoutrun's trace");
  const runUntil = await lay.$eval("#trace a[data-trace='12']", (a) => [a.textContent, a.dataset.names]);
  check(/RUN-UNTIL/.test(runUntil[0]) &&
        runUntil[1] === "deceleration profile gentle (1), sensor loop_brake (4), sensor loop_halt (5)",
    "a trace line names the parts of its statement", JSON.stringify(runUntil));
  const marker = () => lay.$eval("#train-marker", (g) => [g.getAttribute("transform"), g.dataset.piece, g.dataset.at]).catch(() => null);
  await lay.hover("#trace a[data-trace='11']");
  const before = await marker();
  const placeBefore = await lay.textContent("#train-place");
  await lay.hover("#trace a[data-trace='12']");
  const after = await marker();
  check(before && after && before[0] !== after[0] && /^Trace line 11: the train on station at 30\.0 cm/.test(placeBefore) &&
        /^Trace line 12: the train on loop_in at 10\.0 cm/.test(await lay.textContent("#train-place")),
    "stepping the trace moves the train's marker along the plan", `${JSON.stringify(before)} ${JSON.stringify(after)} ${placeBefore}`);
  await lay.click("#step-on");
  check(/^Trace line 13: /.test(await lay.textContent("#train-place")), "the step button goes on to the next trace line",
    await lay.textContent("#train-place"));

  // A layout error: marked at its line in the layout's editor, and the script
  // runs without the layout until it is fixed.
  await lay.click("#tab-layout");
  const badLayout = atoLayout.replace("[turnouts.junction]\nnumber = 1\n", "[turnouts.junction]\nnumber = 1\nleg = 2\n");
  const brokenLine = badLayout.split("\n").indexOf("leg = 2") + 1;
  await setLayout(lay, badLayout);
  check(await waitText(lay, "#layout-diagnostics", new RegExp(`^${brokenLine}:1: error: unknown key 'leg'`)) &&
        await lay.waitForFunction(() => [...document.querySelectorAll("#layout-editor .cm-lintRange-error")]
          .some((e) => e.textContent === "leg" && e.closest(".cm-line").textContent === "leg = 2"), null, { timeout: 5000 })
          .then(() => true, () => false),
    "a layout error is shown at its line", await lay.textContent("#layout-diagnostics"));
  check(/1 error; the script runs without it/.test(await lay.textContent("#layout-status")) &&
        await lay.locator("#plan svg").count() === 0, "a layout with errors is said so and not drawn",
    await lay.textContent("#layout-status"));
  await setLayout(lay, atoLayout);
  check(await waitText(lay, "#layout-diagnostics", /^$/) && await lay.waitForSelector("#plan svg", { timeout: 10000 }).then(() => true, () => false),
    "the fixed layout is drawn again");
  await lay.click("#tab-script");

  // A sweep on the layout: the train's fault is an error at its line, and its
  // first seed's run shows the train at the fault on the plan.
  const fixture = (name) => fs.readFileSync(path.join(here, "fixtures", name), "latin1");
  await setLayout(lay, fixture("buffer-stop.layout.toml"));
  await setScript(lay, fixture("buffer-stop.txt"));
  await lay.fill("#homes", "2");
  await lay.waitForTimeout(500);
  await lay.click("#sweep");
  check(await waitText(lay, "#sweep-summary", /Swept in/, 30000), "the sweep on the layout finishes");
  check(await waitText(lay, "#diagnostics", /^4:2: error: the train runs into a buffer stop before it reaches behind \(3\) \(65535 of 65535 seeds, the first seed 0\)/),
    "the train's fault on the layout is an error among the diagnostics", await lay.textContent("#diagnostics"));
  const findingButton = lay.locator("#sweep-summary .layout-finding button[data-seed]");
  check(await findingButton.count() === 1, "the fault is listed with its first seed");
  await findingButton.first().click().catch(() => {});
  check(await waitText(lay, "#train-place", /buffer stop/) && await lay.locator("#train-place.fault").count() === 1 &&
        JSON.stringify((await marker()).slice(1)) === JSON.stringify(["0", "2000000"]) &&
        await lay.locator("#train-marker.fault").count() === 1,
    "the fault's seed shows the train at the buffer stop", `${await lay.textContent("#train-place")} ${JSON.stringify(await marker())}`);

  // Share: the link holds the layout too.
  await lay.click("#share");
  const layLink = lay.url();
  const sharedLay = await openPage(layLink.slice(layLink.indexOf("#")));
  check(await layoutText(sharedLay) === fixture("buffer-stop.layout.toml") && await editorText(sharedLay) === fixture("buffer-stop.txt"),
    "a share link opens the script with its layout");
  await sharedLay.close();
  await lay.close();

  fs.mkdirSync(outDir, { recursive: true });
  await page.click("button[data-example='ato-reverse.txt']");
  await page.fill("#seed", "7");
  await page.click("#run");
  await page.click("#sweep");
  await page.waitForSelector("#graph svg", { timeout: 30000 });
  const atoOverlaps = await graphOverlaps();
  check(atoOverlaps.length === 0, "no text of ato-reverse's graph overlaps another", atoOverlaps.join(", "));
  await page.screenshot({ path: path.join(outDir, "page.png"), fullPage: true });
  console.log(`screenshot: ${path.join(outDir, "page.png")}`);

  const foreign = requests.filter((u) => !u.startsWith(origin + "/index.html"));
  check(foreign.length === 0, "no request beyond the page itself", foreign.join(" "));
  check(errors.length === 0, "no script error in the page", errors.join("\n  "));
} catch (e) {
  check(false, "the test ran to its end", e.stack);
} finally {
  await context.close();
  server.close();
  fs.rmSync(profile, { recursive: true, force: true });
}
console.log(failures === 0 ? "page-test: every check passed" : `page-test: ${failures} checks failed`);
process.exit(failures === 0 ? 0 : 1);

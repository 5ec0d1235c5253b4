// Builds the page into one self-contained file, index.html: the style, the
// page's code (CodeMirror, viz-js) and the worker that holds the WebAssembly
// engine, all inline, so it opens from the disk and asks the network for
// nothing.
//
//   node build.mjs --engine BUILD/web/engine/layoutengine.js --out DIR
import * as esbuild from "esbuild";
import fs from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";

const here = path.dirname(fileURLToPath(import.meta.url));
const args = process.argv.slice(2);
const option = (name) => {
  const i = args.indexOf(name);
  if (i < 0 || i + 1 >= args.length) {
    console.error(`build.mjs: ${name} is required`);
    process.exit(2);
  }
  return args[i + 1];
};
const enginePath = option("--engine");
const outDir = option("--out");

// The shipped examples, one click away in the page, each with its layout
// (NAME.layout.toml beside NAME.txt) where it has one.
const examplesDir = path.join(here, "..", "examples");
const examples = {};
const exampleLayouts = {};
for (const name of fs.readdirSync(examplesDir).sort()) {
  if (!name.endsWith(".txt")) continue;
  examples[name] = fs.readFileSync(path.join(examplesDir, name), "latin1");
  const layout = path.join(examplesDir, name.replace(/\.txt$/, ".layout.toml"));
  if (fs.existsSync(layout)) exampleLayouts[name] = fs.readFileSync(layout, "utf8");
}

// The worker: the engine (which defines createEngine) and its message loop.
const workerLoop = await esbuild.build({
  entryPoints: [path.join(here, "src", "worker.js")],
  bundle: true, write: false, format: "iife", minify: true, target: "es2020",
});
const workerSource = fs.readFileSync(enginePath, "utf8") + "\n" + workerLoop.outputFiles[0].text;
// The graph's drawing (viz-js) in a worker of its own, started at the first sweep.
const vizWorker = await esbuild.build({
  entryPoints: [path.join(here, "src", "viz-worker.js")],
  bundle: true, write: false, format: "iife", minify: true, target: "es2020",
});

const page = await esbuild.build({
  entryPoints: [path.join(here, "src", "main.js")],
  bundle: true, write: false, format: "iife", minify: true, target: "es2020",
  define: { __EXAMPLES__: JSON.stringify(examples), __EXAMPLE_LAYOUTS__: JSON.stringify(exampleLayouts) },
});
// Inside a script element the text must not close it; "<\/" means "</" to
// JavaScript in every place "</script" can stand.
const inline = (text) => text.replace(/<\/(script)/gi, "<\\/$1");
const script = inline(page.outputFiles[0].text);
// The workers' code as plain text in the page: the HTML parser reads it as
// it is, and JavaScript never parses it on the page's thread.
const workers =
  `<script type="text/x-worker" id="engine-worker">${inline(workerSource)}</script>\n` +
  `<script type="text/x-worker" id="viz-worker">${inline(vizWorker.outputFiles[0].text)}</script>`;
const style = fs.readFileSync(path.join(here, "src", "style.css"), "utf8");
const html = fs.readFileSync(path.join(here, "src", "index.html"), "utf8")
  .replace("/*STYLE*/", () => style)
  .replace("<!--WORKERS-->", () => workers)
  .replace("/*SCRIPT*/", () => script);

fs.mkdirSync(outDir, { recursive: true });
const out = path.join(outDir, "index.html");
const temp = out + ".part";
fs.writeFileSync(temp, html);
fs.renameSync(temp, out);
console.log(`build.mjs: wrote ${out} (${(html.length / 1024).toFixed(0)} KB)`);

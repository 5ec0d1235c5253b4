// The bundle as VS Code loads it: dist/extension.js needs no module but
// "vscode" (everything else is inside), and activating it registers every
// command package.json names, each asking the server for one of its own.
"use strict";
const assert = require("assert");
const Module = require("module");
const path = require("path");

const registered = [];
// A stand-in for the editor's API: every name is a callable object, except
// the few the extension's own code calls at activation.
function stub(name) {
  return new Proxy(function () {}, {
    get: (_t, key) => (key === "then" ? undefined : key === Symbol.toPrimitive ? () => "" : stub(name + "." + String(key))),
    apply: () => stub(name + "()"),
    construct: () => stub("new " + name),
  });
}
// The API's names the bundle reaches (a module imported whole is copied by its own keys).
const NAMES = ["commands", "window", "workspace", "languages", "env", "extensions", "Uri", "EventEmitter",
  "Disposable", "ViewColumn", "ProgressLocation", "Range", "Position", "Location", "Diagnostic",
  "DiagnosticSeverity", "CancellationTokenSource", "version"];
function api(key) {
  if (key === "version") return "1.82.0";
  if (key === "commands") {
    return { registerCommand: (id) => (registered.push(id), { dispose() {} }), executeCommand: async () => {} };
  }
  return stub(String(key));
}
const vscode = new Proxy({}, {
  get: (_t, key) => api(key),
  ownKeys: () => NAMES,
  getOwnPropertyDescriptor: (_t, key) => ({ configurable: true, enumerable: true, value: api(key) }),
});
const load = Module._load;
const loaded = [];
Module._load = function (request, parent, isMain) {
  if (request === "vscode") return vscode;
  loaded.push(request);
  return load.call(this, request, parent, isMain);
};

const root = path.join(__dirname, "..");
const ext = require(path.join(root, "dist", "extension.js"));
const external = loaded.filter((r) => !r.startsWith("node:") && !Module.builtinModules.includes(r) && r.endsWith("extension.js") === false);
assert.deepStrictEqual(external, [], "the bundle loads modules from outside it");
assert.strictEqual(typeof ext.activate, "function");
// The client's start fails against the stand-in; the commands are registered before it.
ext.activate({ subscriptions: [] }).catch((e) => { if (process.env.DEBUG) console.error(e); }).finally(() => {
  const manifest = require(path.join(root, "package.json"));
  const contributed = manifest.contributes.commands.map((c) => c.command).sort();
  assert.deepStrictEqual(registered.filter((id) => id.startsWith("layoutScripts.")).sort(), contributed);
  const source = require("fs").readFileSync(path.join(root, "src", "commands.ts"), "utf8");
  const servers = [...source.matchAll(/server: "([^"]+)"/g)].map((m) => m[1]).sort();
  assert.deepStrictEqual(servers, ["layoutcheck.explain", "layoutcheck.graph", "layoutcheck.sweep", "layoutcheck.timeline"]);
  console.log("bundle: loads alone, registers " + contributed.join(", "));
});

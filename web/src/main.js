// The page: the editor, and what the engine (in a worker) says about its
// script. Every check, trace, picture and sweep comes from the WebAssembly
// engine; this code only shows them.
import { EditorView, basicSetup } from "codemirror";
import { Compartment, Prec, StateEffect, StateField } from "@codemirror/state";
import { Decoration, hoverTooltip, keymap } from "@codemirror/view";
import { insertNewline } from "@codemirror/commands";
import { StreamLanguage, defaultHighlightStyle, syntaxHighlighting } from "@codemirror/language";
import { classHighlighter } from "@lezer/highlight";
import { forceLinting, linter, lintGutter, setDiagnostics } from "@codemirror/lint";

/* global __EXAMPLES__, __EXAMPLE_LAYOUTS__ */
const EXAMPLES = __EXAMPLES__;
// Each example's layout, by the example's name (an example may have none).
const EXAMPLE_LAYOUTS = __EXAMPLE_LAYOUTS__;
const LARGE_SCRIPT = 32 * 1024;
const SHARE_LIMIT = 256 * 1024;
const $ = (id) => document.getElementById(id);

// ------------------------------------------------------------------ engine

// The worker that holds the engine. A request that takes too long ends the
// worker (the page stays usable) and a new one starts with the next request;
// stop() ends it at once, answering what it was doing with {stopped: reason}.
class Engine {
  constructor(source) {
    this.source = source;
    this.next = 1;
    this.worker = null;
    this.pending = new Map();
  }
  start() {
    const url = URL.createObjectURL(new Blob([this.source], { type: "text/javascript" }));
    const worker = new Worker(url);
    URL.revokeObjectURL(url);
    worker.onmessage = (event) => {
      const { id, result } = event.data;
      const p = this.pending.get(id);
      if (!p) return;
      this.pending.delete(id);
      clearTimeout(p.timer);
      p.resolve(result);
    };
    worker.onerror = (event) => {
      event.preventDefault();
      if (this.worker === worker) this.end({ error: "the engine failed: " + (event.message || "unknown error") });
    };
    this.worker = worker;
  }
  end(answer) {
    if (this.worker) this.worker.terminate();
    this.worker = null;
    const pending = [...this.pending.values()];
    this.pending.clear();
    for (const p of pending) {
      clearTimeout(p.timer);
      p.resolve(answer);
    }
  }
  get busy() { return this.pending.size > 0; }
  stop(reason) { this.end({ stopped: reason }); }
  request(op, bytes, options = {}, seconds = 20) {
    if (!this.worker) this.start();
    const id = this.next++;
    return new Promise((resolve) => {
      const timer = setTimeout(
        () => this.end({ error: `the engine took more than ${seconds} s and was stopped` }), seconds * 1000);
      this.pending.set(id, { resolve, timer });
      this.worker.postMessage({ id, op, bytes, ...options });
    });
  }
}
const workerSource = (id) => document.getElementById(id).textContent;
// Checks and runs; sweeps have a worker of their own, which an edit ends, so
// checking the text never waits for a sweep.
const engine = new Engine(workerSource("engine-worker"));
const sweeper = new Engine(workerSource("engine-worker"));
let grapher = null;  // the graph's worker, from the first sweep on
const encoder = new TextEncoder();

// ------------------------------------------------------------------ messages

function showMessage(text, kind = "info") {
  const box = $("message");
  box.textContent = text;
  box.className = kind;
  box.hidden = !text;
}

// What is wrong with the text as a script file, before the checker looks. The
// engine's blanks (tab, vertical tab, form feed) are a script's own.
function inputWarning(text) {
  let control = 0;
  for (let i = 0; i < text.length; i++) {
    const c = text.charCodeAt(i);
    if ((c < 0x20 && c !== 10 && c !== 13 && !isBlank(text[i])) || c === 0xfffd) control++;
  }
  if (control > 0) {
    return `This text holds ${control} control or undecodable character${control > 1 ? "s" : ""}: ` +
      "it looks like a binary file, not a script. The checker marks where.";
  }
  if (text.length > LARGE_SCRIPT) {
    return `This script is large (${Math.round(text.length / 1024)} KB): the checker's warnings ` +
      "say what the controller's memory keeps of it.";
  }
  return "";
}

// ------------------------------------------------------------------ editor

// The language as the engine reads it: its statement table (each letter and
// its parameters) and its blanks and digits, asked once at start. Until it
// answers the editor shows the text uncoloured.
let language = { blanks: "", digits: "", statements: [] };
const isBlank = (c) => language.blanks.includes(c);
const isDigit = (c) => language.digits.includes(c);

// Colours for the shapes of lines: labels, comments, the end line and the
// notes after it, a statement's letter and its numbers; what the reader would
// stop at (a line that begins no kind of line, a letter that is no statement,
// a number past the statement's parameters) in the colour of an error. Which
// values are allowed is the checker's to say (its diagnostics).
function scriptLanguage(statements) {
  const table = new Map(statements.map((st) => [st.letter, st]));
  return StreamLanguage.define({
    // part: what the line's next token is: "letter", "params" (`count` of the
    // statement's `params` read) or "note" (never read); `ended`: past the
    // end line.
    startState: () => ({ part: "note", params: 0, count: 0, ended: false }),
    copyState: (state) => ({ ...state }),
    token(stream, state) {
      if (stream.sol()) {
        state.part = "note";
        if (state.ended) { stream.skipToEnd(); return "comment"; }
        const first = stream.peek();
        if (first === "/") { state.ended = true; stream.skipToEnd(); return "keyword"; }
        if (first === "#") { stream.skipToEnd(); return "comment"; }
        if (first === ":") { stream.next(); stream.eatWhile(isDigit); stream.eat(":"); return "labelName"; }
        if (!isBlank(first) || [...stream.string].every(isBlank)) { stream.skipToEnd(); return "invalid"; }
        state.part = "letter";
      }
      if (state.part === "note") { stream.skipToEnd(); return "comment"; }
      if (stream.eatWhile(isBlank)) return null;
      if (state.part === "letter") {
        const letter = stream.next();
        if (letter === "#") { stream.skipToEnd(); return "comment"; }
        const st = table.get(letter);
        if (!st) { stream.skipToEnd(); return "invalid"; }
        Object.assign(state, { part: "params", params: st.params.length, count: 0 });
        return "operatorKeyword";
      }
      if (stream.eatWhile(isDigit)) return ++state.count <= state.params ? "number" : "invalid";
      if (stream.eat(";")) { state.part = "note"; return "punctuation"; }
      stream.next();
      return "invalid";
    },
  });
}
const languageSlot = new Compartment();
const languageReady = engine.request("language", null).then((answer) => {
  if (answer.error || answer.stopped) {
    showMessage("The editor cannot colour the script: " + (answer.error || answer.stopped), "error");
    return;
  }
  language = answer;
  view.dispatch({ effects: languageSlot.reconfigure(scriptLanguage(language.statements)) });
  document.body.dataset.language = "1";
});

const setHighlight = StateEffect.define();
const highlightField = StateField.define({
  create: () => Decoration.none,
  update(deco, tr) {
    deco = deco.map(tr.changes);
    for (const e of tr.effects) {
      if (!e.is(setHighlight)) continue;
      const n = e.value;
      deco = n >= 1 && n <= tr.state.doc.lines
        ? Decoration.set([Decoration.line({ class: "cm-hl-line" }).range(tr.state.doc.line(n).from)])
        : Decoration.none;
    }
    return deco;
  },
  provide: (f) => EditorView.decorations.from(f),
});

// The lines shaded by how many seeds ran them; cleared by any edit.
const setCoverage = StateEffect.define();
const coverageField = StateField.define({
  create: () => Decoration.none,
  update(deco, tr) {
    if (tr.docChanged) deco = Decoration.none;
    for (const e of tr.effects) if (e.is(setCoverage)) deco = e.value;
    return deco;
  },
  provide: (f) => EditorView.decorations.from(f),
});

let lastCheck = null;
// The numbers of the script that name a part of the layout, with the part's
// name, as the last check gave them (none without a layout).
let scriptParts = [];
const checkLinter = linter(async (view) => {
  await languageReady;
  const text = view.state.doc.toString();
  const warning = inputWarning(text);
  if (warning) showMessage(warning, "error");
  else if ($("message").className === "error" && $("message").dataset.kind === "input") showMessage("");
  $("message").dataset.kind = warning ? "input" : "";
  const layout = layoutText();
  const result = await engine.request("check", encoder.encode(text), { layout: encoder.encode(layout) });
  if (view.state.doc.toString() !== text || layoutText() !== layout) return [];
  scriptParts = result.parts || [];
  lastCheck = { ...result, text };
  return showDiagnostics(view, result);
}, { delay: 300 });

// The last sweep's findings and the text they are of: shown among the
// checker's diagnostics while the editor holds that text.
let sweepFindings = null;

function showDiagnostics(view, result) {
  const list = $("diagnostics");
  list.textContent = "";
  if (result.error) {
    $("status").textContent = "The checker could not check this script: " + result.error;
    return [];
  }
  let { errors, warnings, diagnostics } = result;
  if (sweepFindings && sweepFindings.text === view.state.doc.toString() && sweepFindings.layout === layoutText()) {
    diagnostics = diagnostics.concat(sweepFindings.diagnostics);
    for (const d of sweepFindings.diagnostics) {
      if (d.severity === "error") errors++;
      else warnings++;
    }
  }
  $("status").textContent = errors === 0 && warnings === 0
    ? "No errors, no warnings."
    : `${errors} error${errors === 1 ? "" : "s"}, ${warnings} warning${warnings === 1 ? "" : "s"}.`;
  const doc = view.state.doc;
  const out = [];
  for (const d of diagnostics) {
    const lineNo = Math.min(Math.max(d.line, 1), doc.lines);
    const line = doc.line(lineNo);
    const from = line.from + Math.min(Math.max(d.column - 1, 0), line.length);
    let to = from;
    while (to < line.to && !isBlank(doc.sliceString(to, to + 1))) to++;
    // A loop that never comes home: marked over all its lines.
    if (d.end_line > lineNo) to = doc.line(Math.min(d.end_line, doc.lines)).to;
    if (to === from) to = Math.min(from + 1, doc.length);
    const parts = [d.message + (d.severity === "error" && d.controller ? ` [${d.controller}]` : d.warning ? ` [-W${d.warning}]` : "")];
    // A note of the whole script (the sweep's smallest seeds) has no line.
    for (const n of d.notes) parts.push(n.line ? `line ${n.line}: ${n.message}` : n.message);
    if (d.hint) parts.push(d.hint);
    out.push({ from, to, severity: d.severity, message: parts.join("\n") });
    const item = document.createElement("li");
    item.className = d.severity;
    item.textContent = `${d.line}:${d.column}: ${d.severity}: ${parts.join("\n    ")}`;
    item.addEventListener("click", () => goToLine(d.line));
    list.append(item);
  }
  return out;
}

// Hovering a number that names a part of the layout shows the part's name.
const partHover = hoverTooltip((v, pos) => {
  const line = v.state.doc.lineAt(pos);
  const column = pos - line.from + 1;
  const part = scriptParts.find((p) => p.line === line.number && column >= p.column && column <= p.column + p.length);
  if (!part) return null;
  return {
    pos: line.from + part.column - 1, end: line.from + part.column - 1 + part.length, above: true,
    create() {
      const dom = document.createElement("div");
      dom.className = "cm-part-tooltip";
      dom.textContent = part.name ? `${part.kind} ${part.label}` : `${part.kind} ${part.number}: not in the layout`;
      return { dom };
    },
  };
});

const view = new EditorView({
  parent: $("editor"),
  extensions: [partHover, 
    // A line's first blank decides what it is: a new line starts at column 1.
    Prec.high(keymap.of([{ key: "Enter", run: insertNewline }])),
    basicSetup, languageSlot.of([]), lintGutter(),
    // The colours, and each token's kind as a class ("tok-number") for the
    // page's test.
    syntaxHighlighting(defaultHighlightStyle), syntaxHighlighting(classHighlighter),
    checkLinter, highlightField, coverageField,
    EditorView.updateListener.of((update) => {
      if (!update.docChanged) return;
      if (sweeper.busy) sweeper.stop("the script changed while it ran; sweep again for the text in the editor");
      else markSweepStale();
      edited();
    }),
  ],
});

// Puts a script in the editor as a whole, and its layout in the layout's
// editor when one is given (results of the earlier texts go).
function setScript(text, layout = null) {
  view.dispatch({ changes: { from: 0, to: view.state.doc.length, insert: text } });
  if (layout !== null) layoutView.dispatch({ changes: { from: 0, to: layoutView.state.doc.length, insert: layout } });
  $("trace").textContent = "";
  $("timeline").textContent = "";
  clearRun();
  clearSweep();
}

function goToLine(n) {
  if (n < 1 || n > view.state.doc.lines) return;
  const line = view.state.doc.line(n);
  view.dispatch({ selection: { anchor: line.from }, scrollIntoView: true, effects: setHighlight.of(n) });
  view.focus();
}

function highlightLine(n) {
  view.dispatch({ effects: setHighlight.of(n) });
  if (n >= 1 && n <= view.state.doc.lines) {
    view.dispatch({ effects: EditorView.scrollIntoView(view.state.doc.line(n).from, { y: "nearest" }) });
  }
}


// ------------------------------------------------------------------ layout

// The layout file's TOML by its shapes: comments, table headers, keys,
// strings, numbers, true and false. What the file means is the engine's
// reader's to say (its errors, marked at their lines and columns).
const tomlLanguage = StreamLanguage.define({
  // value: past a key's '='; depth: the brackets of an array left open, over
  // lines too.
  startState: () => ({ value: false, depth: 0 }),
  copyState: (state) => ({ ...state }),
  token(stream, state) {
    if (stream.sol()) state.value = state.depth > 0;
    if (stream.eatSpace()) return null;
    if (stream.eat("#")) { stream.skipToEnd(); return "comment"; }
    if (!state.value) {
      if (stream.match(/^\[\[?[^\]#]*\]\]?/)) return "heading";
      if (stream.match(/^(?:[A-Za-z0-9_-]+|"(?:[^"\\]|\\.)*"?)/)) return "propertyName";
      if (stream.eat("=")) { state.value = true; return "operator"; }
      stream.next();
      return "invalid";
    }
    if (stream.match(/^"(?:[^"\\]|\\.)*"?/) || stream.match(/^'[^']*'?/)) return "string";
    if (stream.match(/^(?:true|false)\b/)) return "bool";
    if (stream.match(/^[+-]?[0-9][0-9_.eE+-]*/)) return "number";
    const c = stream.next();
    if (c === "[" || c === "{") state.depth++;
    else if ((c === "]" || c === "}") && state.depth > 0) state.depth--;
    return "punctuation";
  },
});

// The layout in the editor, or "" when it holds none (only blanks): without
// a layout the engine runs the script as layoutrun does.
function layoutText() {
  const text = layoutView.state.doc.toString();
  return text.trim() === "" ? "" : text;
}

function showLayoutDiagnostics(lv, result) {
  const list = $("layout-diagnostics");
  list.textContent = "";
  const status = $("layout-status");
  if (result.error || result.stopped) {
    status.textContent = "The layout could not be read: " + (result.error || result.stopped);
    return [];
  }
  const count = result.errors.length;
  status.textContent = layoutText() === ""
    ? "No layout: every sensor reads from the random source, as on layoutrun."
    : count === 0 ? `Layout${result.name ? " '" + result.name + "'" : ""}: no errors.`
      : `Layout: ${count} error${count === 1 ? "" : "s"}; the script runs without it until they are fixed.`;
  status.className = count ? "error" : "";
  const doc = lv.state.doc;
  const out = [];
  for (const e of result.errors) {
    const lineNo = Math.min(Math.max(e.line, 1), doc.lines);
    const line = doc.line(lineNo);
    const from = line.from + Math.min(Math.max(e.column - 1, 0), line.length);
    let to = from;
    while (to < line.to && !/\s/.test(doc.sliceString(to, to + 1))) to++;
    if (to === from) to = Math.min(from + 1, doc.length);
    out.push({ from, to, severity: "error", message: e.message });
    const item = document.createElement("li");
    item.className = "error";
    item.textContent = `${e.line}:${e.column}: error: ${e.message}`;
    item.addEventListener("click", () => {
      showEditor("layout");
      layoutView.dispatch({ selection: { anchor: from }, scrollIntoView: true });
      layoutView.focus();
    });
    list.append(item);
  }
  return out;
}

const layoutLinter = linter(async (lv) => {
  const text = layoutText();
  const result = text === "" ? { errors: [] } : await engine.request("layout", encoder.encode(text));
  if (layoutText() !== text) return [];
  // The script's check is against the layout: checked again with it.
  forceLinting(view);
  showPlan(text, result);
  return showLayoutDiagnostics(lv, result);
}, { delay: 300 });

const layoutView = new EditorView({
  parent: $("layout-editor"),
  extensions: [
    basicSetup, tomlLanguage, lintGutter(),
    syntaxHighlighting(defaultHighlightStyle), syntaxHighlighting(classHighlighter),
    layoutLinter,
    EditorView.updateListener.of((update) => {
      if (!update.docChanged) return;
      if (sweeper.busy) sweeper.stop("the layout changed while it ran; sweep again for the layout in the editor");
      else markSweepStale();
      // The run's train was on the layout before this edit.
      clearRun();
      edited();
    }),
  ],
});

// Which editor is on show: the script's or the layout's.
function showEditor(which) {
  for (const [name, id] of [["script", "editor"], ["layout", "layout-editor"]]) {
    $(id).hidden = name !== which;
    $("tab-" + name).setAttribute("aria-pressed", String(name === which));
  }
}

// ------------------------------------------------------------------ run

function numberIn(id, low, high, what) {
  const text = $(id).value.trim();
  if (!/^\d+$/.test(text) || Number(text) < low || Number(text) > high) {
    showMessage(`${what} must be a whole number from ${low} to ${high}, not '${text}'.`, "error");
    return null;
  }
  return Number(text);
}

// An SVG document (the engine's picture, the graph) in place of a box's
// content, read by the browser's XML parser.
function showSvg(box, text) {
  const doc = new DOMParser().parseFromString(text, "image/svg+xml");
  if (doc.documentElement.localName !== "svg" || doc.querySelector("parsererror")) {
    box.textContent = "The picture could not be read.";
    return;
  }
  box.replaceChildren(document.importNode(doc.documentElement, true));
}

function highlightTrace(t) {
  for (const a of $("trace").querySelectorAll("a.hl")) a.classList.remove("hl");
  const a = $("trace").querySelector(`a[data-trace="${t}"]`);
  if (a) { a.classList.add("hl"); a.scrollIntoView({ block: "nearest" }); }
}

// The seeds and home counts a run takes, as the engine states them: asked
// once, and again after a failed answer.
let ranges = null;
async function runRanges() {
  if (!ranges || ranges.error || ranges.stopped) ranges = await engine.request("ranges", null);
  if (!ranges.error && !ranges.stopped) {
    for (const id of ["seed", "homes"]) { $(id).min = ranges[id].low; $(id).max = ranges[id].high; }
  }
  return ranges;
}

async function run() {
  const r = await runRanges();
  if (r.error || r.stopped) { showMessage("The run could not be made: " + (r.error || r.stopped), "error"); return; }
  const seed = numberIn("seed", r.seed.low, r.seed.high, "The seed");
  const homes = numberIn("homes", r.homes.low, r.homes.high, "Homes");
  if (seed === null || homes === null) return;
  $("run").disabled = true;
  try {
    const result = await engine.request("run", encoder.encode(view.state.doc.toString()),
      { seed, homes, layout: encoder.encode(layoutText()) });
    if (result.error) { showMessage("The run could not be made: " + result.error, "error"); return; }
    const trace = $("trace");
    trace.textContent = "";
    // Each draw and what it decided, beside the output line it follows (shown
    // by the style, so the trace's text stays layoutrun's).
    const draws = new Map();
    for (const d of result.draws) {
      if (!draws.has(d.after_line)) draws.set(d.after_line, []);
      draws.get(d.after_line).push(`LINE ${d.line}: ${d.text}`);
    }
    // The output lines that are trace lines, by the run's events.
    const events = new Map(result.events.map((e) => [e.output_line, e]));
    result.lines.forEach((line, i) => {
      const event = events.get(i + 1);
      let item;
      if (event) {
        item = document.createElement("a");
        item.href = "#";
        item.dataset.trace = event.trace_line;
        item.dataset.line = event.script_line;
        item.addEventListener("click", (e) => { e.preventDefault(); goToLine(event.script_line); stepTo(event.trace_line); });
        item.addEventListener("mouseenter", () => { highlightLine(event.script_line); stepTo(event.trace_line); });
      } else {
        item = document.createElement("span");
      }
      item.textContent = line;
      // The layout's names of the parts the line's statement names, then the
      // draws, beside the line (shown by the style: the text stays layoutrun's).
      const names = event && event.parts && event.parts.length ? event.parts.join(", ") : "";
      const notes = draws.get(i + 1);
      if (names) item.dataset.names = names;
      if (notes) item.dataset.draws = notes.join("  |  ");
      const shown = [names, ...(notes || [])].filter((n) => n);
      if (shown.length) {
        item.dataset.notes = shown.join("  |  ");
        item.title = shown.join("\n");
      }
      trace.append(item, "\n");
    });
    showSvg($("timeline"), result.svg);
    showTrainRun(result);
    const ends = {
      home: "", fatal: "The run stopped at a fatal error.",
      "line budget": `The run has not come home ${$("homes").value} times within ${result.trace_lines} trace lines; the page shows those.`,
      "never home": "The run never comes home: it loops without a home visit.",
    };
    showMessage(ends[result.end] || "", "info");
  } finally {
    $("run").disabled = false;
  }
}

$("timeline").addEventListener("mouseover", (event) => {
  const mark = event.target.closest && event.target.closest(".mark");
  if (!mark) return;
  highlightLine(Number(mark.dataset.line));
  highlightTrace(mark.dataset.trace);
  stepTo(Number(mark.dataset.trace));
});
$("timeline").addEventListener("click", (event) => {
  const mark = event.target.closest && event.target.closest(".mark");
  if (mark) goToLine(Number(mark.dataset.line));
});


// ------------------------------------------------------------------ train

// The run's steps on the layout: each trace line with where the train was as
// it was written, and each fault of the train after the trace line it follows.
// Stepping through the trace (its lines, the picture's marks, the step
// buttons) moves the train's marker along the plan.
let trainSteps = [];
let trainStep = -1;

function clearRun() {
  trainSteps = [];
  trainStep = -1;
  $("train-place").textContent = "";
  $("train-events").textContent = "";
  for (const id of ["step-back", "step-on"]) $(id).disabled = true;
  showMarker(null);
}

const centimetres = (um) => `${(um / 10000).toFixed(1)} cm`;
const secondsOf = (ms) => `${(ms / 1000).toFixed(1)} s`;
const placeText = (p) => `${p.piece_name} at ${centimetres(p.at_um)}`;
const eventText = (e) => `${secondsOf(e.time_ms)}: ${e.kind.replace(/_/g, " ")}${e.label ? " " + e.label : ""}, ` +
  `on ${placeText(e)}`;

function showTrainRun(result) {
  clearRun();
  if (!result.layout_events) {
    if (layoutText() !== "") $("train-place").textContent = "The layout has errors: this run read every sensor from the random source.";
    return;
  }
  const faults = new Map();
  for (const e of result.layout_events) {
    if (!e.fault) continue;
    if (!faults.has(e.after_trace_line)) faults.set(e.after_trace_line, []);
    faults.get(e.after_trace_line).push(e);
  }
  for (const f of faults.get(0) || []) trainSteps.push({ fault: true, place: f, event: f });
  for (const e of result.events) {
    if (!e.train) continue;
    trainSteps.push({ trace: e.trace_line, place: e.train, event: e });
    for (const f of faults.get(e.trace_line) || []) trainSteps.push({ fault: true, trace: e.trace_line, place: f, event: f });
  }
  const list = $("train-events");
  for (const e of result.layout_events) {
    const item = document.createElement("li");
    item.textContent = eventText(e);
    if (e.fault) item.className = "fault";
    list.append(item);
  }
  // A run that meets a fault shows the train there; any other its first step.
  const first = trainSteps.findIndex((step) => step.fault);
  showStep(first >= 0 ? first : 0);
}

function showStep(i) {
  if (i < 0 || i >= trainSteps.length) return;
  trainStep = i;
  const step = trainSteps[i];
  $("step-back").disabled = i === 0;
  $("step-on").disabled = i === trainSteps.length - 1;
  const box = $("train-place");
  box.className = step.fault ? "fault" : "";
  box.dataset.step = String(i);
  box.textContent = step.fault
    ? `After trace line ${step.trace ?? 0}: ${eventText(step.event)}`
    : `Trace line ${step.trace}: the train on ${placeText(step.place)}, ${secondsOf(step.place.time_ms)}`;
  showMarker(step);
  if (step.trace) {
    highlightTrace(step.trace);
  }
}

// The step of a trace line (its own, not a fault after it).
function stepTo(trace) {
  const i = trainSteps.findIndex((step) => !step.fault && step.trace === trace);
  if (i >= 0 && i !== trainStep) showStep(i);
}

// The train's marker on the plan: drawn where the engine's drawing of the
// plan puts the step's place (none while there is no plan or no step); the
// train at power-on that the drawing shows gives way to it.
function showMarker(step) {
  const marker = $("plan").querySelector("#train-marker");
  if (marker) marker.remove();
  const svg = $("plan").querySelector("svg");
  $("plan").classList.toggle("stepping", Boolean(step && svg));
  if (!step || !svg || step.place.x === undefined) return;
  const at = step.place;
  const ns = "http://www.w3.org/2000/svg";
  const g = document.createElementNS(ns, "g");
  g.id = "train-marker";
  g.setAttribute("class", step.fault ? "fault" : "");
  g.setAttribute("transform", `translate(${at.x} ${at.y})`);
  g.dataset.piece = String(at.piece);
  g.dataset.at = String(at.at_um);
  const dot = document.createElementNS(ns, "circle");
  dot.setAttribute("r", "7");
  const title = document.createElementNS(ns, "title");
  title.textContent = $("train-place").textContent;
  g.append(dot, title);
  svg.append(g);
}

$("step-back").addEventListener("click", () => showStep(trainStep - 1));
$("step-on").addEventListener("click", () => showStep(trainStep + 1));

// ------------------------------------------------------------------ plan

// The plan of the layout as the engine draws it, shown beside the script
// while the layout reads without errors; the marker of a run's step goes on it.
let plannedText = null;
async function showPlan(text, result) {
  if (text === plannedText) return;
  plannedText = text;
  if (text === "" || result.error || result.stopped || result.errors.length) {
    $("plan").textContent = text === "" ? "No layout: its plan is drawn here once the layout editor holds one."
      : "The plan is drawn once the layout has no errors.";
    return;
  }
  const plan = await engine.request("plan", encoder.encode(text));
  if (layoutText() !== text) return;
  if (plan.error || plan.stopped || !plan.svg) {
    $("plan").textContent = "The plan could not be drawn: " + (plan.error || plan.stopped || "the layout has errors");
    return;
  }
  showSvg($("plan"), plan.svg);
  if (trainStep >= 0) showMarker(trainSteps[trainStep]);
}

// ------------------------------------------------------------------ sweep

async function drawGraph(dot) {
  grapher = grapher || new Engine(workerSource("viz-worker"));
  const result = await grapher.request("graph", null, { dot });
  $("graph").textContent = "";
  if (result.error) {
    $("graph").textContent = "The graph could not be drawn: " + result.error;
    return;
  }
  showSvg($("graph"), result.svg);
}

function coverageDecorations(sweep) {
  const doc = view.state.doc;
  const total = sweep.seeds.count || 1;
  const ranges = [];
  for (const l of sweep.lines) {
    if (l.line < 1 || l.line > doc.lines) continue;
    // Statement lines only, as the engine's reader classifies them.
    if (l.kind !== "statement") continue;
    let attributes;
    if (l.seeds === 0) {
      attributes = { class: "cm-never-ran", title: "no seed runs this line" };
    } else {
      const share = l.seeds / total;
      attributes = {
        style: `background-color: rgba(76, 175, 80, ${(0.08 + 0.32 * share).toFixed(3)})`,
        title: `${l.seeds} of ${total} seeds run this line`,
      };
    }
    ranges.push(Decoration.line({ attributes }).range(doc.line(l.line).from));
  }
  return Decoration.set(ranges, true);
}

// The text the sweep on show is of, null while none is shown.
let sweptText = null;

// After an edit, a sweep on show is of the earlier text: said so, and its
// seeds' buttons, which would run the new text, are off.
function markSweepStale() {
  if (sweptText === null || $("sweep-box").classList.contains("stale")) return;
  for (const id of ["sweep-box", "graph-box"]) $(id).classList.add("stale");
  const note = document.createElement("div");
  note.id = "sweep-stale";
  note.textContent = "This sweep is of the script before your last edit; sweep again for the text in the editor.";
  $("sweep-summary").prepend(note);
  for (const b of $("sweep-summary").querySelectorAll("button[data-seed]")) b.disabled = true;
}

function clearSweep() {
  sweptText = null;
  sweepFindings = null;
  for (const id of ["sweep-box", "graph-box"]) $(id).classList.remove("stale");
  $("sweep-summary").textContent = "";
  $("graph").textContent = "";
}

async function sweep() {
  const r = await runRanges();
  if (r.error || r.stopped) { showMessage("The sweep could not be made: " + (r.error || r.stopped), "error"); return; }
  const homes = numberIn("homes", r.homes.low, r.homes.high, "Homes");
  if (homes === null) return;
  if (lastCheck && lastCheck.errors > 0) {
    showMessage("Fix the errors first: a script with errors does not run.", "error");
    return;
  }
  $("sweep").disabled = true;
  clearSweep();
  $("sweep-summary").textContent = "Running every seed...";
  try {
    const text = view.state.doc.toString();
    const layout = layoutText();
    const result = await sweeper.request("sweep", encoder.encode(text), { homes, layout: encoder.encode(layout) }, 60);
    const box = $("sweep-summary");
    box.textContent = "";
    if (result.stopped) { box.textContent = `The sweep was stopped: ${result.stopped}.`; return; }
    if (result.error) { box.textContent = "The sweep could not be made: " + result.error; return; }
    sweptText = text;
    sweepFindings = { text, layout, diagnostics: result.diagnostics };
    if (lastCheck && lastCheck.text === text && view.state.doc.toString() === text) {
      view.dispatch(setDiagnostics(view.state, showDiagnostics(view, lastCheck)));
    }
    const s = result.sweep;
    const table = document.createElement("table");
    table.id = "classes";
    table.innerHTML = "<tr><th>seeds</th><th>home</th><th>never home</th><th>fatal</th><th>budget</th></tr>";
    const row = table.insertRow();
    for (const v of [s.seeds.count, s.classes.home.count, s.classes.never_home.count,
      s.classes.fatal.count, s.classes.budget.count]) row.insertCell().textContent = String(v);
    box.append(table);
    const time = document.createElement("div");
    time.textContent = `Swept in ${Math.round(result.ms)} ms.`;
    box.append(time);
    for (const loop of s.loops) {
      const p = document.createElement("div");
      p.className = "loop";
      p.textContent = `Never home: ${loop.seeds} seeds loop through lines ${loop.lines.join(", ")} (first seed ${loop.first_seed}) `;
      const button = document.createElement("button");
      button.type = "button";
      button.textContent = `Run seed ${loop.first_seed}`;
      button.dataset.seed = loop.first_seed;
      button.addEventListener("click", () => { $("seed").value = String(loop.first_seed); run(); });
      p.append(button);
      box.append(p);
    }
    // What the train met on the layout, each with a button that runs its
    // first seed on the layout, to step to the fault on the plan.
    for (const f of s.layout_findings || []) {
      const p = document.createElement("div");
      p.className = "layout-finding " + f.severity;
      p.textContent = `Line ${f.line}: ${f.message} (${f.seeds} seeds, first seed ${f.first_seed}) `;
      const button = document.createElement("button");
      button.type = "button";
      button.textContent = `Run seed ${f.first_seed}`;
      button.dataset.seed = f.first_seed;
      button.addEventListener("click", () => { $("seed").value = String(f.first_seed); run(); });
      p.append(button);
      box.append(p);
    }
    const report = document.createElement("pre");
    report.textContent = result.text;
    box.append(report);
    if (view.state.doc.toString() === text) view.dispatch({ effects: setCoverage.of(coverageDecorations(s)) });
    else markSweepStale();
    if (result.dot) await drawGraph(result.dot);
  } finally {
    $("sweep").disabled = false;
  }
}

// ------------------------------------------------------------------ share

function toBase64Url(bytes) {
  let binary = "";
  for (let i = 0; i < bytes.length; i += 0x8000) binary += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  return btoa(binary).replace(/\+/g, "-").replace(/\//g, "_").replace(/=+$/, "");
}

function fromBase64Url(text) {
  if (!/^[A-Za-z0-9_-]*$/.test(text)) throw new Error("it holds characters a shared script never has");
  const binary = atob(text.replace(/-/g, "+").replace(/_/g, "/") + "===".slice((text.length + 3) % 4));
  return Uint8Array.from(binary, (c) => c.charCodeAt(0));
}

function share() {
  const bytes = encoder.encode(view.state.doc.toString());
  const layout = encoder.encode(layoutText());
  if (bytes.length + layout.length > SHARE_LIMIT) {
    showMessage(`The script and its layout are too large to share in an address ` +
      `(${Math.round((bytes.length + layout.length) / 1024)} KB).`, "error");
    return;
  }
  const params = new URLSearchParams({ seed: $("seed").value.trim(), homes: $("homes").value.trim() });
  const link = `${location.href.split("#")[0]}#${params}&script=${toBase64Url(bytes)}` +
    (layout.length ? `&layout=${toBase64Url(layout)}` : "");
  history.replaceState(null, "", link);
  showMessage(`The page's address now holds the script${layout.length ? ", its layout" : ""} and the seed: copy it to share.`, "info");
  if (navigator.clipboard) navigator.clipboard.writeText(link).catch(() => {});
}

// The script of a shared address and its layout ("" when the link has none),
// or null; a damaged one is said so.
function sharedScript() {
  if (!location.hash || location.hash.length < 2) return null;
  const params = new URLSearchParams(location.hash.slice(1));
  if (!params.has("script")) {
    showMessage("This link holds no script: the page's address does not come from Share.", "error");
    return null;
  }
  try {
    const encoded = params.get("script");
    if (encoded.length > SHARE_LIMIT * 2) throw new Error("it is too long");
    const decode = (bytes) => new TextDecoder("utf-8", { fatal: true }).decode(bytes);
    const text = decode(fromBase64Url(encoded));
    const layoutEncoded = params.get("layout") ?? "";
    if (layoutEncoded.length > SHARE_LIMIT * 2) throw new Error("its layout is too long");
    const layout = decode(fromBase64Url(layoutEncoded));
    for (const [key, id] of [["seed", "seed"], ["homes", "homes"]]) {
      const v = params.get(key);
      if (v !== null && /^\d{1,10}$/.test(v)) $(id).value = v;
    }
    return { text, layout };
  } catch (e) {
    showMessage(`This shared link is damaged (${e.message || e}); the page shows the last script instead.`, "error");
    return null;
  }
}

// ------------------------------------------------------------------ scripts

// The page keeps two scripts in the browser's storage: the user's own, and the
// one opened from a share link, which opens beside the own one, never over it.
// Every edit of either is kept, and the page opens on the one last shown.
const STORE = { own: "layout-script", shared: "layout-shared" };
// Each script's layout file, kept beside it.
const LAYOUT_STORE = { own: "layout-script-layout", shared: "layout-shared-layout" };
const LINKED_KEY = "layout-shared-linked";  // the shared script as its link gave it
const LINKED_LAYOUT_KEY = "layout-shared-linked-layout";  // and its layout
const SHOWING_KEY = "layout-showing";
let showing = "own";
let storeTimer = 0;
let storeFailed = false;

function storeGet(key) {
  try { return localStorage.getItem(key); } catch { return null; }
}
function storeSet(key, value) {
  try {
    localStorage.setItem(key, value);
    return true;
  } catch {
    return false;
  }
}

// The editor's text into its script's place, at once.
function storeNow() {
  clearTimeout(storeTimer);
  storeTimer = 0;
  const ok = storeSet(STORE[showing], view.state.doc.toString()) &&
    storeSet(LAYOUT_STORE[showing], layoutView.state.doc.toString()) && storeSet(SHOWING_KEY, showing);
  if (!ok && !storeFailed) {
    showMessage("The browser does not keep this script (its storage is full or off): " +
      "copy it before you close the page.", "error");
  }
  storeFailed = !ok;
}

// After every change of the text: kept soon, and an address that holds a
// shared script no longer stands for what the editor shows.
function edited() {
  clearTimeout(storeTimer);
  storeTimer = setTimeout(storeNow, 300);
  if (location.hash) history.replaceState(null, "", location.pathname + location.search);
}
window.addEventListener("pagehide", () => { if (storeTimer) storeNow(); });

function showTabs() {
  $("script-shared").hidden = storeGet(STORE.shared) === null;
  for (const which of ["own", "shared"]) {
    $("script-" + which).setAttribute("aria-pressed", String(which === showing));
  }
}

// Shows one of the two scripts; the one on show must be stored before.
function showScript(which) {
  showing = which;
  setScript(storeGet(STORE[which]) ?? "", storeGet(LAYOUT_STORE[which]) ?? "");
  storeNow();
  showTabs();
}

function ask(text, choices) {
  const box = $("ask");
  box.textContent = text + " ";
  for (const [label, action] of choices) {
    const button = document.createElement("button");
    button.type = "button";
    button.textContent = label;
    button.addEventListener("click", () => { box.hidden = true; box.textContent = ""; action(); });
    box.append(button);
  }
  box.hidden = false;
}

// A shared script opens as the shared one, with its layout; the user's own
// stays as it is. A shared script the user has edited (or its layout) is
// replaced only when they say so.
function openShared({ text, layout }) {
  storeNow();
  const same = (which) => text === storeGet(STORE[which]) && layout === (storeGet(LAYOUT_STORE[which]) ?? "");
  if (same("own")) { showScript("own"); return; }
  const shared = storeGet(STORE.shared);
  if (same("shared")) { showScript("shared"); return; }
  const replace = () => {
    storeNow();
    if (!storeSet(STORE.shared, text) || !storeSet(LINKED_KEY, text) ||
        !storeSet(LAYOUT_STORE.shared, layout) || !storeSet(LINKED_LAYOUT_KEY, layout)) {
      showMessage("The browser cannot keep the shared script (its storage is full or off).", "error");
      return;
    }
    showScript("shared");
    showMessage("The shared script opened beside your own: 'Your script' above the editor shows yours.");
  };
  if (shared !== null && (shared !== storeGet(LINKED_KEY) ||
      (storeGet(LAYOUT_STORE.shared) ?? "") !== (storeGet(LINKED_LAYOUT_KEY) ?? ""))) {
    ask("A link brings a shared script, and the shared script here has your edits.", [
      ["Open the link's script in its place", replace],
      ["Keep my edited one", () => {}],
    ]);
  } else {
    replace();
  }
}

// A link's script opens once: the address drops it, so a reload shows what
// the user last saw, edits included.
function takeLink() {
  const text = sharedScript();
  if (location.hash && new URLSearchParams(location.hash.slice(1)).has("script")) {
    history.replaceState(null, "", location.pathname + location.search);
  }
  return text;
}
function openLink() {
  const text = takeLink();
  if (text !== null) openShared(text);
}

// An example takes the editor's place of the script on show; what the user
// had typed there is kept (in the browser too, so a reload cannot lose it)
// and comes back with one click.
// Its layout comes with it, in the layout's editor.
const BEFORE_EXAMPLE_KEY = "layout-before-example";
const BEFORE_EXAMPLE_LAYOUT_KEY = "layout-before-example-layout";
function openExample(name) {
  const before = view.state.doc.toString();
  const beforeLayout = layoutView.state.doc.toString();
  const typed = before.trim() !== "" && !Object.values(EXAMPLES).includes(before);
  if (typed) {
    storeSet(BEFORE_EXAMPLE_KEY, before);
    storeSet(BEFORE_EXAMPLE_LAYOUT_KEY, beforeLayout);
  }
  setScript(EXAMPLES[name], EXAMPLE_LAYOUTS[name] ?? "");
  showMessage("");
  if (!typed) return;
  ask(`The example ${name.replace(/\.txt$/, "")} is in the editor with its layout; the script you had there is kept.`, [
    ["Bring my script back", () => setScript(storeGet(BEFORE_EXAMPLE_KEY) ?? before,
      storeGet(BEFORE_EXAMPLE_LAYOUT_KEY) ?? beforeLayout)],
    ["Keep the example", () => {}],
  ]);
}

// ------------------------------------------------------------------ start

for (const name of Object.keys(EXAMPLES)) {
  const button = document.createElement("button");
  button.type = "button";
  button.textContent = name.replace(/\.txt$/, "");
  button.dataset.example = name;
  button.addEventListener("click", () => openExample(name));
  $("examples").append(button);
}
$("run").addEventListener("click", run);
$("sweep").addEventListener("click", sweep);
$("share").addEventListener("click", share);
for (const which of ["own", "shared"]) {
  $("script-" + which).addEventListener("click", () => {
    if (which === showing) return;
    storeNow();
    showScript(which);
  });
}
for (const which of ["script", "layout"]) $("tab-" + which).addEventListener("click", () => showEditor(which));
window.addEventListener("hashchange", openLink);

if (storeGet(STORE.own) === null) {
  storeSet(STORE.own, EXAMPLES["ato-reverse.txt"] ?? "");
  storeSet(LAYOUT_STORE.own, EXAMPLE_LAYOUTS["ato-reverse.txt"] ?? "");
}
const linked = takeLink();
showScript(storeGet(SHOWING_KEY) === "shared" && storeGet(STORE.shared) !== null ? "shared" : "own");
if (linked !== null) openShared(linked);
// The editor, for the page's test and the browser's console.
window.scriptEditor = view;
window.layoutEditor = layoutView;
document.body.dataset.ready = "1";

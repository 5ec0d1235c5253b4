// Shows the server's reports beside the script: text in a read-only
// document, a picture (SVG, or the graph drawn from its DOT text by Graphviz
// built as WebAssembly) in a webview.
import * as vscode from "vscode";
import { instance } from "@viz-js/viz";

// What a server command returns.
export interface ServerResult {
  title: string;
  kind: "text" | "svg" | "dot";
  text: string;
}

const SCHEME = "layoutcheck-report";
const reports = new Map<string, string>();  // the text of each report document, by path
const changed = new vscode.EventEmitter<vscode.Uri>();

export function registerShow(context: vscode.ExtensionContext): void {
  context.subscriptions.push(
    changed,
    vscode.workspace.registerTextDocumentContentProvider(SCHEME, {
      onDidChange: changed.event,
      provideTextDocumentContent: (uri) => reports.get(uri.path) ?? "",
    }),
  );
}

async function showText(title: string, text: string): Promise<void> {
  const uri = vscode.Uri.from({ scheme: SCHEME, path: "/" + title.replace(/[\\/]/g, "_") });
  reports.set(uri.path, text);
  changed.fire(uri);
  const doc = await vscode.workspace.openTextDocument(uri);
  await vscode.window.showTextDocument(doc, { viewColumn: vscode.ViewColumn.Beside, preserveFocus: true });
}

function showSvg(title: string, svg: string): void {
  const panel = vscode.window.createWebviewPanel("layoutScripts.picture", title,
    { viewColumn: vscode.ViewColumn.Beside, preserveFocus: true }, { enableScripts: false });
  // The picture goes into the page as markup, so that its tooltips work;
  // nothing may run or load.
  const body = svg.replace(/^<\?xml[^>]*\?>\s*(<!DOCTYPE[^>]*>\s*)?/, "");
  panel.webview.html = `<!DOCTYPE html>
<html><head><meta charset="utf-8">
<meta http-equiv="Content-Security-Policy" content="default-src 'none'; style-src 'unsafe-inline'; img-src data:;">
<style>body { background: #fff; color: #000; margin: 0; padding: 8px; overflow: auto; }</style>
</head><body>${body}</body></html>`;
}

export async function showResult(result: ServerResult): Promise<void> {
  if (result.kind === "svg") {
    showSvg(result.title, result.text);
  } else if (result.kind === "dot") {
    const drawn = (await instance()).render(result.text, { format: "svg" });
    if (drawn.status === "success") {
      showSvg(result.title, drawn.output);
    } else {
      // Without a picture, the graph's text for Graphviz.
      await showText(result.title + ".dot", result.text);
    }
  } else {
    await showText(result.title, result.text);
  }
}

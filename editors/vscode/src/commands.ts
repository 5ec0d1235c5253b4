// The commands a user runs on the script in the editor: each asks the server
// (workspace/executeCommand) for one of layoutcheck's reports and shows it
// beside the script. What a report says is the server's; this only asks for
// a seed where one is needed and opens the answer.
import * as vscode from "vscode";
import { ExecuteCommandRequest, LanguageClient } from "vscode-languageclient/node";
import { showResult, ServerResult } from "./show";

interface CommandSpec {
  id: string;            // the VS Code command
  server: string;        // the server's command
  seedPrompt?: string;   // asks for a seed first
  progress: string;
}

const COMMANDS: CommandSpec[] = [
  { id: "layoutScripts.sweep", server: "layoutcheck.sweep", progress: "Running every seed" },
  { id: "layoutScripts.explain", server: "layoutcheck.explain", progress: "Explaining the seed",
    seedPrompt: "The seed whose run to explain (as layoutrun -r SEED runs it)" },
  { id: "layoutScripts.timeline", server: "layoutcheck.timeline", progress: "Drawing the run",
    seedPrompt: "The seed whose run to draw (as layoutrun -r SEED runs it)" },
  { id: "layoutScripts.graph", server: "layoutcheck.graph", progress: "Running every seed for the graph" },
];

// The seed as typed; the server says whether it is in range.
async function askSeed(prompt: string): Promise<string | undefined> {
  const seed = await vscode.window.showInputBox({
    prompt,
    placeHolder: "0",
    validateInput: (text) => (/^[0-9]+$/.test(text.trim()) ? undefined : "a whole number, such as 7"),
  });
  return seed === undefined ? undefined : seed.trim();
}

async function run(client: LanguageClient, spec: CommandSpec): Promise<void> {
  const editor = vscode.window.activeTextEditor;
  if (!editor || editor.document.languageId !== "layout-script") {
    await vscode.window.showErrorMessage("Open a layout script first.");
    return;
  }
  const args: unknown[] = [editor.document.uri.toString()];
  if (spec.seedPrompt) {
    const seed = await askSeed(spec.seedPrompt);
    if (seed === undefined) return;
    args.push(seed);
  }
  try {
    const result: ServerResult = await vscode.window.withProgress(
      { location: vscode.ProgressLocation.Window, title: spec.progress },
      () => client.sendRequest(ExecuteCommandRequest.type, { command: spec.server, arguments: args }),
    );
    await showResult(result);
  } catch (e) {
    await vscode.window.showErrorMessage(e instanceof Error ? e.message : String(e));
  }
}

export function registerCommands(context: vscode.ExtensionContext, client: LanguageClient): void {
  for (const spec of COMMANDS) {
    context.subscriptions.push(vscode.commands.registerCommand(spec.id, () => run(client, spec)));
  }
}

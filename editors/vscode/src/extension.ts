// Layout scripts in VS Code: starts `layoutcheck --lsp` for each window,
// hands it the layout-script documents and the layout files beside them
// (NAME.layout.toml, whatever language another extension gives TOML), and
// adds the commands that show its reports.
import * as vscode from "vscode";
import { LanguageClient, LanguageClientOptions, ServerOptions } from "vscode-languageclient/node";
import { registerCommands } from "./commands";
import { registerShow } from "./show";

let client: LanguageClient | undefined;

export async function activate(context: vscode.ExtensionContext): Promise<void> {
  const command = vscode.workspace.getConfiguration("layoutScripts").get<string>("serverPath") || "layoutcheck";
  const server: ServerOptions = { command, args: ["--lsp"] };
  const options: LanguageClientOptions = {
    documentSelector: [{ language: "layout-script" }, { scheme: "file", pattern: "**/*.layout.toml" }],
  };
  client = new LanguageClient("layoutScripts", "Layout scripts (layoutcheck)", server, options);
  registerShow(context);
  registerCommands(context, client);
  context.subscriptions.push(
    vscode.workspace.onDidChangeConfiguration(async (e) => {
      if (e.affectsConfiguration("layoutScripts.serverPath")) {
        await vscode.commands.executeCommand("workbench.action.reloadWindow");
      }
    }),
  );
  await client.start();
}

export async function deactivate(): Promise<void> {
  if (client) await client.stop();
}

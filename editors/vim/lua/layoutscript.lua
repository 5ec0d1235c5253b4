-- Layout scripts in Neovim: commands that ask the language server
-- (layoutcheck --lsp) for one of layoutcheck's reports of the script in the
-- buffer and show it in a window beside it. What a report says is the
-- server's; this only asks and shows.
local M = {}

-- The user command, the server's command, whether it takes a seed.
local COMMANDS = {
  { "LayoutSweep", "layoutcheck.sweep", false },
  { "LayoutExplain", "layoutcheck.explain", true },
  { "LayoutTimeline", "layoutcheck.timeline", true },
  { "LayoutGraph", "layoutcheck.graph", false },
}
local FILETYPES = { text = "", svg = "svg", dot = "dot" }

local function server_for(bufnr, command)
  local clients = vim.lsp.get_clients and vim.lsp.get_clients({ bufnr = bufnr })
    or vim.tbl_values(vim.lsp.buf_get_clients(bufnr))
  for _, client in ipairs(clients) do
    local provider = (client.server_capabilities or {}).executeCommandProvider or {}
    if vim.tbl_contains(provider.commands or {}, command) then return client end
  end
end

-- The answer in a scratch window beside the script, which keeps the cursor.
local function show(result)
  local from = vim.api.nvim_get_current_win()
  vim.cmd("vnew")
  local buf = vim.api.nvim_get_current_buf()
  vim.bo[buf].buftype = "nofile"
  vim.bo[buf].bufhidden = "wipe"
  vim.bo[buf].swapfile = false
  local text = result.text:gsub("\n$", "")
  vim.api.nvim_buf_set_lines(buf, 0, -1, false, vim.split(text, "\n", { plain = true }))
  vim.bo[buf].modified = false
  vim.bo[buf].filetype = FILETYPES[result.kind] or ""
  pcall(vim.api.nvim_buf_set_name, buf, result.title)
  vim.api.nvim_set_current_win(from)
end

local function run(bufnr, command, seed)
  local client = server_for(bufnr, command)
  if client == nil then
    vim.notify("layoutcheck --lsp is not running for this buffer", vim.log.levels.ERROR)
    return
  end
  local arguments = { vim.uri_from_bufnr(bufnr) }
  if seed ~= nil then table.insert(arguments, seed) end
  client.request("workspace/executeCommand", { command = command, arguments = arguments },
    function(err, result)
      if err then
        vim.notify(err.message, vim.log.levels.ERROR)
      elseif result then
        show(result)
      end
    end, bufnr)
end

-- The buffer's commands: :LayoutSweep, :LayoutExplain SEED, :LayoutTimeline SEED, :LayoutGraph.
function M.define_commands(bufnr)
  for _, c in ipairs(COMMANDS) do
    local name, command, takes_seed = c[1], c[2], c[3]
    vim.api.nvim_buf_create_user_command(bufnr, name, function(args)
      run(bufnr, command, takes_seed and args.args or nil)
    end, { nargs = takes_seed and 1 or 0 })
  end
end

return M

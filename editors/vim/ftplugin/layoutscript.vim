" Layout scripts: '#' starts a comment line; blanks matter at the start of a line.
if exists('b:did_ftplugin')
  finish
endif
let b:did_ftplugin = 1
setlocal commentstring=#\ %s
setlocal comments=:#
setlocal noexpandtab
" The controller reads the file's bytes as they are: a byte-order mark in
" front of the first line is no kind of line to it, and UTF-16 text is no
" script at all. Reading such a file takes the mark off the first line and
" keeps it in 'bomb', so that the buffer (and the language server, which is
" handed the buffer) shows clean text while writing would put the mark back.
" Writing it without the mark, and UTF-16 text as UTF-8, saves what was
" checked: what the controller then reads. The buffer shows as modified
" until it is written.
setlocal nobomb
if &l:fileencoding =~? '^\(utf-16\|ucs-\)'
  setlocal fileencoding=utf-8
endif
let b:undo_ftplugin = 'setlocal commentstring< comments< expandtab< bomb< fileencoding<'
" Neovim: the language server's reports of the script, beside it.
if has('nvim-0.7')
  lua require('layoutscript').define_commands(vim.api.nvim_get_current_buf())
  let b:undo_ftplugin .= ' | silent! delcommand -buffer LayoutSweep'
        \ . ' | silent! delcommand -buffer LayoutExplain'
        \ . ' | silent! delcommand -buffer LayoutTimeline'
        \ . ' | silent! delcommand -buffer LayoutGraph'
endif

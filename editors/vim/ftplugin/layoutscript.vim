" Layout scripts: '#' starts a comment line; blanks matter at the start of a line.
if exists('b:did_ftplugin')
  finish
endif
let b:did_ftplugin = 1
setlocal commentstring=#\ %s
setlocal comments=:#
setlocal noexpandtab
let b:undo_ftplugin = 'setlocal commentstring< comments< expandtab<'

" Layout scripts: files ending in .layout, and .txt files with a label line
" (':0:' and the like) among their first 200 lines, which are plain text
" otherwise. The search starts at the cursor, on the first line, and takes a
" match there too ('c'), so a label on the first line counts.
autocmd BufRead,BufNewFile *.layout setfiletype layoutscript
autocmd BufRead,BufNewFile *.txt
      \ if search('^:\d\{1,3}:', 'cnw', 200) > 0 | set filetype=layoutscript | endif
" A script's layout file, NAME.layout.toml: TOML, which the language server
" checks too. Set over the TOML type that the name alone would give it.
autocmd BufRead,BufNewFile *.layout.toml set filetype=layouttoml

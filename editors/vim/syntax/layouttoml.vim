" A layout file (NAME.layout.toml) is TOML: TOML's highlighting.
if exists('b:current_syntax')
  finish
endif
runtime! syntax/toml.vim
let b:current_syntax = 'layouttoml'

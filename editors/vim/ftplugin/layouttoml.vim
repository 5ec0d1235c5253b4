" A layout file (NAME.layout.toml) is TOML: TOML's settings ('#' comments).
if exists('b:did_ftplugin')
  finish
endif
runtime! ftplugin/toml.vim
let b:did_ftplugin = 1

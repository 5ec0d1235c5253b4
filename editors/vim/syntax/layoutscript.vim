" Layout scripts: labels, statement letters, numbers, comments, the '/' line
" and the notes after it.
if exists('b:current_syntax')
  finish
endif

" The blanks the controller skips (space, tab, vertical tab, form feed: Vim's
" \s leaves the last two out) and the statement letters, as the engine's
" statement table has them; a test holds both to the table.
let s:blanks = ' \t\x0b\x0c'
let s:letters = 'JMDTURXASZ?$'
let s:blank = '[' . s:blanks . ']'
let s:letter = '[' . s:letters . ']'

" Everything after the '/' line is never read: notes.
syntax region layoutNotes matchgroup=layoutEnd start='^/' end='\%$' contains=NONE
execute 'syntax match layoutComment ''^' . s:blank . '*#.*$'''
" ':N:' and the note after it.
syntax match layoutLabel '^:\d*:' nextgroup=layoutComment2
syntax match layoutComment2 '.*$' contained
" A statement: blanks, its letter, numbers, ';', and an ignored note.
execute 'syntax match layoutStatementLine ''^' . s:blank . '\+' . s:letter . '.*$'''
      \ . ' contains=layoutStatement,layoutNumber,layoutTail'
execute 'syntax match layoutStatement ''^' . s:blank . '\+\zs' . s:letter . ''' contained'
syntax match layoutNumber '\d\+' contained
syntax match layoutTail ';\zs.*$' contained
" A line of blanks only, a line starting with anything else, or blanks and
" then no statement, is an error.
execute 'syntax match layoutError ''^' . s:blank . '\+$'''
execute 'syntax match layoutError ''^[^' . s:blanks . ':#/].*$'''
execute 'syntax match layoutError ''^' . s:blank . '\+[^' . s:blanks . '#' . s:letters . '].*$'''

highlight default link layoutNotes Comment
highlight default link layoutEnd Special
highlight default link layoutComment Comment
highlight default link layoutComment2 Comment
highlight default link layoutTail Comment
highlight default link layoutLabel Label
highlight default link layoutStatement Keyword
highlight default link layoutNumber Number
highlight default link layoutError Error

let b:current_syntax = 'layoutscript'

" Layout scripts: labels, statement letters, numbers, comments, the '/' line
" and the notes after it.
if exists('b:current_syntax')
  finish
endif

" Everything after the '/' line is never read: notes.
syntax region layoutNotes matchgroup=layoutEnd start='^/' end='\%$' contains=NONE
syntax match layoutComment '^#.*$'
syntax match layoutComment '^\s\+#.*$'
" ':N:' and the note after it.
syntax match layoutLabel '^:\d*:' nextgroup=layoutComment2
syntax match layoutComment2 '.*$' contained
" A statement: blanks, its letter, numbers, ';', and an ignored note.
syntax match layoutStatementLine '^\s\+[JMDTURXASZ?$].*$' contains=layoutStatement,layoutNumber,layoutTail
syntax match layoutStatement '^\s\+\zs[JMDTURXASZ?$]' contained
syntax match layoutNumber '\d\+' contained
syntax match layoutTail ';\zs.*$' contained
" A line of blanks only, or a line starting with anything else, is an error.
syntax match layoutError '^\s\+$'
syntax match layoutError '^[^ \t:#/].*$'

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

"""The language server's message framing, for the scripts that talk to
`layoutcheck --lsp`: a Content-Length header, a blank line, the JSON body."""

import json


def frame(message):
    """The bytes that carry one message."""
    body = json.dumps(message).encode()
    return b"Content-Length: %d\r\n\r\n%s" % (len(body), body)


def read_message(stream):
    """The next message on a binary stream, or None once it has ended."""
    length = None
    while True:
        line = stream.readline()
        if not line:
            return None
        line = line.strip()
        if not line:
            break
        key, _, value = line.decode().partition(":")
        if key.lower() == "content-length":
            length = int(value)
    return json.loads(stream.read(length))

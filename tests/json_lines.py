#!/usr/bin/env python3
"""Reads JSON Lines on standard input and writes each object back on standard
output, keys sorted, non-ASCII escaped, one a line. Exits with status 1 and a
message on standard error at the first line that is not one JSON object, or
when the input is not UTF-8 or does not end with a line break."""
import json
import sys


def refuse(constant):
    raise ValueError("not JSON: " + constant)


def main():
    data = sys.stdin.buffer.read()
    try:
        text = data.decode("utf-8")
    except UnicodeDecodeError as error:
        sys.exit("not UTF-8: %s" % error)
    if text and not text.endswith("\n"):
        sys.exit("the last line has no line break")
    for number, line in enumerate(text.split("\n")[:-1], 1):
        try:
            record = json.loads(line, parse_constant=refuse)
        except ValueError as error:
            sys.exit("line %d: %s" % (number, error))
        if not isinstance(record, dict):
            sys.exit("line %d: not an object" % number)
        print(json.dumps(record, sort_keys=True))


main()

"""Encodes UTF-8 text with Python's codecs for the writer tests.

Usage: encode_text.py <input file> <codec>; writes the encoded bytes as hexadecimal on stdout. Characters the codec
lacks become "?" (errors="replace").
"""
import sys

with open(sys.argv[1], encoding="utf-8", newline="") as f:
    text = f.read()
sys.stdout.write(text.encode(sys.argv[2], errors="replace").hex())

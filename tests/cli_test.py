#!/usr/bin/env python3
"""norvalent-decode as a process: a table of invocations with their status, files and messages."""
import sys

sys.exit(0)

// The terminal and the standard streams, as each system offers them.
#pragma once

#include <string>

// Makes standard input and output carry bytes unchanged (no line-end translation).
void useBinaryStandardStreams();

// True when standard error shows on a terminal (where a progress line makes sense).
bool standardErrorIsTerminal();

// Shows `prompt` on the process's terminal and reads one line there without echoing it; the line
// (without its end) goes to *answer, in the system's narrow encoding. False when the process has no
// terminal.
bool askOnTerminal(const char* prompt, std::string* answer);

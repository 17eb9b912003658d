// The terminal and the standard streams, as each system offers them.
#pragma once

#include "cli/linereader.h"
#include "base/secret.h"

#include <wx/string.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

// Writes bytes that nameBytes and messageBytes made to standard error, at once. A Windows console
// gets them as the characters they are (the console's wide-character output), so that every name
// shows whatever its code page; anywhere else they go as they are.
void writeToStandardError(const std::string& bytes);

// Gives a closed standard input, output or error a stand-in, so that no file opened later takes its
// number: an empty input, an output that takes nothing (writing there fails), an error that takes
// everything.
void fillClosedStandardStreams();

// Makes standard input and output carry bytes unchanged (no line-end translation).
void useBinaryStandardStreams();

// True when standard error shows on a terminal (where a progress line makes sense).
bool standardErrorIsTerminal();

// Shows `prompt` on the process's terminal and reads its first line there (readFirstLine) without
// echoing it, into *answer, in the system's narrow encoding; nothing when the process has no
// terminal. After a line that is too long, what is still typed ahead is dropped, so that no
// program reads it next. A signal that ends the program meanwhile gives the terminal its echo back
// first; the signals' dispositions are as before afterwards.
std::optional<LineRead> askOnTerminal(const char* prompt, Secret* answer);

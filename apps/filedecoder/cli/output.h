// Standard output as a place for a decoded text (files go through the file layer's replaceFile).
#pragma once

#include "replace.h"

// Runs the writer into standard output. False when the writer gave up, or when standard output
// refused the bytes: then *error is cli_texts::kCannotWriteStandardOutput.
bool writeToStandardOutput(const ContentWriter& writeText, const char** error);

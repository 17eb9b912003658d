// Keeping the password and the plaintext out of crash dumps.
#pragma once

// Turns off core dumps (and, on Windows, the error report dialog that would offer to send one) for
// this process. Call once at start-up.
void keepSecretsOutOfCrashDumps();

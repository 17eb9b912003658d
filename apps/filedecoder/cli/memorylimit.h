// How much memory the system lets the process take.
#pragma once

// Whether the process may take only so much address space (ulimit -v).
bool addressSpaceIsLimited();

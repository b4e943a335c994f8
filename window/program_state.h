#pragma once

#include "morvel_cipher.h"

// The program-wide objects of the window program: its one cipher state and
// the key material that start-up loads. Both live until the process ends.

// Built on first use, which reads the parameter file named by MORVELPAR.
morvel::MorvelCipher& programCipher();
// Empty until start-up fills it; the window's commands read it.
morvel::KeyMaterial& programKeyMaterial();

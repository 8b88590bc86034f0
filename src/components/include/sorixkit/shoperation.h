// Unit shoperation of the component kit: TSHOperation, the shell's file operations and folder
// dialog.
#pragma once

#include "components/shoperation.h"

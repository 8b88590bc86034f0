// Unit TDosCmd of the component kit: TDosCommand, the console command runner.
#pragma once

#include "components/TDosCmd.h"

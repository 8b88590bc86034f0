// Unit HmComm: the serial component. THmCustomCommIo (port handle, raw operations, error
// reporting) and THmCustomComm (line settings, connection, status poll), with their shared types.
#pragma once

#include "components/hmcomm/HmCommIo.h"
#include "components/hmcomm/HmCommTypes.h"
#include "components/hmcomm/HmCustomComm.h"

// Unit HmComm: the serial component. THmCustomCommIo (port handle, raw operations, error
// reporting), THmCustomComm (line settings, connection, status poll), THmStreamBuffer (the locked
// byte queue) and THmCustomThreadedComm with its published form THmThreadedComm (a worker thread,
// events on the user-interface thread), with their shared types.
#pragma once

#include "components/hmcomm/HmCommIo.h"
#include "components/hmcomm/HmCommTypes.h"
#include "components/hmcomm/HmCustomComm.h"
#include "components/hmcomm/HmCustomThreadedComm.h"
#include "components/hmcomm/HmStreamBuffer.h"
#include "components/hmcomm/HmThreadedComm.h"

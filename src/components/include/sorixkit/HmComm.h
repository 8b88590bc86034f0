// Unit HmComm of the component kit: the serial component (THmCustomCommIo, THmCustomComm,
// THmStreamBuffer, THmCustomThreadedComm and THmThreadedComm, with Register) and its types, in
// namespace HmComm.
#pragma once

#include "components/hmcomm/HmComm.h"

// Unit HmComm of the component kit: the serial component (THmCustomCommIo, THmCustomComm) and its
// types, in namespace HmComm.
#pragma once

#include "components/hmcomm/HmComm.h"

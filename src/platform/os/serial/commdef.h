// Device-definition strings ("baud=9600 parity=N data=8 stop=1", "COM1: 96,n,8,1"): the parser
// behind BuildCommDCBW (comm.h). Pure logic; no I/O here.
#pragma once

#include <string_view>

#include "platform/os/serial/commtypes.h"

namespace os {

// Fills *dcb from definition. Returns false and leaves *dcb untouched when the string is
// malformed.
bool ParseCommDefinition(std::u16string_view definition, DCB* dcb);

}  // namespace os

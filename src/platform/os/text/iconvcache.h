#pragma once

#include <iconv.h>

#include <string>

namespace os {

// An iconv descriptor from one charset to another, kept open for the calling thread: opening one
// reads the charset's tables and costs far more than converting a line, and the console runner
// converts every line its child writes. The descriptor comes back in its initial shift state, or
// as (iconv_t)-1 when iconv cannot convert between the two. It belongs to the calling thread,
// stays valid until that thread ends (or until that thread has asked for more than a handful of
// other pairs since), and must not be closed by the caller.
iconv_t CachedIconv(const std::string& to, const std::string& from);

}  // namespace os

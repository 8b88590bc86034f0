// Unit ListBoxEx of the component kit: TListBoxEx, the list box whose horizontal scroll extent
// follows its widest string.
#pragma once

#include "components/ListBoxEx.h"

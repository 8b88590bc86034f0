// Unit URLLink of the component kit: TURLLink, the link label.
#pragma once

#include "about/URLLink.h"

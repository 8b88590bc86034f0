// Unit URLLink of the component kit: TURLLink, the link label.
#pragma once

#include "components/URLLink.h"

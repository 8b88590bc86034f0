// The whole component kit: the application object (Application, with ProcessMessages), forms and
// controls, the palette registry, and every component unit. A unit alone comes from its own
// header, <sorixkit/UnitName.h>.
#pragma once

#include "HmComm.h"
#include "ListBoxEx.h"
#include "TDosCmd.h"
#include "URLLink.h"
#include "platform/forms/application/application.h"
#include "platform/forms/application/forms.h"
#include "platform/forms/controls/stdctrls.h"
#include "platform/forms/runtime/palette.h"
#include "shoperation.h"

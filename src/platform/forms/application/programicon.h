// The program's own icon on every window it opens: the window manager's frame, the task bar and
// the window switcher show it instead of a generic one. The build compiles the icon into the
// program as the resources :/sorix/program-icon/<size>.png (CMake: sorix_program_icon).
#pragma once

#include <QIcon>

namespace forms {

// The program's icon from its resources, every size it holds; a null icon when it holds none.
QIcon ProgramIcon();

// Makes the program's icon the icon of every window of the application, those open already and
// those to come. True when the program holds an icon; without one nothing changes. Call on the
// user-interface thread once the Qt application exists (TApplication::Initialize does).
bool ApplyProgramIcon();

}  // namespace forms

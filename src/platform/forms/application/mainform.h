// The application's main form, kept where both the forms and the application object can reach
// it: the application names it (the first form it creates) and ends when it closes; a form that
// goes stops being it.
#pragma once

#include <functional>

class TForm;

namespace forms {

// The main form, or null. User-interface thread.
TForm* MainForm();
// Names the main form (null: none).
void SetMainForm(TForm* form);

// What happens when the main form has closed (the application ends its run); empty: nothing.
void SetMainFormClosedHandler(std::function<void()> handler);
// Called by the main form when it has closed.
void MainFormClosed();

}  // namespace forms

/*
 * Holds a borrowed form pointer and one close callback as plain globals without a lock; the
 * pointer stays as set until SetMainForm is called again, and nothing here frees the form.
 */
#include "platform/forms/application/mainform.h"

#include <utility>

namespace forms {

namespace {

TForm* g_main_form = nullptr;
std::function<void()> g_closed_handler;

}  // namespace

TForm* MainForm() {
  return g_main_form;
}

void SetMainForm(TForm* form) {
  g_main_form = form;
}

void SetMainFormClosedHandler(std::function<void()> handler) {
  g_closed_handler = std::move(handler);
}

void MainFormClosed() {
  if (g_closed_handler) {
    // A copy: the handler may replace itself.
    const std::function<void()> handler = g_closed_handler;
    handler();
  }
}

}  // namespace forms

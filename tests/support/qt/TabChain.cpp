/*
 * Walks Qt's focus chain once round and keeps the widgets Tab can stop at.
 */
#include "TabChain.h"

#include <QWidget>

namespace testing_support {

std::vector<QWidget*> TabChain(QWidget* start) {
  // start goes in unchecked; the filter below applies only to the others.
  std::vector<QWidget*> chain{start};
  for (QWidget* w = start->nextInFocusChain(); w != nullptr && w != start;
       w = w->nextInFocusChain()) {
    if (!w->isWindow() && (w->focusPolicy() & Qt::TabFocus) && w->focusProxy() == nullptr &&
        w->window() == start->window()) {
      chain.push_back(w);
    }
  }
  return chain;
}

}  // namespace testing_support

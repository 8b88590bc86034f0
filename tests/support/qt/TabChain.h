// The order in which Tab moves the focus through a window.
#pragma once

#include <vector>

class QWidget;

namespace testing_support {

// The widgets that Tab reaches from start, in order, until the chain comes back to it. A widget
// that hands its focus on (an editable combo box's edit field) counts as the one it hands it to.
std::vector<QWidget*> TabChain(QWidget* start);

}  // namespace testing_support

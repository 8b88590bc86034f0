// Drops URLs on a widget the way a file manager's drag does: a drag entering, then the drop.
#pragma once

#include <QList>
#include <QUrl>

class QWidget;

// True when the widget took the drop.
bool DropUrls(QWidget* widget, const QList<QUrl>& urls);

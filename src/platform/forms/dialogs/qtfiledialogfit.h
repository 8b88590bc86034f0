// Sizes Qt's own file dialog (the one made of widgets) so that what it lists shows whole in the
// user's language, font and scale: the places on the left at the width of their names, and the
// size, type and date columns of the detail view at the width their header and texts take (the
// types of what the dialog's folder lists, and the widest sizes and dates the locale writes). The
// name column takes what is left, at least some thirty characters, and the dialog grows to hold
// it all, within the screen (which at a large scale can also make it lower than Qt made it).
// Columns and places are only ever widened (a width the user chose before, kept by Qt's settings,
// stays), and a column is widened again whenever a folder shown holds wider texts.
#pragma once

#include <QStringList>

class QFileDialog;
class QLocale;
class QWidget;

namespace forms {

// Fits dialog as above when it first shows; a dialog that is shown natively (not of widgets) is
// left alone. Call before showing it.
void FitFileDialog(QFileDialog& dialog);

// The width a cell of view needs to show text whole in the view's font, its margins included
// (as Qt's item delegate lays a cell out in the view's style), and the widest of texts.
int CellWidth(const QWidget& view, const QString& text);
int WidestCell(const QWidget& view, const QStringList& texts);

// The texts the dialog's size and date columns can hold in locale: the widest data sizes below
// a kibibyte and in each larger unit up to gibibytes, and a late date and time in every month.
QStringList SampleSizes(const QLocale& locale);
QStringList SampleDates(const QLocale& locale);

}  // namespace forms

#pragma once
// What a screen reader says for each control of the main dialog: fields are
// named by the text in front of them (never by their value), the bars and
// the time values by what they measure, and the buttons without text by
// what they do.

#include <QIcon>
#include <QString>

#include "probe/file_entry.h"

class TemplateForm;

// Names and describes the main dialog's controls.
void NameMainControls(const TemplateForm& form);

// A row's state in words, for its description and tooltip.
QString StateText(EntryState state);

// The mark beside a row's file name that tells its state by shape and colour
// where the row's background does not show (a selected row); none for a
// waiting row.
QIcon StateMark(EntryState state);

#pragma once
// SIGINT, SIGTERM and SIGHUP close the dialog as its Exit button would: a
// run still going is cancelled and waited for (its unfinished output and
// intermediate file are removed) and the settings are written.

class MainWindow;

// Installs the handlers for the lifetime of the process; call once.
void CloseOnStopSignals(MainWindow& dialog);

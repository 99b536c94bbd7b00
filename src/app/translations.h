// The standard texts of dialogs and edit boxes (the exit question's
// buttons, the context menu of the address field) in German, like
// everything else the window shows.
#pragma once

class QCoreApplication;

// Installs the German translation of those standard texts, whatever the
// system locale. Returns false when the translation is not installed; the
// program then shows those texts in English.
bool installGermanStandardTexts(QCoreApplication& app);

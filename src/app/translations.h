// The toolkit's own texts (dialog buttons, the context menu of an edit box)
// in German, like everything else the window shows.
#pragma once

class QCoreApplication;

// Installs the German translation of the toolkit's standard texts, whatever
// the system locale. Returns false when the translation is not installed;
// the program then runs with the toolkit's English texts.
bool installToolkitTranslations(QCoreApplication& app);

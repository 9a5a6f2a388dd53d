#pragma once

class QCoreApplication;

namespace Localization {
// Installs the compiled ID-based translations (":/i18n/*.qm") into the
// application, so qtTrId() returns the texts. Safe to call more than once.
void install();
}

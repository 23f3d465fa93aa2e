// The report memo's font: one in which every character of a report line has the same
// advance, so that its columns line up. A font's "fixed pitch" flag is not enough:
// some monospace families declare themselves proportional although every glyph has
// the same width, and a system's fixed font may resolve to a family that is not.
#pragma once

#include <QFont>

namespace app {

// True when the printable ASCII characters (what report lines hold) all have the same
// advance in font.
bool HasEqualAdvances(const QFont& font);

// The system's fixed font when it has equal advances; otherwise the first installed
// monospace family that has them; the system's fixed font when none has.
QFont ReportFont();

}  // namespace app

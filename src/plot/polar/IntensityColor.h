#pragma once

#include <QColor>

// Five-band colour map over v in [0, 1]: magenta (0) -> blue -> cyan -> green
// -> yellow -> red (1). Components in [0, 1]. Below 0 is magenta, above 1 red.
void intensityColor(float v, float& r, float& g, float& b);

// Colour of one intensity inside [minimum, maximum]: the lowest intensity is
// red, the highest magenta. A zero-width range colours everything at or above
// the minimum red.
QColor intensityToColor(float intensity, float minimum, float maximum);

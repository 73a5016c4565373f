#include "IntensityColor.h"

#include <cmath>

void intensityColor(float v, float& r, float& g, float& b) {
  // NaN would reach floor() and an int conversion below; show it like the
  // top of the map rather than as garbage.
  if (std::isnan(v) || v > 1.0f) {
    r = 1.0f, g = 0.0f, b = 0.0f;
    return;
  }
  if (v < 0.0f) {
    r = 1.0f, g = 0.0f, b = 1.0f;
    return;
  }
  const float t = 5.0f * v + 1.0f;
  const int band = static_cast<int>(std::floor(t));
  const float f = t - static_cast<float>(band);
  const float c = (band % 2 == 0) ? f : 1.0f - f;
  switch (band) {
    case 1:  // magenta -> blue
      r = c, g = 0.0f, b = 1.0f;
      break;
    case 2:  // blue -> cyan
      r = 0.0f, g = c, b = 1.0f;
      break;
    case 3:  // cyan -> green
      r = 0.0f, g = 1.0f, b = c;
      break;
    case 4:  // green -> yellow
      r = c, g = 1.0f, b = 0.0f;
      break;
    default:  // 5: yellow -> red, 6: v == 1
      r = 1.0f, g = c, b = 0.0f;
      break;
  }
}

QColor intensityToColor(float intensity, float minimum, float maximum) {
  float range = maximum - minimum;
  if (range == 0.0f) {
    range = 1e20f;
  }
  float k = (intensity - minimum) / range;
  if (k > 0.0f && k < 1.0f) {
    // inside the range: kept
  } else if (k >= 1.0f) {
    k = 1.0f;
  } else {
    k = 0.0f;  // below the range, or not a number
  }
  float r = 0.0f, g = 0.0f, b = 0.0f;
  intensityColor(1.0f - k, r, g, b);
  return QColor(static_cast<int>(255.0f * r), static_cast<int>(255.0f * g), static_cast<int>(255.0f * b),
                255);
}

#pragma once

// The two scales of a polar view and the axes that show them.
enum class PolarScale { Azimuth = 0, Radius = 1 };
constexpr int kPolarScaleCount = 2;

// Azimuth is the round axis at the rim; the other four run from the pole outward.
enum class PolarAxis { Azimuth = 0, Left = 1, Right = 2, Top = 3, Bottom = 4 };
constexpr int kPolarAxisCount = 5;

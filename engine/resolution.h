#pragma once
// Resolution estimates from a page's pixel size: US-Letter sizes snap to 300, 200 or 96 dpi.
// The limits are the Letter page sizes at those resolutions times 1.1 and 0.9, truncated;
// every comparison is strict. Other sizes give the size divided by the Letter inches.

inline int EstimateXDpi(int aWidth, int aHeight) {
  const int m = aWidth < aHeight ? aWidth : aHeight;
  if (m > 2295 && m < 2805) return 300;
  if (m > 1530 && m < 1870) return 200;
  if (m > 734 && m < 897) return 96;
  return static_cast<int>(m / 8.5L);
}

inline int EstimateYDpi(int aWidth, int aHeight) {
  const int m = aWidth > aHeight ? aWidth : aHeight;
  if (m > 2970 && m < 3630) return 300;
  if (m > 1980 && m < 2420) return 200;
  if (m > 950 && m < 1161) return 96;
  return static_cast<int>(m / 11.0L);
}

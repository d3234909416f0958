#pragma once

#include <QHashFunctions>

namespace zenquil {

enum class ActivityIndicatorGeometry { Ring, Circle, Octagon };
enum class ActivityIndicatorPalette { Secondary, Accent };

inline size_t qHash(ActivityIndicatorGeometry value, size_t seed = 0) noexcept { return ::qHash(int(value), seed); }
inline size_t qHash(ActivityIndicatorPalette value, size_t seed = 0) noexcept { return ::qHash(int(value), seed); }

// The look of an activity mark. The working dot always uses `working()`.
struct ActivityIndicatorAppearance {
    // A closed range of opacities.
    struct OpacityRange {
        double lowerBound = 0.0;
        double upperBound = 1.0;

        bool operator==(const OpacityRange&) const = default;
    };

    ActivityIndicatorGeometry geometry = ActivityIndicatorGeometry::Circle;
    ActivityIndicatorPalette palette = ActivityIndicatorPalette::Secondary;
    // Lowest and highest opacity of the pulse.
    OpacityRange opacityRange{0.55, 0.85};
    double blurRadius = 1.0; // of the halo, in pixels

    bool operator==(const ActivityIndicatorAppearance&) const = default;

    static ActivityIndicatorAppearance working() { return {}; }
};

} // namespace zenquil
